// The simulated DURAX-TB sensor: its identity, its memories (parameter RAM
// and EEPROM, XFLASH calibration page) and a shadowed object whose edges
// drift slowly, so every measurement and video answer moves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol.h"

namespace sim {

struct SensorModel {
    std::uint32_t typeCode = 508291;
    std::uint32_t orderNumber = 612104;
    std::int16_t serial = 1234;
    std::int16_t firmwareVersion = 403;  // hundredths: 403 = 4.03
    std::int16_t pixels = 6144;
    std::int16_t videoCode = 1024;
    std::uint16_t serviceCode = proto::kDefaultServiceCode;
    bool firmwareTextGiven = false;
    std::string firmwareText;  // used as it is when firmwareTextGiven
    int firmwareAnswerLength = 72;  // data bytes of the command-7 answer
    std::vector<std::pair<int, std::uint16_t>> params;  // start words of RAM and EEPROM
    // Calibration objects (diameters in pixels): each START of a calibration
    // puts the next one into the light band. Empty: one object whose size drifts.
    std::vector<double> objects;
};

// Error arguments the simulated firmware uses beyond the two the panel knows.
inline constexpr std::uint16_t kErrUnknownCommand = 3;
inline constexpr std::uint16_t kErrBadRequest = 4;

inline constexpr int kParamWords = 27;
enum ParamField : int {
    kPower = 0, kPowerMode, kPolarity, kEvalMode, kEvalBegin, kEvalEnd, kTeachValue,
    kUpperTolerance, kLowerTolerance, kAverage, kExtIn0TriggMode, kAnalogOutMode,
    kCcdOperationMode, kHardwareMode, kVideoThdMode, kVideoThdFix, kVideoThdAuto,
    kRs232Mode, kRs232Baudrate, kFilterType, kAnalogZoomMode, kIntTriggerMode,
    kTriggerPixel, kDigitalOutMode, kExtIn1TriggMode, kPara25, kPara26,
};

// What the firmware sends back for one request.
struct Reply {
    std::uint8_t command = 0;
    std::uint16_t argument = 0;
    std::vector<std::uint8_t> data;
    int newBaudIndex = -1;  // >= 0: the line switches to this rate after the answer
};

struct Request {
    std::uint8_t command = 0;
    std::uint16_t argument = 0;
    std::vector<std::uint8_t> data;
    bool dataCrcOk = true;
};

inline constexpr std::array<long, 5> kBaudRates = {9600, 19200, 38400, 57600, 115200};

class Sensor {
public:
    explicit Sensor(const SensorModel& model);

    // t: seconds since the sensor was switched on; drives the object's drift.
    Reply handle(const Request& request, double t);

    // One short sample for the recorder's triggered mode (command 18 data).
    std::vector<std::uint8_t> triggerSample(double t);
    bool triggerMode() const { return ram_[kRs232Mode] == 1; }

    const SensorModel& model() const { return model_; }
    int pixelCount() const { return pixels_; }
    int videoFullScale() const { return fullScale_; }
    std::uint16_t ramField(int field) const { return ram_[field]; }
    std::uint16_t eepromField(int field) const { return eeprom_[field]; }
    const std::vector<std::uint8_t>& firmwareText() const { return firmwareText_; }

    // Command 12's mode: 1 while a calibration runs, 0 after stop or save.
    int calibrationMode() const { return calibrationMode_; }

private:
    struct Object {
        double left;
        double right;
    };
    Object objectAt(double t) const;
    double brightLevel(double pixel) const;
    double noise();
    std::vector<std::uint8_t> measurementFrame(double t);
    std::vector<std::uint8_t> videoBlock(double t);
    std::vector<std::uint8_t> thresholdCurve() const;
    std::vector<std::uint8_t> hardwareInfo() const;
    std::vector<std::uint8_t> hardwareBlock() const;
    std::vector<std::uint8_t> paramBytes(const std::array<std::uint16_t, kParamWords>& p) const;
    void storeParams(std::array<std::uint16_t, kParamWords>& p, const std::vector<std::uint8_t>& d);
    std::uint16_t currentThreshold(int leftRef, int rightRef) const;
    void buildFirmwareText();
    void buildCalibrationPage();

    SensorModel model_;
    int pixels_ = 6144;  // as the panel sees it: raised to 256, unknown counts become 1024
    int step_ = 24;      // pixel distance of two video samples
    int fullScale_ = 1024;
    std::array<std::uint16_t, kParamWords> ram_{};
    std::array<std::uint16_t, kParamWords> eeprom_{};
    std::array<std::uint8_t, proto::kXflashPageMax> xflash_{};
    std::vector<std::uint8_t> firmwareText_;
    std::vector<std::uint8_t> firmwareAnswer_;  // what command 7 answers
    int maxValue_ = -1;
    int minValue_ = -1;
    // Command 12: 1 while a calibration runs (start), 0 after stop or save.
    int calibrationMode_ = 0;
    int objectIndex_ = -1;  // the calibration object in the light band, -1 none yet
    std::uint32_t noiseState_ = 0x2545F491u;
};

std::vector<std::uint8_t> encodeFrame(std::uint8_t command, std::uint16_t argument,
                                      const std::vector<std::uint8_t>& data);

}  // namespace sim
