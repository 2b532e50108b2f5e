// The firmware text of command 7 and the checks the panel makes on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol.h"

// The raw text is at most proto::kFirmwareTextSize bytes and a terminator;
// the formatted one at most 71 characters and a terminator.
inline constexpr std::size_t kRawFirmwareTextSize = proto::kFirmwareTextSize;
inline constexpr std::size_t kFormattedFirmwareTextSize = proto::kStatusTextSize;

// The firmware text of the sensor that was identified last.
struct FirmwareTextRecord {
    char raw[kRawFirmwareTextSize + 1] = "";                 // as the sensor sent it
    char formatted[kFormattedFirmwareTextSize] = "V4.0";     // as the window shows it
};

// Copies the raw text out of answer data: it ends at its first zero byte or
// after 72 bytes, and `raw` is always terminated (73 bytes).
void TakeRawFirmwareText(const std::uint8_t* data, std::size_t length, char raw[kRawFirmwareTextSize + 1]);

// "P.Q.R S T" -> "P.Q   S": token 1 up to the first '.', token 2 up to the
// next '.', token 3 up to the next blank (dropped), token 4 up to the blank
// after that; a token starts after any run of its own delimiter. Cut to 71.
void FormatFirmwareText(const char* raw, char formatted[kFormattedFirmwareTextSize]);

enum class FirmwareFamily { DuraxTb, Vrn12, DuraxLt, DuraxRl, Chromax, Unknown };
FirmwareFamily FamilyOf(const char* formatted);

// 400..409 accepted; -1 below (3.x), +1 above (newer).
int CheckFirmwareVersion(int hundredths);
