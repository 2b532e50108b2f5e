/*
 * Buffers incoming bytes and cuts one request at a time from the front. Callers append with
 * feed(), repeat next() until it returns false, and use dropStale() to remove one byte of a
 * stalled frame before trying next() again.
 */
#include "request_parser.h"

#include "crc8.h"
#include "protocol.h"

namespace sim {

void RequestParser::feed(const std::uint8_t* bytes, std::size_t count, Clock::time_point now) {
    if (count == 0) return;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    lastByte_ = now;
}

bool RequestParser::next(Request& out) {
    std::size_t skip = 0;
    bool found = false;
    while (skip < buffer_.size()) {
        const std::uint8_t* p = buffer_.data() + skip;
        const std::size_t left = buffer_.size() - skip;
        if (p[proto::kOffSync] != proto::kSync) {
            ++skip;
            continue;
        }
        if (left < proto::kHeaderSize) break;
        // The run includes the header's own CRC byte, so an intact header gives 0.
        if (Crc8(p, 0, proto::kHeaderSize) != 0) {
            ++skip;
            continue;
        }
        const std::size_t length = proto::getU16(p + proto::kOffDataLength);
        if (length > proto::kMaxData) {
            ++skip;
            continue;
        }
        // An incomplete frame stays buffered from its sync byte on; only the bytes before it are
        // erased below.
        if (left < proto::kHeaderSize + length) break;
        out.command = p[proto::kOffCommand];
        out.argument = proto::getU16(p + proto::kOffArgument);
        out.data.assign(p + proto::kOffData, p + proto::kOffData + length);
        // The panel leaves 0xAA in the data CRC of an empty frame; the
        // firmware does not insist on it.
        out.dataCrcOk = length == 0 || Crc8(out.data.data(), 0, length) == p[proto::kOffDataCrc];
        skip += proto::kHeaderSize + length;
        found = true;
        break;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + long(skip));
    return found;
}

bool RequestParser::dropStale(Clock::time_point now) {
    if (buffer_.empty() || now < staleAt()) return false;
    // lastByte_ stays unchanged, so repeated calls can drop further bytes without another pause.
    buffer_.erase(buffer_.begin());
    return true;
}

}  // namespace sim
