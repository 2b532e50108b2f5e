/*
 * Computes CRC-8 with one lookup per byte in a table built at compile time.
 */
#include "crc8.h"

#include <array>

#include "protocol.h"

namespace {

constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint8_t c = std::uint8_t(i);
        for (int b = 0; b < 8; ++b) c = (c & 1) ? std::uint8_t((c >> 1) ^ 0x8C) : std::uint8_t(c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kTable = makeTable();
static_assert(kTable[0] == 0 && kTable[1] == 0x5E && kTable[255] == 0x35);

}  // namespace

// A byte equal to the running CRC gives kTable[0] = 0, so validHeader expects 0 over a header that
// ends in its own CRC.
std::uint8_t Crc8Continue(std::uint8_t crc, const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) crc = kTable[crc ^ data[i]];
    return crc;
}

// With count 0 the result is kCrcInit.
std::uint8_t Crc8(const std::uint8_t* buffer, std::size_t start, std::size_t count) {
    return Crc8Continue(proto::kCrcInit, buffer + start, count);
}
