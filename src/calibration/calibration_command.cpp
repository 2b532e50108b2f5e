/*
 * Sends command 12 with the given mode, waits for the exchange to end and turns its result into a
 * StatusLine text and a return value of 1 or 0.
 */
#include "calibration_command.h"

#include "calibration_record.h"
#include "frame.h"
#include "link.h"
#include "protocol.h"

int SendCalibrationCommand(std::uint16_t mode) {
    static const char* const kTexts[] = {"STOP calibration ...", "START calibration ...", "SAVE calibration ..."};
    SetStatusText(mode <= kCalibrationSave ? kTexts[mode] : "calibration ...");
    // Save data: slope (i32) then offset (i32), little-endian.
    std::uint8_t data[8];
    proto::putU32(data, std::uint32_t(CalibrationRecord.umSlopeX16384));
    proto::putU32(data + 4, std::uint32_t(CalibrationRecord.umOffset));
    const bool save = mode == kCalibrationSave;
    // Start and stop go out with a null pointer and length 0; the eight bytes filled above are
    // used by save alone.
    BuildRequest(proto::kCmdCalibrationMode, mode, save ? data : nullptr, save ? sizeof data : 0);
    const int rc = Transceive();
    if (rc == 1) AppendStatusText(" -> Ok!");
    else SetStatusText(LinkSettings.CommType == kCommTcp ? "Timeout TCP-Server-error!" : "Timeout RS232-Line!");
    ShowStatusTextOnLine();
    return rc == 1 ? 1 : 0;
}
