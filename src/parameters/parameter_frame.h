// The rules of the parameter frame on the PC side, and the parameter file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "calibration_record.h"
#include "hardware_info_writer.h"
#include "parameter_file.h"
#include "parameter_record.h"
#include "protocol.h"

// The program's values before a sensor has been read.
void SetParameterStartValues(ParameterFrameRecord& frame);

// ---- checks and derived values ----

// The one level of the threshold line for a mode with a fixed threshold, in
// integer arithmetic: full scale, left, right or their mean reference
// intensity times percent / 100. -1 for AUTO_TRACK and unknown modes, whose
// line is not one level.
int ThresholdLevel(int mode, unsigned percent, unsigned fullScale, unsigned referenceLeft, unsigned referenceRight);

// The resolution line of the model information for a hardware type code and
// CCD operation mode; null for type codes whose line does not depend on the mode.
const char* ResolutionLine(std::uint32_t hardwareType, int ccdMode);

// ---- parameter file and hardware info block (src/files) ----

class SensorSession;

// Puts the PARAMETER and CALIBDATA sections of the session's parameter frame
// and calibration record. 0, or the first negative result of the INI kit.
int PutParameterSections(const SensorSession& session, IniObject* ini);

// Writes the session's frame and calibration record to `path`, replacing the
// file as a whole. 0, or the negative result of the INI kit (Ini_ErrorText).
int WriteParameterFile(const SensorSession& session, const char* path);

// Why a file operation of the INI kit failed, for the StatusLine: the
// system's own reason (`systemError`, errno taken right after the call) where
// the system refused, else the kit's text.
std::string IniFailureReason(int iniError, int systemError);
