/*
 * Finds out which sensor is on the link and whether this program serves it. RunIdentification
 * fills one Identification step by step, and the order counts: the family is read from the
 * formatted firmware text, the version from the hardware information. A step that fails or refuses
 * the sensor returns at once with failedAt set, and what was learnt before stays in the result.
 * The Judge functions only map values to verdicts and texts; statusText later picks the text that
 * fits failedAt.
 */
#include "identification.h"

#include <cstring>

#include "commands.h"
#include "events.h"
#include "link.h"

FamilyVerdict JudgeFirmwareFamily(FirmwareFamily family) {
    switch (family) {
        case FirmwareFamily::DuraxTb:
            return {true, nullptr, nullptr};
        case FirmwareFamily::Vrn12:
            // Accepted in spite of its texts: the sequence goes on, and since failedAt is not
            // Family, statusText does not return this status. Showing it is left to the caller.
            return {true, "VESSARA VRN-TOOL firmware-version detected!\nPlease use VRN-TOOL-V4.x software!",
                    "Please use VRN-TOOL-V4.x software!"};
        case FirmwareFamily::DuraxLt:
            return {false, "Incompatible hardware detected!\nPlease use DURAX-LT-Ridad software version!",
                    "Please use DURAX-LT-Ridad software version!"};
        case FirmwareFamily::DuraxRl:
            return {false, "Incompatible hardware detected!\nPlease use DURAX-RL-Ridad software version!",
                    "Please use DURAX-RL-Ridad software version!"};
        case FirmwareFamily::Chromax:
            return {false, "Incompatible hardware detected!\nPlease use CHROMAX-Ridad software version!",
                    "Please use CHROMAX-Ridad software version!"};
        case FirmwareFamily::Unknown:
            break;
    }
    return {false, nullptr, nullptr};
}

VersionVerdict JudgeFirmwareVersion(int hundredths) {
    const int check = CheckFirmwareVersion(hundredths);
    if (check < 0)
        return {check, "Incompatible hardware detected!\nPlease use DURAX-TB-Ridad software version 3.x !",
                "Please use DURAX-TB-Ridad Version 3.x !"};
    if (check > 0)
        return {check,
                "Incompatible or newer firmware detected!\nPlease use DURAX-TB-Ridad software version newer than V4.0 !",
                "Please use DURAX-TB-Ridad Version newer than V4.0 !"};
    return {0, nullptr, nullptr};
}

model_table::ModelPlan PlanIdentifiedModel(HardwareInfoRecord& info, const ModelProfileRecord& before) {
    if (info.pixelCount < 256) info.pixelCount = 256;
    model_table::ModelPlan plan = model_table::PlanModel(info, before);
    info.pixelCount = std::int16_t(plan.pixelCount);
    return plan;
}

std::string ModelNameOf(const model_table::ModelPlan& plan) {
    if (!plan.row || !plan.row->infoLines[0]) return {};
    std::string name = plan.row->infoLines[0];
    // Dashes and blanks go only at the ends: "--- AB-12 ---" becomes "AB-12". A line of nothing
    // else gives an empty name.
    const auto first = name.find_first_not_of("- ");
    if (first == std::string::npos) return {};
    const auto last = name.find_last_not_of("- ");
    return name.substr(first, last - first + 1);
}

namespace {

// Progress of the steps goes where the link's own messages go.
void showOnLine(Link& link, const char* text) {
    if (link.hooks.showStatusLine) link.hooks.showStatusLine(text);
}
void appendToLog(Link& link, const char* text) {
    if (link.hooks.appendLog) link.hooks.appendLog(text);
}

}  // namespace

int CheckEcho(Link& link, std::uint16_t* serialNumber) {
    std::uint16_t serial = 0;
    int result = 0;
    if (SendEcho(link, &serial) == 1) {
        if (serialNumber) *serialNumber = serial;
        link.setStatusText("Echo Check - Line Ok!");
        result = 1;
    } else {
        link.setStatusText("read error - not sync byte 0x55!");
    }
    link.showStatus();
    return result;
}

int ReadFirmwareTextOf(Link& link, FirmwareTextRecord& text, std::uint16_t* serialNumber) {
    showOnLine(link, "Waiting for firmware info ...");
    appendToLog(link, "Waiting for firmware info ...\n");
    // The answer goes into a local buffer first, so a failed exchange leaves text as it was. The
    // formatted text is then made from the stored copy, which keeps the two in step.
    char raw[kRawFirmwareTextSize + 1] = "";
    std::uint16_t serial = 0;
    const int length = ReadFirmwareText(link, raw, &serial);
    if (length < 0) return -1;
    std::memcpy(text.raw, raw, sizeof text.raw);
    FormatFirmwareText(text.raw, text.formatted);
    if (serialNumber) *serialNumber = serial;
    return length;
}

void ReadHardwareModel(Link& link, IdentifiedModel& model, const ModelProfileRecord& before) {
    model.read = ReadHardwareInfo(link, &model.info);
    // This stands before the early return because info stays in use even when nothing was read: a
    // count of 128 left from before becomes 256 for read 0 and -1 too.
    if (model.info.pixelCount < 256) model.info.pixelCount = 256;
    if (model.read != 1) return;
    // The order matters: the plan supplies the axis step and working range and sets
    // info.pixelCount, and the millimetre axis is computed from the finished pixel axis.
    model.plan = PlanIdentifiedModel(model.info, before);
    model_table::FillPixelAxis(model.pixelAxis, model.plan.axisStep);
    model_table::FillPixelAxisMm(model.pixelAxisMm, model.pixelAxis, model.plan.profile.workingRangeMm,
                                 model.info.pixelCount);
}

// The pointer may lead into this object's firmware.formatted, so it must not be used after the
// Identification is gone.
const char* Identification::statusText() const {
    switch (failedAt) {
        case IdentifyStep::Echo:
            return "read error - not sync byte 0x55!";
        case IdentifyStep::Firmware:
            return "Timeout/Error reading firmware-info!";
        case IdentifyStep::Family:
            return familyVerdict.status ? familyVerdict.status : firmware.formatted;
        case IdentifyStep::Hardware:
            return "Error reading HARDWARE-info!";
        case IdentifyStep::Version:
            return versionVerdict.status;
        case IdentifyStep::Calibration:
            return "Error reading Xflash-Data";
        case IdentifyStep::None:
            break;
    }
    return firmware.formatted;
}

Identification RunIdentification(Link& link, const HardwareInfoRecord& info, const ModelProfileRecord& profile) {
    Identification id;
    id.model.info = info;
    // The fault of the exchange a step failed with, taken at once.
    const auto failed = [&id, &link](IdentifyStep step) {
        id.failedAt = step;
        id.outcome = LastExchangeOutcome(link);
        return id;
    };
    const auto refused = [&id](IdentifyStep step) {
        id.failedAt = step;
        id.outcome = ExchangeOutcome{};
        return id;
    };

    std::uint16_t serial = 0;
    if (CheckEcho(link, &serial) != 1) return failed(IdentifyStep::Echo);
    id.model.info.serialNumber = std::int16_t(serial);

    // The sensor gets a pause after the echo before the next request.
    ui::DelayWithEventProcessing(0.05);
    id.firmwareLength = ReadFirmwareTextOf(link, id.firmware, &serial);
    if (id.firmwareLength < 0) return failed(IdentifyStep::Firmware);
    id.model.info.serialNumber = std::int16_t(serial);
    // The exchange went through, but the text is cut short.
    if (id.firmwareLength < int(kRawFirmwareTextSize)) return refused(IdentifyStep::Firmware);

    id.family = FamilyOf(id.firmware.formatted);
    id.familyVerdict = JudgeFirmwareFamily(id.family);
    if (!id.familyVerdict.accepted) return refused(IdentifyStep::Family);

    ReadHardwareModel(link, id.model, profile);
    // Only a negative read stops here. With 0, the version check below uses the firmware version
    // from the info passed in, and the model name stays empty because nothing was planned.
    if (id.model.read < 0) return failed(IdentifyStep::Hardware);

    id.versionVerdict = JudgeFirmwareVersion(id.model.info.firmwareVersion);
    if (id.versionVerdict.check != 0) return refused(IdentifyStep::Version);

    std::uint8_t record[proto::kCalibrationRecordSize];
    // The record array is uninitialised until this read succeeds, so unpacking waits for a 1; on
    // failure id.calibration keeps its defaults.
    if (ReadCalibrationPage(link, record, std::uint16_t(sizeof record)) != 1) return failed(IdentifyStep::Calibration);
    UnpackCalibrationRecord(record, id.calibration);
    if (id.model.read == 1) id.modelName = ModelNameOf(id.model.plan);
    return id;
}
