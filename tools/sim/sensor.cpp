/*
 * Answers requests as the simulated sensor, computing measurements and video from a shadow that
 * moves over a line of pixels. The constructor settles the pixel count, fills RAM with defaults,
 * copies it to EEPROM and then builds the firmware text and calibration page. handle() refuses a
 * bad data CRC before it dispatches on the command. Measurements take their edges from objectAt(),
 * the window and tolerances from RAM, and slope and offset from xflash_. The noise state and the
 * extreme values carry over between calls, so the order of requests influences later answers.
 */
#include "sensor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "crc8.h"

namespace sim {

namespace {

using proto::putU16;
using proto::putU32;

// Pixel distance of two of the 256 video samples, as the panel lays out its
// pixel axis; a count the panel does not know is shown as 1024 pixels.
int videoStep(int& pixels) {
    struct Row {
        int pixels;
        int step;
    };
    static constexpr Row kRows[] = {
        {256, 1},   {512, 2},   {768, 3},   {1024, 4},  {1180, 5},  {1280, 5},  {1536, 6},
        {1792, 8},  {1920, 8},  {2048, 8},  {2360, 10}, {2560, 10}, {3072, 12}, {3584, 16},
        {4096, 16}, {4608, 18}, {4720, 18}, {5120, 18}, {6144, 24}, {8192, 32}, {9216, 40},
        {9360, 40}, {9400, 40}, {9440, 40}, {10240, 40}, {12288, 48}, {16384, 64},
    };
    // The count is corrected in place, so the caller goes on with the adjusted value: 100 becomes
    // 256 with step 1, and 1000, which has no row, becomes 1024 with step 4.
    if (pixels < 256) pixels = 256;
    for (const Row& r : kRows)
        if (r.pixels == pixels) return r.step;
    pixels = 1024;
    return 4;
}

// The type sets the default scale and the code can only select the one alternative. Code 512 gives
// 256 for type 205310 but 1024 for 508291; a type not listed gives 1024 whatever the code.
int videoFullScaleFor(std::uint32_t type, int code) {
    switch (type) {
    case 205310:
    case 508142:
    case 508150:
        return code == 1024 ? 1024 : 256;
    case 205318:
    case 508163:
    case 508227:
    case 508264:
    case 508291:
    case 508506:
        return code == 256 ? 256 : 1024;
    default:
        return 1024;
    }
}

const char* modelName(std::uint32_t type) {
    switch (type) {
    case 205310: return "DURAX-TB-12";
    case 205318: return "DURAX-TB-16";
    case 508142: return "DURAX-TB-25";
    case 508150: return "DURAX-TB-8";
    case 508163: return "DURAX-TB-6";
    case 508227: return "DURAX-TB-100";
    case 508264: return "DURAX-TB-75";
    case 508291: return "DURAX-TB-50";
    case 508506: return "DURAX-TB-28";
    default: return "DURAX-TB";
    }
}

// Factory calibration by order number: slope in micrometres per pixel and
// working range in micrometres.
void factoryCalibration(std::uint32_t order, double& slope, std::int32_t& range) {
    switch (order) {
    case 612138: case 612206: case 612270: slope = 1.563; range = 6400; return;
    case 617046: slope = 1.563; range = 5600; return;
    case 612213: case 612284: case 612291: slope = 7.938; range = 16256; return;
    case 612231: case 615130: slope = 1.75; range = 28672; return;
    case 612117: case 612252: case 614402: slope = 7.938; range = 73152; return;
    case 612125: case 612263: case 614415: slope = 7.938; range = 97537; return;
    default: slope = 7.938; range = 48768; return;
    }
}

// Saturates instead of wrapping: -3 becomes 0 and 70000 becomes 65535.
std::uint16_t clampU16(long v) { return std::uint16_t(std::clamp(v, 0L, 65535L)); }

}  // namespace

std::vector<std::uint8_t> encodeFrame(std::uint8_t command, std::uint16_t argument,
                                      const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> f(proto::kHeaderSize + data.size());
    f[proto::kOffSync] = proto::kSync;
    f[proto::kOffCommand] = command;
    putU16(&f[proto::kOffArgument], argument);
    putU16(&f[proto::kOffDataLength], std::uint16_t(data.size()));
    f[proto::kOffDataCrc] =
        data.empty() ? proto::kEmptyDataCrc : Crc8(data.data(), 0, data.size());
    // Computed after the other header fields, because it runs over the finished bytes in front of
    // it.
    f[proto::kOffHeaderCrc] = Crc8(f.data(), 0, proto::kOffHeaderCrc);
    std::copy(data.begin(), data.end(), f.begin() + proto::kOffData);
    return f;
}

Sensor::Sensor(const SensorModel& model) : model_(model) {
    pixels_ = model_.pixels;
    // Must come before the defaults below, since videoStep() may change pixels_ and both the
    // evaluation end and the nominal size depend on it.
    step_ = videoStep(pixels_);
    fullScale_ = videoFullScaleFor(model_.typeCode, model_.videoCode);

    // The same formula as in objectAt(), so a new sensor is already taught to the drifting
    // object's mean size. With 6144 pixels that is 512, and the drift of about 51 stays inside the
    // tolerances of 100.
    const int nominal = std::max(8, pixels_ / 12);
    ram_[kPower] = 500;
    ram_[kPowerMode] = 1;
    ram_[kPolarity] = 1;
    ram_[kEvalMode] = 1;
    ram_[kEvalBegin] = 1;
    ram_[kEvalEnd] = std::uint16_t(pixels_);
    ram_[kTeachValue] = std::uint16_t(nominal);
    ram_[kUpperTolerance] = 100;
    ram_[kLowerTolerance] = 100;
    ram_[kAverage] = 1;
    ram_[kHardwareMode] = 1;
    ram_[kVideoThdFix] = 40;
    ram_[kVideoThdAuto] = 70;
    ram_[kRs232Baudrate] = 4;
    // The model's words override the defaults and must be in place before the copy, so that RAM
    // and EEPROM start out equal. Each index has to lie within the parameter array.
    for (const auto& [index, value] : model_.params) ram_[std::size_t(index)] = value;
    eeprom_ = ram_;

    buildFirmwareText();
    buildCalibrationPage();
}

void Sensor::buildFirmwareText() {
    std::string text = model_.firmwareText;
    if (!model_.firmwareTextGiven) {
        // The panel shows "<name>.V<major>   FW-V<major>.<minor>" from this.
        const int v = model_.firmwareVersion;
        // Version 403 splits into 4 and 3 and prints as 4.03. The minor part is made positive so
        // that a negative version puts no second sign behind the point.
        const int major = v / 100;
        const int minor = std::abs(v % 100);
        char buf[proto::kFirmwareTextSize + 32];
        std::snprintf(buf, sizeof buf, "%s.V%d.%02d FW-V%d.%02d SN%d 28-NOV-2016",
                      modelName(model_.typeCode), major, minor, major, minor, model_.serial);
        text = buf;
    }
    firmwareText_.assign(text.begin(), text.end());
    if (firmwareText_.size() > proto::kMaxData) firmwareText_.resize(proto::kMaxData);
    if (firmwareText_.size() < proto::kFirmwareTextSize)
        firmwareText_.resize(proto::kFirmwareTextSize, 0);
    // The answer gets its own length, cut or zero-padded, while firmwareText_ keeps its size for
    // the hardware block.
    firmwareAnswer_ = firmwareText_;
    firmwareAnswer_.resize(std::size_t(model_.firmwareAnswerLength), 0);
}

void Sensor::buildCalibrationPage() {
    xflash_.fill(0xFF);  // erased flash
    double slope = 0;
    std::int32_t range = 0;
    factoryCalibration(model_.orderNumber, slope, range);
    std::uint8_t* r = xflash_.data();
    putU32(r + 0, model_.orderNumber);
    putU16(r + 4, std::uint16_t(model_.serial));
    putU16(r + 6, 1);
    putU16(r + 8, 2048);
    putU16(r + 10, 0);
    // Fixed point with 14 fractional bits: 7.938 * 16384 = 130056.19 is stored as 130056.
    // measurementFrame() reads this word and the offset after it back from the same positions.
    putU32(r + 12, std::uint32_t(std::int32_t(slope * 16384.0)));
    putU32(r + 16, 0);
    putU32(r + 20, std::uint32_t(range));
}

double Sensor::noise() {
    // xorshift32: deterministic, so two runs of a test see the same data.
    std::uint32_t x = noiseState_;
    // The state must never be 0, since these steps would then return 0 for ever; from a non-zero
    // start they cannot reach it. Each call advances the one shared sequence, so an additional
    // draw anywhere shifts all later noise.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noiseState_ = x;
    return double(x) / 2147483648.0 - 1.0;  // -1 .. 1
}

Sensor::Object Sensor::objectAt(double t) const {
    const double n = pixels_;
    const double nominal = std::max(8, pixels_ / 12);
    const double swing = std::max(2.0, nominal / 10.0);
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // The centre swings by 12 percent of the line in 9 seconds and the size with a period of 4.3
    // seconds, so the two do not move in step. With 6144 pixels at t = 0 the centre is 3072 and
    // the size about 555, which puts the edges near 2794 and 3350.
    const double centre = n * (0.5 + 0.12 * std::sin(kTwoPi * t / 9.0));
    // A chosen calibration object has a fixed diameter, but its centre still drifts.
    const double diameter = objectIndex_ >= 0 ? model_.objects[std::size_t(objectIndex_)]
                                              : nominal + swing * std::sin(kTwoPi * t / 4.3 + 1.0);
    return {centre - diameter / 2.0, centre + diameter / 2.0};
}

// The light band is brightest in the middle of the line.
double Sensor::brightLevel(double pixel) const {
    // Maps the line to -1 .. 1. At full scale 1024 the level is about 881 in the middle and 758 at
    // both ends.
    const double x = pixel / pixels_ * 2.0 - 1.0;
    return fullScale_ * (0.86 - 0.12 * x * x);
}

std::uint16_t Sensor::currentThreshold(int leftRef, int rightRef) const {
    const long fix = ram_[kVideoThdFix];
    long level = 0;
    // Mode 1 takes the automatic percentage of the brightness at mid-line: 880 * 70 / 100 = 616.
    // The other modes apply the fixed percentage to a reference or, by default, to the full scale:
    // 1024 * 40 / 100 = 409.
    switch (ram_[kVideoThdMode]) {
    case 1: level = long(brightLevel(pixels_ / 2.0)) * ram_[kVideoThdAuto] / 100; break;
    case 2: level = leftRef * fix / 100; break;
    case 3: level = rightRef * fix / 100; break;
    case 4: level = ((leftRef + rightRef) / 2) * fix / 100; break;
    default: level = fullScale_ * fix / 100; break;
    }
    // A percentage above 100 can exceed the scale, so the result is held to the highest sample
    // value.
    return std::uint16_t(std::clamp(level, 0L, long(fullScale_ - 1)));
}

// Not a pure read: each call draws noise and may move the stored extremes, also when it is made
// for a teach or a trigger sample.
std::vector<std::uint8_t> Sensor::measurementFrame(double t) {
    const Object o = objectAt(t);
    const int left = int(std::lround(o.left + 0.6 * noise()));
    const int right = int(std::lround(o.right + 0.6 * noise()));
    const int begin = ram_[kEvalBegin];
    const int end = ram_[kEvalEnd];
    // The window includes both of its limits. A width needs both edges inside it; with one or none
    // the value is 0 and the extremes stay as they are.
    const bool leftFound = left >= begin && left <= end;
    const bool rightFound = right >= begin && right <= end;
    const int edges = int(leftFound) + int(rightFound);
    const int value = edges == 2 ? right - left : 0;

    if (edges == 2) {
        // -1 marks an extreme with no value since the last reset, so the first valid width sets
        // both.
        if (maxValue_ < 0 || value > maxValue_) maxValue_ = value;
        if (minValue_ < 0 || value < minValue_) minValue_ = value;
    }
    // Read from the page each time, so a saved calibration or a page write takes effect with the
    // next measurement.
    const std::int32_t slope = std::int32_t(proto::getU32(&xflash_[12]));
    const std::int32_t offset = std::int32_t(proto::getU32(&xflash_[16]));
    // Multiplying in 64 bits before dividing avoids overflow and keeps the fraction until the end:
    // 130056 * 512 / 16384 gives 4064. A negative result, possible through the offset, is sent as
    // 0.
    const long long um = edges == 2 ? (long long)slope * value / 16384 + offset : 0;

    const int teach = ram_[kTeachValue];
    int outputs = 0;
    if (edges == 2) {
        // Widths exactly on a limit still pass. With teach value 512 and tolerances of 100, 412
        // and 612 set no bit, 411 sets bit 0 and 613 sets bit 1.
        if (value < teach - int(ram_[kLowerTolerance])) outputs |= 1;
        if (value > teach + int(ram_[kUpperTolerance])) outputs |= 2;
    }
    const int leftRef = int(std::lround(brightLevel(0) + 2.0 * noise()));
    const int rightRef = int(std::lround(brightLevel(pixels_) + 2.0 * noise()));
    // Counts the part of the shadow inside the window, even when an edge lies outside and the
    // width is therefore 0. No overlap gives 0 rather than a negative count.
    const int darkPixels =
        std::max(0, std::min(right, end) - std::max(left, begin));
    // Faster read-out modes shorten the cycle on the models that offer them.
    const int speedShift = std::min<int>(ram_[kCcdOperationMode], 2);
    // With 6144 pixels the base is 150 + 1536 = 1686; mode 1 halves it to 843, and modes from 2 up
    // quarter it to 421.
    const long cycle = ((150 + pixels_ / 4) >> speedShift) + std::lround(3.0 * noise());

    std::vector<std::uint8_t> f(proto::kMeasurementFrameSize, 0);
    putU16(&f[0], leftFound ? clampU16(left) : 0);
    putU16(&f[2], rightFound ? clampU16(right) : 0);
    putU16(&f[4], clampU16(value));
    putU16(&f[6], std::uint16_t(edges));
    putU32(&f[8], std::uint32_t(std::clamp<long long>(um, 0, 0xFFFFFFFFLL)));
    putU16(&f[12], std::uint16_t(teach));
    putU16(&f[14], clampU16(leftRef));
    putU16(&f[16], clampU16(rightRef));
    // If no extreme is stored yet, this measurement had no width either, so both extreme fields
    // send 0.
    putU16(&f[18], clampU16(maxValue_ < 0 ? value : maxValue_));
    putU16(&f[20], clampU16(minValue_ < 0 ? value : minValue_));
    putU16(&f[22], std::uint16_t(outputs));
    putU16(&f[24], 0);
    putU16(&f[26], clampU16(darkPixels));
    putU32(&f[28], std::uint32_t(std::max(1L, cycle)));
    putU16(&f[32], 0);
    putU16(&f[34], currentThreshold(leftRef, rightRef));
    return f;
}

std::vector<std::uint8_t> Sensor::videoBlock(double t) {
    const Object o = objectAt(t);
    // The softness grows with the sample distance, so an edge spreads over a similar number of
    // samples at any pixel count.
    const double width = step_ * 0.6;
    const double dark = fullScale_ * 0.05;
    std::vector<std::uint8_t> v(proto::kVideoBlockSize);
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
        const double p = double(step_ * int(i));
        // Product of a rising and a falling logistic curve: near 1 inside a wide shadow, near 0
        // far outside and about one half at its edges. The level below blends bright and dark by
        // this share.
        const double shade = 1.0 / (1.0 + std::exp(-(p - o.left) / width)) *
                             (1.0 / (1.0 + std::exp((p - o.right) / width)));
        const double level =
            brightLevel(p) * (1.0 - shade) + dark * shade + fullScale_ * 0.006 * noise();
        putU16(&v[2 * i], std::uint16_t(std::clamp(std::lround(level), 0L, long(fullScale_ - 1))));
    }
    return v;
}

// The auto-track curve follows the light band at Video-Thd-Auto percent.
std::vector<std::uint8_t> Sensor::thresholdCurve() const {
    std::vector<std::uint8_t> v(proto::kVideoBlockSize);
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
        // Truncates the brightness before taking the percentage, as threshold mode 1 does, so both
        // agree at mid-line. The curve has no noise and does not depend on the selected threshold
        // mode.
        const long level = long(brightLevel(double(step_ * int(i)))) * ram_[kVideoThdAuto] / 100;
        putU16(&v[2 * i], std::uint16_t(std::clamp(level, 0L, long(fullScale_ - 1))));
    }
    return v;
}

std::vector<std::uint8_t> Sensor::hardwareInfo() const {
    std::vector<std::uint8_t> h(proto::kHardwareInfoSize, 0);
    putU32(&h[0], model_.typeCode);
    putU32(&h[4], model_.orderNumber);
    putU16(&h[8], std::uint16_t(model_.serial));
    putU16(&h[10], std::uint16_t(model_.firmwareVersion));
    // The model's own count goes here and the adjusted one to offset 18; a model with 1000 pixels
    // reports 1000 and 1024.
    putU16(&h[14], std::uint16_t(model_.pixels));
    putU16(&h[16], 1);
    putU16(&h[18], std::uint16_t(pixels_));
    putU16(&h[20], std::uint16_t(model_.videoCode));
    return h;
}

// Service block: hardware information, firmware text, EEPROM parameters,
// calibration record, then the production words.
std::vector<std::uint8_t> Sensor::hardwareBlock() const {
    std::vector<std::uint8_t> b(proto::kHardwareBlockSize, 0);
    std::size_t at = 0;
    // Advances by the full slot even if the part is shorter, so later parts keep their positions
    // and the gap stays 0; a longer part is cut.
    const auto put = [&](const std::vector<std::uint8_t>& part, std::size_t size) {
        std::copy_n(part.begin(), std::min(size, part.size()), b.begin() + long(at));
        at += size;
    };
    put(hardwareInfo(), proto::kHardwareInfoSize);
    put(firmwareText_, proto::kFirmwareTextSize);
    put(paramBytes(eeprom_), proto::kParameterFrameSize);
    put(std::vector<std::uint8_t>(xflash_.begin(), xflash_.begin() + proto::kCalibrationRecordSize),
        proto::kCalibrationRecordSize);
    // Fills the rest with a pattern that depends on the serial number: for 1234 (0x04D2) word 0 is
    // 0x04D2 and word 1 is 0x05D3.
    for (std::uint16_t word = 0; at + 1 < b.size(); at += 2, ++word)
        putU16(&b[at], std::uint16_t(word * 0x0101u ^ std::uint16_t(model_.serial)));
    return b;
}

std::vector<std::uint8_t> Sensor::paramBytes(const std::array<std::uint16_t, kParamWords>& p) const {
    std::vector<std::uint8_t> d(proto::kParameterFrameSize);
    for (int i = 0; i < kParamWords; ++i) putU16(&d[2 * std::size_t(i)], p[std::size_t(i)]);
    return d;
}

// Reads two bytes for each parameter word without checking the length; handle() admits only data
// of exactly the parameter frame size.
void Sensor::storeParams(std::array<std::uint16_t, kParamWords>& p,
                         const std::vector<std::uint8_t>& d) {
    for (int i = 0; i < kParamWords; ++i) p[std::size_t(i)] = proto::getU16(&d[2 * std::size_t(i)]);
}

std::vector<std::uint8_t> Sensor::triggerSample(double t) {
    // Takes the leading bytes of a complete measurement, so sampling also updates the extremes.
    std::vector<std::uint8_t> f = measurementFrame(t);
    f.resize(proto::kTriggerSampleSize);
    return f;
}

Reply Sensor::handle(const Request& rq, double t) {
    Reply r;
    // A reply echoes command and argument unless a case replaces them. fail() turns it into an
    // error answer and drops any data.
    r.command = rq.command;
    r.argument = rq.argument;
    const auto fail = [&](std::uint16_t code) {
        r.command = proto::kCmdError;
        r.argument = code;
        r.data.clear();
        return r;
    };
    // Checked before the dispatch, so a damaged request changes no memory.
    if (!rq.dataCrcOk) return fail(proto::kErrLine);

    switch (rq.command) {
    case proto::kCmdStoreParamRam:
    case proto::kCmdStoreParamEeprom:
        if (rq.data.size() != proto::kParameterFrameSize) return fail(kErrBadRequest);
        // Only the addressed memory changes. Measurements use RAM, so words written to EEPROM do
        // not affect them.
        storeParams(rq.command == proto::kCmdStoreParamRam ? ram_ : eeprom_, rq.data);
        return r;
    case proto::kCmdReadParamRam:
        r.data = paramBytes(ram_);
        return r;
    case proto::kCmdReadParamEeprom:
        r.data = paramBytes(eeprom_);
        return r;
    case proto::kCmdEcho:
        r.argument = std::uint16_t(model_.serial);
        return r;
    case proto::kCmdTeach: {
        const std::vector<std::uint8_t> f = measurementFrame(t);
        // Offset 4 holds the measured width. If an edge was missing, 0 is taught; EEPROM keeps its
        // earlier teach value.
        ram_[kTeachValue] = proto::getU16(&f[4]);
        r.data.resize(2);
        putU16(r.data.data(), ram_[kTeachValue]);
        return r;
    }
    case proto::kCmdFirmwareInfo:
        r.argument = std::uint16_t(model_.serial);
        r.data = firmwareAnswer_;
        return r;
    case proto::kCmdMeasurement:
        r.data = measurementFrame(t);
        return r;
    case proto::kCmdVideoBlock:
        // Argument 0 asks for the video samples; any other value gets the threshold curve.
        r.data = rq.argument == 0 ? videoBlock(t) : thresholdCurve();
        return r;
    case proto::kCmdHardwareInfo:
        r.data = hardwareInfo();
        return r;
    case proto::kCmdResetOutputs:
        maxValue_ = -1;
        minValue_ = -1;
        return r;
    case proto::kCmdCalibrationMode:
        if (rq.argument == 2) {
            // Eight bytes replace just slope and offset, at 12 to 19, while a full record replaces
            // the start of the page. Any other size is refused before the calibration mode
            // changes.
            if (rq.data.size() == 8)
                std::copy(rq.data.begin(), rq.data.end(), xflash_.begin() + 12);
            else if (rq.data.size() == proto::kCalibrationRecordSize)
                std::copy(rq.data.begin(), rq.data.end(), xflash_.begin());
            else
                return fail(kErrBadRequest);
        } else if (rq.argument > 2) {
            return fail(kErrBadRequest);
        }
        // Reached by start, stop and an accepted save; a refused request leaves the mode as it
        // was.
        calibrationMode_ = rq.argument == 1 ? 1 : 0;
        // The index starts at -1, so the first start selects object 0; three objects then follow
        // as 0, 1, 2, 0. Stop and save leave the object in place.
        if (rq.argument == 1 && !model_.objects.empty())
            objectIndex_ = int((objectIndex_ + 1) % int(model_.objects.size()));
        return r;
    case proto::kCmdStoreThresholdRam:
    case proto::kCmdStoreThresholdEeprom:
        // Stored while the light band is free: it becomes the auto-track level.
        ram_[kVideoThdAuto] = rq.argument;
        // RAM takes the level with either command, so it applies at once; EEPROM follows only for
        // this one.
        if (rq.command == proto::kCmdStoreThresholdEeprom) eeprom_[kVideoThdAuto] = rq.argument;
        return r;
    case proto::kCmdWriteXflash:
        if (rq.argument != proto::kCalibrationPage || rq.data.size() > proto::kXflashPageMax)
            return fail(kErrBadRequest);
        // Data shorter than the page overwrites only its beginning and leaves the rest as it was.
        std::copy(rq.data.begin(), rq.data.end(), xflash_.begin());
        return r;
    case proto::kCmdReadXflash:
        if (rq.argument != proto::kCalibrationPage) return fail(kErrBadRequest);
        r.data.assign(xflash_.begin(), xflash_.end());
        return r;
    case proto::kCmdChangeBaudrate:
        // Valid indexes are 0 to 4, from 9600 to 115200. A refused index leaves newBaudIndex at
        // -1, so no rate change is requested.
        if (rq.argument >= kBaudRates.size()) return fail(kErrBadRequest);
        ram_[kRs232Baudrate] = rq.argument;
        r.newBaudIndex = rq.argument;
        return r;
    case proto::kCmdHardwareBlock:
        // The request must carry the model's service code as its argument to get the block.
        if (rq.argument != model_.serviceCode) return fail(proto::kErrOrderNumber);
        r.data = hardwareBlock();
        return r;
    default:
        return fail(kErrUnknownCommand);
    }
}

}  // namespace sim
