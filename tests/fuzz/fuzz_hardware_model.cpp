// The hardware-model plan: the fuzzer's bytes are the sensor's answers to
// command 10 (32 bytes of hardware information each), one identification after
// the other as when one sensor is swapped for another. Each block is planned
// on its own and then read by the shell over the link and set up on the window.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "firmware_text.h"
#include "fuzz_check.h"
#include "fuzz_link.h"
#include "fuzz_panel.h"
#include "hardware_model.h"
#include "model.h"
#include "model_table.h"
#include "protocol.h"

namespace {

using model_table::ItemList;

void checkList(const ItemList& l) {
    FUZZ_CHECK(l.count >= 0 && l.count <= model_table::kMaxListItems);
    for (int i = 0; i < l.count; ++i) FUZZ_CHECK(l.items[i].label != nullptr);
}

bool finiteAxis(const double* axis) {
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i)
        if (!std::isfinite(axis[i])) return false;
    return true;
}

bool sameProfile(const ModelProfileRecord& a, const ModelProfileRecord& b) {
    return a.workingRangeMm == b.workingRangeMm && a.mmPerPixel == b.mmPerPixel && a.mmDecimals == b.mmDecimals &&
           a.outputClass == b.outputClass && a.videoFullScale == b.videoFullScale &&
           a.validPixelLow == b.validPixelLow && a.validPixelHigh == b.validPixelHigh &&
           a.referenceLeft == b.referenceLeft && a.referenceRight == b.referenceRight;
}

// The plan of one block as identification makes it, and what it must hold.
model_table::ModelPlan plan(const std::uint8_t* block, const ModelProfileRecord& before) {
    HardwareInfoRecord info;
    UnpackHardwareInfo(block, info);
    if (info.pixelCount < 256) info.pixelCount = 256;
    const model_table::ModelPlan p = model_table::PlanModel(info, before);
    FUZZ_CHECK(p.group != nullptr);
    for (const ItemList* l : {&p.ccdModes, &p.in0Modes, &p.in1Modes, &p.averages, &p.internalTriggerModes,
                              &p.outputModes, &p.thresholdModes})
        checkList(*l);
    if (p.hasInfoLines)
        for (const char* line : p.infoLines) FUZZ_CHECK(line != nullptr);
    FUZZ_CHECK(p.pixelCount >= 256 && p.axisStep > 0);
    FUZZ_CHECK(p.profile.validPixelHigh == p.pixelCount);
    FUZZ_CHECK(p.profile.videoFullScale == 256 || p.profile.videoFullScale == 1024);
    FUZZ_CHECK(std::isfinite(p.profile.mmPerPixel) && p.profile.mmPerPixel > 0);
    double axis[proto::kVideoSamples], axisMm[proto::kVideoSamples];
    model_table::FillPixelAxis(axis, p.axisStep);
    model_table::FillPixelAxisMm(axisMm, axis, p.profile.workingRangeMm, p.pixelCount);
    FUZZ_CHECK(finiteAxis(axis) && finiteAxis(axisMm));
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartPanel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PanelApp& root = fuzz::Root();
    SensorSession& session = root.session;
    SetModelStartValues(session);
    session.firmware = FirmwareTextRecord{};
    // Up to four sensors in a row; an empty input is one empty answer.
    const std::size_t blocks =
        std::clamp<std::size_t>((size + proto::kHardwareInfoSize - 1) / proto::kHardwareInfoSize, 1, 4);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t at = b * proto::kHardwareInfoSize;
        const std::size_t n = at < size ? std::min(proto::kHardwareInfoSize, size - at) : 0;
        std::uint8_t block[proto::kHardwareInfoSize] = {};
        if (n) std::memcpy(block, data + at, n);

        fuzz::ResetFedLink(session.link);
        fuzz::g_link.answer = fuzz::AnswerFrame(proto::kCmdHardwareInfo, 0, block, n);
        if (n < proto::kHardwareInfoSize) {
            // A short answer is refused: the model the window shows stays.
            const ModelProfileRecord before = session.profile;
            FUZZ_CHECK(ApplyHardwareModel(root) == 0);
            FUZZ_CHECK(sameProfile(session.profile, before));
            continue;
        }
        const model_table::ModelPlan p = plan(block, session.profile);
        FUZZ_CHECK(ApplyHardwareModel(root) == 1);
        FUZZ_CHECK(session.hardware.pixelCount == p.pixelCount);
        FUZZ_CHECK(sameProfile(session.profile, p.profile));
        FUZZ_CHECK(finiteAxis(session.pixelAxis) && finiteAxis(session.pixelAxisMm));
        CheckFirmwareVersion(session.hardware.firmwareVersion);
    }
    fuzz::SettleWindow();
    return 0;
}
