/*
 * Moves a parameter frame and a calibration record to and from the PARAMETER and CALIBDATA
 * sections of an INI file. Writing fills an INI object in memory and stores it as the last step;
 * reading overwrites only fields whose keys are found. Callers therefore fill frame and record
 * with the values to keep before they read.
 */
#include "parameter_file.h"

#include "whole_file.h"

namespace {

constexpr const char* kParameterSection = "PARAMETER";
constexpr const char* kCalibSection = "CALIBDATA";

// Low 16 bits of a value read from a file.
void takeLow16(IniText ini, const char* section, const char* key, std::uint16_t& field) {
    int v = 0;
    // Values outside 16 bits wrap instead of being refused: -1 becomes 65535 and 65537 becomes 1.
    if (Ini_GetInt(ini, section, key, &v) == 1) field = std::uint16_t(unsigned(v) & 0xFFFFu);
}

void take32(IniText ini, const char* key, std::uint32_t& field) {
    int v = 0;
    // The cast restores the unsigned value from its signed form: -1 in the file gives 0xFFFFFFFF.
    if (Ini_GetInt(ini, kCalibSection, key, &v) == 1) field = std::uint32_t(v);
}

void take32(IniText ini, const char* key, std::int32_t& field) {
    int v = 0;
    if (Ini_GetInt(ini, kCalibSection, key, &v) == 1) field = v;
}

}  // namespace

const char* FileWriteErrorText(int result) {
    return result == kFileErrNotRegular ? ui::kNotRegularFileText : Ini_ErrorText(result);
}

int PutParameterSectionsOf(IniText ini, const ParameterFrameRecord& frame, const CalibrationRecordValues& record) {
    // Stops at the first failure, which leaves the sections half filled; the callers here then
    // discard the object without writing it.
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

int WriteParameterFileOf(const char* path, const ParameterFrameRecord& frame, const CalibrationRecordValues& record) {
    // Checked before anything is built, so a refused target costs no work and is not touched.
    if (ui::ReplaceRefusal(path)) return kFileErrNotRegular;
    IniText ini = Ini_New(0);
    if (!ini) return kIniErrNoMemory;
    int rc = PutParameterSectionsOf(ini, frame, record);
    if (rc == 0) rc = Ini_WriteToFile(ini, path);
    Ini_Dispose(ini);
    return rc;
}

int ReadParameterFile(ParameterFrameRecord& frame, CalibrationRecordValues& record, const char* path) {
    IniText ini = Ini_New(0);
    if (!ini) return kIniErrNoMemory;
    const int rc = Ini_ReadFromFile(ini, path);
    if (rc == 0) {
        // ParameterWord gives access to the word itself, so takeLow16 changes the caller's frame
        // directly.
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

