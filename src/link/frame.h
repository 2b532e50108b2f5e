// One request frame out, one answer frame back, over the open link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crc8.h"
#include "link.h"

inline constexpr double kSerialAnswerLimit = 1.5;  // seconds
inline constexpr double kTcpAnswerLimit = 2.0;

// Writes the request header (and data) into TxBuffer and FrameHeader. Sends nothing.
void BuildRequest(std::uint8_t command, std::uint16_t argument, const std::uint8_t* data,
                  std::uint16_t dataLength);

// Sends what BuildRequest left and reads the answer into RxBuffer.
// 1: complete, valid answer; -1: any failure, with its text in StatusText
// (an abort leaves StatusText as it was).
int Transceive();

// Waits for and checks the 8 answer-header bytes; 1 or -1.
int ReadAnswerHeader(std::uint8_t* command, std::uint16_t* argument, std::uint16_t* dataLength,
                     std::uint8_t* dataCrc);
// Waits for and checks `count` data bytes behind the header; 1 or -1.
int ReadAnswerData(std::uint16_t count);

// True while an exchange is waiting for its answer.
bool ExchangeInProgress();
