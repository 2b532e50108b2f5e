#include "parameter_frame.h"

#include "ini.h"
#include "shared_data.h"

void SetParameterStartValues(ParameterFrameRecord& f) {
    f = ParameterFrameRecord{};
    f.Power = 500;
    f.PowerMode = 1;
    f.Polarity = 1;
    f.EvalMode = 1;
    f.EvalBegin = 1;
    f.EvalEnd = 1024;
    f.TeachValue = 512;
    f.UpperTolerance = 100;
    f.LowerTolerance = 100;
    f.Average = 1;
    f.HardwareMode = 1;
    f.VideoThdFix = 40;
    f.VideoThdAuto = 70;
    f.Rs232Baudrate = 4;
}

namespace {

void capTo(std::uint16_t& field, unsigned limit, unsigned replacement) {
    if (field > limit) field = std::uint16_t(replacement);
}
void raiseTo(std::uint16_t& field, unsigned floor) {
    if (field < floor) field = std::uint16_t(floor);
}

}  // namespace

void CorrectParameterFrame(ParameterFrameRecord& f, int pixelCount) {
    const unsigned n = pixelCount > 0 ? unsigned(pixelCount) : 0u;
    capTo(f.Power, 1000, 500);
    capTo(f.AnalogOutMode, 7, 0);
    capTo(f.Polarity, 1, 1);
    capTo(f.EvalMode, 4, 4);
    capTo(f.UpperTolerance, n, n);
    raiseTo(f.UpperTolerance, 1);
    raiseTo(f.LowerTolerance, 1);
    capTo(f.EvalBegin, n, 1);
    capTo(f.EvalEnd, n, n);
    if (f.EvalEnd == 0) f.EvalEnd = 256;
    capTo(f.ExtIn0TriggMode, 5, 0);
    capTo(f.ExtIn1TriggMode, 5, 0);
    capTo(f.HardwareMode, 3, 3);
    capTo(f.Average, 1024, 1024);
    capTo(f.PowerMode, 1, 1);
    capTo(f.Rs232Mode, 4, 0);
    capTo(f.Rs232Baudrate, 4, 4);
    capTo(f.FilterType, 64, 2);
    capTo(f.VideoThdFix, 950, 950);
    raiseTo(f.VideoThdFix, 10);
    capTo(f.VideoThdAuto, 950, 950);
    raiseTo(f.VideoThdAuto, 10);
    capTo(f.VideoThdMode, 4, 0);
    capTo(f.IntTriggerMode, 3, 0);
    capTo(f.TriggerPixel, n, n);
    capTo(f.DigitalOutMode, 4, 0);
}

int ThresholdLevel(int mode, unsigned percent, unsigned fullScale, unsigned left, unsigned right) {
    switch (mode) {
        case kThdFix: return int(fullScale * percent / 100u);
        case kThdTcLeft: return int(left * percent / 100u);
        case kThdTcRight: return int(right * percent / 100u);
        case kThdTcLeftRight: return int((left + right) / 2u * percent / 100u);
        default: return -1;
    }
}

const char* ResolutionLine(std::uint32_t hardwareType, int ccdMode) {
    switch (hardwareType) {
        case 205318:
        case 508291:
        case 508264:
        case 3717:
            return ccdMode == 1   ? "resolution    = +/- 16 \xB5m"
                   : ccdMode == 2 ? "resolution    = +/- 32 \xB5m"
                                  : "resolution    = +/- 8 \xB5m";
        case 508163:
        case 508506:
            return ccdMode == 1   ? "resolution    = +/- 4 \xB5m"
                   : ccdMode == 2 ? "resolution    = +/- 8 \xB5m"
                                  : "resolution    = +/- 2 \xB5m";
        default:
            return nullptr;
    }
}

namespace {

constexpr const char* kParameterSection = "PARAMETER";
constexpr const char* kCalibSection = "CALIBDATA";

// Low 16 bits of a value read from a file.
void takeLow16(IniText ini, const char* section, const char* key, std::uint16_t& field) {
    int v = 0;
    if (Ini_GetInt(ini, section, key, &v) == 1) field = std::uint16_t(unsigned(v) & 0xFFFFu);
}

void take32(IniText ini, const char* key, std::uint32_t& field) {
    int v = 0;
    if (Ini_GetInt(ini, kCalibSection, key, &v) == 1) field = std::uint32_t(v);
}

void take32(IniText ini, const char* key, std::int32_t& field) {
    int v = 0;
    if (Ini_GetInt(ini, kCalibSection, key, &v) == 1) field = v;
}

}  // namespace

int PutParameterSectionsOf(IniText ini, const ParameterFrameRecord& frame, const CalibrationRecordValues& record) {
    for (std::size_t i = 0; i < kParameterWords; ++i)
        if (int rc = Ini_PutInt(ini, kParameterSection, kParameterNames[i], ParameterWord(frame, i)); rc < 0) return rc;
    // HW-TYPE goes out as the signed view of its 32 bits, so it reads back unchanged.
    const struct {
        const char* key;
        int value;
    } calib[] = {
        {kCalibHwTypeKey, int(record.hwType)},
        {kCalibSerNoKey, record.serNo},
        {kCalibXfDivisorKey, record.xfDivisor},
        {kCalibXfSizeKey, record.xfSize},
        {kCalibUmOffsetKey, record.umOffset},
        {kCalibUmSlopeKey, record.umSlopeX16384},
        {kCalibUmRangeKey, record.umRange},
    };
    for (const auto& item : calib)
        if (int rc = Ini_PutInt(ini, kCalibSection, item.key, item.value); rc < 0) return rc;
    return 0;
}

int PutParameterSections(IniText ini) { return PutParameterSectionsOf(ini, ParameterFrame, CalibrationRecord); }

int WriteParameterFile(const char* path) {
    IniText ini = Ini_New(0);
    if (!ini) return kIniErrNoMemory;
    int rc = PutParameterSections(ini);
    if (rc == 0) rc = Ini_WriteToFile(ini, path);
    Ini_Dispose(ini);
    return rc;
}

int ReadParameterFile(ParameterFrameRecord& frame, CalibrationRecordValues& record, const char* path) {
    IniText ini = Ini_New(0);
    if (!ini) return kIniErrNoMemory;
    const int rc = Ini_ReadFromFile(ini, path);
    if (rc == 0) {
        for (std::size_t i = 0; i < kParameterWords; ++i)
            takeLow16(ini, kParameterSection, kParameterNames[i], ParameterWord(frame, i));
        take32(ini, kCalibHwTypeKey, record.hwType);
        takeLow16(ini, kCalibSection, kCalibSerNoKey, record.serNo);
        takeLow16(ini, kCalibSection, kCalibXfDivisorKey, record.xfDivisor);
        takeLow16(ini, kCalibSection, kCalibXfSizeKey, record.xfSize);
        take32(ini, kCalibUmOffsetKey, record.umOffset);
        take32(ini, kCalibUmSlopeKey, record.umSlopeX16384);
        take32(ini, kCalibUmRangeKey, record.umRange);
    }
    Ini_Dispose(ini);
    return rc;
}

void FormatHardwareBlockText(const std::uint8_t* block, char text[kHardwareBlockTextSize]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t w = 0; w < proto::kHardwareBlockSize / 2; ++w) {
        const unsigned word = proto::getU16(block + 2 * w);
        for (int d = 0; d < 4; ++d) text[4 * w + std::size_t(d)] = kDigits[(word >> (12 - 4 * d)) & 0xFu];
    }
    text[kHardwareBlockTextSize - 1] = '\0';
}
