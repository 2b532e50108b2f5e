/*
 * Supplies the PC-side start values and derived values of the parameter frame, and thin
 * session-level wrappers around the parameter file writer. The derivations are pure functions of
 * their arguments, so callers handle the sentinels: -1 for no single level, null for no
 * mode-dependent text.
 */
#include "parameter_frame.h"

#include <cstring>

#include "ini.h"
#include "session.h"

void SetParameterStartValues(ParameterFrameRecord& f) {
    // Resets the whole record first, so fields not set below hold their defaults rather than
    // leftovers.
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

int ThresholdLevel(int mode, unsigned percent, unsigned fullScale, unsigned left, unsigned right) {
    switch (mode) {
        // Integer steps truncate, so the order counts: 4095 at 40 percent gives 163800 / 100 =
        // 1638.
        case kThdFix: return int(fullScale * percent / 100u);
        case kThdTcLeft: return int(left * percent / 100u);
        case kThdTcRight: return int(right * percent / 100u);
        // The mean is truncated before scaling: 1001 and 1000 give 1000, and 40 percent of that is
        // 400.
        case kThdTcLeftRight: return int((left + right) / 2u * percent / 100u);
        default: return -1;
    }
}

const char* ResolutionLine(std::uint32_t hardwareType, int ccdMode) {
    // Modes other than 1 and 2 share the last text of their group.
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

int PutParameterSections(const SensorSession& s, IniText ini) {
    return PutParameterSectionsOf(ini, s.parameters, s.calibration);
}

int WriteParameterFile(const SensorSession& s, const char* path) {
    return WriteParameterFileOf(path, s.parameters, s.calibration);
}

std::string IniFailureReason(int iniError, int systemError) {
    switch (iniError) {
        case kIniErrOpen:
        case kIniErrRead:
        case kIniErrCreateTemp:
        case kIniErrWrite:
        case kIniErrSync:
        case kIniErrReplace:
            // The system's reason is used just for file access errors; a zero errno falls through
            // to the kit's text.
            if (systemError != 0) return std::strerror(systemError);
            break;
        default:
            break;
    }
    return FileWriteErrorText(iniError);
}
