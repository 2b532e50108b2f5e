#pragma once

#include <cstddef>
#include <cstdint>

// Dallas/Maxim CRC-8 (reflected polynomial 0x8C) started from 0xAA, no final XOR.
std::uint8_t Crc8(const std::uint8_t* buffer, std::size_t start, std::size_t count);
std::uint8_t Crc8Continue(std::uint8_t crc, const std::uint8_t* data, std::size_t count);
