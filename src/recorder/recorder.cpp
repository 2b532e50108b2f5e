#include "recorder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "acquisition_state.h"
#include "app_texts.h"
#include "commands.h"
#include "events.h"
#include "form.h"
#include "frame.h"
#include "gate.h"
#include "help.h"
#include "link.h"
#include "look.h"
#include "page_shows.h"
#include "panel_window.h"
#include "popup.h"
#include "record_file.h"
#include "recorder_feature.h"
#include "session.h"
#include "status_line.h"
#include "ui.h"
#include "values.h"
#include "whole_file.h"
#include "util.h"
#include "recorder_shows_for_shell.h"

namespace {

using look::SetDimmed;

constexpr int kBlue = 0x0066FF;
// The sample LED of the main window (the measurement display's trigger LED),
// lit for a moment by each trigger.
constexpr double kLedOnSeconds = 0.1;

RecorderFeature& featureOf(void* data) { return *static_cast<RecorderFeature*>(data); }

int pageOf(const RecorderFeature& rec) { return rec.ctx.window.panels.recorder; }

void recorderStatus(RecorderFeature& rec, const char* text, int colour) {
    ui::SetCtrlAttribute(pageOf(rec), form::RECORDERPAGE_TEXTrecStatus, ui::kAttrTextColor, colour);
    ui::SetCtrlVal(pageOf(rec), form::RECORDERPAGE_TEXTrecStatus, text);
}

void recorderStatus(RecorderFeature& rec, const char* text) {
    ui::SetCtrlVal(pageOf(rec), form::RECORDERPAGE_TEXTrecStatus, text);
}

void statusLine(RecorderFeature& rec, const char* text, int colour) {
    SetStatusLineColour(rec.ctx.window, colour);
    ShowStatusLine(rec.ctx.window, text);
}

bool linkUp(const Link& link) {
    const LinkSettingsRecord& s = link.settings;
    return s.CommType == kCommTcp ? s.TcpConnected > 0 : s.SerialOpen > 0;
}

bool fileExists(const char* path) {
    struct stat st{};
    return ::stat(path, &st) == 0;
}

// An old record file goes before a recording starts a fresh one. A file that
// cannot be removed (a folder the user may not change) is emptied instead; 0,
// or why neither worked (errno of the removal), and then the file is as it was.
// A device, a FIFO or a socket in its place is never removed: ENODEV.
int removeOldFile(const char* path) {
    if (ui::ReplaceRefusal(path)) return ENODEV;
    if (::unlink(path) == 0 || errno == ENOENT) return 0;
    const int err = errno;
    // Non-blocking: a FIFO without a reader must not hang the window.
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st{};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (regular) return 0;
    }
    return err;
}

void sayOldFileKept(RecorderFeature& rec, int err) {
    char text[160];
    if (err == ENODEV)
        std::snprintf(text, sizeof text, "Record file not replaced! (%s)", ui::kNotRegularFileText);
    else
        std::snprintf(text, sizeof text, "Old record file cannot be removed! (%s)", std::strerror(err));
    statusLine(rec, text, look::kRed);
}

const char* modeName(int mode) {
    static const char* const names[] = {"STATIC(REC)", "EXT-IN0-L/H", "EXT-IN0-L/H(3-BYTE)", "CONTINUOUS"};
    return mode >= 0 && mode < 4 ? names[mode] : "another mode";
}

// The record path as the file system names it: its bytes are in the locale's
// encoding, while the window's own texts are Latin-1.
void showRecordPath(PanelWindow& window) {
    const QByteArray shown = QFile::decodeName(window.texts.recordFilePath).toUtf8();
    ui::SetCtrlValUtf8(window.panels.recorder, form::RECORDERPAGE_TEXTrecFile, shown.constData());
}

void applyMode(PanelWindow& window, int mode) {
    const bool dimInterval = mode >= 1 && mode <= 3;
    const bool dimOthers = mode == 2 || mode == 3;
    const int page = window.panels.recorder;
    SetDimmed(page, form::RECORDERPAGE_NUMinctime, dimInterval);
    SetDimmed(page,
              {form::RECORDERPAGE_NUMsample, form::RECORDERPAGE_CBTNStartRecord, form::RECORDERPAGE_PICBTNStopRecord,
               form::RECORDERPAGE_PICBTNrecfile},
              dimOthers);
}

void setRecordButtons(RecorderFeature& rec, bool recording) {
    ShowBusy(rec.ctx.shows, Busy::Recording, recording);
    SetDimmed(pageOf(rec), form::RECORDERPAGE_CBTNStartRecord, recording);
}

// One recording, from the question about an existing file to the end table.
class Recording {
public:
    explicit Recording(RecorderFeature& recorder)
        : rec_(recorder),
          session_(recorder.ctx.session),
          link_(recorder.ctx.session.link),
          acq_(recorder.ctx.session.acquisition),
          path_(recorder.ctx.window.texts.recordFilePath) {}
    void Run();

private:
    bool prepare();
    void storeSample();
    bool fetchFrame();
    void takeTriggerFrames(double now);
    void finish();
    void showTimeLeft(double now);

    void noteLineErrors();
    void sayProgress(bool newLineErrors = false);

    RecorderFeature& rec_;
    SensorSession& session_;
    Link& link_;
    AcquisitionShared& acq_;
    int frameMode_ = 0;
    int lineErrors_ = 0;  // kComErr* bits the driver reported during the recording
    // Trigger frames that came but could not be kept (more at once than the
    // link keeps, cut short, spoilt): no line of this recording has them.
    std::size_t framesLost_ = 0;
    int samples_ = 0;
    double interval_ = 1.0;
    long count_ = 0;
    double t0_ = 0, last_ = 0, ledOn_ = -1;
    const char* path_;
};

bool Recording::prepare() {
    const int page = pageOf(rec_);
    frameMode_ = session_.parameters.Rs232Mode;
    // The loop follows the mode the sensor was sent, the header states the
    // drop-down's: a mode chosen but not sent would record in another mode
    // than the file says. Nothing is asked or written then.
    const int shownMode = IntValue(page, form::RECORDERPAGE_DROPrs232mode, frameMode_);
    if (shownMode != frameMode_) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "RS-232-MODE %s is not sent: the sensor works in %s. Press SEND, then START RECORDING.",
                      modeName(shownMode), modeName(frameMode_));
        statusLine(rec_, text, look::kRed);
    }
    // The 3-byte modes send values the recorder cannot take: nothing to record.
    if (frameMode_ >= 2) {
        recorderStatus(rec_, "DATA-RECORDING NOT POSSIBLE!", look::kRed);
        return false;
    }
    if (shownMode != frameMode_) {
        recorderStatus(rec_, "RS-232-MODE NOT SENT! - PRESS SEND", look::kRed);
        return false;
    }
    if (fileExists(path_)) {
        if (ui::ConfirmPopup("ATTENTION !", "File already exist - overwrite ?") != 1) return false;
        // Appending to the old content would pass for a fresh recording.
        if (const int err = removeOldFile(path_); err != 0) {
            recorderStatus(rec_, "DATA-RECORDER NOT STARTED!", look::kRed);
            sayOldFileKept(rec_, err);
            return false;
        }
    }
    setRecordButtons(rec_, true);
    SetDimmed(page,
              {form::RECORDERPAGE_TEXTrecDate, form::RECORDERPAGE_TEXTrecTime, form::RECORDERPAGE_NUMsampleCount,
               form::RECORDERPAGE_NUMdays, form::RECORDERPAGE_NUMhours, form::RECORDERPAGE_NUMminutes,
               form::RECORDERPAGE_NUMseconds},
              false);
    RecordHeader h;
    const std::time_t started = std::time(nullptr);
    h.date = RecordDate(started);
    h.time = RecordTime(started);
    ui::SetCtrlVal(page, form::RECORDERPAGE_TEXTrecDate, h.date.c_str());
    ui::SetCtrlVal(page, form::RECORDERPAGE_TEXTrecTime, h.time.c_str());
    ui::SetCtrlVal(page, form::RECORDERPAGE_NUMsampleCount, 0);
    ui::SetCtrlAttribute(page, form::RECORDERPAGE_TEXTrecStatus, ui::kAttrTextColor, kBlue);

    interval_ = RealValue(page, form::RECORDERPAGE_NUMinctime);
    samples_ = std::min(IntValue(page, form::RECORDERPAGE_NUMsample, 1), kMaxRecordSamples);
    h.interval = shownMode == 1 ? 0.0 : interval_;
    h.samples = IntValue(page, form::RECORDERPAGE_NUMsample, 1);
    h.umOffset = session_.calibration.umOffset;
    h.umSlopeX16384 = session_.calibration.umSlopeX16384;
    // The progress bar: samples stored of those asked for.
    ui::SetCtrlAttribute(page, form::RECORDERPAGE_PROGRESSrecord, ui::kAttrMaxValue, samples_);
    ui::SetCtrlVal(page, form::RECORDERPAGE_PROGRESSrecord, 0);
    ui::SetCtrlAttribute(page, form::RECORDERPAGE_PROGRESSrecord, ui::kAttrLabelText, "PROGRESS");
    if (const int err = AppendToFile(path_, RecordHeaderText(h)); err != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "Record file not written! (%s)", std::strerror(err));
        statusLine(rec_, text, look::kRed);
    }
    return true;
}

// A STATIC(REC) sample: one measurement request. False on a link failure.
bool Recording::fetchFrame() {
    recorderStatus(rec_, "DATA-RECORDER: RS-232-BUSY ...");
    if (GetMeasurementFrame(link_, session_.measurement) != 1) {
        statusLine(rec_, link_.settings.CommType == kCommTcp ? "Timeout TCP-Server-error!" : "Timeout RS232-Line!",
                   look::kBlack);
        return false;
    }
    ShowLatestFrame(rec_.ctx);
    return true;
}

// Line errors while waiting for triggers: the frames they spoilt are dropped
// and the recording goes on, but the user is told, with the link's own texts.
void Recording::noteLineErrors() {
    const int status = TakeUnaskedLineErrors(link_);
    const std::size_t lost = UnaskedFramesLost(link_) + UnaskedFramesDropped(link_);
    if (status == 0 && lost == framesLost_) return;
    lineErrors_ |= status;
    framesLost_ = lost;
    sayProgress(true);
}

// The sample count on the StatusLine at the display's pace; line errors make
// it red at once, and stay in it.
void Recording::sayProgress(bool newLineErrors) {
    char errors[128] = "";
    if (framesLost_ > 0) std::snprintf(errors, sizeof errors, " Frames lost: %zu", framesLost_);
    const std::size_t used = std::strlen(errors);
    LineErrorTexts(lineErrors_, errors + used, sizeof errors - used);
    char text[200];
    std::snprintf(text, sizeof text, "Data-Recorder active!   Sample: %ld%s", count_, errors);
    if (newLineErrors) statusLine(rec_, text, look::kRed);
    else ShowStatusLineSoon(rec_.ctx.window, text);
}

// Every complete trigger frame waiting, in order, is one sample.
void Recording::takeTriggerFrames(double now) {
    CollectUnaskedFrames(link_);
    noteLineErrors();
    UnaskedFrame f;
    while (acq_.state == kAcqRunning && TakeUnaskedFrame(link_, &f)) {
        // Only words 0 to 5 come with a trigger; the others keep their values.
        std::memcpy(session_.measurement, f.data, std::min<std::size_t>(f.dataLength, sizeof f.data));
        ShowLatestFrame(rec_.ctx);
        last_ = now;
        storeSample();
        Show(rec_.ctx.shows, &PageShows::sampleLed, true);
        ledOn_ = now;
    }
}

void Recording::storeSample() {
    recorderStatus(rec_, "APPEND TO DATA-FILE...");
    const std::string line = RecordSampleLine(RecordTime(std::time(nullptr)), SampleOfFrame(session_.measurement));
    const int err = AppendToFile(path_, line);
    ++count_;
    ui::SetCtrlVal(pageOf(rec_), form::RECORDERPAGE_NUMsampleCount, int(count_));
    ui::SetCtrlVal(pageOf(rec_), form::RECORDERPAGE_PROGRESSrecord, int(count_));
    char text[160];
    if (err != 0) {
        // Counted all the same, so the recording ends where it should, but said.
        ++rec_.linesLost;
        std::snprintf(text, sizeof text, "Record file not written! (%s) Lines lost: %zu", std::strerror(err),
                      rec_.linesLost);
        statusLine(rec_, text, look::kRed);
    } else if (rec_.linesLost == 0) {
        sayProgress();
    }
    if (count_ >= samples_) acq_.state = kAcqRecordingComplete;
}

// STATIC(REC) takes its samples an interval apart: the time the rest needs.
void Recording::showTimeLeft(double now) {
    const double left = std::max(0.0, (samples_ - count_) * interval_ - (now - last_));
    const DurationParts d = SplitSeconds(long(std::ceil(left)));
    char text[48];
    if (d.days > 0)
        std::snprintf(text, sizeof text, "LEFT %ldd %02ld:%02ld:%02ld", d.days, d.hours, d.minutes, d.seconds);
    else
        std::snprintf(text, sizeof text, "LEFT %02ld:%02ld:%02ld", d.hours, d.minutes, d.seconds);
    ui::SetCtrlAttribute(pageOf(rec_), form::RECORDERPAGE_PROGRESSrecord, ui::kAttrLabelText, text);
}

void Recording::Run() {
    rec_.linesLost = 0;
    if (!prepare()) return;
    // The recorder holds the link: what callbacks put off waits for its end.
    LinkHold hold(link_);
    // Trigger frames that came before the start are no samples of this
    // recording, nor are those still in the driver's queue.
    ClearUnaskedFrames(link_);
    t0_ = last_ = ui::Timer();
    count_ = 0;
    acq_.state = kAcqRunning;
    if (frameMode_ == 1) recorderStatus(rec_, "WAITING FOR EXT.-TRIGGER ...");
    while (acq_.state == kAcqRunning) {
        double now = ui::Timer();
        if (frameMode_ == 0 && now - last_ >= interval_) {
            last_ = now;
            if (!fetchFrame()) {
                acq_.state = kAcqLinkFailed;
                break;
            }
            storeSample();
        }
        if (frameMode_ == 1) {
            takeTriggerFrames(now);
            // Nothing asks the sensor in this mode: a link that went down (a
            // closed connection, a hung-up line) is the only sign it is gone.
            if (acq_.state == kAcqRunning && !linkUp(link_)) {
                acq_.state = kAcqLinkFailed;
                break;
            }
            if (acq_.state == kAcqRunning) recorderStatus(rec_, "WAITING FOR EXT.-TRIGGER ...");
        }
        now = ui::Timer();
        if (ledOn_ >= 0 && now - ledOn_ >= kLedOnSeconds) {
            Show(rec_.ctx.shows, &PageShows::sampleLed, false);
            ledOn_ = -1;
        }
        ShowRecorderTime(rec_, long(now - t0_));
        if (frameMode_ == 0) showTimeLeft(now);
        if (acq_.state != kAcqRunning) break;
        // Sleep in the event loop until the next sample is due, the elapsed
        // time turns over a second, the LED goes out, or link data or a user
        // event arrives.
        double deadline = t0_ + std::floor(now - t0_) + 1.0;
        if (frameMode_ == 0) deadline = std::min(deadline, last_ + interval_);
        if (ledOn_ >= 0) deadline = std::min(deadline, ledOn_ + kLedOnSeconds);
        // A trigger frame not yet complete is given up when its data time-out
        // ends (just past it): look then, before the next frame's bytes are
        // taken for its missing data.
        if (frameMode_ == 1)
            if (const double due = UnaskedFrameDeadline(link_); due > 0) deadline = std::min(deadline, due + 0.0005);
        ui::WaitForEventsUntil(deadline);
    }
    finish();
}

void Recording::finish() {
    setRecordButtons(rec_, false);
    Show(rec_.ctx.shows, &PageShows::sampleLed, false);
    FlushStatusLineSoon(rec_.ctx.window);
    // Frames lost since the last look, too.
    if (frameMode_ == 1) framesLost_ = UnaskedFramesLost(link_) + UnaskedFramesDropped(link_);
    const std::size_t linesLost = rec_.linesLost;
    char lost[200] = "";
    if (linesLost > 0) std::snprintf(lost, sizeof lost, " Lines lost: %zu", linesLost);
    if (framesLost_ > 0) {
        const std::size_t used = std::strlen(lost);
        std::snprintf(lost + used, sizeof lost - used, " Frames lost: %zu", framesLost_);
    }
    if (lineErrors_ != 0) {
        const std::size_t used = std::strlen(lost);
        LineErrorTexts(lineErrors_, lost + used, sizeof lost - used);
    }
    const bool troubled = linesLost > 0 || framesLost_ > 0 || lineErrors_ != 0;
    char line[320];
    switch (acq_.state) {
        case kAcqRecordingComplete:
            recorderStatus(rec_, "DATA-RECORDER COMPLETED!", kBlue);
            std::snprintf(line, sizeof line, "Data-Recorder completed successfully!%s", lost);
            statusLine(rec_, line, troubled ? look::kRed : look::kBlack);
            break;
        case kAcqLinkFailed:
            recorderStatus(rec_, "DATA-REC. ERROR - TIMEOUT!", look::kRed);
            std::snprintf(line, sizeof line, "Data-Recorder error - rs232 timeout!%s", lost);
            statusLine(rec_, line, look::kRed);
            break;
        default:
            recorderStatus(rec_, "DATA-RECORDER STOPPED!", look::kRed);
            std::snprintf(line, sizeof line, "Data-Recorder stopped!%s", lost);
            statusLine(rec_, line, troubled ? look::kRed : look::kBlack);
            break;
    }
    acq_.state = kAcqIdle;
}

void startRecording(RecorderFeature& rec) {
    Recording r(rec);
    r.Run();
}

void chooseRecordFile(RecorderFeature& rec) {
    ApplicationTexts& texts = rec.ctx.window.texts;
    char path[kPathSize] = "";
    const int chosen = ui::FileSelectPopup(texts.filesDirectory, kRecordFileName, "*.dat",
                                           "DURAX-Series Recorder-File:", "OK", true, true, true, path,
                                           int(sizeof path));
    // A device, a FIFO or a socket is no record file (the dialog does not count it as an existing file).
    if (chosen == ui::kFileNewName && ui::ReplaceRefusal(path)) {
        sayOldFileKept(rec, ENODEV);
        return;
    }
    if (chosen == ui::kFileExisting) {
        // No keeps the file and the path as they were.
        if (ui::ConfirmPopup("ATTENTION!", "Output-File already exist! - Overwrite ?") != 1) return;
        // A file that stays as it was is not taken: a recording would only fail on it.
        if (const int err = removeOldFile(path); err != 0) {
            sayOldFileKept(rec, err);
            return;
        }
    } else if (chosen != ui::kFileNewName) {
        return;
    }
    std::snprintf(texts.recordFilePath, sizeof texts.recordFilePath, "%s", path);
    showRecordPath(rec.ctx.window);
}

// Work of the recorder handed to its link's gate; the function is the work's
// identity, so a second press while the first waits asks for it once.
void whenLinkFree(RecorderFeature& rec, void (*work)(RecorderFeature&)) {
    WhenLinkFree(rec.ctx.session.link,
                 GateWork{[&rec, work] { work(rec); },
                          reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(work))});
}

void showPlannedDuration(RecorderFeature& rec, bool fromSamples) {
    const int page = pageOf(rec);
    const int samples = IntValue(page, form::RECORDERPAGE_NUMsample, 1);
    const double interval = RealValue(page, form::RECORDERPAGE_NUMinctime);
    if (fromSamples ? samples < kMaxRecordSamples : interval < 3600.0)
        ShowRecorderTime(rec, long(std::trunc(samples * interval)));
}

// The interval counts for STATIC(REC) only: the other modes wait for the sensor.
void showMode(RecorderFeature& rec, int rs232Mode) {
    SetDimmed(pageOf(rec), form::RECORDERPAGE_NUMinctime, rs232Mode != 0);
}

// START RECORDING is free again when a RUN or VIDEO loop has ended.
void showBusy(RecorderFeature& rec, Busy what, bool on) {
    if (what == Busy::Cycle && !on) SetDimmed(pageOf(rec), form::RECORDERPAGE_CBTNStartRecord, false);
}

}  // namespace

RecorderFeature::~RecorderFeature() {
    ctx.shows.recorderBusy = nullptr;
    ctx.shows.recorderMode = nullptr;
}

void ApplyRecorderMode(RecorderFeature& recorder, int mode) { applyMode(recorder.ctx.window, mode); }

void ShowRecorderTime(RecorderFeature& recorder, long seconds) {
    const DurationParts d = SplitSeconds(seconds);
    const int page = pageOf(recorder);
    ui::SetCtrlVal(page, form::RECORDERPAGE_NUMdays, int(d.days));
    ui::SetCtrlVal(page, form::RECORDERPAGE_NUMhours, int(d.hours));
    ui::SetCtrlVal(page, form::RECORDERPAGE_NUMminutes, int(d.minutes));
    ui::SetCtrlVal(page, form::RECORDERPAGE_NUMseconds, int(d.seconds));
}

std::size_t RecordLinesLost(const RecorderFeature& recorder) { return recorder.linesLost; }

void ShowRecordFilePath(RecorderFeature& recorder) { showRecordPath(recorder.ctx.window); }

int CC_DROPrs232mode(int panel, int control, int event, void* data, int, int) {
    RecorderFeature& rec = featureOf(data);
    if (HelpOnRightClick(rec.ctx.window, panel, control, event)) return 0;
    if (event == ui::kEventValueChanged) ApplyRecorderMode(rec, IntValue(panel, control));
    return 0;
}

int CC_NUMsample(int panel, int control, int event, void* data, int, int) {
    RecorderFeature& rec = featureOf(data);
    if (HelpOnRightClick(rec.ctx.window, panel, control, event)) return 0;
    if (event == ui::kEventValueChanged) showPlannedDuration(rec, true);
    return 0;
}

int CC_NUMinctime(int panel, int control, int event, void* data, int, int) {
    RecorderFeature& rec = featureOf(data);
    if (HelpOnRightClick(rec.ctx.window, panel, control, event)) return 0;
    if (event == ui::kEventValueChanged) showPlannedDuration(rec, false);
    return 0;
}

int CC_PICBTNrecfile(int, int, int event, void* data, int, int) {
    if (event == ui::kEventCommit) whenLinkFree(featureOf(data), chooseRecordFile);
    return 0;
}

int CC_CBTNStartRecord(int, int, int event, void* data, int, int) {
    RecorderFeature& rec = featureOf(data);
    if (event == ui::kEventCommit && rec.ctx.session.acquisition.state != kAcqRunning)
        whenLinkFree(rec, startRecording);
    return 0;
}

int CC_PICBTNStopRecord(int, int, int event, void* data, int, int) {
    if (event != ui::kEventCommit) return 0;
    RecorderFeature& rec = featureOf(data);
    rec.ctx.session.acquisition.state = kAcqIdle;
    ShowBusy(rec.ctx.shows, Busy::Recording, false);
    SetDimmed(pageOf(rec), form::RECORDERPAGE_CBTNStartRecord, false);
    return 0;
}

void InstallRecorderCallbacks(RecorderFeature& recorder) {
    InstallRecorderShowsForShell(recorder.ctx);
    const struct {
        int control;
        ui::CtrlCallback callback;
    } bindings[] = {
        {form::RECORDERPAGE_DROPrs232mode, CC_DROPrs232mode},   {form::RECORDERPAGE_NUMsample, CC_NUMsample},
        {form::RECORDERPAGE_NUMinctime, CC_NUMinctime},         {form::RECORDERPAGE_PICBTNrecfile, CC_PICBTNrecfile},
        {form::RECORDERPAGE_CBTNStartRecord, CC_CBTNStartRecord}, {form::RECORDERPAGE_PICBTNStopRecord, CC_PICBTNStopRecord},
    };
    for (const auto& b : bindings) ui::InstallCtrlCallback(pageOf(recorder), b.control, b.callback, &recorder);
    PageShows& shows = recorder.ctx.shows;
    shows.recorderBusy = [&recorder](Busy what, bool on) { showBusy(recorder, what, on); };
    shows.recorderMode = [&recorder](int rs232Mode) { showMode(recorder, rs232Mode); };
}
