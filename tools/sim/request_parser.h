// Cuts the byte stream from the panel into request frames. Garbage is
// skipped one byte at a time until a sync byte starts a header whose CRC
// holds; a frame that stops arriving half-way is given up after a pause.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sensor.h"

namespace sim {

class RequestParser {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kStalePause{500};

    void feed(const std::uint8_t* bytes, std::size_t count, Clock::time_point now);
    bool next(Request& out);
    // True when buffered bytes have waited longer than kStalePause; drops
    // one of them, so the caller alternates this with next().
    bool dropStale(Clock::time_point now);
    bool pending() const { return !buffer_.empty(); }
    Clock::time_point staleAt() const { return lastByte_ + kStalePause; }
    void clear() { buffer_.clear(); }

private:
    std::vector<std::uint8_t> buffer_;
    Clock::time_point lastByte_{};
};

}  // namespace sim
