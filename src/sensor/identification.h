// Identifying a sensor: the steps over the link (echo, firmware text, family
// check, hardware information with the model it describes, version check,
// calibration record) and the rules they go by. The panel's connection and
// the command-line tool both run these steps and decide themselves what to
// show of the result; nothing here opens a window or a message box.
#pragma once

#include <cstdint>
#include <string>

#include "calibration_record.h"
#include "firmware_text.h"
#include "frame.h"
#include "link.h"
#include "model.h"
#include "model_table.h"

// What the family of the firmware text means. `box` is the text of the message
// box the panel shows and `status` its status text; both null when the family
// has nothing to say (DURAX-TB, and families not known at all, whose status is
// the formatted firmware text itself).
struct FamilyVerdict {
    bool accepted;
    const char* box;
    const char* status;
};
FamilyVerdict JudgeFirmwareFamily(FirmwareFamily family);

// The firmware version (hundredths) against the range served: check 0
// accepted, -1 too old, +1 too new, with the texts of a refusal.
struct VersionVerdict {
    int check;
    const char* box;
    const char* status;
};
VersionVerdict JudgeFirmwareVersion(int hundredths);

// The plan of the model described by `info` (pixel counts below 256 count as
// 256); `info.pixelCount` becomes the count of the pixel axis table.
model_table::ModelPlan PlanIdentifiedModel(HardwareInfoRecord& info, const ModelProfileRecord& before);

// The model's name from the first info line of its row, without the dashes
// around it; empty when the order number has no row.
std::string ModelNameOf(const model_table::ModelPlan& plan);

// ---- the steps ----

// Each step talks over `link` alone and reports through its hooks.

// Command 5. 1 with the serial number the echo carries; 0 on any failure.
// The link's status text becomes "Echo Check - Line Ok!" or "read error - not
// sync byte 0x55!" (whatever went wrong), shown through its hooks (StatusLine
// and ConnectionLog).
int CheckEcho(Link& link, std::uint16_t* serialNumber);

// Command 7, announced on the StatusLine and in the ConnectionLog ("Waiting
// for firmware info ...") through the link's hooks. The answer's data length
// with the raw and formatted text and the serial number; -1 when the exchange
// failed (text and serial number untouched).
int ReadFirmwareTextOf(Link& link, FirmwareTextRecord& text, std::uint16_t* serialNumber);

// What command 10 told about the model, and what the window computes with.
struct IdentifiedModel {
    // The hardware information: as answered, or as it was before when the
    // read failed or another command answered. A pixel count below 256 counts as 256.
    HardwareInfoRecord info;
    // 1 read and planned; 0 another command answered (nothing taken, nothing
    // planned); -1 the read failed (also an answer shorter than 32 bytes).
    int read = -1;
    model_table::ModelPlan plan;                   // when read is 1
    double pixelAxis[proto::kVideoSamples] = {};   // x of the video samples, in pixels
    double pixelAxisMm[proto::kVideoSamples] = {}; // the same in millimetres
};

// Command 10 and the model it describes. `model.info` holds the hardware
// information before the read (kept when nothing is taken), `before` the
// profile the previous identification left.
void ReadHardwareModel(Link& link, IdentifiedModel& model, const ModelProfileRecord& before);

// The steps in the order they talk to the sensor; None when all went through.
enum class IdentifyStep : std::uint8_t {
    Echo,         // command 5 failed
    Firmware,     // command 7 failed, or its answer is shorter than 72 bytes
    Family,       // a firmware family this program does not serve
    Hardware,     // command 10 failed
    Version,      // a firmware version outside 4.00 .. 4.09
    Calibration,  // command 24 failed
    None,
};

// What one identification learnt, and where it stopped.
struct Identification {
    IdentifyStep failedAt = IdentifyStep::None;
    // How the failed step's exchange ended: its fault (None when the answer
    // came whole but carries too little, or a verdict refused the sensor) and
    // the error answer's argument.
    ExchangeOutcome outcome;

    // Command 7: the answer's data length, -1 when the exchange failed (text untouched).
    int firmwareLength = -1;
    FirmwareTextRecord firmware;
    FirmwareFamily family = FirmwareFamily::Unknown;
    FamilyVerdict familyVerdict{false, nullptr, nullptr};

    // Starts as the hardware information given; the echo's and the firmware
    // text's serial numbers go into it, then command 10 answers it.
    IdentifiedModel model;
    VersionVerdict versionVerdict{0, nullptr, nullptr};

    CalibrationRecordValues calibration;  // command 24, once read
    std::string modelName;                // from the model table; empty when not in it

    bool identified() const { return failedAt == IdentifyStep::None; }
    // The panel's status text for the outcome: the failure's fixed text, or the
    // formatted firmware text (identified, or a family not known at all).
    const char* statusText() const;
};

// The whole sequence over `link`: echo, a pause of 0.05 s that processes
// events, firmware text and family check, hardware information and model,
// version check, calibration record (XFLASH page 0x1100). It stops at the
// first step that fails. `info` and `profile` are what the previous
// identification left (a sensor whose command 10 is answered by another
// command is judged by them). Progress goes through the link's hooks as
// CheckEcho and ReadFirmwareTextOf say, and the commands report as they do;
// what to make of the verdicts (message boxes, the final texts, exit codes)
// is the caller's, once this has returned.
Identification RunIdentification(Link& link, const HardwareInfoRecord& info, const ModelProfileRecord& profile);
