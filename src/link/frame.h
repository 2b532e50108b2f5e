// One request frame out, one answer frame back, over the open link.
//
// An Exchange owns its request and its answer: nothing another exchange does
// can change them. While one exchange waits for its answer (the event loop
// runs meanwhile), a second one is refused before it touches anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crc8.h"
#include "gate.h"
#include "link.h"

// The 8 header bytes of a frame as numbers (protocol.h gives the layout).
struct FrameHeaderRecord {
    std::uint8_t sync = proto::kSync;
    std::uint8_t command = 0;
    std::uint16_t argument = 0;
    std::uint16_t dataLength = 0;
    std::uint8_t dataCrc = 0;
    std::uint8_t headerCrc = 0;
};

enum class ExchangeFault : std::uint8_t;

struct Exchange {
    FrameHeaderRecord request;
    FrameHeaderRecord answer;
    // How this exchange ended (ExchangeFault::None: its whole answer came).
    ExchangeFault fault{};
    std::uint8_t tx[proto::kBufferSize];
    // The answer as received: header, then data. Cleared before each send, so
    // data an answer did not carry reads as 0.
    std::uint8_t rx[proto::kBufferSize];

    const std::uint8_t* data() const { return rx + proto::kOffData; }
};

// Writes the request header (and data) into ex.tx and ex.request. Sends nothing.
// Data longer than the buffer holds is cut to proto::kMaxData.
void BuildRequest(Exchange& ex, std::uint8_t command, std::uint16_t argument, const std::uint8_t* data,
                  std::uint16_t dataLength);

// Sends what BuildRequest left over `link` and reads the answer into ex.rx and
// ex.answer. 1: complete, valid answer; -1: any failure, with its text in the link's statusText
// (an abort leaves StatusText as it was). ex.fault says how it ended.
//
// Started while another exchange waits, on this link or any other (from a
// callback run by that wait: gate.h), it is refused at once with
// ExchangeFault::Busy in ex.fault, and touches nothing else: the waiting
// exchange's status text and LastExchangeOutcome stay its own.
//
// Waiting: an answer to another command (a late answer to an earlier request)
// is skipped whole; a frame the sensor sent on its own (command 18) is kept
// for UnaskedFrames. The wait takes bytes that already arrived before it
// judges the time limit.
int Transceive(Link& link, Exchange& ex);

// An exchange that ends before the end of its answer (a time-out, a header that
// does not check out, an answer too long for the buffer, bad data, an abort)
// leaves the link out of step: the rest of that answer, or all of it, may come
// later, and must not pass for the answer to the next request. The next
// exchange then first sends an echo and drops whatever comes before the echo's
// answer; when that echo gets no answer, it fails as an exchange does
// ("TIMEOUT!") without sending its own request.
//
// A link just opened (or reset) has no answer to an earlier request on its way.
void SetLinkInStep(Link& link);

// Why the last exchange failed, for callers that tell failures apart (the
// command-line tool's exit codes); the panel goes by StatusText alone.
enum class ExchangeFault : std::uint8_t {
    None,         // the last exchange got its whole answer
    NoLink,       // no transport selected
    Busy,         // another exchange was waiting (only in Exchange::fault)
    TimedOut,     // the answer, or part of it, did not come in time
    LineError,    // the serial driver saw lost input, parity or framing errors
    BadHeader,    // the answer's header did not check out (sync byte, CRC)
    TooLong,      // the answer announced more data than the buffer holds
    BadData,      // the data CRC did not match
    ErrorAnswer,  // the sensor answered with command 0
    Aborted,      // the link's abortWait ended the wait
};
struct ExchangeOutcome {
    ExchangeFault fault = ExchangeFault::None;
    std::uint16_t errorCode = 0;  // the error answer's argument
};
const ExchangeOutcome& LastExchangeOutcome(Link& link);

// ---- frames the sensor sends without being asked (command 18) ----

struct UnaskedFrame {
    std::uint16_t argument = 0;
    std::uint16_t dataLength = 0;  // as sent; data holds the first kTriggerSampleSize bytes
    std::uint8_t data[proto::kTriggerSampleSize] = {};
};

inline constexpr std::size_t kUnaskedFrameCapacity = 1024;

// Reads every complete frame that waits on the link without sending a
// request, keeping the bytes of a frame not yet complete. Frames with
// command 18 are kept; others (late answers) are dropped, and bytes that
// start no valid header are skipped up to the next one that does. A frame
// whose data has not all come within the transport's answer limit (as an
// answer's data) after its header was first seen here is dropped, and the
// bytes behind its header are read as the next frames. Refused (0) while an
// exchange on this link waits (it does not wait itself, so another link's
// wait does not refuse it). Returns the number of command-18 frames kept by this call.
int CollectUnaskedFrames(Link& link);
// When the frame not yet complete at the front must be complete (ui::Timer()
// seconds), for a reader that sleeps until something happens; 0 when none waits.
double UnaskedFrameDeadline(Link& link);
// Line errors (kComErr* bits of serial.h) the driver reported while
// CollectUnaskedFrames read, since the previous call or ClearUnaskedFrames.
int TakeUnaskedLineErrors(Link& link);
// The texts the exchange appends to StatusText for line errors, in the same
// order: " COMM ERROR: INPUT LOST!", " COMM ERROR: PARITY!", " COMM ERROR: FRAMING!".
void LineErrorTexts(int status, char* out, std::size_t size);
// Takes the oldest kept frame; false when none is kept.
bool TakeUnaskedFrame(Link& link, UnaskedFrame* out);
std::size_t UnaskedFramesWaiting(Link& link);
// Frames lost because more than kUnaskedFrameCapacity were kept at once.
std::size_t UnaskedFramesLost(Link& link);
// Command-18 frames read without a request and given up since
// ClearUnaskedFrames: cut short, or data that do not check out. With
// UnaskedFramesLost, every trigger frame that came and is not kept.
std::size_t UnaskedFramesDropped(Link& link);
// Forgets the kept frames and drops everything received and not yet taken,
// the driver's bytes too (serial and TCP), with the line errors counted so
// far: what is read after it was sent after it (the start of a triggered
// recording). While an exchange on this link waits, its answer stays: only the kept frames go.
void ClearUnaskedFrames(Link& link);
