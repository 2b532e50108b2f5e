#include "identification.h"

FamilyVerdict JudgeFirmwareFamily(FirmwareFamily family) {
    switch (family) {
        case FirmwareFamily::DuraxTb:
            return {true, nullptr, nullptr};
        case FirmwareFamily::Vrn12:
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
    const auto first = name.find_first_not_of("- ");
    if (first == std::string::npos) return {};
    const auto last = name.find_last_not_of("- ");
    return name.substr(first, last - first + 1);
}
