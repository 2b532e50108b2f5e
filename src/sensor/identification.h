// The rules a sensor is identified by, apart from any window: which firmware
// families and versions are served, and what the model table makes of the
// hardware information. The panel's connection and the command-line tool
// both go by them.
#pragma once

#include <string>

#include "firmware_text.h"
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
