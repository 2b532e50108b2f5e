// The parameter frame on the real window: applied to and built from the
// controls, sent to and read from the simulator's RAM and EEPROM, saved to and
// loaded from parameter files through scripted dialogs, and the hardware info
// file read back byte for byte.
#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "shared_data.h"
#include "acquisition_state.h"
#include "calibration_record.h"
#include "commands.h"
#include "file_size_limit.h"
#include "connection.h"
#include "frame.h"
#include "gate.h"
#include "graph.h"
#include "hardware_info_file.h"
#include "model.h"
#include "panel_fixture.h"
#include "parameter_frame.h"
#include "parameter_transfer.h"
#include "parameter_view.h"
#include "popup.h"
#include "simprocess.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session and page handles.
SensorSession& sensor() { return app().session; }
// The handles are looked up through app() at each call and not kept, because cleanup() shuts the
// panel down after a test and the next test starts it again.
PanelHandles& pages() { return app().window.panels; }
}  // namespace
using ui::testing::PopupKind;
using ui::testing::ScriptedPopups;

namespace {

// The parameter file keys as the sensor's documentation names them, in frame order.
const char* const kKeys[27] = {
    "Power", "Power-Mode", "Polarity", "Eval-Mode", "Eval-Begin", "Eval-End", "Teach-Value",
    "Upper-Tolerance", "Lower-Tolerance", "Average", "Ext.IN0-Trigg-Mode", "Analog-Out-Mode",
    "CCD-Operation-Mode", "Hardware-Mode", "Video-Thd-Mode", "Video-Thd-Fix", "Video-Thd-Auto",
    "RS-232-Mode", "RS-232-Baudrate", "Filter-Type", "Analog-Zoom-Mode", "Int.Trigger-Mode",
    "Trigger-Pixel", "Digital-Out-Mode", "Ext.IN1-Trigg-Mode", "Para25", "Para26"};

void click(int control) { clickOn(control); }

QString status() { return text(pages().main, form::MAINPANEL_TEXTstatus); }

// Asking the control for its last entry gives showableFrame() a value that the drop-down really
// has, with no fixed number in the test. The index is n - 1, as entries count from 0; v starts at
// -1, which stays if the call sets nothing.
int lastItemValue(int panel, int control) {
    int n = 0, v = -1;
    ui::GetNumListItems(panel, control, &n);
    ui::GetValueFromIndex(panel, control, n - 1, &v);
    return v;
}

// Handles of the plots a graph holds now, oldest first.
QList<int> plotHandles(int panel, int control) {
    QList<int> out;
    // Handles are found by probing: with null buffers and room for 0 points GetPlotData() has
    // nowhere to copy to, and its return code tells whether the handle exists. A handle from 5000
    // up would go unseen. The list is in rising order, which is oldest first as long as handles
    // are given out in rising order.
    for (int h = 1; h < 5000; ++h) {
        int count = 0;
        if (ui::GetPlotData(panel, control, h, nullptr, nullptr, 0, &count) == ui::kOk) out << h;
    }
    return out;
}

QList<double> plotY(int panel, int control, int handle) {
    // The buffer holds 512 values, and min() keeps the list inside it should the plot report more
    // points. count starts at 0, so a call that fails without setting it gives an empty list.
    double y[512];
    int count = 0;
    ui::GetPlotData(panel, control, handle, nullptr, y, 512, &count);
    return QList<double>(y, y + std::min(count, 512));
}

// Builds the text that a parameter file and the end of a hardware info file must hold,
// independently of the code that writes them. hwType is put out unsigned here; a value above
// 2147483647 would differ from the file, which holds the signed view, but the 612104 of
// someRecord() reads the same in both.
QByteArray parameterSections(const ParameterFrameRecord& f, const CalibrationRecordValues& c) {
    QByteArray out = "[PARAMETER]\r\n";
    for (int i = 0; i < 27; ++i)
        out += QByteArray(kKeys[i]) + " = " + QByteArray::number(ParameterWord(f, std::size_t(i))) + "\r\n";
    out += "\r\n[CALIBDATA]\r\n";
    out += "HW-TYPE: = " + QByteArray::number(c.hwType) + "\r\n";
    out += "SER-NO: = " + QByteArray::number(c.serNo) + "\r\n";
    out += "XF-DIVISOR: = " + QByteArray::number(c.xfDivisor) + "\r\n";
    out += "XF-SIZE:  = " + QByteArray::number(c.xfSize) + "\r\n";
    out += "UM-OFFSET: = " + QByteArray::number(c.umOffset) + "\r\n";
    out += "UMSLOPE_x16384 = " + QByteArray::number(c.umSlopeX16384) + "\r\n";
    out += "UM-RANGE: = " + QByteArray::number(c.umRange) + "\r\n\r\n";
    return out;
}

bool sameFrame(const ParameterFrameRecord& a, const ParameterFrameRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The fields are compared one by one, so padding bytes that may lie between 16-bit and 32-bit
// members do not count. A field added to the record has to be added here too, or a difference in
// it goes unnoticed.
bool sameRecord(const CalibrationRecordValues& a, const CalibrationRecordValues& b) {
    return a.hwType == b.hwType && a.serNo == b.serNo && a.xfDivisor == b.xfDivisor && a.xfSize == b.xfSize &&
           a.umOffset == b.umOffset && a.umSlopeX16384 == b.umSlopeX16384 && a.umRange == b.umRange;
}

}  // namespace

// Nodes that are no regular files, in the places "fifo.ini" and "socket.ini"
// of `dir`: a save must leave them as they are.
bool makeSpecialNodes(const QString& dir) {
    // encodeName() turns the path into the bytes that system calls expect. mkfifo() fails if the
    // name is already taken, so the function can succeed once for a given folder.
    if (::mkfifo(QFile::encodeName(QDir(dir).filePath("fifo.ini")).constData(), 0644) != 0) return false;
    const QByteArray socketPath = QFile::encodeName(QDir(dir).filePath("socket.ini"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps one byte of sun_path free for the terminating zero that the initialisation of
    // address has put there. If the temporary folder's path is too long, the function returns
    // false and the calling test fails at its QVERIFY, instead of binding to a shortened name.
    if (std::size_t(socketPath.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind() is what creates the socket node in the folder. Nobody listens on it, and closing the
    // descriptor in the next line leaves the node in place, which is all the tests need.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

// True while both nodes of makeSpecialNodes() are still what they were.
bool specialNodesKept(const QString& dir) {
    struct stat fifo {}, socket {};
    // lstat() looks at the node itself and would report a symbolic link as a link, so a node that
    // was replaced by one does not count as kept.
    return ::lstat(QFile::encodeName(QDir(dir).filePath("fifo.ini")).constData(), &fifo) == 0 && S_ISFIFO(fifo.st_mode) &&
           ::lstat(QFile::encodeName(QDir(dir).filePath("socket.ini")).constData(), &socket) == 0 &&
           S_ISSOCK(socket.st_mode);
}

// QObject has to be the first base for moc. PanelSession brings the window, the simulator in m_sim
// and the program folder in m_dir. A test sets them up with startWithSensor() or
// startWithoutSensor(), and cleanup() takes them down again, so what one test changes in the
// session does not reach the next.
class TstParameters : public QObject, public panel_fixture::PanelSession {
    Q_OBJECT
    // No pop-up ever blocks a test; cases that look at them script their own.
    ScriptedPopups m_noDialogs;

    QString programDir() const { return m_dir->dir.path(); }
    QString inProgramDir(const char* name) const { return m_dir->path(name); }

    // A folder no file can be made in, whoever runs the test: one without
    // write permission, or /sys for a user whom permissions do not stop.
    QString unwritableFolder() const {
        const QString folder = m_dir->path("locked");
        // The folder may already be there from an earlier call, so the result of mkdir() is not
        // looked at. The call leaves a folder named locked in the program directory; a test that
        // compares listings of that directory has to call this before it takes the first one.
        QDir().mkdir(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        return ::access(QFile::encodeName(folder).constData(), W_OK) == 0 ? QString("/sys") : folder;
    }

    // A frame the simulated model can show in every control unchanged.
    ParameterFrameRecord showableFrame() {
        // Needs a running panel, since several values are read from its drop-downs. The numbers
        // have to pass the correction unchanged, which buildReadsTheControls() and fileRoundTrip()
        // check after applying them; EvalEnd 6000, for one, needs a model with at least 6000
        // pixels.
        ParameterFrameRecord f{};
        f.Power = 650;
        f.PowerMode = 0;
        f.Polarity = 0;
        f.EvalMode = 3;
        f.EvalBegin = 20;
        f.EvalEnd = 6000;
        f.TeachValue = 3000;
        f.UpperTolerance = 150;
        f.LowerTolerance = 140;
        f.Average = std::uint16_t(lastItemValue(pages().eval, form::EVALPAGE_DROPaverage));
        f.ExtIn0TriggMode = std::uint16_t(lastItemValue(pages().optics, form::OPTICSPAGE_DROP_Trig0Mode));
        f.AnalogOutMode = 2;
        f.CcdOperationMode = std::uint16_t(lastItemValue(pages().optics, form::OPTICSPAGE_DROPopMode));
        f.HardwareMode = 2;
        // AUTO_TRACK makes the threshold slider show VideoThdAuto. The two thresholds differ, 45
        // and 60, so a slider tied to the wrong field is noticed.
        f.VideoThdMode = kThdAutoTrack;
        f.VideoThdFix = 45;
        f.VideoThdAuto = 60;
        f.Rs232Mode = 3;
        f.Rs232Baudrate = 2;
        f.FilterType = 16;
        f.AnalogZoomMode = 1;
        f.IntTriggerMode = std::uint16_t(lastItemValue(pages().eval, form::EVALPAGE_DROPintrgMode));
        f.TriggerPixel = 77;
        f.DigitalOutMode = std::uint16_t(lastItemValue(pages().eval, form::EVALPAGE_DROPoutmode));
        f.ExtIn1TriggMode = std::uint16_t(lastItemValue(pages().optics, form::OPTICSPAGE_DROP_Trig1Mode));
        // No control shows these two words. They have to survive applying, building, sending and
        // saving by being carried along in the frame.
        f.Para25 = 4242;
        f.Para26 = 65535;
        return f;
    }

    // The slope is a fixed-point number in which 16384 means 1 um per pixel, so 130056 is about
    // 7.938. xfSize is 4096 and not the default 2048, so a load that skipped the calibration
    // section is noticed.
    static CalibrationRecordValues someRecord() {
        CalibrationRecordValues c;
        c.hwType = 612104;
        c.serNo = 4321;
        c.xfDivisor = 2;
        c.xfSize = 4096;
        c.umOffset = -75;
        c.umSlopeX16384 = 130056;
        c.umRange = 48768;
        return c;
    }

private slots:
    // QtTest calls this after each test function and each data row, a failed one included. The
    // window is closed first, while the simulator and the program folder still exist; the check
    // covers a test that ended without a window.
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
        m_dir.reset();
    }

    // ---- the frame and the window ----

    void applyThreshold_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("fix");
        QTest::addColumn<int>("refLeft");
        QTest::addColumn<int>("refRight");
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("level");  // -1: the auto-track line is drawn
        QTest::addColumn<bool>("leftOn");
        QTest::addColumn<bool>("rightOn");
        // With a full scale of 1024, 40 % is 409.6 and gives 409. The references 900 and 800 do
        // not enter into it, so both of their fields are dimmed.
        QTest::newRow("FIX_VTHD") << 0 << 40 << 900 << 800 << 40 << 409 << false << false;
        // The slider shows Video-Thd-Auto, which the test sets to 70 in each row, and not the 40
        // of Video-Thd-Fix.
        QTest::newRow("AUTO_TRACK shows Video-Thd-Auto") << 1 << 40 << 900 << 800 << 70 << -1 << false << false;
        QTest::newRow("TC_LEFT") << 2 << 50 << 901 << 800 << 50 << 450 << true << false;
        QTest::newRow("TC_RIGHT") << 3 << 50 << 900 << 801 << 50 << 400 << false << true;
        // The mean is (1001 + 1000) / 2 = 1000 in whole numbers, and 50 % of it is 500. Both
        // reference fields are live because both enter into the level.
        QTest::newRow("TC_LEFT+RIGHT") << 4 << 50 << 1001 << 1000 << 50 << 500 << true << true;
        // 7 is no threshold mode, so the correction has to turn it into 0 before the level is
        // worked out: 30 * 1024 / 100 = 307.2 gives 307.
        QTest::newRow("mode 7 becomes FIX_VTHD") << 7 << 30 << 900 << 800 << 30 << 307 << false << false;
    }
    void applyThreshold() {
        QFETCH(int, mode);
        QFETCH(int, fix);
        QFETCH(int, refLeft);
        QFETCH(int, refRight);
        QFETCH(int, slider);
        QFETCH(int, level);
        QFETCH(bool, leftOn);
        QFETCH(bool, rightOn);
        QVERIFY(startWithoutSensor());
        sensor().profile.referenceLeft = std::uint16_t(refLeft);
        sensor().profile.referenceRight = std::uint16_t(refRight);
        // The three curves get shapes of their own, rising by 3, falling from 1000 and a constant
        // 1, so that the plots below can be told apart. The 1 also shows at the end whether the
        // fixed line was rewritten.
        for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
            sensor().autoTrackThreshold[i] = std::uint16_t(3 * i);
            sensor().video[i] = std::uint16_t(1000 - i);
            sensor().threshold[i] = 1;
        }
        sensor().parameters.VideoThdMode = std::uint16_t(mode);
        sensor().parameters.VideoThdFix = std::uint16_t(fix);
        sensor().parameters.VideoThdAuto = 70;
        ApplyParameterFrame(app().context);

        QCOMPARE(intValue(pages().optics, form::OPTICSPAGE_SLIDEVideoThreshold), slider);
        // The button for saving the threshold is live in AUTO_TRACK alone, where a curve takes the
        // place of a fixed level.
        QCOMPARE(attribute(pages().optics, form::OPTICSPAGE_CBTNSaveThreshold, ui::kAttrDimmed), level < 0 ? 0 : 1);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_NUMrefLeft, ui::kAttrDimmed), leftOn ? 0 : 1);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_NUMrefRight, ui::kAttrDimmed), rightOn ? 0 : 1);
        // The video graph: the profile, then the threshold curve.
        const QList<int> plots = plotHandles(pages().main, form::MAINPANEL_GRAPHVideo);
        // Exactly two plots may be there, so a curve drawn earlier must not have stayed behind.
        // The handles in rising order give the profile first and the threshold curve second.
        QCOMPARE(plots.size(), 2);
        QList<double> profile, expected;
        for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
            profile << sensor().video[i];
            expected << (level < 0 ? double(sensor().autoTrackThreshold[i]) : double(level));
        }
        QCOMPARE(plotY(pages().main, form::MAINPANEL_GRAPHVideo, plots[0]), profile);
        QCOMPARE(plotY(pages().main, form::MAINPANEL_GRAPHVideo, plots[1]), expected);
        if (level >= 0) {
            // The level is also stored in the session as a line of constant height; samples 0 and
            // 255 are looked at in place of the whole line.
            QCOMPARE(int(sensor().threshold[0]), level);
            QCOMPARE(int(sensor().threshold[255]), level);
        } else {
            QCOMPARE(int(sensor().threshold[0]), 1);  // AUTO_TRACK leaves the fixed line alone
        }
    }

    void applyCorrectsAndShowsTheWindow() {
        QVERIFY(startWithoutSensor());
        // The corrections and the pixel bar below rest on this pixel count: the Eval-Begin of 6145
        // is one above it.
        QCOMPARE(int(sensor().hardware.pixelCount), 6144);
        // f refers to the session's own frame and is no copy, so the corrected values can be read
        // through it after the call.
        ParameterFrameRecord& f = sensor().parameters;
        f.EvalBegin = 6145;   // above N: 1
        f.EvalEnd = 0;        // 256
        f.Power = 1001;       // 500
        f.UpperTolerance = 100;
        f.LowerTolerance = 250;
        f.TeachValue = 1000;
        f.EvalMode = 2;
        f.Rs232Mode = 1;
        sensor().calibration.umSlopeX16384 = 32768;  // 2 um per pixel
        sensor().calibration.umOffset = -40;
        sensor().calibration.serNo = 777;
        sensor().calibration.xfSize = 1024;
        sensor().calibration.xfDivisor = 4;
        ApplyParameterFrame(app().context);

        QCOMPARE(int(f.EvalBegin), 1);
        QCOMPARE(int(f.EvalEnd), 256);
        QCOMPARE(int(f.Power), 500);
        QCOMPARE(intValue(pages().main, form::MAINPANEL_NEDITEdgeLeft), 1);
        QCOMPARE(intValue(pages().main, form::MAINPANEL_NEDITEdgeRight), 256);
        QCOMPARE(intValue(pages().optics, form::OPTICSPAGE_SLIDEpower), 500);
        QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITTeach), 1000);
        QCOMPARE(text(pages().main, form::MAINPANEL_TEXTevalMode), QString("DIAMETER"));

        // Millimetres are pixels times 2 um: tolerance 100 gives 0.2, tolerance 250 gives 0.5 and
        // the teach value 1000 gives 2.0. The offset of -40 um does not enter here; with it the
        // teach value would be 1.96.
        QCOMPARE(realValue(pages().main, form::MAINPANEL_NUMupperMm), 0.2);
        QCOMPARE(realValue(pages().main, form::MAINPANEL_NUMlowerMm), 0.5);
        QCOMPARE(realValue(pages().eval, form::EVALPAGE_NUMtolUpMm), 0.2);
        QCOMPARE(realValue(pages().eval, form::EVALPAGE_NUMtolLoMm), 0.5);
        QCOMPARE(realValue(pages().eval, form::EVALPAGE_NUMteachMm), 2.0);

        // The slope shown is 32768 / 16384 = 2.0. Slope and offset each stand on two pages, and
        // both pages have to be brought up to date.
        QCOMPARE(realValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMslope), 2.0);
        QCOMPARE(realValue(pages().calibData, form::CALIBDATAPAGE_NUMcalSlope), 2.0);
        QCOMPARE(intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMoffset), -40);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMumOffset), -40);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMserNo), 777);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMxfSize), 1024);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMxfDivisor), 4);

        // RS-232-Mode 1 is no polled recording: no interval.
        QCOMPARE(attribute(pages().recorder, form::RECORDERPAGE_NUMinctime, ui::kAttrDimmed), 1);

        // The pixel bar: whole row, E-BEG and E-END marks, one grey bar.
        const int bar = form::MAINPANEL_GRAPHpixelBar;
        double lo = 0, hi = 0, x = 0, y = 0;
        ui::GetAxisRange(pages().main, bar, ui::kAxisX, &lo, &hi);
        QCOMPARE(lo, 1.0);
        QCOMPARE(hi, 6144.0);
        // Cursor 2 marks Eval-Begin and cursor 3 Eval-End. They have to stand at the corrected
        // positions 1 and 256, not at the 6145 and 0 that were set, so the correction must come
        // before the drawing.
        ui::GetGraphCursor(pages().main, bar, 2, &x, &y);
        QCOMPARE(QPointF(x, y), QPointF(1, 0.75));
        ui::GetGraphCursor(pages().main, bar, 3, &x, &y);
        QCOMPARE(QPointF(x, y), QPointF(256, 0.75));
        const QList<int> rects = plotHandles(pages().main, bar);
        QCOMPARE(rects.size(), 1);
        double cx[2], cy[2];
        int n = 0;
        ui::GetPlotData(pages().main, bar, rects[0], cx, cy, 2, &n);
        QCOMPARE(n, 2);
        // The rectangle is given by two opposite corners, and normalized() makes the comparison
        // independent of which one comes first. The bar reaches from 0 to the pixel count and has
        // the height 1.
        QCOMPARE(QRectF(QPointF(cx[0], cy[0]), QPointF(cx[1], cy[1])).normalized(), QRectF(0, 0, 6144, 1));
        // A second frame replaces the bar instead of piling up another.
        ApplyParameterFrame(app().context);
        QCOMPARE(plotHandles(pages().main, bar).size(), 1);
    }

    void applyModesOfTheWindow_data() {
        QTest::addColumn<int>("hardwareMode");
        QTest::addColumn<int>("analogOut");
        QTest::addColumn<int>("maxMinFlag");
        QTest::addColumn<bool>("tolerancesOn");
        QTest::addColumn<bool>("maxMinShown");
        // The tolerance fields are live in hardware modes 0 and 2 and dimmed in 1 and 3; a mode of
        // 9 is corrected to 3 and acts like it. The maximum and minimum display is shown in the
        // second row, where its flag is set, and in the third although the flag is 0.
        QTest::newRow("hardware 0, analog 0, flag 0") << 0 << 0 << 0 << true << false;
        QTest::newRow("hardware 1, analog 0, flag 1") << 1 << 0 << 1 << false << true;
        QTest::newRow("hardware 2, analog 3, flag 0") << 2 << 3 << 0 << true << true;
        QTest::newRow("hardware 3") << 3 << 0 << 0 << false << false;
        QTest::newRow("hardware 9 becomes 3") << 9 << 0 << 0 << false << false;
    }
    void applyModesOfTheWindow() {
        QFETCH(int, hardwareMode);
        QFETCH(int, analogOut);
        QFETCH(int, maxMinFlag);
        QFETCH(bool, tolerancesOn);
        QFETCH(bool, maxMinShown);
        QVERIFY(startWithoutSensor());
        sensor().parameters.HardwareMode = std::uint16_t(hardwareMode);
        sensor().parameters.AnalogOutMode = std::uint16_t(analogOut);
        // RS-232-Mode 0 leaves the interval field of the recorder page live, as the last check
        // shows. applyCorrectsAndShowsTheWindow() has the counterpart, where mode 1 dims it.
        sensor().parameters.Rs232Mode = 0;
        sensor().acquisition.maxMinDisplay = maxMinFlag;
        ApplyParameterFrame(app().context);
        QCOMPARE(attribute(pages().eval, form::EVALPAGE_NEDITToleranceUP, ui::kAttrDimmed), tolerancesOn ? 0 : 1);
        QCOMPARE(attribute(pages().eval, form::EVALPAGE_NEDITToleranceLO, ui::kAttrDimmed), tolerancesOn ? 0 : 1);
        for (int c : {form::MAINPANEL_NUMvalue, form::MAINPANEL_NUMmax, form::MAINPANEL_NUMmin, form::MAINPANEL_ButtonReset})
            QCOMPARE(attribute(pages().main, c, ui::kAttrVisible), maxMinShown ? 1 : 0);
        // The flag is brought into line with what is shown: in the row with analog output 3 it
        // goes in as 0 and comes out as 1.
        QCOMPARE(sensor().acquisition.maxMinDisplay, maxMinShown ? 1 : 0);
        QCOMPARE(attribute(pages().recorder, form::RECORDERPAGE_NUMinctime, ui::kAttrDimmed), 0);
    }

    void applyResolutionLine_data() {
        QTest::addColumn<int>("typeCode");
        QTest::addColumn<int>("ccdMode");
        QTest::addColumn<QString>("line");
        QTest::newRow("508291 mode 1") << 508291 << 1 << QString::fromLatin1("resolution    = +/- 16 \xB5m");
        QTest::newRow("3717 mode 2") << 3717 << 2 << QString::fromLatin1("resolution    = +/- 32 \xB5m");
        QTest::newRow("508506 mode 0") << 508506 << 0 << QString::fromLatin1("resolution    = +/- 2 \xB5m");
        QTest::newRow("other code keeps its line") << 205310 << 1 << QString("line 3 as the model left it");
    }
    void applyResolutionLine() {
        QFETCH(int, typeCode);
        QFETCH(int, ccdMode);
        QFETCH(QString, line);
        QVERIFY(startWithoutSensor());
        ui::ReplaceTextBoxLine(pages().calib, form::CALIBPAGE_TEXTcalibInfo, 3, "line 3 as the model left it");
        // The line depends on two places, the type code in the hardware data and the CCD mode in
        // the frame. 508506 belongs to the finer group, so mode 0 gives 2 um, half of the 4 um it
        // has in mode 1.
        sensor().hardware.typeCode = std::uint32_t(typeCode);
        sensor().parameters.CcdOperationMode = std::uint16_t(ccdMode);
        ApplyParameterFrame(app().context);
        char got[256] = "";
        ui::GetTextBoxLine(pages().calib, form::CALIBPAGE_TEXTcalibInfo, 3, got, sizeof got);
        QCOMPARE(QString::fromLatin1(got), line);
    }

    void applyTriggerDisplay_data() {
        QTest::addColumn<int>("trigger");
        QTest::addColumn<int>("outputClass");
        QTest::addColumn<int>("outMode");        // what the drop-down shows
        QTest::addColumn<bool>("outModeDimmed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("indicator");
        QTest::addColumn<bool>("led");
        QTest::addColumn<bool>("dirtPart");
        // The output mode goes in as 2 in each row. With the trigger off the drop-down shows 0
        // instead. With it on the 2 is shown, and the drop-down is locked in the rows with two
        // outputs but not in the one with three.
        QTest::newRow("off") << 0 << 1 << 0 << false << "TRIGG-PIX" << false << false << false;
        QTest::newRow("dark pixels, two outputs") << 1 << 1 << 2 << true << "TRIGG-PIX" << true << true << false;
        QTest::newRow("light pixels, three outputs") << 2 << 2 << 2 << false << "TRIGG-PIX" << true << true << false;
        // Mode 3 keeps the pixel indicator but renames it to DARK-PIX, and the dirt and part lamps
        // take the place of the trigger lamp.
        QTest::newRow("dirt/part, two outputs") << 3 << 1 << 2 << true << "DARK-PIX" << true << false << true;
    }
    void applyTriggerDisplay() {
        QFETCH(int, trigger);
        QFETCH(int, outputClass);
        QFETCH(int, outMode);
        QFETCH(bool, outModeDimmed);
        QFETCH(QString, label);
        QFETCH(bool, indicator);
        QFETCH(bool, led);
        QFETCH(bool, dirtPart);
        QVERIFY(startWithSensor());
        sensor().profile.outputClass = std::uint16_t(outputClass);
        ui::SetCtrlAttribute(pages().main, form::MAINPANEL_DECOtrigger, ui::kAttrVisible, 0);
        sensor().parameters.IntTriggerMode = std::uint16_t(trigger);
        sensor().parameters.DigitalOutMode = 2;
        ApplyParameterFrame(app().context);
        QCOMPARE(intValue(pages().eval, form::EVALPAGE_DROPoutmode), outMode);
        QCOMPARE(attribute(pages().eval, form::EVALPAGE_DROPoutmode, ui::kAttrDimmed), outModeDimmed ? 1 : 0);
        QCOMPARE(attribute(pages().eval, form::EVALPAGE_NUMtrgPix, ui::kAttrDimmed), trigger > 0 ? 0 : 1);
        char caption[64] = "";
        ui::GetCtrlAttribute(pages().main, form::MAINPANEL_NUMtrigPix, ui::kAttrLabelText, caption, sizeof caption);
        QCOMPARE(QString(caption), label);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_NUMtrigPix, ui::kAttrVisible), indicator ? 1 : 0);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_LEDtrigger, ui::kAttrVisible), led ? 1 : 0);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_LEDdirt, ui::kAttrVisible), dirtPart ? 1 : 0);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_LEDpart, ui::kAttrVisible), dirtPart ? 1 : 0);
        // Switched on, the trigger group is shown; switched off, it keeps its visibility.
        QCOMPARE(attribute(pages().main, form::MAINPANEL_DECOtrigger, ui::kAttrVisible), trigger > 0 ? 1 : 0);
        // Off, the field keeps its output mode until the next build reads the drop-down's 0.
        QCOMPARE(int(sensor().parameters.DigitalOutMode), 2);
        BuildParameterFrame(app().context);
        QCOMPARE(int(sensor().parameters.DigitalOutMode), outMode);
    }

    void buildReadsTheControls() {
        QVERIFY(startWithSensor());
        ParameterFrameRecord f = showableFrame();
        f.VideoThdMode = kThdAutoTrack;
        // The frame has to pass this step unchanged. Otherwise the comparison after the build
        // could not tell a corrected value from a control that was read wrongly.
        sensor().parameters = f;
        ApplyParameterFrame(app().context);
        QVERIFY(sameFrame(sensor().parameters, f));
        // Nothing changed on the window: the build gives the same frame.
        BuildParameterFrame(app().context);
        QVERIFY(sameFrame(sensor().parameters, f));

        // In AUTO_TRACK the slider is Video-Thd-Auto; Video-Thd-Fix stays.
        ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_SLIDEVideoThreshold, 85);
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITTeach, 2222);
        // The evaluation mode is also shown as text on the main page, and building has to refresh
        // it: value 4 reads GAP there.
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_DROPevalmode, 4);
        BuildParameterFrame(app().context);
        QCOMPARE(int(sensor().parameters.VideoThdAuto), 85);
        QCOMPARE(int(sensor().parameters.VideoThdFix), 45);
        QCOMPARE(int(sensor().parameters.TeachValue), 2222);
        QCOMPARE(text(pages().main, form::MAINPANEL_TEXTevalMode), QString("GAP"));
        // The fixed threshold line follows Video-Thd-Fix, whatever the mode.
        QCOMPARE(int(sensor().threshold[0]), int(sensor().profile.videoFullScale) * 45 / 100);

        // In FIX_VTHD the slider is Video-Thd-Fix; Video-Thd-Auto stays.
        ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_DROPvthdmode, 0);
        // With the mode at 0 the build stores this 33 as Video-Thd-Fix. Video-Thd-Auto keeps the
        // 85 of the build before and does not go back to the 60 it started with.
        ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_SLIDEVideoThreshold, 33);
        BuildParameterFrame(app().context);
        QCOMPARE(int(sensor().parameters.VideoThdFix), 33);
        QCOMPARE(int(sensor().parameters.VideoThdAuto), 85);
        QCOMPARE(int(sensor().threshold[255]), int(sensor().profile.videoFullScale) * 33 / 100);
        // The words without a control are carried along.
        QCOMPARE(int(sensor().parameters.PowerMode), 0);
        QCOMPARE(int(sensor().parameters.Para25), 4242);
        QCOMPARE(int(sensor().parameters.Para26), 65535);
    }

    // ---- SEND and GET with the sensor ----

    void sensorTransfer_data() {
        QTest::addColumn<int>("radio");
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("sendRequest");
        QTest::addColumn<QByteArray>("getRequest");
        // A request is noted as command, argument and length. Commands 1 and 3 write the frame to
        // RAM and EEPROM, 2 and 4 read it back. The 54 is the size of the frame: 27 words of 2
        // bytes.
        QTest::newRow("RAM") << int(form::MAINPANEL_RBTRam) << int(ParameterTarget::Ram) << QByteArray("REQ 1 0 54")
                             << QByteArray("REQ 2 0 0");
        QTest::newRow("EEPROM") << int(form::MAINPANEL_RBTEeprom) << int(ParameterTarget::Eeprom)
                                << QByteArray("REQ 3 0 54") << QByteArray("REQ 4 0 0");
    }
    void sensorTransfer() {
        QFETCH(int, radio);
        QFETCH(int, target);
        QFETCH(QByteArray, sendRequest);
        QFETCH(QByteArray, getRequest);
        QVERIFY(startWithSensor());
        // Kept for the end of the EEPROM row, where the sensor's RAM must still hold this value
        // and not the 777 that was sent to the EEPROM.
        const int sensorTeach = sensor().parameters.TeachValue;
        if (radio != form::MAINPANEL_RBTRam) click(radio);
        QCOMPARE(int(sensor().acquisition.parameterTarget), target);

        qsizetype seen = m_sim->requests().size();
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITTeach, 777);
        // Para25 and Power-Mode have no control, so they are set in memory. When GET brings them
        // back, it is shown that SEND takes such words from the session's frame while it reads the
        // others from the window.
        sensor().parameters.Para25 = 4242;
        sensor().parameters.PowerMode = 0;
        click(form::MAINPANEL_BTNSend);
        QCOMPARE(status(), QString("Transmission successful - Line Ok!"));
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{sendRequest});

        // Other values on the window and in memory; GET brings back what was sent.
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITTeach, 100);
        sensor().parameters.Para25 = 0;
        sensor().parameters.PowerMode = 1;
        // The two graphs are set the wrong way round, so that GET has something to change: it has
        // to show the video graph and hide the raw one.
        ui::SetCtrlAttribute(pages().main, form::MAINPANEL_GRAPHVideo, ui::kAttrVisible, 0);
        ui::SetCtrlAttribute(pages().main, form::MAINPANEL_GRAPHRaw, ui::kAttrVisible, 1);
        // The curve is cleared so that the non-zero sample found below must have come with request
        // 9.
        std::memset(sensor().autoTrackThreshold, 0, sizeof sensor().autoTrackThreshold);
        seen = m_sim->requests().size();
        click(form::MAINPANEL_BTNGet);
        // Idle: the threshold line is read too, and its text is the last word.
        QCOMPARE(status(), QString("Transmission successful  - Line Ok!"));
        QCOMPARE(requestsSince(*m_sim, seen), (QList<QByteArray>{getRequest, "REQ 9 1 0"}));
        QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITTeach), 777);
        QCOMPARE(int(sensor().parameters.TeachValue), 777);
        QCOMPARE(int(sensor().parameters.Para25), 4242);
        QCOMPARE(int(sensor().parameters.PowerMode), 0);
        // The received line has to be copied into the auto-track curve. The next check excludes
        // two arrays that agree because both are zero.
        QVERIFY(std::memcmp(sensor().autoTrackThreshold, sensor().receivedThreshold, sizeof sensor().autoTrackThreshold) == 0);
        QVERIFY(sensor().autoTrackThreshold[128] > 0);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_GRAPHVideo, ui::kAttrVisible), 1);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_GRAPHRaw, ui::kAttrVisible), 0);

        if (target == int(ParameterTarget::Eeprom)) {
            // EEPROM is not RAM: the sensor's RAM still holds its own frame.
            click(form::MAINPANEL_RBTRam);
            // This GET replaces the frame read from the EEPROM by the one in RAM. The teach value
            // is that of the start, and Para25 is 0 because the 4242 went to the EEPROM.
            click(form::MAINPANEL_BTNGet);
            QCOMPARE(int(sensor().parameters.TeachValue), sensorTeach);
            QCOMPARE(int(sensor().parameters.Para25), 0);
        }
    }

    void getWithTeachPendingReadsNoThreshold() {
        QVERIFY(startWithSensor());
        // The callback would be called at the end of a turn of the measuring loop. No loop runs in
        // this test, so it stays queued, and the test fails if it is reached.
        AtEndOfTurn(sensor().link, TurnRequest::Teach, [] { QFAIL("no loop serves the teach here"); });
        const qsizetype seen = m_sim->requests().size();
        click(form::MAINPANEL_BTNGet);
        QCOMPARE(status(), QString("Parameter-frame received! - Line Ok!"));
        // While a teach request waits, GET leaves out request 9 for the threshold line. The text
        // on the status line is then that of the frame, not the one the threshold line would put
        // in its place.
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{"REQ 2 0 0"});
        QVERIFY(TurnRequestWaiting(sensor().link, TurnRequest::Teach));
    }

    void notIdleOnlyRaisesRequests_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("running") << int(kAcqRunning);
        QTest::newRow("ended by a link failure") << int(kAcqLinkFailed);
        QTest::newRow("recording complete") << int(kAcqRecordingComplete);
    }
    void notIdleOnlyRaisesRequests() {
        QFETCH(int, state);
        QVERIFY(startWithSensor());
        // The state is set by hand and no loop is started, so nothing serves the requests and they
        // can still be seen after the two clicks. SEND and GET have to treat each of these states
        // like a running measurement and leave the line alone.
        sensor().acquisition.state = state;
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITTeach, 999);
        const qsizetype seen = m_sim->requests().size();
        click(form::MAINPANEL_BTNSend);
        click(form::MAINPANEL_BTNGet);
        QVERIFY(TurnRequestWaiting(sensor().link, TurnRequest::Send));
        QVERIFY(TurnRequestWaiting(sensor().link, TurnRequest::Get));
        // The frame is built for the cycle that will send it; the window is not reloaded.
        QCOMPARE(int(sensor().parameters.TeachValue), 999);
        QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITTeach), 999);
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{});
        // Back to idle, the buttons talk to the sensor again and clear their flags.
        sensor().acquisition.state = kAcqIdle;
        click(form::MAINPANEL_BTNSend);
        QVERIFY(!TurnRequestWaiting(sensor().link, TurnRequest::Send));
        click(form::MAINPANEL_BTNGet);
        QVERIFY(!TurnRequestWaiting(sensor().link, TurnRequest::Get));
    }

    void failedExchange_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("request");
        // The first answer to command 2 identifies the sensor; the next ones fail.
        QTest::newRow("GET") << QStringList{"--fault-command", "2", "--fault-from", "1", "--error-answer", "9"}
                             << int(form::MAINPANEL_BTNGet) << "Timeout-RS-232..." << QByteArray("REQ 2 0 0");
        // SEND goes without --fault-from: the start depends on a good first answer to command 2,
        // while command 1 may fail at its first answer.
        QTest::newRow("SEND") << QStringList{"--fault-command", "1", "--error-answer", "9"} << int(form::MAINPANEL_BTNSend)
                              << "Transmission error [SEND]!" << QByteArray("REQ 1 0 54");
    }
    void failedExchange() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, button);
        QFETCH(QString, text);
        QFETCH(QByteArray, request);
        QVERIFY(startWithSensor(simArgs));
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITTeach, 1234);
        // This value is set in memory alone, so a GET that overwrote the frame in spite of the
        // error would be noticed.
        if (button == form::MAINPANEL_BTNGet) sensor().parameters.Para26 = 99;
        const ParameterFrameRecord before = sensor().parameters;
        const qsizetype seen = m_sim->requests().size();
        click(button);
        QCOMPARE(status(), text);
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{request});
        // SEND is left out of this comparison. It builds the frame from the window before it
        // transmits, so the typed 1234 has already replaced the old teach value when the error
        // comes.
        if (button == form::MAINPANEL_BTNGet) {
            // Neither the frame nor the window changed.
            QVERIFY(sameFrame(sensor().parameters, before));
            QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITTeach), 1234);
        }
    }

    // ---- the target radio buttons ----

    void targetRadioButtons() {
        QVERIFY(startWithSensor());
        // The lists below give the buttons in the order RAM, EEPROM, file. Exactly one of them is
        // on in each list, which is the rule the buttons have to keep.
        auto on = [](int c) { return intValue(pages().main, c); };
        const int ram = form::MAINPANEL_RBTRam, eeprom = form::MAINPANEL_RBTEeprom, file = form::MAINPANEL_RBTFile;
        QCOMPARE(sensor().acquisition.parameterTarget, ParameterTarget::Ram);
        click(ram);  // clicking RAM while it is on leaves it on
        QCOMPARE(sensor().acquisition.parameterTarget, ParameterTarget::Ram);
        QCOMPARE((QList<int>{on(ram), on(eeprom), on(file)}), (QList<int>{1, 0, 0}));
        click(eeprom);
        QCOMPARE(sensor().acquisition.parameterTarget, ParameterTarget::Eeprom);
        QCOMPARE((QList<int>{on(ram), on(eeprom), on(file)}), (QList<int>{0, 1, 0}));
        click(eeprom);  // switched off: back to RAM
        QCOMPARE(sensor().acquisition.parameterTarget, ParameterTarget::Ram);
        QCOMPARE((QList<int>{on(ram), on(eeprom), on(file)}), (QList<int>{1, 0, 0}));
        click(file);
        QCOMPARE(sensor().acquisition.parameterTarget, ParameterTarget::File);
        QCOMPARE((QList<int>{on(ram), on(eeprom), on(file)}), (QList<int>{0, 0, 1}));
        // A change straight from file to EEPROM switches the file button off; it needs no click of
        // its own.
        click(eeprom);
        QCOMPARE((QList<int>{on(ram), on(eeprom), on(file)}), (QList<int>{0, 1, 0}));
        click(file);
        click(file);  // switched off: back to RAM
        QCOMPARE(sensor().acquisition.parameterTarget, ParameterTarget::Ram);
        QCOMPARE((QList<int>{on(ram), on(eeprom), on(file)}), (QList<int>{1, 0, 0}));
        // The function sets the buttons as well as the target, so the tests below can choose the
        // file without a click.
        SetParameterTarget(app().context, ParameterTarget::File);
        QCOMPARE((QList<int>{on(ram), on(eeprom), on(file)}), (QList<int>{0, 0, 1}));
    }

    // ---- the parameter file ----

    void fileRoundTrip() {
        QVERIFY(startWithSensor());
        const ParameterFrameRecord chosen = showableFrame();
        const CalibrationRecordValues record = someRecord();
        sensor().parameters = chosen;
        sensor().calibration = record;
        ApplyParameterFrame(app().context);
        QVERIFY(sameFrame(sensor().parameters, chosen));
        click(form::MAINPANEL_RBTFile);
        // Counted after the start, so that its traffic is left out. The check at the end then
        // covers both saves and the load between them.
        const qsizetype seen = m_sim->requests().size();

        ScriptedPopups popups;
        popups.AnswerFile("DURAX-TBpara.ini");
        click(form::MAINPANEL_BTNSend);
        // A new file is written without a question.
        QCOMPARE(status(), QString("Parameter saved to file!"));
        const QByteArray written = readAll(inProgramDir("DURAX-TBpara.ini"));
        QCOMPARE(written, parameterSections(chosen, record));
        QCOMPARE(popups.Shown().size(), std::size_t(1));
        const ui::testing::PopupShown& dialog = popups.Shown()[0];
        QCOMPARE(dialog.kind, PopupKind::FileSelect);
        QCOMPARE(QString::fromStdString(dialog.title), QString("DURAX-TB-Series Parameter-File"));
        QCOMPARE(QString::fromStdString(dialog.directory), programDir());
        QCOMPARE(QString::fromStdString(dialog.defaultName), QString("DURAX-TBpara.ini"));
        QCOMPARE(QString::fromStdString(dialog.filter), QString("*.ini"));
        QCOMPARE(QString::fromStdString(dialog.buttonLabel), QString("OK"));

        // Everything else in memory and on the window, then loaded from the file.
        SetParameterStartValues(sensor().parameters);
        sensor().calibration = CalibrationRecordValues{};
        ApplyParameterFrame(app().context);
        // Without this check a load that did nothing could pass, should the start values happen to
        // equal the chosen ones.
        QVERIFY(!sameFrame(sensor().parameters, chosen));
        popups.AnswerFile("DURAX-TBpara.ini");
        click(form::MAINPANEL_BTNGet);
        QCOMPARE(status(), QString("Parameter-frame received from file!"));
        QCOMPARE(QString::fromStdString(popups.Shown().back().buttonLabel), QString("Load"));
        QVERIFY(sameFrame(sensor().parameters, chosen));
        QVERIFY(sameRecord(sensor().calibration, record));
        QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITTeach), 3000);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMxfSize), 4096);
        // The mode loaded is AUTO_TRACK, so the slider stands at the 60 of Video-Thd-Auto and not
        // at the 45 of Video-Thd-Fix.
        QCOMPARE(intValue(pages().optics, form::OPTICSPAGE_SLIDEVideoThreshold), 60);

        // Saved again from the window: the same bytes.
        popups.AnswerFile("copy");  // the extension is added
        // By now the frame has gone from the file into memory and the window and is built from
        // there again, so a control that changed a value on the way would show in the bytes of
        // this second file.
        click(form::MAINPANEL_BTNSend);
        QCOMPARE(readAll(inProgramDir("copy.ini")), written);
        // The file target never talks to the sensor.
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{});
    }

    // Every way a SEND to a file ends, and what the StatusLine says about it.
    void fileSaveOutcomes_data() {
        // This table is filled before the panel starts, when the program folder does not exist
        // yet. Names that depend on the run are therefore given with a marker in angle brackets,
        // which the test replaces or takes off.
        QTest::addColumn<QString>("name");      // the file chosen; empty: the dialog is cancelled
        QTest::addColumn<QString>("answer");    // to the overwrite question: "yes", "no", or "" when none may come
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("written");      // the chosen file holds the parameter sections
        QTest::newRow("new file") << "new.ini" << "" << "Parameter saved to file!" << true;
        QTest::newRow("existing, overwrite yes") << "old.ini" << "yes" << "Parameter saved to file!" << true;
        QTest::newRow("existing, overwrite no") << "old.ini" << "no" << "Parameter not saved to file!" << false;
        QTest::newRow("dialog cancelled") << "" << "" << "Parameter not saved to file!" << false;
        QTest::newRow("folder no file can be made in") << "<unwritable>/new.ini" << ""
                                                       << "Parameter saving to file failed! (Permission denied)" << false;
        QTest::newRow("folder that is gone") << "gone/new.ini" << ""
                                             << "Parameter saving to file failed! (No such file or directory)" << false;
        QTest::newRow("a folder in the file's place") << "taken.ini" << ""
                                                      << "Parameter saving to file failed! (Is a directory)" << false;
        // The link is replaced through what it points to, in a folder where no file can be made.
        QTest::newRow("existing file that cannot be replaced") << "locked.ini" << "yes"
                                                               << "Parameter saving to file failed! (No such file or directory)"
                                                               << false;
        QTest::newRow("disk full") << "<full>new.ini" << "" << "Parameter saving to file failed! (File too large)" << false;
        // A FIFO or a socket is no file to replace (as root, /dev/null would be replaced too).
        QTest::newRow("a FIFO in the file's place") << "fifo.ini" << ""
                                                    << "Parameter saving to file failed! (not a regular file)" << false;
        QTest::newRow("a socket in the file's place") << "socket.ini" << ""
                                                      << "Parameter saving to file failed! (not a regular file)" << false;
    }
    void fileSaveOutcomes() {
        QFETCH(QString, name);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(bool, written);
        QVERIFY(startWithSensor());
        // This content is not what SEND writes, so the file can later be checked for being
        // untouched when the overwrite was declined.
        const QByteArray old = "[OLD]\r\nx = 1\r\n\r\n";
        writeAll(inProgramDir("old.ini"), old);
        QVERIFY(QDir(programDir()).mkdir("taken.ini"));
        // The link points into /proc, where no file can be created. The save therefore fails
        // although the program folder itself can be written to.
        QVERIFY(QFile::link("/proc/version", inProgramDir("locked.ini")));
        QVERIFY(makeSpecialNodes(programDir()));
        const bool full = name.startsWith("<full>");
        name.remove("<full>");
        // unwritableFolder() is an argument and so runs in each row, making the folder named
        // locked. It has to come before the listing in the next line, or the new folder would
        // count as something the save left behind.
        name.replace("<unwritable>", unwritableFolder());
        const QStringList before = entries(programDir());
        SetParameterTarget(app().context, ParameterTarget::File);
        ScriptedPopups popups;
        if (name.isEmpty()) popups.AnswerCancel();
        else popups.AnswerFile(name.toStdString());
        if (answer == "yes") popups.AnswerYes();
        if (answer == "no") popups.AnswerNo();
        // A known old text is put up first, so that a save that ended without a message of its own
        // would be caught.
        ShowStatusLine(app().window, "an older text");
        {
            // The block keeps the size limit to the click, so that it is gone before the files are
            // read and compared. 64 bytes are far fewer than the parameter text needs, so the
            // write breaks off and the row also shows that no partial file remains.
            std::unique_ptr<FileSizeLimit> limit(full ? new FileSizeLimit(64) : nullptr);
            QVERIFY(!limit || limit->ok());
            click(form::MAINPANEL_BTNSend);
        }
        QCOMPARE(status(), text);
        // An answer in the table stands for a second pop-up, the overwrite question. With the
        // check for left-over answers this shows that the question comes when the file exists and
        // not otherwise.
        QCOMPARE(popups.Shown().size(), std::size_t(answer.isEmpty() ? 1 : 2));
        QCOMPARE(popups.PendingAnswers(), std::size_t(0));
        if (!answer.isEmpty()) {
            QCOMPARE(popups.Shown()[1].kind, PopupKind::Confirm);
            QCOMPARE(QString::fromStdString(popups.Shown()[1].title), QString("ATTENTION!"));
            QCOMPARE(QString::fromStdString(popups.Shown()[1].text), QString("Parameter-File already exists - overwrite ?"));
        }
        const QString path = QDir(programDir()).filePath(name);
        if (written) {
            // The frame as SEND built it from the window.
            QCOMPARE(readAll(path), parameterSections(sensor().parameters, sensor().calibration));
        } else if (name == "old.ini") {
            QCOMPARE(readAll(path), old);
        }
        // Nothing else was written beside it, nor half a file left behind.
        QStringList after = entries(programDir());
        // The written file is taken out of both lists, since new.ini is in the later one alone
        // while old.ini is in both. What remains has to be equal, which also finds a temporary
        // file left beside the target.
        if (written) after.removeAll(name);
        QStringList expected = before;
        if (written) expected.removeAll(name);
        QCOMPARE(after, expected);
        QVERIFY(specialNodesKept(programDir()));
    }

    // A GET from a file: read and applied, or the StatusLine says why not and
    // nothing changes.
    void fileLoadOutcomes_data() {
        QTest::addColumn<QString>("name");      // the file chosen; empty: the dialog is cancelled
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");        // the file's Power value reached the frame and the window
        QTest::newRow("good file") << "in.ini" << "Parameter-frame received from file!" << true;
        QTest::newRow("no such file") << "missing.ini" << "Parameter file not read! (No such file or directory)" << false;
        QTest::newRow("a folder, not a file") << "folder.ini" << "Parameter file not read! (Is a directory)" << false;
        QTest::newRow("not a text file") << "binary.ini"
                                         << "Parameter file not read! (the file holds NUL bytes: not a text file)" << false;
        QTest::newRow("dialog cancelled") << "" << "Parameter not read from file!" << false;
    }
    void fileLoadOutcomes() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QVERIFY(startWithSensor());
        sensor().parameters = showableFrame();
        ApplyParameterFrame(app().context);
        const ParameterFrameRecord before = sensor().parameters;
        // The file names a single key, so the other 26 words must stay as they are. 800 differs
        // from the 650 of showableFrame(), which makes a taken value visible.
        writeAll(inProgramDir("in.ini"), "[PARAMETER]\r\nPower = 800\r\n\r\n");
        // The readable line comes before the zero byte here. The file has to be refused as a whole
        // all the same, so the 800 must not reach the frame.
        writeAll(inProgramDir("binary.ini"), QByteArray("[PARAMETER]\r\nPower = 800\r\n") + QByteArray(1, '\0'));
        QVERIFY(QDir(programDir()).mkdir("folder.ini"));
        SetParameterTarget(app().context, ParameterTarget::File);
        const qsizetype seen = m_sim->requests().size();
        ScriptedPopups popups;
        if (name.isEmpty()) popups.AnswerCancel();
        else popups.AnswerFile(name.toStdString());
        ShowStatusLine(app().window, "an older text");
        click(form::MAINPANEL_BTNGet);
        QCOMPARE(status(), text);
        QCOMPARE(int(sensor().parameters.Power), taken ? 800 : int(before.Power));
        QCOMPARE(intValue(pages().optics, form::OPTICSPAGE_SLIDEpower), taken ? 800 : int(before.Power));
        // With Power put back, the copy has to equal the old frame, which checks the remaining
        // words in one comparison.
        ParameterFrameRecord rest = sensor().parameters;
        rest.Power = before.Power;
        QVERIFY(sameFrame(rest, before));
        QVERIFY(!TurnRequestWaiting(sensor().link, TurnRequest::Get));
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{});
    }

    // SEND with a file between two frames of RUN (GET is dimmed meanwhile):
    // what became of the file stays on the StatusLine although every frame
    // shows its own text.
    void fileOutcomeStaysWhileRunRuns_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("SEND, saved") << int(form::MAINPANEL_BTNSend) << "new.ini" << "Parameter saved to file!";
        QTest::newRow("SEND, cancelled") << int(form::MAINPANEL_BTNSend) << "" << "Parameter not saved to file!";
    }
    void fileOutcomeStaysWhileRunRuns() {
        QFETCH(int, button);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QVERIFY(startWithSensor());
        ScriptedPopups popups;
        if (name.isEmpty()) popups.AnswerCancel();
        else popups.AnswerFile(name.toStdString());
        // -1 means that no dialog has come up yet. The condition below tests this first, so
        // sinceDialog is not asked for its time before it has been started.
        long turnsAtDialog = -1;
        QElapsedTimer sinceStart;
        sinceStart.start();
        QElapsedTimer sinceDialog;
        QString shown;
        // The hook notes the turn and the time at which the dialog appears. The waiting is counted
        // from there and not from the start, because the text under test cannot be older than the
        // dialog.
        popups.OnShow([&](const ui::testing::PopupShown&) {
            turnsAtDialog = sensor().acquisition.turns;
            sinceDialog.start();
        });
        const long start = sensor().acquisition.turns;
        // Both watchers are set up before RUN, since the click on RUN comes back when the cycle
        // has ended. This one lets more than 5 turns go by, so that the save falls into a cycle
        // that is well under way.
        whenTrue([&] { return sensor().acquisition.turns > start + 5; }, [&] {
            click(form::MAINPANEL_RBTFile);
            click(button);
        });
        // Many frames later, and long enough for several repaints of the live display.
        whenTrue(
            [&] {
                // More than 20 turns and 300 ms have to pass, so that the live display has had
                // many chances to overwrite the text. The limit of 20 s keeps the test from
                // hanging: the cycle is stopped then too, and the count of pop-ups fails.
                return (turnsAtDialog >= 0 && sensor().acquisition.turns > turnsAtDialog + 20 && sinceDialog.elapsed() > 300) ||
                       sinceStart.elapsed() > 20000;  // no dialog came: the check below says so
            },
            [&] {
                // The text is read before STOP is clicked, so that a message shown on stopping
                // cannot take its place.
                shown = status();
                click(form::MAINPANEL_BTNStop);
            });
        click(form::MAINPANEL_BTNRun);
        QVERIFY(!sensor().acquisition.cycleActive);
        QCOMPARE(popups.Shown().size(), std::size_t(1));
        QCOMPARE(shown, text);
    }

    void fileLoadCancelled() {
        QVERIFY(startWithSensor());
        SetParameterTarget(app().context, ParameterTarget::File);
        // The copy is taken before the click because a cancelled load must leave the whole frame
        // as it was. No request may go out either: GET must not fall back on the sensor when no
        // file is chosen.
        const ParameterFrameRecord before = sensor().parameters;
        const qsizetype seen = m_sim->requests().size();
        ScriptedPopups popups;
        popups.AnswerCancel();
        click(form::MAINPANEL_BTNGet);
        QCOMPARE(status(), QString("Parameter not read from file!"));
        QVERIFY(sameFrame(sensor().parameters, before));
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{});
    }

    void fileLoadTakesWhatItHolds_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("power");
        QTest::addColumn<int>("xfSize");
        // 70000 - 65536 = 4464 is still above the limit of 1000, so the correction made on
        // applying turns it into 500.
        QTest::newRow("low 16 bits, then the correction")
            << QByteArray("[PARAMETER]\r\nPower = 70000\r\n\r\n") << 500 << 2048;
        // 66436 - 65536 = 900 lies within the limit and stays. This row shows the cut to 16 bits
        // by itself, without the correction behind it.
        QTest::newRow("low 16 bits within range") << QByteArray("[PARAMETER]\r\nPower = 66436\r\n\r\n") << 900 << 2048;
        QTest::newRow("keys in any case and spacing")
            << QByteArray("[parameter]\r\n  power   = 800\r\n[CalibData]\r\nxf-size: = 7\r\n") << 800 << 7;
    }
    void fileLoadTakesWhatItHolds() {
        QFETCH(QByteArray, file);
        QFETCH(int, power);
        QFETCH(int, xfSize);
        QVERIFY(startWithSensor());
        sensor().parameters = showableFrame();
        // The default record has xfSize 2048, which is the value expected in the rows whose file
        // does not name the key.
        sensor().calibration = CalibrationRecordValues{};
        ApplyParameterFrame(app().context);
        const ParameterFrameRecord before = sensor().parameters;
        writeAll(inProgramDir("in.ini"), file);
        SetParameterTarget(app().context, ParameterTarget::File);
        ScriptedPopups popups;
        popups.AnswerFile("in.ini");
        click(form::MAINPANEL_BTNGet);
        QCOMPARE(status(), QString("Parameter-frame received from file!"));
        QCOMPARE(int(sensor().parameters.Power), power);
        QCOMPARE(intValue(pages().optics, form::OPTICSPAGE_SLIDEpower), power);
        QCOMPARE(int(sensor().calibration.xfSize), xfSize);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMxfSize), xfSize);
        ParameterFrameRecord rest = sensor().parameters;
        rest.Power = before.Power;
        QVERIFY(sameFrame(rest, before));
    }

    // ---- the hardware info file ----

    void hardwareInfoFileByteForByte() {
        // A firmware text that fills its 72 bytes without an end, and more behind them.
        const QByteArray firmware = "DURAX-TB-6.V4.05 FW-V4.05 SN4321 " + QByteArray(67, 'X');
        QVERIFY(startWithSensor({"--serial", "4321", "--type-code", "508163", "--order", "612206", "--firmware-text",
                                 QString::fromLatin1(firmware)}));
        // What the sensor sends for its hardware block.
        std::uint8_t sent[proto::kHardwareBlockSize];
        // The block is first read directly over the link, to have the bytes with which the file is
        // compared. This request comes before the count below, so it is not among those expected
        // of the button.
        QCOMPARE(ReadHardwareBlock(sensor().link, sensor().serviceCode, sent), 1);
        const QByteArray block(reinterpret_cast<const char*>(sent), 512);
        // The file holds the frame as it is in memory, not as the sensor has it now.
        sensor().parameters.Para26 = 999;
        sensor().calibration = someRecord();
        const qsizetype seen = m_sim->requests().size();

        ScriptedPopups popups;
        popups.AnswerFile("hw.ini");
        click(form::CONNECTPAGE_CBTNGenerateHWInfoFile);
        QCOMPARE(status(), QString("Transmission [HW-INFO-FILE] successful!"));
        // 23235 is the service code 0x5AC3 in decimal. The hardware block is the one thing asked
        // of the sensor; frame and calibration record are taken from memory.
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{"REQ 194 23235 0"});

        QByteArray digits;
        for (int w = 0; w < 256; ++w) {
            // The low byte comes first. The casts to uint8_t keep a byte from 0x80 up from being
            // extended with its sign, which would fill the upper digits of the word with f.
            const unsigned word = std::uint8_t(block[2 * w]) | std::uint8_t(block[2 * w + 1]) << 8;
            // Padding to four digits keeps leading zeros, as in 0007. Without it a small word
            // would be shorter and the digits behind it would move up.
            digits += QByteArray::number(word, 16).rightJustified(4, '0');
        }
        // The block opens with the type code, low word first: 508163 = 0x0007C103.
        QVERIFY(digits.startsWith("c1030007"));
        // The firmware text given to the simulator is 33 + 67 = 100 characters long, and left(72)
        // cuts it to what its field holds. The file has to end the text there although no zero
        // byte marks the end.
        QByteArray expected = "[GENERAL INFO]\r\n"
                              "FILE TYPE:     = \"Hardware Initial File\"\r\n"
                              "RIDAD VERSION: = \"DURAX-TB-Ridad Build: V4.0.5  28/Nov/2016\"\r\n"
                              "FIRMWARE VERSION: = \"" + firmware.left(72) + "\"\r\n"
                              "\r\n[HARDWARE INFO]\r\n";
        // 1024 digits fill 12 lines of 80 and a last one of 64, for which mid() returns what is
        // left. The line number is set right-aligned in 4 places, so 1 has three blanks before it
        // and 13 has two.
        for (int line = 0; line < 13; ++line)
            expected += "DATA Line" + QByteArray::number(line + 1).rightJustified(4, '0') + " = \"" +
                        digits.mid(80 * line, 80) + "\"\r\n";
        expected += "\r\n" + parameterSections(sensor().parameters, sensor().calibration);
        QCOMPARE(readAll(inProgramDir("hw.ini")), expected);
        // Writing the file must not bring the sensor's own frame into memory, so the 999 set above
        // has to be there still.
        QCOMPARE(int(sensor().parameters.Para26), 999);

        QCOMPARE(popups.Shown().size(), std::size_t(1));
        const ui::testing::PopupShown& dialog = popups.Shown()[0];
        QCOMPARE(QString::fromStdString(dialog.title), QString("Generate Hardware Info File"));
        QCOMPARE(QString::fromStdString(dialog.directory), programDir());
        QCOMPARE(QString::fromStdString(dialog.defaultName), QString("HardwareInfoFile.ini"));
        QCOMPARE(QString::fromStdString(dialog.filter), QString("*.ini"));
        QCOMPARE(QString::fromStdString(dialog.buttonLabel), QString("OK"));
    }

    void hardwareInfoFileOutcomes_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("serviceCode");
        QTest::addColumn<QString>("answer");    // file name, "cancel", or "" when no dialog may come
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("written");
        // The simulator is told to expect 4660 and gets 0x5AC3, so it refuses. There is nothing to
        // write then, and no file dialog may appear.
        QTest::newRow("sensor refuses the service code") << QStringList{"--service-code", "4660"} << 0x5AC3 << ""
                                                         << "Transmission error [GENERATE HW-INFO-FILE]!"
                                                         << QByteArray("REQ 194 23235 0") << false;
        QTest::newRow("service code from the settings") << QStringList{"--service-code", "4660"} << 4660 << "hw.ini"
                                                        << "Transmission [HW-INFO-FILE] successful!"
                                                        << QByteArray("REQ 194 4660 0") << true;
        // The request is expected here although nothing is written, because the block is read from
        // the sensor first and the dialog comes after it.
        QTest::newRow("dialog cancelled") << QStringList() << 0x5AC3 << "cancel" << "HW-INFO-FILE not written!"
                                          << QByteArray("REQ 194 23235 0") << false;
        // The file is written as hw.txt. In contrast, fileRoundTrip() chooses a name without any
        // extension for a parameter file, and there .ini is added.
        QTest::newRow("name without .ini is kept") << QStringList() << 0x5AC3 << "hw.txt"
                                                   << "Transmission [HW-INFO-FILE] successful!"
                                                   << QByteArray("REQ 194 23235 0") << true;
        QTest::newRow("a folder in the file's place") << QStringList() << 0x5AC3 << "taken.ini"
                                                      << "HW-INFO-FILE not written! (Is a directory)"
                                                      << QByteArray("REQ 194 23235 0") << false;
        QTest::newRow("folder no file can be made in") << QStringList() << 0x5AC3 << "<unwritable>/hw.ini"
                                                       << "HW-INFO-FILE not written! (Permission denied)"
                                                       << QByteArray("REQ 194 23235 0") << false;
        QTest::newRow("a FIFO in the file's place") << QStringList() << 0x5AC3 << "fifo.ini"
                                                    << "HW-INFO-FILE not written! (not a regular file)"
                                                    << QByteArray("REQ 194 23235 0") << false;
        QTest::newRow("a socket in the file's place") << QStringList() << 0x5AC3 << "socket.ini"
                                                      << "HW-INFO-FILE not written! (not a regular file)"
                                                      << QByteArray("REQ 194 23235 0") << false;
    }
    void hardwareInfoFileOutcomes() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, serviceCode);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(QByteArray, request);
        QFETCH(bool, written);
        QVERIFY(startWithSensor(simArgs));
        QVERIFY(QDir(programDir()).mkdir("taken.ini"));
        QVERIFY(makeSpecialNodes(programDir()));
        answer.replace("<unwritable>", unwritableFolder());
        sensor().serviceCode = std::uint16_t(serviceCode);
        // Pressing the button ends a running cycle first.
        sensor().acquisition.state = kAcqRunning;
        ScriptedPopups popups;
        if (answer == "cancel") popups.AnswerCancel();
        else if (!answer.isEmpty()) popups.AnswerFile(answer.toStdString());
        const qsizetype seen = m_sim->requests().size();
        click(form::CONNECTPAGE_CBTNGenerateHWInfoFile);
        // The running state was set by hand with no loop behind it. The button has to bring it
        // back to idle whatever the outcome, also when the sensor refuses or the dialog is
        // cancelled.
        QCOMPARE(sensor().acquisition.state, int(kAcqIdle));
        QCOMPARE(status(), text);
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{request});
        QCOMPARE(popups.Shown().size(), std::size_t(answer.isEmpty() ? 0 : 1));
        QCOMPARE(popups.PendingAnswers(), std::size_t(0));
        // QDir::Files leaves out folders, FIFOs and sockets, so taken.ini, locked and the two
        // special nodes do not appear in the list. The two names removed next belong to the
        // program folder itself; what remains has to be the written file or nothing.
        QStringList files = QDir(programDir()).entryList(QDir::Files);
        files.removeAll("DURAX-TB-RidadV40.uir");
        files.removeAll("TB-Ridad.ini");
        QCOMPARE(files, written ? QStringList{answer} : QStringList{});
        // The row with the unwritable folder gives an absolute path, which the listing of the
        // program folder does not cover.
        if (answer.startsWith('/')) QVERIFY(!QFile::exists(answer));
        if (written) QVERIFY(readAll(inProgramDir(qPrintable(answer))).startsWith("[GENERAL INFO]\r\n"));
        QVERIFY(specialNodesKept(programDir()));
    }
};

// This main() creates an application object with GUI support, which the tests need because they
// drive the real window.
QTEST_MAIN(TstParameters)
#include "tst_parameters.moc"
