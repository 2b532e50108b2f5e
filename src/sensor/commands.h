// Single-shot sensor commands, each one request and one answer, with their texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol.h"

// Key that command 194 carries; from the settings file, default proto::kDefaultServiceCode.
extern std::uint16_t ServiceCode;

// What the fetches fill.
extern std::uint8_t MeasurementFrame[proto::kMeasurementFrameSize];
extern std::uint16_t VideoSignal[proto::kVideoSamples];

// The measurement frame's fields (offsets in protocol.h).
struct MeasurementValues {
    std::uint16_t leftEdge, rightEdge, value, edgeCount;
    std::uint32_t valueUm;
    std::uint16_t teach, refLeft, refRight, maximum, minimum, outputs, darkPixels;
    std::uint32_t cycleTime;
    std::uint16_t dirtPart, threshold;
};
MeasurementValues UnpackMeasurementFrame(const std::uint8_t* frame);

// Called with the new set-point after a successful teach (the window shows it).
void SetTeachHook(void (*shown)(std::uint16_t teachValue));

int TeachSetpoint();                                  // 0 / -1
int GetMeasurementFrame();                            // 1 / -1
int GetVideoBlock(std::uint16_t argument);            // 1 / -1
int ResetOutputs();                                   // 0 / -1
int SaveThresholdToRam(std::uint16_t threshold);      // 0 / -1
int SaveThresholdToEeprom(std::uint16_t threshold);   // 0 / -1
int WriteCalibrationPage(const std::uint8_t* data, std::uint16_t length);  // 1 / -1
int ReadCalibrationPage(std::uint8_t* destination, std::uint16_t count);   // 1 / -1
