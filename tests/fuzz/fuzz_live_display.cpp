// The live display: the fuzzer's bytes are what the sensor answers from
// identification of its model to a RUN or VIDEO loop, shown by the real loop
// on the window until the answers run out (the loop then ends as it does on a
// sensor that falls silent).
//
// Input: byte 0, bit 0: VIDEO, else RUN; bit 1: millimetres; bit 2: zoom;
// bit 3: RAW. Byte 1: the model (a row of the model table). Then the sensor's
// parameter frame (54 bytes) and calibration slope (4 bytes); then the turns:
// a measurement frame (36 bytes) each, in VIDEO followed by a video block
// (512 bytes); the last answer may be short.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "acquisition_state.h"
#include "cycles.h"
#include "form.h"
#include "fuzz_check.h"
#include "fuzz_link.h"
#include "fuzz_panel.h"
#include "hardware_model.h"
#include "measurement_display.h"
#include "model.h"
#include "model_table.h"
#include "parameter_frame.h"
#include "parameter_transfer.h"
#include "shared_data.h"

namespace {

// The pixel count a sensor of the row reports.
std::uint16_t pixelsOf(const model_table::ModelRow& r) {
    switch (r.typeCode) {
        case 205310:
        case 205318: return 2048;
        case 508150: return 8192;
        case 508163: return r.orders[0] == 617046 ? 3584 : 4096;
        case 508227: return 12288;
        case 508264: return 9216;
        case 508291: return 6144;
        case 508506: return 16384;
        default: return 4096;
    }
}

std::vector<std::uint8_t> hardwareInfo(std::size_t row) {
    const model_table::ModelRow& r = model_table::kModelRows[row % model_table::kModelRowCount];
    std::uint8_t info[proto::kHardwareInfoSize] = {};
    proto::putU32(info + 0, r.typeCode);
    proto::putU32(info + 4, r.orders[0]);
    proto::putU16(info + 8, 4321);
    proto::putU16(info + 10, 403);
    proto::putU16(info + 14, pixelsOf(r));
    proto::putU16(info + 16, 1);
    proto::putU16(info + 18, pixelsOf(r));
    proto::putU16(info + 20, 1024);
    return fuzz::AnswerFrame(proto::kCmdHardwareInfo, 0, info, sizeof info);
}

// The answers of the turns, as long as the input lasts.
void scriptTurns(const std::uint8_t* data, std::size_t size, bool video) {
    std::size_t at = 0;
    while (at < size) {
        const std::size_t m = std::min(proto::kMeasurementFrameSize, size - at);
        fuzz::g_link.script.push_back(fuzz::AnswerFrame(proto::kCmdMeasurement, 0, data + at, m));
        at += m;
        if (!video || at >= size) continue;
        const std::size_t v = std::min(proto::kVideoBlockSize, size - at);
        fuzz::g_link.script.push_back(fuzz::AnswerFrame(proto::kCmdVideoBlock, 0, data + at, v));
        at += v;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartPanel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 2 + proto::kParameterFrameSize + 4;
    if (size < kHead) return 0;
    const bool video = data[0] & 1, millimetres = data[0] & 2, zoom = data[0] & 4, raw = data[0] & 8;

    // What an earlier run left: the program's start values again.
    PanelApp& root = fuzz::Root();
    SensorSession& session = root.session;
    const int main = root.window.panels.main;
    fuzz::ResetFedLink(session.link);
    SetModelStartValues(session);
    SetParameterStartValues(session.parameters);
    session.calibration = CalibrationRecordValues{};
    session.acquisition = AcquisitionShared{};
    std::memset(session.measurement, 0, sizeof session.measurement);
    std::memset(session.video, 0, sizeof session.video);
    double* rollHistory = root.acquisition.display.rollHistory;
    std::fill(rollHistory, rollHistory + kRollHistorySize, 0.0);
    ui::SetCtrlVal(main, form::MAINPANEL_BINSWmillimeter, millimetres ? 1 : 0);
    ui::SetCtrlVal(main, form::MAINPANEL_TOGGButtonZoom, zoom ? 1 : 0);
    ui::SetCtrlVal(main, form::MAINPANEL_TOGGButtonRaw, raw ? 1 : 0);

    // The model, the parameter frame with the threshold curve (none), the calibration slope.
    fuzz::g_link.scripted = true;
    fuzz::g_link.script.push_back(hardwareInfo(data[1]));
    fuzz::g_link.script.push_back(fuzz::AnswerFrame(proto::kCmdReadParamRam, 0, data + 2, proto::kParameterFrameSize));
    fuzz::g_link.script.push_back(fuzz::AnswerFrame(proto::kCmdVideoBlock, 1, nullptr, 0));
    FUZZ_CHECK(ApplyHardwareModel(root) == 1);
    GetParameterFrame(root.context, ParameterTarget::Ram);
    session.calibration.umSlopeX16384 = std::int32_t(proto::getU32(data + 2 + proto::kParameterFrameSize));
    FUZZ_CHECK(fuzz::g_link.script.empty());

    scriptTurns(data + kHead, size - kHead, video);
    if (video) VideoCycle(root.acquisition);
    else RunCycle(root.acquisition);
    FUZZ_CHECK(fuzz::g_link.script.empty());
    FUZZ_CHECK(session.acquisition.state == kAcqLinkFailed && !session.acquisition.cycleActive);
    fuzz::SettleWindow();
    return 0;
}
