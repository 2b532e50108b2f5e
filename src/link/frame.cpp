#include "frame.h"

#include <cstring>

#include "events.h"
#include "serial.h"
#include "tcp.h"

namespace {

bool g_busy = false;

bool isTcp() { return LinkSettings.CommType == kCommTcp; }
double answerLimit() { return isTcp() ? kTcpAnswerLimit : kSerialAnswerLimit; }

enum class Wait { Ready, TimedOut, Aborted };

// Waits until `needed` bytes are available: on RS-232 in the port's input
// queue, on TCP in RxBuffer (RxCount). Blocks in the event loop, never spins.
Wait waitFor(std::int32_t needed, double start) {
    const double deadline = start + answerLimit();
    for (;;) {
        if (!isTcp() && LinkSettings.SerialOpen > 0) LinkSettings.RxCount = SerialInQLen();
        if (ui::Timer() - start > answerLimit()) return Wait::TimedOut;
        if (AbortWait == 1) return Wait::Aborted;
        if (LinkSettings.RxCount >= needed) return Wait::Ready;
        // The deadline check above is "more than the limit": wake just past it.
        ui::WaitForEventsUntil(deadline + 0.0005);
    }
}

void appendLineErrors(int status) {
    if (status & kComErrInputLost) AppendStatusText(" COMM ERROR: INPUT LOST!");
    if (status & kComErrParity) AppendStatusText(" COMM ERROR: PARITY!");
    if (status & kComErrFraming) AppendStatusText(" COMM ERROR: FRAMING!");
}

// The end of a failed wait: time-out and line-error texts. Returns -1.
int reportWaitFailure(Wait w, int status) {
    if (w == Wait::TimedOut) SetStatusText("TIMEOUT!");
    appendLineErrors(status);
    return -1;
}

void dropPendingInput() {
    if (isTcp()) {
        TcpDiscardPending();
        LinkSettings.RxCount = 0;
        TcpResumeReceive();
    } else {
        SerialFlushInQ();
    }
}

// Reads and checks one header. `expected` >= 0: an answer to another command
// (a late answer to an earlier request that timed out, or a frame the sensor
// sent on its own) is thrown away and the wait goes on.
int readHeader(int expected, std::uint8_t* command, std::uint16_t* argument,
               std::uint16_t* dataLength, std::uint8_t* dataCrc) {
    const double start = ui::Timer();
    for (;;) {
        const Wait w = waitFor(std::int32_t(proto::kHeaderSize), start);
        if (w == Wait::Aborted) return -1;
        int status = 0;
        if (!isTcp() && LinkSettings.SerialOpen > 0) {
            status = SerialErrorStatus();
            SerialRead(RxBuffer, proto::kHeaderSize);
        }
        if (w == Wait::TimedOut || status != 0) return reportWaitFailure(w, status);

        if (Crc8(RxBuffer, 0, proto::kHeaderSize) != 0 || RxBuffer[proto::kOffSync] != proto::kSync) {
            SetStatusText("ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!");
            dropPendingInput();
            return -1;
        }
        const std::uint8_t cmd = RxBuffer[proto::kOffCommand];
        const std::uint16_t arg = proto::getU16(RxBuffer + proto::kOffArgument);
        const std::uint16_t len = proto::getU16(RxBuffer + proto::kOffDataLength);
        if (len > proto::kMaxData) {
            SetStatusText("ATTENTION! ANSWER TOO LONG FOR THE RECEIVE BUFFER!");
            dropPendingInput();
            return -1;
        }
        if (expected >= 0 && cmd != proto::kCmdError && cmd != expected) {
            // Skip the stale frame whole, data included.
            if (isTcp()) {
                const std::int32_t frame = std::int32_t(proto::kHeaderSize + len);
                if (waitFor(frame, start) != Wait::Ready) {
                    if (AbortWait == 1) return -1;
                    return reportWaitFailure(Wait::TimedOut, 0);
                }
                std::memmove(RxBuffer, RxBuffer + frame, std::size_t(LinkSettings.RxCount - frame));
                LinkSettings.RxCount -= frame;
                TcpResumeReceive();
            } else if (len > 0) {
                if (waitFor(len, start) != Wait::Ready) {
                    if (AbortWait == 1) return -1;
                    return reportWaitFailure(Wait::TimedOut, 0);
                }
                SerialRead(RxBuffer + proto::kOffData, len);
            }
            continue;
        }
        *command = cmd;
        *argument = arg;
        *dataLength = len;
        *dataCrc = RxBuffer[proto::kOffDataCrc];
        if (cmd == proto::kCmdError) {
            if (arg == proto::kErrOrderNumber) SetStatusText("INVALIDE ORDER NUMBER!");
            else if (arg == proto::kErrLine) SetStatusText("COMM ERROR! YOU MAY REDUCE BAUDRATE!");
            return -1;
        }
        return 1;
    }
}

}  // namespace

void BuildRequest(std::uint8_t command, std::uint16_t argument, const std::uint8_t* data,
                  std::uint16_t dataLength) {
    if (dataLength > proto::kMaxData) dataLength = std::uint16_t(proto::kMaxData);
    TxBuffer[proto::kOffSync] = proto::kSync;
    TxBuffer[proto::kOffCommand] = command;
    proto::putU16(TxBuffer + proto::kOffArgument, argument);
    proto::putU16(TxBuffer + proto::kOffDataLength, dataLength);
    TxBuffer[proto::kOffDataCrc] = proto::kEmptyDataCrc;
    if (dataLength > 0 && data) {
        std::memmove(TxBuffer + proto::kOffData, data, dataLength);
        TxBuffer[proto::kOffDataCrc] = Crc8(TxBuffer, proto::kOffData, dataLength);
    }
    TxBuffer[proto::kOffHeaderCrc] = Crc8(TxBuffer, 0, proto::kOffHeaderCrc);
    FrameHeader.sync = proto::kSync;
    FrameHeader.command = command;
    FrameHeader.argument = argument;
    FrameHeader.dataLength = dataLength;
    FrameHeader.dataCrc = TxBuffer[proto::kOffDataCrc];
    FrameHeader.headerCrc = TxBuffer[proto::kOffHeaderCrc];
}

int ReadAnswerHeader(std::uint8_t* command, std::uint16_t* argument, std::uint16_t* dataLength,
                     std::uint8_t* dataCrc) {
    return readHeader(-1, command, argument, dataLength, dataCrc);
}

int ReadAnswerData(std::uint16_t count) {
    if (count > proto::kMaxData) {
        SetStatusText("ATTENTION! ANSWER TOO LONG FOR THE RECEIVE BUFFER!");
        return -1;
    }
    const double start = ui::Timer();
    const std::int32_t needed = isTcp() ? std::int32_t(count + proto::kHeaderSize) : std::int32_t(count);
    const Wait w = waitFor(needed, start);
    if (w == Wait::Aborted) return -1;
    int status = 0;
    if (!isTcp() && LinkSettings.SerialOpen > 0) {
        status = SerialErrorStatus();
        SerialRead(RxBuffer + proto::kOffData, count);
    }
    if (w == Wait::TimedOut || status != 0) return reportWaitFailure(w, status);
    std::size_t checked = FrameHeader.dataLength;
    if (checked > proto::kMaxData) checked = proto::kMaxData;
    if (Crc8(RxBuffer, proto::kOffData, checked) != FrameHeader.dataCrc) {
        SetStatusText("ATTENTION! RECEIVED DATA FRAME IS INCORRECT!");
        return -1;
    }
    return 1;
}

bool ExchangeInProgress() { return g_busy; }

int Transceive() {
    if (LinkSettings.CommType != kCommRs232 && LinkSettings.CommType != kCommTcp) return -1;
    if (g_busy) {
        // The buffers belong to the exchange that is waiting further up the stack.
        SetStatusText("LINK BUSY: ANOTHER EXCHANGE IS WAITING!");
        return -1;
    }
    g_busy = true;
    struct Release {
        ~Release() { g_busy = false; }
    } release;

    std::memset(RxBuffer, 0, sizeof RxBuffer);
    const std::size_t length = proto::kHeaderSize + FrameHeader.dataLength;
    if (isTcp()) {
        TcpDiscardPending();
        LinkSettings.RxCount = 0;
        TcpResumeReceive();
        TcpWrite(TxBuffer, length);
    } else {
        SerialFlushInQ();
        SerialFlushOutQ();
        LinkSettings.RxCount = 0;
        SerialWrite(TxBuffer, length);
    }
    std::uint8_t cmd = 0, crc = 0;
    std::uint16_t arg = 0, len = 0;
    if (readHeader(FrameHeader.command, &cmd, &arg, &len, &crc) != 1) return -1;
    FrameHeader.command = cmd;
    FrameHeader.argument = arg;
    FrameHeader.dataLength = len;
    FrameHeader.dataCrc = crc;
    if (len > 0) return ReadAnswerData(len);
    return 1;
}
