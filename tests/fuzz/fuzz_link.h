// The sensor side of the link harnesses: a transport whose received bytes come
// from the fuzzer, and a frame builder that gives the fuzzer's frames correct
// CRCs, so the exchange reads past its checks into the answer data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "crc8.h"
#include "frame.h"
#include "link.h"
#include "protocol.h"
#include "transport.h"

namespace fuzz {

// What the harness transport has received and what it will receive.
struct FedLink {
    std::vector<std::uint8_t> queue;   // received and not taken, from `front` on
    std::size_t front = 0;
    std::vector<std::uint8_t> answer;  // the sensor's bytes after each request
    // Or, when not empty, one answer per request in turn, and none once they are used up.
    std::deque<std::vector<std::uint8_t>> script;
    bool scripted = false;
    // Bytes the driver holds: each pump() moves the next chunk into the queue.
    std::vector<std::vector<std::uint8_t>> chunks;
    std::size_t nextChunk = 0;
    std::vector<std::uint8_t> lastRequest;
    int requests = 0;
    int lineErrors = 0;  // reported once, by the next lineErrors()
};

inline FedLink g_link;

inline std::size_t fedWaiting() { return g_link.queue.size() - g_link.front; }

inline int fedWrite(const std::uint8_t* data, std::size_t count) {
    g_link.lastRequest.assign(data, data + count);
    ++g_link.requests;
    if (!g_link.scripted) {
        g_link.queue.insert(g_link.queue.end(), g_link.answer.begin(), g_link.answer.end());
    } else if (!g_link.script.empty()) {
        g_link.queue.insert(g_link.queue.end(), g_link.script.front().begin(), g_link.script.front().end());
        g_link.script.pop_front();
    }
    return int(count);
}

inline void fedPump() {
    if (g_link.nextChunk >= g_link.chunks.size()) return;
    const std::vector<std::uint8_t>& c = g_link.chunks[g_link.nextChunk++];
    g_link.queue.insert(g_link.queue.end(), c.begin(), c.end());
}

inline std::size_t fedPeek(std::uint8_t* buffer, std::size_t count) {
    count = std::min(count, fedWaiting());
    if (count) std::memcpy(buffer, g_link.queue.data() + g_link.front, count);
    return count;
}

inline void fedTake(std::size_t count) { g_link.front += std::min(count, fedWaiting()); }

inline void fedFlushInput() {
    g_link.queue.clear();
    g_link.front = 0;
    g_link.nextChunk = g_link.chunks.size();
}

inline void fedFlushOutput() {}

inline int fedLineErrors() {
    const int e = g_link.lineErrors;
    g_link.lineErrors = 0;
    return e;
}

// A negative answer limit: what has not arrived when the exchange looks is
// late, so a short answer ends at once instead of after seconds.
inline Transport kFedTransport{"FUZZ", -1.0, fedWrite, fedWaiting, fedPump, fedPeek,
                                     fedTake, fedFlushInput, fedFlushOutput, fedLineErrors};

// Every run starts here: nothing received, no frame kept, no abort, no exchange
// of an earlier run left over, and this transport in place of serial or TCP
// on the link the harness talks over.
inline void ResetFedLink(Link& link) {
    g_link = FedLink{};
    link.reset();
    ClearUnaskedFrames(link);
    UseTransport(link, &kFedTransport);
}

// ---- frames made from the fuzzer's bytes ----

// One frame record of the input: kind, argument (u16), length (u16), then the
// data. The kind's low two bits pick the command: 0 the request's own, 1 an
// error answer (0), 2 a trigger frame (18), 3 another command (bits 2..4 + 1,
// or 19 when that is the request's). Bit 5 spoils the header CRC, bit 6 the data
// CRC, bit 7 the sync byte. The data are what the input still holds, at most
// the length.
struct BuiltFrame {
    std::uint8_t command = 0;
    std::uint16_t argument = 0;
    std::uint16_t length = 0;  // as the header claims
    std::size_t given = 0;     // data bytes actually in the stream
    bool badHeader = false;    // header CRC or sync spoiled
    bool badData = false;      // data CRC spoiled (counts only with data)
    std::size_t offset = 0;    // of the header in the stream
    bool complete() const { return given == length; }
};

struct BuiltStream {
    std::vector<std::uint8_t> bytes;
    std::vector<BuiltFrame> frames;
    // Bytes after the last frame that were too few for a record: sent as they are.
    std::size_t tail = 0;
    bool anyBadHeader = false;
    bool anyTooLong = false;
};

inline std::uint8_t commandOfKind(std::uint8_t kind, std::uint8_t request) {
    switch (kind & 3) {
        case 0: return request;
        case 1: return proto::kCmdError;
        case 2: return proto::kCmdTriggerSample;
        default: {
            const std::uint8_t other = std::uint8_t(((kind >> 2) & 7) + 1);
            return other == request ? 19 : other;
        }
    }
}

inline BuiltStream BuildFrames(const std::uint8_t* in, std::size_t n, std::uint8_t request) {
    BuiltStream s;
    std::size_t i = 0;
    while (i < n) {
        if (n - i < 5) {
            s.bytes.insert(s.bytes.end(), in + i, in + n);
            s.tail = n - i;
            break;
        }
        const std::uint8_t kind = in[i];
        BuiltFrame f;
        f.command = commandOfKind(kind, request);
        f.argument = proto::getU16(in + i + 1);
        f.length = proto::getU16(in + i + 3);
        i += 5;
        f.given = std::min<std::size_t>(f.length, n - i);
        f.badData = (kind & 0x40) != 0 && f.length > 0;
        f.offset = s.bytes.size();

        std::uint8_t h[proto::kHeaderSize];
        h[proto::kOffSync] = (kind & 0x80) ? std::uint8_t(proto::kSync ^ 0x01) : proto::kSync;
        h[proto::kOffCommand] = f.command;
        proto::putU16(h + proto::kOffArgument, f.argument);
        proto::putU16(h + proto::kOffDataLength, f.length);
        std::uint8_t dataCrc = f.length ? Crc8(in + i, 0, f.given) : proto::kEmptyDataCrc;
        if (f.badData) dataCrc ^= 0x01;
        h[proto::kOffDataCrc] = dataCrc;
        h[proto::kOffHeaderCrc] = std::uint8_t(Crc8(h, 0, proto::kOffHeaderCrc) ^ ((kind & 0x20) ? 0x01 : 0x00));
        f.badHeader = (kind & 0xA0) != 0;

        s.bytes.insert(s.bytes.end(), h, h + proto::kHeaderSize);
        s.bytes.insert(s.bytes.end(), in + i, in + i + f.given);
        i += f.given;
        s.anyBadHeader |= f.badHeader;
        s.anyTooLong |= f.length > proto::kMaxData;
        s.frames.push_back(f);
    }
    return s;
}

// One answer frame with correct CRCs: the request's command, `argument` and the data.
inline std::vector<std::uint8_t> AnswerFrame(std::uint8_t command, std::uint16_t argument, const std::uint8_t* data,
                                             std::size_t size) {
    size = std::min(size, proto::kMaxData);
    std::vector<std::uint8_t> record = {0, std::uint8_t(argument), std::uint8_t(argument >> 8), std::uint8_t(size),
                                        std::uint8_t(size >> 8)};
    record.insert(record.end(), data, data + size);
    return BuildFrames(record.data(), record.size(), command).bytes;
}

}  // namespace fuzz
