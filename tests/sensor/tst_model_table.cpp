// The model table on its own: lookups, pixel axis steps, item lists and the
// plan one identification makes, including the settings rows leave alone.
#include <QtTest>

#include <cmath>
#include <set>
#include <utility>

#include "model.h"
#include "model_table.h"

using namespace model_table;

namespace {

// Renders each item as "label=value", so one list comparison checks wording, blanks, values and
// order together. Only the first count items are read, and a list with count 0 gives an empty
// QStringList.
QStringList labelsOf(const ItemList& l) {
    QStringList out;
    for (int i = 0; i < l.count; ++i)
        out << QString::fromLatin1(l.items[i].label) + "=" + QString::number(l.items[i].value);
    return out;
}

// The version is passed without its point, 404 for 4.04. Version, pixel count and video code are
// cast to 16 bits, so 32767 is the largest pixel count that arrives unchanged.
HardwareInfoRecord info(quint32 type, quint32 order, int version, int pixels = 6144, int videoCode = 1024) {
    HardwareInfoRecord h;
    h.typeCode = type;
    h.orderNumber = order;
    h.firmwareVersion = std::int16_t(version);
    h.pixelCount = std::int16_t(pixels);
    h.videoCode = std::int16_t(videoCode);
    return h;
}

// A profile that no model sets, so "left as it was" shows.
ModelProfileRecord previousProfile() {
    // These numbers work as markers in plan(): 1.5 or class 7 in a result can only have been
    // carried over, since tableIsConsistent() holds the classes of the rows to 1 and 2. The 333 is
    // expected back after each plan, whatever the model.
    ModelProfileRecord p;
    p.workingRangeMm = 1.5;
    p.outputClass = 7;
    p.referenceLeft = 333;
    return p;
}

}  // namespace

// Qt Test pairs each slot with the slot of the same name plus _data: the _data slot registers
// named rows, and the test slot then runs once per row and fetches the columns by name and type.
// The tests share no state, so they can run alone or in any order. tableIsConsistent() has no rows
// and walks the table itself.
class TstModelTable : public QObject {
    Q_OBJECT
private slots:
    void pixelAxisStep_data() {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("step");
        // The step can't be computed as count / 256. That holds for 6144, which gives 24, but 1792
        // takes 8 instead of 7 and 5120 takes 18 instead of 20, so each pair is listed.
        const std::pair<int, int> listed[] = {
            {256, 1},   {512, 2},    {768, 3},   {1024, 4},  {1180, 5},   {1280, 5},  {1536, 6},
            {1792, 8},  {1920, 8},   {2048, 8},  {2360, 10}, {2560, 10},  {3072, 12}, {3584, 16},
            {4096, 16}, {4608, 18},  {4720, 18}, {5120, 18}, {6144, 24},  {8192, 32}, {9216, 40},
            {9360, 40}, {9400, 40},  {9440, 40}, {10240, 40}, {12288, 48}, {16384, 64},
        };
        for (auto [pixels, step] : listed) QTest::addRow("%d", pixels) << pixels << pixels << step;
        // A count without an entry is not rounded to a neighbour: 5000 gives 1024 with step 4, not
        // the 18 of 5120, and 16383 misses 16384 by one with the same result. Zero and negative
        // counts take this way too. The 256 that identification reports for a 200 pixel sensor
        // therefore doesn't come from this lookup.
        for (int other : {200, 5000, 0, -1, 16383, 32767})
            QTest::addRow("%d is not listed", other) << other << 1024 << 4;
    }
    void pixelAxisStep() {
        QFETCH(int, pixels);
        QFETCH(int, count);
        QFETCH(int, step);
        // The returned count can differ from the one asked for, so the millimetre axis below has
        // to use s.pixelCount. With the raw count an unlisted 0 would end in a division by zero.
        const PixelStep s = PixelAxisStep(pixels);
        QCOMPARE(s.pixelCount, count);
        QCOMPARE(s.step, step);
        double axis[proto::kVideoSamples];
        FillPixelAxis(axis, s.step);
        QCOMPARE(axis[0], 0.0);
        QCOMPARE(axis[255], 255.0 * step);
        double mm[proto::kVideoSamples];
        FillPixelAxisMm(mm, axis, 48.768, s.pixelCount);
        // Sample 128 at 6144 pixels stands for pixel 128 x 24 = 3072, half the sensor, so it lies
        // at 48.768 / 2 = 24.384 mm.
        QCOMPARE(mm[128], 48.768 * 128 * step / s.pixelCount);
    }

    void rowLookup_data() {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<quint32>("order");
        QTest::addColumn<QString>("line0");  // empty: no row
        QTest::newRow("single order") << 508291u << 612104u << "-------- DURAX-TB-50 --------";
        // One row can serve several order numbers. 612213 here and 612291 in plan_data() both give
        // this heading under type 205318.
        QTest::newRow("first of two orders") << 205318u << 612213u << "-------- DURAX-TB-(F)-16-CL --------";
        QTest::newRow("second of two orders") << 508163u << 612270u << "-------- DURAX-TB-(F)-6-CL --------";
        // Orders are looked up within the group of the type. A known type with a foreign order
        // gets no row at all, while an unknown type gets the fallback row, even with an order that
        // exists elsewhere.
        QTest::newRow("order of another group") << 508291u << 612117u << "";
        QTest::newRow("order 0") << 508506u << 0u << "";
        QTest::newRow("unknown type, known order") << 3717u << 612104u << "No information avialable!";
        QTest::newRow("type 0") << 0u << 0u << "No information avialable!";
    }
    void rowLookup() {
        QFETCH(quint32, type);
        QFETCH(quint32, order);
        QFETCH(QString, line0);
        const ModelRow* r = FindRow(type, order);
        if (line0.isEmpty()) {
            QVERIFY(!r);
            // Shows that the lookup failed on the order and not on the type: the group found still
            // carries the type code asked for.
            QCOMPARE(FindGroup(type).typeCode, type);
        } else {
            QVERIFY(r);
            QCOMPARE(QString::fromLatin1(r->infoLines[0]), line0);
        }
    }

    void tableIsConsistent() {
        std::set<std::pair<quint32, quint32>> seen;
        for (std::size_t i = 0; i < kModelRowCount; ++i) {
            const ModelRow& r = kModelRows[i];
            // Compares addresses, so FindGroup has to return a reference to the group itself. A
            // row whose type has no group of its own would land on the fallback group and fail
            // here.
            QVERIFY2(&FindGroup(r.typeCode) != &kFallbackGroup, qPrintable(QString::number(r.typeCode)));
            for (quint32 order : r.orders) {
                // kNoOrder marks an unused order slot and may occur in many rows, so it must stay
                // out of the duplicate check.
                if (order == kNoOrder) continue;
                // insert() reports false for a pair already in the set. The key is type and order
                // together, so the same order may appear under two types, but not twice under one.
                QVERIFY2(seen.insert({r.typeCode, order}).second, qPrintable(QString::number(order)));
                // Expects the address of this very row, so an earlier row that answers to the same
                // pair would be noticed.
                QCOMPARE(FindRow(r.typeCode, order), &r);
            }
            // A heading is never empty, which lets rowLookup_data() and plan_data() use an empty
            // line0 for "no row".
            for (const char* line : r.infoLines) QVERIFY(line && *line);
            QVERIFY(r.outputClass == 1 || r.outputClass == 2);
        }
        // Counts the pairs of type and order, not the rows. Adding or removing an order in the
        // table means changing this number as well.
        QCOMPARE(seen.size(), std::size_t(20));
        // The fallback's blank lines are exactly 25 blanks.
        for (int i = 1; i < 4; ++i) QCOMPARE(QByteArray(kFallbackRow.infoLines[i]), QByteArray(25, ' '));
    }

    // The lists are built here, while the rows are registered; itemLists() only compares the two
    // columns.
    void itemLists_data() {
        QTest::addColumn<QStringList>("got");
        QTest::addColumn<QStringList>("expected");
        const QString teachIn0 = "TEACH IN0 L/H=5";
        auto in0 = [](const char* item3, const char* item5 = "LASER-ON IN0 HIGH") {
            return QStringList{"NOT USED=0", "TRIGG-IN0 L/H=1", "TRIGG-IN0 HIGH=2", QString(item3) + "=3",
                               "OUTPUT WIDTH=4", QString(item5) + "=5"};
        };
        // The values are not list positions: the four IN1 items carry 0, 1, 3 and 5. Code that
        // turns a selection into a setting must use the value, not the index.
        auto in1 = [](const char* teach, const char* save) {
            return QStringList{"NOT USED=0", QString(teach) + "=1", QString(save) + "=3", "LASER-ON IN1 HIGH=5"};
        };
        // Some lists differ from each other in a single blank, as IN0-1 and IN0-2 do before "L/H".
        // The doubled blanks in the expected texts are therefore part of the test and must not be
        // tidied up.
        QTest::newRow("IN0-1") << labelsOf(In0Items(In0List::In0_1, false)) << in0("SAVE VTHD->RAM L/H");
        QTest::newRow("IN0-2") << labelsOf(In0Items(In0List::In0_2, false)) << in0("SAVE VTHD->RAM  L/H");
        // The teach flag changes only the label of value 5; the value and the other items stay the
        // same.
        QTest::newRow("IN0-2 teach") << labelsOf(In0Items(In0List::In0_2, true)) << in0("SAVE VTHD->RAM  L/H", "TEACH IN0 L/H");
        QTest::newRow("IN0-3") << labelsOf(In0Items(In0List::In0_3, false)) << in0("SAVE VTHD->EE  L/H");
        QTest::newRow("IN0-4") << labelsOf(In0Items(In0List::In0_4, false)) << in0("SAVE VTHD->EE");
        QTest::newRow("IN1-1") << labelsOf(In1Items(In1List::In1_1)) << in1("TEACH/RESET  L/H", "SAVE VTHD->RAM  L/H");
        QTest::newRow("IN1-2") << labelsOf(In1Items(In1List::In1_2)) << in1("TEACH/RESET  L/H", "SAVE VTHD->RAM L/H");
        QTest::newRow("IN1-3") << labelsOf(In1Items(In1List::In1_3)) << in1("TEACH/RESET  L/H", "SAVE VTHD->EE  L/H");
        QTest::newRow("IN1-4") << labelsOf(In1Items(In1List::In1_4)) << in1("TEACH/RESET IN1 L/H", "SAVE VTHD->RAM IN1 L/H");
        QTest::newRow("IN1-5") << labelsOf(In1Items(In1List::In1_5)) << in1("TEACH/RESET IN1 L/H", "SAVE VTHD->EE IN1 L/H");
        QTest::newRow("gain") << labelsOf(CcdModeItems(CcdModeList::Gain)) << QStringList{"LOW CCD-GAIN=0", "HIGH CCD-GAIN=1"};
        QTest::newRow("speed 3") << labelsOf(CcdModeItems(CcdModeList::Speed3))
                                 << QStringList{"NORMAL-SPEED=0", "DOUBLE-SPEED=1", "QUAD-SPEED=2"};
        const QStringList to512{"  1=1", "  2=2", "  4=4", "  8=8", " 16=16", " 32=32", " 64=64", "128=128", "256=256", "512=512"};
        QTest::newRow("average to 512") << labelsOf(AverageItems(AverageList::To512)) << to512;
        QTest::newRow("average to 1024") << labelsOf(AverageItems(AverageList::To1024)) << to512 + QStringList{"1024=1024"};
        QTest::newRow("average kept") << labelsOf(AverageItems(AverageList::Keep)) << QStringList();
        const QStringList trigger{"DISABLE OBJECT-TRIGG=0", "ENABLE DRAK-PIX-TRIGG=1", "ENABLE LIGHT-PIX-TRIGG=2"};
        // Items are added by firmware version, and each limit is tested on both sides: 400 and 401
        // for the internal trigger and output mode lists, 403 and 404 for the threshold modes.
        QTest::newRow("internal trigger 400") << labelsOf(InternalTriggerItems(400)) << trigger;
        QTest::newRow("internal trigger 401") << labelsOf(InternalTriggerItems(401)) << trigger + QStringList{"ENABLE DIRT-PART-TRIGG=3"};
        const QStringList two{"[-]OUT0, [+]OUT1=0", "[-]OUT0, [OK]OUT1=1", "[OK]OUT0, [+]OUT1=2", "[TRG]OUT0, [+]OUT1=3"};
        const QStringList three{"[ - ]OUT0, [+]OUT1, [OK]OUT2=0", "[TRG]OUT0, [+]OUT1, [OK]OUT2=1", "[TRG]OUT0, [-]OUT1, [OK]OUT2=2"};
        QTest::newRow("two outputs 400") << labelsOf(OutputModeItems(1, 400)) << two;
        QTest::newRow("two outputs 401") << labelsOf(OutputModeItems(1, 401)) << two + QStringList{"[DIRT]OUT0, [PART]OUT1=4"};
        QTest::newRow("three outputs 400") << labelsOf(OutputModeItems(2, 400)) << three;
        // Only class 1 selects the two-output texts here; class 0 gets those of class 2. The
        // carried-over class 7 in plan_data() also ends up with 4 output modes at version 407, as
        // three outputs do.
        QTest::newRow("class 0 is three outputs") << labelsOf(OutputModeItems(0, 409)) << three + QStringList{"[DRT]OUT0, [PRT]OUT1, [OK]OUT2=3"};
        QTest::newRow("threshold 403") << labelsOf(ThresholdModeItems(403)) << QStringList{"FIX_VTHD=0", "AUTO_TRACK=1"};
        QTest::newRow("threshold 404") << labelsOf(ThresholdModeItems(404))
                                       << QStringList{"FIX_VTHD=0", "AUTO_TRACK=1", "TC_LEFT=2", "TC_RIGHT=3", "TC_LEFT+RIGHT=4"};
    }
    void itemLists() {
        QFETCH(QStringList, got);
        QFETCH(QStringList, expected);
        QCOMPARE(got, expected);
    }

    // What PlanModel makes of one hardware information, after previousProfile().
    void plan_data() {
        // Qt Test requires each streamed value to have the type of its column, hence the u on type
        // and order and 8.0 instead of 8 for a range.
        QTest::addColumn<quint32>("type");
        QTest::addColumn<quint32>("order");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("videoCode");
        QTest::addColumn<QString>("line0");      // empty: info lines left alone
        QTest::addColumn<int>("outputClass");
        QTest::addColumn<double>("range");
        QTest::addColumn<int>("mmDecimals");
        QTest::addColumn<QString>("decimals");   // "result/tolerance", -1 = left alone
        QTest::addColumn<int>("fullScale");
        // The second sign moves with storeTarget in these rows: - goes with target 2, + with
        // target 1, and a dot with 0, where the plan leaves the target alone.
        QTest::addColumn<QString>("controls");   // hardware mode, store target, int. trigger, out mode, IN1: + - or .
        QTest::addColumn<int>("storeTarget");
        QTest::addColumn<bool>("in1Shown");
        // For averages, 10 is the list to 512, 11 the list to 1024, and 0 means that the present
        // list is kept.
        QTest::addColumn<QString>("lists");      // items of CCD, average, int. trigger, out mode, threshold mode

        QTest::newRow("PREA-50 610020")
            << 508291u << 610020u << 404 << 6144 << 1024 << "-------- DURAX-TB-PREA-50 --------" << 1 << 48.768 << 2
            << "2/2" << 1024 << "---++." << 2 << false << "3 10 4 5 5";
        QTest::newRow("508291 unlisted order keeps lines and class")
            << 508291u << 999999u << 407 << 6144 << 256 << "" << 7 << 48.768 << 2 << "2/2" << 256 << ".-+++." << 2 << true
            << "2 10 4 4 5";
        QTest::newRow("508506 unlisted order keeps target and decimals")
            << 508506u << 1u << 402 << 16384 << 1024 << "" << 7 << 28.672 << 3 << "-1/-1" << 1024 << "-.+++." << 0 << true
            << "3 10 4 4 2";
        QTest::newRow("508506 row sets them")
            << 508506u << 612231u << 401 << 16384 << 1024 << "-------- DURAX-TB-28-CL --------" << 1 << 28.672 << 3
            << "3/3" << 1024 << "--+++." << 2 << false << "3 10 4 5 2";
        // Video code 512 does not give a full scale of 512. It becomes 256 here and for 205310,
        // but 1024 for 508163 with order 617046 and for 205318.
        QTest::newRow("508142 unlisted order keeps the range")
            << 508142u << 1u << 409 << 4096 << 512 << "" << 7 << 1.5 << 3 << "3/3" << 256 << ".++++." << 1 << false
            << "2 11 4 4 5";
        QTest::newRow("508150 dims the output mode")
            << 508150u << 80u << 400 << 8192 << 1024 << "-------- DURAX-TB-8 --------" << 2 << 7.987 << 3 << "3/3"
            << 1024 << "+++-+." << 1 << false << "2 11 3 3 2";
        // Dimmed and hidden are separate results: IN1 is switched off by the last sign, yet
        // in1Shown stays true.
        QTest::newRow("617046 dims IN1")
            << 508163u << 617046u << 403 << 3584 << 512 << "-------- DURAX-TB-F-6-SL-CL --------" << 1 << 5.6 << 3
            << "3/3" << 1024 << "-++++-" << 1 << true << "3 11 4 5 2";
        QTest::newRow("508163 below 403 hides IN1")
            << 508163u << 612138u << 402 << 4096 << 256 << "-------- DURAX-TB-6-CON1 --------" << 2 << 6.4 << 3
            << "3/3" << 256 << "+++++." << 1 << false << "3 11 4 4 2";
        QTest::newRow("508227 keeps the averages")
            << 508227u << 612263u << 407 << 12288 << 1024 << "-------- DURAX-TB-100-CL --------" << 1 << 97.536 << 2
            << "2/2" << 1024 << "--+++." << 2 << true << "2 0 4 5 5";
        QTest::newRow("205310 code 512 gives 256")
            << 205310u << 120u << 404 << 2048 << 512 << "-------- DURAX-TB-12 --------" << 2 << 12.8 << 3 << "3/3"
            << 256 << "+++++." << 1 << false << "2 11 4 4 5";
        QTest::newRow("205318 code 512 gives 1024")
            << 205318u << 612291u << 406 << 2048 << 512 << "-------- DURAX-TB-(F)-16-CL --------" << 1 << 16.256 << 2
            << "2/2" << 1024 << "--+++." << 2 << false << "2 11 4 5 5";
        // 5000 pixels are not listed, so the axis falls back to 1024 and mmPerPixel becomes 8.0 /
        // 1024 = 0.0078125. The order number belongs to 508291 and doesn't help an unknown type.
        // Full scale is 1024 although the video code is 256.
        QTest::newRow("unknown type: fallback")
            << 3717u << 612104u << 401 << 5000 << 256 << "No information avialable!" << 2 << 8.0 << 2 << "3/2" << 1024
            << "--...." << 2 << true << "2 11 4 4 2";
        QTest::newRow("fallback below 401 hides IN1")
            << 0u << 0u << 400 << 2048 << 1024 << "No information avialable!" << 2 << 8.0 << 2 << "3/2" << 1024
            << "--...." << 2 << false << "2 11 3 3 2";
    }
    void plan() {
        QFETCH(quint32, type);
        QFETCH(quint32, order);
        QFETCH(int, version);
        QFETCH(int, pixels);
        QFETCH(int, videoCode);
        QFETCH(QString, line0);
        QFETCH(int, outputClass);
        QFETCH(double, range);
        QFETCH(int, mmDecimals);
        QFETCH(QString, decimals);
        QFETCH(int, fullScale);
        QFETCH(QString, controls);
        QFETCH(int, storeTarget);
        QFETCH(bool, in1Shown);
        QFETCH(QString, lists);

        const ModelPlan p = PlanModel(info(type, order, version, pixels, videoCode), previousProfile());
        QCOMPARE(p.hasInfoLines, !line0.isEmpty());
        if (p.hasInfoLines) QCOMPARE(QString::fromLatin1(p.infoLines[0]), line0);
        QCOMPARE(int(p.profile.outputClass), outputClass);
        QCOMPARE(p.profile.workingRangeMm, range);
        QCOMPARE(int(p.profile.mmDecimals), mmDecimals);
        QCOMPARE(QString("%1/%2").arg(p.resultDecimals).arg(p.toleranceDecimals), decimals);
        QCOMPARE(int(p.profile.videoFullScale), fullScale);
        // Anything that is neither On nor Off shows as a dot, a control the plan does not touch.
        // The signs must be joined in the order given at the controls column.
        auto sign = [](Change c) { return c == Change::On ? '+' : c == Change::Off ? '-' : '.'; };
        const QString got = QString() + sign(p.hardwareModeControl) + sign(p.storeTargetControl) +
                            sign(p.internalTriggerControl) + sign(p.outputModeControl) + sign(p.triggerPixelControl) +
                            sign(p.in1Control);
        QCOMPARE(got, controls);
        QCOMPARE(p.triggerDisplayControls, p.triggerPixelControl);
        QCOMPARE(p.storeTarget, storeTarget);
        QCOMPARE(p.in1Shown, in1Shown);
        QCOMPARE(QString("%1 %2 %3 %4 %5")
                     .arg(p.ccdModes.count)
                     .arg(p.averages.count)
                     .arg(p.internalTriggerModes.count)
                     .arg(p.outputModes.count)
                     .arg(p.thresholdModes.count),
                 lists);
        // Of the orders planned here, only 617046 turns this output LED off, the same order that
        // dims IN1.
        QCOMPARE(p.outputLed1Enabled, order != 617046u);

        // Pixel range and millimetres per pixel follow the pixel count of the axis table.
        const PixelStep s = PixelAxisStep(pixels);
        // The expected values come from PixelAxisStep itself, so this shows that the plan agrees
        // with the lookup; whether the lookup is right is left to pixelAxisStep().
        QCOMPARE(p.pixelCount, s.pixelCount);
        QCOMPARE(p.axisStep, s.step);
        QCOMPARE(int(p.profile.validPixelLow), 1);
        QCOMPARE(int(p.profile.validPixelHigh), s.pixelCount);
        // Uses the count from the axis table, not the raw one: 48.768 / 6144 gives 0.0079375 mm.
        // Where the range was kept, the old 1.5 is divided by the new count.
        QCOMPARE(p.profile.mmPerPixel, range / s.pixelCount);
        QCOMPARE(int(p.profile.referenceLeft), 333);
    }
};

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TstModelTable)
#include "tst_model_table.moc"
