// The parameter file reader: the fuzzer's bytes are a parameter file, read as
// GET with the FILE target reads it and then shown on the window.
//
// A file that cannot be read changes nothing; what was read goes out through
// the panel's own writer and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "acquisition_state.h"
#include "calibration_record.h"
#include "fuzz_check.h"
#include "fuzz_files.h"
#include "fuzz_panel.h"
#include "ini.h"
#include "model.h"
#include "parameter_frame.h"
#include "parameter_record.h"
#include "parameter_transfer.h"
#include "shared_data.h"

namespace {

bool sameRecord(const CalibrationRecordValues& a, const CalibrationRecordValues& b) {
    return a.hwType == b.hwType && a.serNo == b.serNo && a.xfDivisor == b.xfDivisor && a.xfSize == b.xfSize &&
           a.umSlopeX16384 == b.umSlopeX16384 && a.umOffset == b.umOffset && a.umRange == b.umRange;
}

bool sameFrame(const ParameterFrameRecord& a, const ParameterFrameRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A frame and record unlike anything a file gives, to see which fields a read sets.
void fillOdd(ParameterFrameRecord& f, CalibrationRecordValues& r) {
    for (std::size_t i = 0; i < kParameterWords; ++i) ParameterWord(f, i) = std::uint16_t(0xA5A5 + i);
    r = CalibrationRecordValues{0xDEADBEEF, 0xBEEF, 0xCAFE, 0xF00D, 0, -12345, 67890, -4242};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartPanel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = fuzz::ScratchPath("parameters-in.ini");
    static const std::string written = fuzz::ScratchPath("parameters-out.ini");
    fuzz::WriteFile(input, data, size);

    ParameterFrameRecord frame, before;
    CalibrationRecordValues record, recordBefore;
    SetParameterStartValues(frame);
    before = frame;
    recordBefore = record;
    if (ReadParameterFile(frame, record, input.c_str()) != 0) {
        FUZZ_CHECK(sameFrame(frame, before) && sameRecord(record, recordBefore));
        return 0;
    }

    IniText ini = Ini_New(0);
    FUZZ_CHECK(ini && PutParameterSectionsOf(ini, frame, record) == 0);
    FUZZ_CHECK(Ini_WriteToFile(ini, written.c_str()) == 0);
    Ini_Dispose(ini);
    ParameterFrameRecord back;
    CalibrationRecordValues recordBack;
    fillOdd(back, recordBack);
    FUZZ_CHECK(ReadParameterFile(back, recordBack, written.c_str()) == 0);
    FUZZ_CHECK(sameFrame(back, frame) && sameRecord(recordBack, record));

    // GET from the file: the frame and record go onto the window.
    PanelApp& root = fuzz::Root();
    SensorSession& session = root.session;
    SetModelStartValues(session);
    session.acquisition = AcquisitionShared{};
    session.parameters = frame;
    session.calibration = record;
    GetParameterFrame(root.context, ParameterTarget::File);
    fuzz::SettleWindow();
    return 0;
}
