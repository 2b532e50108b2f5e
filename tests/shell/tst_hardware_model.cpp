// The window set up for each sensor model: the panel connected to a simulator
// that reports one model, ApplyHardwareModel called again on a window whose
// model-dependent controls hold known "previous" values, and everything it
// must set, or must leave alone, read back from the controls.
#include <QtTest>

#include <cmath>

#include "shared_data.h"
#include "acquisition_state.h"
#include "frame.h"
#include "graph.h"
#include "hardware_model.h"
#include "model.h"
#include "model_table.h"
#include "panel_fixture.h"
#include "popup.h"
#include "simprocess.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
// Not called in this file. A function with internal linkage that nobody calls draws a compiler
// warning, and the attribute silences it.
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace
using namespace model_table;

namespace {

// No row expects class 7, 1.5 mm or 5 decimals as a value set by a model. When one of them is read
// back after the call, the old value was therefore left alone. Keep this true when adding rows.
constexpr int kPreviousOutputClass = 7;
constexpr double kPreviousRange = 1.5;
constexpr int kPreviousDecimals = 5;
// Stays selected in the three rows whose order number is unlisted (999999 and twice 1). It has to
// be an entry of the list, or the drop-down could not hold it beforehand.
constexpr int kPreviousHwType = 614402;  // in the HW-TYPE drop-down, but no model row of its own
constexpr int kSerial = 4321;

// Reads a list control back as "label=value" texts, one for each item. The overload for ItemList
// gives the same form, so a control and the table it should be filled from compare directly, in
// order, and a mismatch prints readably.
QStringList itemsOf(int panel, int control) {
    QStringList out;
    int n = 0;
    ui::GetNumListItems(panel, control, &n);
    for (int i = 0; i < n; ++i) {
        // Label and value are reset for each item, so an item that could not be read shows as
        // "=-1" and does not repeat the one before it.
        char label[256] = "";
        int value = -1;
        ui::GetLabelFromIndex(panel, control, i, label, sizeof label);
        ui::GetValueFromIndex(panel, control, i, &value);
        out << QString::fromLatin1(label) + "=" + QString::number(value);
    }
    return out;
}

// The expected side: a table from the program in the same text form as a control read back. Labels
// go through Latin-1 on both sides, so a byte above 0x7F compares equal.
QStringList itemsOf(const ItemList& l) {
    QStringList out;
    for (int i = 0; i < l.count; ++i) out << QString::fromLatin1(l.items[i].label) + "=" + QString::number(l.items[i].value);
    return out;
}

// The four model lines of the calibration page, as raw bytes. The expected texts carry the micro
// sign as the single byte 0xB5, so no decoding comes between them.
QList<QByteArray> infoLines() {
    QList<QByteArray> out;
    for (int i = 0; i < 4; ++i) {
        char line[256] = "";
        ui::GetTextBoxLine(pages().calib, form::CALIBPAGE_TEXTcalibInfo, i, line, sizeof line);
        out << QByteArray(line);
    }
    return out;
}

QList<QByteArray> previousInfoLines() { return {"previous 0", "previous 1", "previous 2", "previous 3"}; }

// The item that presetPreviousModel puts into the average list, in the form itemsOf gives. The
// rows refer to it by the name "kept".
const QStringList kKeptAverages{"kept=77"};

// What the last identification left, distinct from what any model sets.
void presetPreviousModel() {
    // The byte array is a temporary that lives to the end of the full expression, so the pointer
    // from constData holds for the call but must not be stored.
    for (int i = 0; i < 4; ++i)
        ui::ReplaceTextBoxLine(pages().calib, form::CALIBPAGE_TEXTcalibInfo, i, previousInfoLines()[i].constData());
    sensor().profile.outputClass = kPreviousOutputClass;
    sensor().profile.workingRangeMm = kPreviousRange;
    // The list is emptied first, so that afterwards it holds exactly the one item of
    // kKeptAverages.
    ui::ClearListCtrl(pages().eval, form::EVALPAGE_DROPaverage);
    ui::InsertListItem(pages().eval, form::EVALPAGE_DROPaverage, -1, "kept", 77);
    // RAM (1) is the start value because models that dim this switch also put it to EEPROM (0).
    // Starting from 0 would hide whether that happened.
    ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_BINSWTarget, 1);
    for (int c : {form::MAINPANEL_NUMmmValue, form::MAINPANEL_NUMupperMm, form::MAINPANEL_NUMlowerMm})
        ui::SetCtrlAttribute(pages().main, c, ui::kAttrPrecision, kPreviousDecimals);
    ui::SetCtrlVal(pages().calibData, form::CALIBDATAPAGE_DROPhwtype, kPreviousHwType);
    // In the digit order of the "dimmed" column these start states read 1011001. DURAX-TB-50
    // expects 0100000, so five of the seven digits must change. Starting from a mixture lets both
    // dimming and undimming show up.
    const struct {
        int panel, control, dimmed;
    } dims[] = {
        {pages().optics, form::OPTICSPAGE_DROPhardware, 1},  {pages().optics, form::OPTICSPAGE_BINSWTarget, 0},
        {pages().eval, form::EVALPAGE_DROPintrgMode, 1},     {pages().eval, form::EVALPAGE_NUMtrgPix, 1},
        {pages().main, form::MAINPANEL_NUMtrigPix, 1},       {pages().main, form::MAINPANEL_LEDtrigger, 1},
        {pages().main, form::MAINPANEL_DECOtrigger, 1},      {pages().eval, form::EVALPAGE_DROPoutmode, 0},
        {pages().optics, form::OPTICSPAGE_DROP_Trig1Mode, 0}, {pages().main, form::MAINPANEL_LEDout1, 1},
    };
    for (const auto& d : dims) ui::SetCtrlAttribute(d.panel, d.control, ui::kAttrDimmed, d.dimmed);
}

// Command line that makes the simulator report one model. The version is an integer in hundredths:
// 407 becomes "4.07". The two-digit padding matters, as without it 407 would come out as "4.7".
QStringList simArgs(quint32 type, quint32 order, int version, int pixels, int videoCode) {
    return {"--type-code", QString::number(type),
            "--order", QString::number(order),
            "--firmware-version", QString::asprintf("%d.%02d", version / 100, version % 100),
            "--pixels", QString::number(pixels),
            "--video-code", QString::number(videoCode),
            "--serial", QString::number(kSerial)};
}

// Counts the requests for the hardware information since the simulator started. Callers compare
// two counts, so requests sent while connecting do not matter.
int hardwareInfoRequests(SimProcess& sim) { return int(sim.requests().count("REQ 10 0 0")); }

}  // namespace

// Each row starts its own simulator, program folder and panel as locals of the test function, so
// nothing is carried from one model to the next. The pop-up script is a member instead and stays
// in place for the whole run, with no answers queued.
class TstHardwareModel : public QObject {
    Q_OBJECT
    ui::testing::ScriptedPopups m_noDialogs;
private slots:
    // A case that failed half-way leaves its window open.
    void cleanup() {
        // QCOMPARE and QVERIFY return from the test function on failure, which skips the
        // closeAndShutDown at its end. Qt Test calls this slot after each row, and the check
        // avoids closing a second time after a row that ran through.
        if (mainWindow()) closeAndShutDown();
    }

    // Each row gives what the simulator reports, the unit switch, and then the full state expected
    // after the call. Values are streamed in column order and must have exactly the column's type,
    // hence 508291u for quint32 and 8.0, not 8, for double.
    void appliesTheModel_data() {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<quint32>("order");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("videoCode");
        QTest::addColumn<bool>("mm");               // the MM/PIXEL switch before the call
        QTest::addColumn<QList<QByteArray>>("info"); // empty: the previous lines stay
        QTest::addColumn<QString>("lists");         // CCD mode, IN0, IN1, average
        QTest::addColumn<int>("outputClass");
        QTest::addColumn<double>("range");
        QTest::addColumn<int>("mmDecimals");
        QTest::addColumn<QString>("decimals");      // millimetre result / tolerances
        QTest::addColumn<int>("fullScale");
        QTest::addColumn<int>("pixelCount");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("in1Shown");
        // Dimmed: hardware mode, store target, int. trigger, trigger pixels and display,
        // output mode, IN1, output LED 1.
        QTest::addColumn<QString>("dimmed");
        QTest::addColumn<int>("storeTarget");       // switch: 1 RAM, 0 EEPROM
        QTest::addColumn<int>("hwType");

        const QList<QByteArray> kept;
        // For an unknown type the last three information lines are overwritten with 25 spaces, so
        // nothing of the previous model's text remains.
        const QByteArray blanks(25, ' ');
        // In "\xB5m" the escape ends at the m only because m is no hex digit. A letter from a to f
        // right after it would be taken into the escape.
        QTest::newRow("DURAX-TB-50")
            << 508291u << 612104u << 407 << 6144 << 1024 << false
            << QList<QByteArray>{"-------- DURAX-TB-50 --------", "6144 subpixel - pixel-pitch = 7.938\xB5m",
                                 "working range = 48.8 mm", "resolution    = +/- 8 \xB5m"}
            << "speed2 IN0-3 IN1-3 avg512" << 2 << 48.768 << 2 << "2/2" << 1024 << 6144 << 24 << true << "0100000" << 0
            << 612104;
        // Same type code as the row above, but another order number: CCD list, output class, the
        // IN1 selector and the internal trigger all come out differently.
        QTest::newRow("PREA-50 610020 in millimetres")
            << 508291u << 610020u << 404 << 6144 << 1024 << true
            << QList<QByteArray>{"-------- DURAX-TB-PREA-50 --------", "6144 subpixel - pixel-pitch =  7.938\xB5m",
                                 "working range = 48.8 mm", "resolution    = +/- 8 \xB5m"}
            << "speed3 IN0-3 IN1-3 avg512" << 1 << 48.768 << 2 << "2/2" << 1024 << 6144 << 24 << false << "1110000" << 0
            << 610020;
        // The type code alone still gives range, lists and decimals. The information lines, the
        // output class and the HW-TYPE selection need a listed order number and keep their
        // previous values.
        QTest::newRow("508291 with an unlisted order")
            << 508291u << 999999u << 407 << 6144 << 1024 << false << kept << "speed2 IN0-3 IN1-3 avg512"
            << kPreviousOutputClass << 48.768 << 2 << "2/2" << 1024 << 6144 << 24 << true << "1100000" << 0
            << kPreviousHwType;
        // The profile gets 3 decimals, yet the millimetre controls keep the 5 set beforehand. That
        // is why the profile value and the control precisions are separate columns.
        QTest::newRow("508506 with an unlisted order")
            << 508506u << 1u << 402 << 16384 << 1024 << false << kept << "speed3 IN0-3 IN1-3 avg512"
            << kPreviousOutputClass << 28.672 << 3 << "5/5" << 1024 << 16384 << 64 << true << "1000000" << 1
            << kPreviousHwType;
        QTest::newRow("VRN12-28 in millimetres")
            << 508506u << 615130u << 409 << 16384 << 1024 << true
            << QList<QByteArray>{"-------- VRN12-28 --------", "16k-subpixel;  1.75\xB5m pixel-pitch",
                                 "working range = 28.6 mm", "resolution    = +/- 2 \xB5m"}
            << "speed3 IN0-3 IN1-3 avg512" << 1 << 28.672 << 3 << "3/3" << 1024 << 16384 << 64 << true << "1100000" << 0
            << 615130;
        // Two special cases. Video code 512 gives a full scale of 1024 here, while the DURAX-TB-12
        // row expects 256 for the same code. The axis step is 16, although 3584 / 256 would be 14,
        // so the step cannot be worked out by dividing the pixel count.
        QTest::newRow("F-6-SL-CL 617046, code 512")
            << 508163u << 617046u << 403 << 3584 << 512 << false
            << QList<QByteArray>{"-------- DURAX-TB-F-6-SL-CL --------", "3584-subpixel;  1.563\xB5m pixel-pitch",
                                 "working range = 5.6 mm", "resolution    = +/- 2 \xB5m"}
            << "speed3 IN0-2t IN1-1 avg1024" << 1 << 5.6 << 3 << "3/3" << 1024 << 3584 << 16 << true << "1000011" << 1
            << 617046;
        // This model does not fill the average list, so the single item put there beforehand must
        // survive.
        QTest::newRow("DURAX-TB-100 keeps the averages")
            << 508227u << 612125u << 407 << 12288 << 1024 << false
            << QList<QByteArray>{"-------- DURAX-TB-100 --------", "12288 subpixel - pixel-pitch = 7.938\xB5m",
                                 "working range = 97.5 mm", "resolution    = +/- 8 \xB5m"}
            << "speed2 IN0-4 IN1-4 kept" << 2 << 97.536 << 2 << "2/2" << 1024 << 12288 << 48 << true << "0100000" << 0
            << 612125;
        QTest::newRow("DURAX-TB-12, firmware 4.00, code 512")
            << 205310u << 120u << 400 << 2048 << 512 << false
            << QList<QByteArray>{"-------- DURAX-TB-12 --------", "2048 subpixel - pixel-pitch = 6.25\xB5m",
                                 "working range = 12.8 mm", "resolution    = +/- 7 \xB5m"}
            << "gain IN0-2 IN1-1 avg1024" << 2 << 12.8 << 3 << "3/3" << 256 << 2048 << 8 << false << "0000000" << 1
            << 120;
        QTest::newRow("DURAX-TB-8 dims the output mode")
            << 508150u << 80u << 401 << 8192 << 1024 << false
            << QList<QByteArray>{"-------- DURAX-TB-8 --------", "8192 subpixel - pixel-pitch = 0.975\xB5m",
                                 "working range = 7.9 mm", "resolution    = +/- 1 \xB5m"}
            << "gain IN0-1 IN1-1 avg1024" << 2 << 7.987 << 3 << "3/3" << 1024 << 8192 << 32 << false << "0000100" << 1
            << 80;
        // A pixel count of 5000 has no axis of its own and falls back to 1024 with step 4. The
        // order number is a listed one, so HW-TYPE is still selected although the type is unknown.
        QTest::newRow("unknown type, 5000 pixels, in millimetres")
            << 3717u << 612104u << 401 << 5000 << 256 << true
            << QList<QByteArray>{"No information avialable!", blanks, blanks, blanks} << "speed2 IN0-4 IN1-5 avg1024"
            << 2 << 8.0 << 2 << "3/2" << 1024 << 1024 << 4 << true << "1111000" << 0 << 612104;
        // A count below 256 is raised to 256, with step 1. The information text still says 4096
        // subpixel, because it belongs to the model and not to the count reported.
        QTest::newRow("200 pixels")
            << 508142u << 250u << 405 << 200 << 1024 << false
            << QList<QByteArray>{"-------- DURAX-TB-25 --------", "4096 subpixel - pixel-pitch = 6.25\xB5m",
                                 "working range = 25 mm", "resolution    = +/- 7 \xB5m"}
            << "gain IN0-1 IN1-1 avg1024" << 2 << 25.6 << 3 << "3/3" << 1024 << 256 << 1 << false << "0000000" << 1
            << 250;
        // Neither type nor order gives a range here, so the old 1.5 mm stays and everything
        // derived from it follows: 1.5 / 4096 mm per pixel, a video axis from 0 to 1.5 and a raw
        // axis up to 2.
        QTest::newRow("508142 with an unlisted order keeps the range, in millimetres")
            << 508142u << 1u << 404 << 4096 << 1024 << true << kept << "gain IN0-1 IN1-1 avg1024"
            << kPreviousOutputClass << kPreviousRange << 3 << "3/3" << 1024 << 4096 << 16 << false << "1000000" << 1
            << kPreviousHwType;
    }

    void appliesTheModel() {
        QFETCH(quint32, type);
        QFETCH(quint32, order);
        QFETCH(int, version);
        QFETCH(int, pixels);
        QFETCH(int, videoCode);
        QFETCH(bool, mm);
        QFETCH(QList<QByteArray>, info);
        QFETCH(QString, lists);
        QFETCH(int, outputClass);
        QFETCH(double, range);
        QFETCH(int, mmDecimals);
        QFETCH(QString, decimals);
        QFETCH(int, fullScale);
        QFETCH(int, pixelCount);
        QFETCH(int, step);
        QFETCH(bool, in1Shown);
        QFETCH(QString, dimmed);
        QFETCH(int, storeTarget);
        QFETCH(int, hwType);

        SimProcess sim;
        // The simulator has to run first, because the settings file needs the port it listens on.
        QVERIFY2(sim.start(simArgs(type, order, version, pixels, videoCode)), qPrintable(sim.error()));
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(sensor().link.settings.TcpConnected, 1);

        // Must come after StartApplication: connecting sets the window up as well and would
        // overwrite these values.
        presetPreviousModel();
        // Set after the preset and before the call, since ApplyHardwareModel has to take the unit
        // from the switch.
        ui::SetCtrlVal(pages().main, form::MAINPANEL_BINSWmillimeter, mm ? 1 : 0);
        const int requestsBefore = hardwareInfoRequests(sim);
        // 1 means the answer was read and applied; unreadableAnswerConfiguresNothing expects 0.
        QCOMPARE(ApplyHardwareModel(app()), 1);
        // Polls, because the simulator's record of the request may arrive later than the call
        // returns. The call must have asked the sensor afresh instead of reusing the hardware
        // information from the connect.
        QTRY_COMPARE(hardwareInfoRequests(sim), requestsBefore + 1);

        // The hardware information as the sensor sent it, the pixel count as the axis table has it.
        QByteArray raw(32, '\0');
        // Rebuilds the 32-byte answer field by field. Bytes that are not written here, 12 to 13
        // and 22 to 31, are expected to be zero.
        auto* r = reinterpret_cast<std::uint8_t*>(raw.data());
        proto::putU32(r, type);
        proto::putU32(r + 4, order);
        proto::putU16(r + 8, kSerial);
        proto::putU16(r + 10, std::uint16_t(version));
        // The raw bytes keep the count as sent, for example 5000, while hardware.pixelCount below
        // holds the corrected 1024. The correction must not reach into the raw copy.
        proto::putU16(r + 14, std::uint16_t(pixels));
        proto::putU16(r + 16, 1);
        proto::putU16(r + 18, std::uint16_t(pixelCount));  // the simulator's last pixel
        proto::putU16(r + 20, std::uint16_t(videoCode));
        // Compared as hex text, so that a failure shows which byte differs.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sensor().hardware.raw), 32).toHex(' '), raw.toHex(' '));
        QCOMPARE(sensor().hardware.typeCode, type);
        QCOMPARE(sensor().hardware.orderNumber, order);
        QCOMPARE(int(sensor().hardware.serialNumber), kSerial);
        QCOMPARE(int(sensor().hardware.firmwareVersion), version);
        QCOMPARE(int(sensor().hardware.pixelCount), pixelCount);
        QCOMPARE(int(sensor().hardware.lastValidPixel), pixelCount);
        QCOMPARE(int(sensor().hardware.videoCode), videoCode);

        QCOMPARE(infoLines(), info.isEmpty() ? previousInfoLines() : info);

        // Each "lists" text needs four names with single spaces between them, in the order CCD
        // mode, IN0, IN1, average, because they are picked by index below.
        const QStringList names = lists.split(' ');
        // Short names for the program's own item tables, so that a row states which table a
        // control gets and not its contents. "IN0-2t" is the IN0-2 table asked for with its flag
        // set, which only the F-6-SL-CL row uses.
        const QMap<QString, QStringList> named{
            {"gain", itemsOf(CcdModeItems(CcdModeList::Gain))},
            {"speed2", itemsOf(CcdModeItems(CcdModeList::Speed2))},
            {"speed3", itemsOf(CcdModeItems(CcdModeList::Speed3))},
            {"IN0-1", itemsOf(In0Items(In0List::In0_1, false))},
            {"IN0-2", itemsOf(In0Items(In0List::In0_2, false))},
            {"IN0-2t", itemsOf(In0Items(In0List::In0_2, true))},
            {"IN0-3", itemsOf(In0Items(In0List::In0_3, false))},
            {"IN0-4", itemsOf(In0Items(In0List::In0_4, false))},
            {"IN1-1", itemsOf(In1Items(In1List::In1_1))},
            {"IN1-3", itemsOf(In1Items(In1List::In1_3))},
            {"IN1-4", itemsOf(In1Items(In1List::In1_4))},
            {"IN1-5", itemsOf(In1Items(In1List::In1_5))},
            {"avg512", itemsOf(AverageItems(AverageList::To512))},
            {"avg1024", itemsOf(AverageItems(AverageList::To1024))},
            {"kept", kKeptAverages},
        };
        // Looking up an unknown key in a const QMap yields an empty list. Without this check a
        // mistyped name in a row would look like a wrongly filled control.
        for (const QString& n : names) QVERIFY2(named.contains(n), qPrintable(n));
        QCOMPARE(itemsOf(pages().optics, form::OPTICSPAGE_DROPopMode), named[names[0]]);
        QCOMPARE(itemsOf(pages().optics, form::OPTICSPAGE_DROP_Trig0Mode), named[names[1]]);
        QCOMPARE(itemsOf(pages().optics, form::OPTICSPAGE_DROP_Trig1Mode), named[names[2]]);
        QCOMPARE(itemsOf(pages().eval, form::EVALPAGE_DROPaverage), named[names[3]]);
        // The version-dependent lists, by the firmware version and the output class the model ends with.
        QCOMPARE(itemsOf(pages().eval, form::EVALPAGE_DROPintrgMode), itemsOf(InternalTriggerItems(version)));
        // Uses the class the model ends with. Where the order number is unlisted that is still the
        // previous class 7, and the list has to fit it.
        QCOMPARE(itemsOf(pages().eval, form::EVALPAGE_DROPoutmode), itemsOf(OutputModeItems(outputClass, version)));
        QCOMPARE(itemsOf(pages().optics, form::OPTICSPAGE_DROPvthdmode), itemsOf(ThresholdModeItems(version)));

        QCOMPARE(int(sensor().profile.outputClass), outputClass);
        QCOMPARE(sensor().profile.workingRangeMm, range);
        // Derived from the corrected pixel count: 48.768 / 6144 gives 0.0079375 mm, the 7.938 µm
        // of the information text. With 200 pixels reported it is 25.6 / 256, thus 0.1 mm.
        QCOMPARE(sensor().profile.mmPerPixel, range / pixelCount);
        QCOMPARE(int(sensor().profile.mmDecimals), mmDecimals);
        QCOMPARE(int(sensor().profile.videoFullScale), fullScale);
        QCOMPARE(int(sensor().profile.validPixelLow), 1);
        QCOMPARE(int(sensor().profile.validPixelHigh), pixelCount);
        // The result and the tolerance fields can differ: the unknown type expects 3 decimals for
        // the result and 2 for the tolerances.
        QCOMPARE(QString("%1/%2")
                     .arg(attribute(pages().main, form::MAINPANEL_NUMmmValue, ui::kAttrPrecision))
                     .arg(attribute(pages().main, form::MAINPANEL_NUMupperMm, ui::kAttrPrecision)),
                 decimals);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_NUMlowerMm, ui::kAttrPrecision),
                 attribute(pages().main, form::MAINPANEL_NUMupperMm, ui::kAttrPrecision));

        // Entry i of the axis is i * step. For 6144 pixels the step is 24, so entry 255 is 6120,
        // or 48.768 * 6120 / 6144 = 48.5775 mm. With the step of 16 for 3584 pixels the last entry
        // is 4080, or 6.375 mm, beyond the 5.6 mm range.
        QCOMPARE(sensor().pixelAxis[1], double(step));
        QCOMPARE(sensor().pixelAxis[255], 255.0 * step);
        QCOMPARE(sensor().pixelAxisMm[255], range * 255.0 * step / pixelCount);

        // Visible and dimmed are checked separately, since IN1 can be shown and yet dimmed, as for
        // the F-6-SL-CL.
        QCOMPARE(attribute(pages().optics, form::OPTICSPAGE_DROP_Trig1Mode, ui::kAttrVisible), in1Shown ? 1 : 0);
        // One digit of the "dimmed" text stands for four trigger controls. The loop makes sure
        // that the three on the main panel agree with the one on the evaluation page.
        const int trigger = attribute(pages().eval, form::EVALPAGE_NUMtrgPix, ui::kAttrDimmed);
        for (int c : {form::MAINPANEL_NUMtrigPix, form::MAINPANEL_LEDtrigger, form::MAINPANEL_DECOtrigger})
            QCOMPARE(attribute(pages().main, c, ui::kAttrDimmed), trigger);
        const QString gotDimmed = QString::number(attribute(pages().optics, form::OPTICSPAGE_DROPhardware, ui::kAttrDimmed)) +
                                  QString::number(attribute(pages().optics, form::OPTICSPAGE_BINSWTarget, ui::kAttrDimmed)) +
                                  QString::number(attribute(pages().eval, form::EVALPAGE_DROPintrgMode, ui::kAttrDimmed)) +
                                  QString::number(trigger) +
                                  QString::number(attribute(pages().eval, form::EVALPAGE_DROPoutmode, ui::kAttrDimmed)) +
                                  QString::number(attribute(pages().optics, form::OPTICSPAGE_DROP_Trig1Mode, ui::kAttrDimmed)) +
                                  QString::number(attribute(pages().main, form::MAINPANEL_LEDout1, ui::kAttrDimmed));
        QCOMPARE(gotDimmed, dimmed);
        // In every row this is the opposite of the switch's dimmed digit: a dimmed switch is put
        // to 0, a usable one keeps the 1 set beforehand.
        QCOMPARE(intValue(pages().optics, form::OPTICSPAGE_BINSWTarget), storeTarget);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMserNo), kSerial);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_DROPhwtype), hwType);

        // Units: the switch decides the video x table, the axes, the caption and the value decimals.
        double lo = 0, hi = 0;
        QCOMPARE(sensor().acquisition.millimetreMode, mm ? 1 : 0);
        QVERIFY(VideoAxis(app().acquisition) == (mm ? sensor().pixelAxisMm : sensor().pixelAxis));
        ui::GetAxisRange(pages().main, form::MAINPANEL_GRAPHRaw, ui::kAxisY, &lo, &hi);
        // In millimetres the upper end is the range rounded up to a whole number, 48.768 to 49 and
        // 28.672 to 29. In pixels it is the video full scale. The lower end is 1 in both units.
        QCOMPARE(QPointF(lo, hi), QPointF(1.0, mm ? std::ceil(range) : double(fullScale)));
        ui::GetAxisRange(pages().main, form::MAINPANEL_GRAPHVideo, ui::kAxisX, &lo, &hi);
        // The millimetre axis starts at 0, but the pixel axis at 1, because pixels are counted
        // from 1.
        QCOMPARE(QPointF(lo, hi), mm ? QPointF(0.0, range) : QPointF(1.0, double(pixelCount)));
        QCOMPARE(text(pages().main, form::MAINPANEL_TEXTvideoCaption),
                 QString(mm ? "Linear-image-sensor [mm]" : "linear-image-sensor [pixel]"));
        // Pixel positions are shown as whole numbers. In millimetres the profile's decimals apply,
        // even where the millimetre result field kept its previous precision.
        for (int c : {form::MAINPANEL_NUMvalue, form::MAINPANEL_NUMmax, form::MAINPANEL_NUMmin})
            QCOMPARE(attribute(pages().main, c, ui::kAttrPrecision), mm ? mmDecimals : 0);

        closeAndShutDown();
    }

    // An answer that is not a good answer to command 10 (also one cut short):
    // result 0, the time-out text, nothing configured, but a too small pixel
    // count is raised.
    void unreadableAnswerConfiguresNothing_data() {
        // Each row is a fault that the simulator applies to command 10 only, so the connection
        // itself still comes up and just the identification fails.
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("error answer, command 0") << QStringList{"--error-answer", "3"};
        QTest::newRow("bad data CRC") << QStringList{"--bad-data-crc"};
        QTest::newRow("bad header CRC") << QStringList{"--bad-header-crc"};
        // Good CRCs, but fewer than the 32 bytes: the rest would read as zeros
        // (11 bytes: firmware version 1.47; 20: a video full scale of 0).
        QTest::newRow("answer of 11 bytes") << QStringList{"--short-answer", "11"};
        QTest::newRow("answer of 20 bytes") << QStringList{"--short-answer", "20"};
    }
    void unreadableAnswerConfiguresNothing() {
        QFETCH(QStringList, faults);
        SimProcess sim;
        // The simulator stands for a valid model, 508506. If a faulty answer were accepted after
        // all, its type code would replace the 205310 set below.
        QVERIFY2(sim.start(simArgs(508506, 612231, 404, 16384, 1024) + QStringList{"--fault-command", "10"} + faults),
                 qPrintable(sim.error()));
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(sensor().link.settings.TcpConnected, 1);

        presetPreviousModel();
        // Known values put in after the connect: a type other than the simulated one, which must
        // stay, and a pixel count under the minimum of 256, which must not.
        sensor().hardware.typeCode = 205310;
        sensor().hardware.pixelCount = 100;
        // Taken after the preset, so that the list and the profile are compared with the state
        // right before the call.
        const QStringList opModes = itemsOf(pages().optics, form::OPTICSPAGE_DROPopMode);
        const ModelProfileRecord before = sensor().profile;
        QCOMPARE(ApplyHardwareModel(app()), 0);
        // The same text for each fault, also when an answer did arrive but its CRC or its length
        // was wrong.
        QCOMPARE(QByteArray(sensor().link.statusText), QByteArray("Timeout-RS-232..."));
        // The one value that does change: 100 is raised to 256, the same lower limit as in the
        // "200 pixels" row.
        QCOMPARE(int(sensor().hardware.pixelCount), 256);
        QCOMPARE(sensor().hardware.typeCode, 205310u);
        QCOMPARE(infoLines(), previousInfoLines());
        QCOMPARE(itemsOf(pages().eval, form::EVALPAGE_DROPaverage), kKeptAverages);
        QCOMPARE(itemsOf(pages().optics, form::OPTICSPAGE_DROPopMode), opModes);
        QCOMPARE(int(sensor().profile.outputClass), int(before.outputClass));
        QCOMPARE(sensor().profile.workingRangeMm, before.workingRangeMm);
        // Dimmed by the preset. Most models in the other test clear it, so a 1 here shows that the
        // control setup did not run.
        QCOMPARE(attribute(pages().main, form::MAINPANEL_LEDout1, ui::kAttrDimmed), 1);
        closeAndShutDown();
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TstHardwareModel)
#include "tst_hardware_model.moc"
