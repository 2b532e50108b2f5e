// Identification over the link, against the simulator over TCP loopback and
// over a pty: what a sensor of a given configuration makes of it, and the step
// a sensor that fails or is refused stops at, with the requests it got. Every
// expected value comes from the simulator's options and its request lines.
#include <QtTest>

#include <memory>

#include "frame.h"
#include "identification.h"
#include "link_fixture.h"

using namespace link_fixture;

namespace {

// What the link's hooks were given, in order: "status: ", "line: " or "log: " and the text.
QStringList g_shown;
// What reached another link of the process, which identification is not given.
QStringList g_otherShown;

void installRecordingHooks(Link& link) {
    g_shown.clear();
    link.hooks.showStatus = [](const char* text) { g_shown << "status: " + QString::fromLatin1(text); };
    link.hooks.showStatusLine = [](const char* text) { g_shown << "line: " + QString::fromLatin1(text); };
    link.hooks.appendLog = [](const char* text) { g_shown << "log: " + QString::fromLatin1(text); };
}

// The start values of a program that identified no sensor before.
Identification identifyFresh(Link& link) { return RunIdentification(link, HardwareInfoRecord{}, ModelProfileRecord{}); }

QList<QByteArray> requestLines(const QList<int>& commands) {
    QList<QByteArray> out;
    for (int c : commands) out << (c == 24 ? QByteArray("REQ 24 4352 0") : "REQ " + QByteArray::number(c) + " 0 0");
    return out;
}

const QString kEchoOk = "status: Echo Check - Line Ok!";
const QStringList kFirmwareAsked{"line: Waiting for firmware info ...", "log: Waiting for firmware info ...\n"};

}  // namespace

Q_DECLARE_METATYPE(IdentifyStep)
Q_DECLARE_METATYPE(ExchangeFault)

class TstIdentification : public QObject {
    Q_OBJECT
    // A link of the test's own: identification talks over the link it is given.
    std::unique_ptr<Link> m_link;
    // Another link, whose window hooks must hear nothing.
    std::unique_ptr<Link> m_other;
private slots:
    void init() {
        m_link = std::make_unique<Link>();
        m_other = std::make_unique<Link>();
        g_otherShown.clear();
        LinkHooks other;
        other.showStatus = other.showStatusLine = other.appendLog = [](const char* text) { g_otherShown << text; };
        m_other->hooks = other;
    }
    void cleanup() {
        QCOMPARE(g_otherShown, QStringList{});
        m_other.reset();
        closeLink(*m_link);
        m_link.reset();
        ClearComPortMap();
    }

    // Sensors that are identified: the model, its texts and its calibration record as configured.
    void identifies_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QByteArray>("formatted");
        QTest::addColumn<QString>("box");           // the family's message box, empty when none
        QTest::addColumn<quint32>("typeCode");
        QTest::addColumn<quint32>("order");
        QTest::addColumn<int>("serial");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("pixelCount");        // as the pixel axis table has it
        QTest::addColumn<int>("step");              // of the pixel axis
        QTest::addColumn<double>("rangeMm");        // working range of the model
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<int>("slopeX16384");       // the simulator's factory slope x 16384, truncated
        QTest::addColumn<int>("rangeUm");
        struct Case {
            const char* name;
            QStringList args;
            const char* formatted;
            const char* box;
            quint32 type, order;
            int serial, version, pixelCount, step;
            double rangeMm;
            const char* model;
            int slope, rangeUm;
        };
        const char* const vrnBox = "VESSARA VRN-TOOL firmware-version detected!\nPlease use VRN-TOOL-V4.x software!";
        const Case cases[] = {
            // 7.938 um/pixel x 16384 = 130056.19
            {"DURAX-TB-50, firmware 4.00",
             {"--type-code", "508291", "--order", "612104", "--serial", "77", "--firmware-version", "4.00", "--pixels",
              "6144", "--firmware-text", "DURAX-TB-50.V4.00 FW-V4.00 SN77 28-NOV-2016"},
             "DURAX-TB-50.V4   FW-V4.00", "", 508291, 612104, 77, 400, 6144, 24, 48.768, "DURAX-TB-50", 130056, 48768},
            // 1.75 um/pixel x 16384 = 28672
            {"VRN12-28 is served, firmware 4.09",
             {"--type-code", "508506", "--order", "615130", "--serial", "4321", "--firmware-version", "4.09",
              "--pixels", "16384", "--firmware-text", "VRN12-28.V4.09 FW-V4.09 SN4321 X"},
             "VRN12-28.V4   FW-V4.09", vrnBox, 508506, 615130, 4321, 409, 16384, 64, 28.672, "VRN12-28", 28672, 28672},
            // An order number without a row in its group has no model name.
            {"DURAX-TB-50 type, an order without a row",
             {"--type-code", "508291", "--order", "999999", "--serial", "5", "--firmware-version", "4.07", "--pixels",
              "6144", "--firmware-text", "DURAX-TB-50.V4.07 FW-V4.07 SN5 X"},
             "DURAX-TB-50.V4   FW-V4.07", "", 508291, 999999, 5, 407, 6144, 24, 48.768, "", 130056, 48768},
            // 200 pixels count as 256.
            {"200 pixels",
             {"--type-code", "508142", "--order", "250", "--serial", "9", "--firmware-version", "4.05", "--pixels",
              "200", "--firmware-text", "DURAX-TB-25.V4.05 FW-V4.05 SN9 X"},
             "DURAX-TB-25.V4   FW-V4.05", "", 508142, 250, 9, 405, 256, 1, 25.6, "DURAX-TB-25", 130056, 48768},
        };
        for (const QString& t : transports())
            for (const Case& c : cases)
                QTest::addRow("%s %s", qPrintable(t), c.name)
                    << t << c.args << QByteArray(c.formatted) << QString(c.box) << c.type << c.order << c.serial
                    << c.version << c.pixelCount << c.step << c.rangeMm << QString(c.model) << c.slope << c.rangeUm;
    }
    void identifies() {
        QFETCH(QString, transport);
        QFETCH(QStringList, simArgs);
        QFETCH(QByteArray, formatted);
        QFETCH(QString, box);
        QFETCH(quint32, typeCode);
        QFETCH(quint32, order);
        QFETCH(int, serial);
        QFETCH(int, version);
        QFETCH(int, pixelCount);
        QFETCH(int, step);
        QFETCH(double, rangeMm);
        QFETCH(QString, modelName);
        QFETCH(int, slopeX16384);
        QFETCH(int, rangeUm);
        SimProcess sim;
        QVERIFY2(sim.start(simArgs), qPrintable(sim.error()));
        QVERIFY2(openLink(*m_link, transport, sim), m_link->statusText);
        installRecordingHooks(*m_link);

        const Identification id = identifyFresh(*m_link);
        QVERIFY2(id.identified(), id.statusText());
        QCOMPARE(int(id.outcome.fault), int(ExchangeFault::None));
        QTRY_COMPARE(sim.requests(), requestLines({5, 7, 10, 24}));
        // The progress as it went: the echo, the firmware text asked for, the calibration page read.
        QCOMPARE(g_shown.mid(0, 3), QStringList{kEchoOk} + kFirmwareAsked);
        QCOMPARE(g_shown.last(), QString("line: Read XFLASH-ADDR: 0x1100 ... Bytes OK: 24"));

        const int rawIndex = simArgs.indexOf("--firmware-text") + 1;
        QCOMPARE(QByteArray(id.firmware.raw), simArgs[rawIndex].toLatin1());
        QCOMPARE(int(id.firmwareLength), 72);
        QCOMPARE(QByteArray(id.firmware.formatted), formatted);
        QCOMPARE(QByteArray(id.statusText()), formatted);
        QCOMPARE(QString::fromLatin1(id.familyVerdict.box ? id.familyVerdict.box : ""), box);

        const HardwareInfoRecord& info = id.model.info;
        QCOMPARE(id.model.read, 1);
        QCOMPARE(info.typeCode, typeCode);
        QCOMPARE(info.orderNumber, order);
        QCOMPARE(int(info.serialNumber), serial);
        QCOMPARE(int(info.firmwareVersion), version);
        QCOMPARE(int(info.pixelCount), pixelCount);
        QCOMPARE(id.model.plan.profile.workingRangeMm, rangeMm);
        QCOMPARE(id.model.pixelAxis[1], double(step));
        QCOMPARE(id.model.pixelAxis[255], 255.0 * step);
        QCOMPARE(id.model.pixelAxisMm[255], rangeMm * 255.0 * step / pixelCount);
        QCOMPARE(QString::fromStdString(id.modelName), modelName);

        // The simulator's factory record of the order number.
        QCOMPARE(id.calibration.hwType, order);
        QCOMPARE(int(id.calibration.serNo), serial);
        QCOMPARE(int(id.calibration.xfDivisor), 1);
        QCOMPARE(int(id.calibration.xfSize), 2048);
        QCOMPARE(int(id.calibration.umSlopeX16384), slopeX16384);
        QCOMPARE(int(id.calibration.umOffset), 0);
        QCOMPARE(int(id.calibration.umRange), rangeUm);
    }

    // Sensors that fail or are refused: the step, the exchange's fault, the
    // panel's text, and no request after the step that stopped it.
    void stopsAtTheStep_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<IdentifyStep>("step");
        QTest::addColumn<ExchangeFault>("fault");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<int>>("commands");   // the requests the sensor got
        struct Case {
            const char* name;
            QStringList args;
            IdentifyStep step;
            ExchangeFault fault;
            int errorCode;
            const char* status;
            QList<int> commands;
        };
        const Case cases[] = {
            {"silent sensor", {"--silent"}, IdentifyStep::Echo, ExchangeFault::TimedOut, 0,
             "read error - not sync byte 0x55!", {5}},
            {"echo refused", {"--error-answer", "9", "--fault-command", "5"}, IdentifyStep::Echo,
             ExchangeFault::ErrorAnswer, 9, "read error - not sync byte 0x55!", {5}},
            {"echo answered with a wrong sync byte", {"--bad-sync", "--fault-command", "5"}, IdentifyStep::Echo,
             ExchangeFault::BadHeader, 0, "read error - not sync byte 0x55!", {5}},
            {"firmware text of 71 bytes", {"--firmware-length", "71"}, IdentifyStep::Firmware, ExchangeFault::None,
             0, "Timeout/Error reading firmware-info!", {5, 7}},
            {"firmware text garbled", {"--bad-data-crc", "--fault-command", "7"}, IdentifyStep::Firmware,
             ExchangeFault::BadData, 0, "Timeout/Error reading firmware-info!", {5, 7}},
            {"DURAX-LT", {"--firmware-text", "DURAX-LT-10.V4.01 FW-V4.01 X"}, IdentifyStep::Family,
             ExchangeFault::None, 0, "Please use DURAX-LT-Ridad software version!", {5, 7}},
            {"DURAX-RL", {"--firmware-text", "DURAX-RL-10.V4.01 FW-V4.01 X"}, IdentifyStep::Family,
             ExchangeFault::None, 0, "Please use DURAX-RL-Ridad software version!", {5, 7}},
            {"CHROMAX", {"--firmware-text", "CHROMAX-1.V4.01 FW-V4.01 X"}, IdentifyStep::Family,
             ExchangeFault::None, 0, "Please use CHROMAX-Ridad software version!", {5, 7}},
            // A family not known at all says its formatted firmware text.
            {"unknown family", {"--firmware-text", "OTHER.V1.00 X Y"}, IdentifyStep::Family,
             ExchangeFault::None, 0, "OTHER.V1   X", {5, 7}},
            {"hardware information of 20 bytes", {"--short-answer", "20", "--fault-command", "10"},
             IdentifyStep::Hardware, ExchangeFault::None, 0, "Error reading HARDWARE-info!", {5, 7, 10}},
            {"hardware information never answered", {"--silent", "--fault-command", "10"}, IdentifyStep::Hardware,
             ExchangeFault::TimedOut, 0, "Error reading HARDWARE-info!", {5, 7, 10}},
            {"firmware 3.99", {"--firmware-version", "3.99"}, IdentifyStep::Version, ExchangeFault::None, 0,
             "Please use DURAX-TB-Ridad Version 3.x !", {5, 7, 10}},
            {"firmware 4.10", {"--firmware-version", "4.10"}, IdentifyStep::Version, ExchangeFault::None, 0,
             "Please use DURAX-TB-Ridad Version newer than V4.0 !", {5, 7, 10}},
            {"calibration page cut short", {"--short-answer", "10", "--fault-command", "24"},
             IdentifyStep::Calibration, ExchangeFault::None, 0, "Error reading Xflash-Data", {5, 7, 10, 24}},
            {"calibration page refused", {"--error-answer", "4", "--fault-command", "24"},
             IdentifyStep::Calibration, ExchangeFault::ErrorAnswer, 4, "Error reading Xflash-Data",
             {5, 7, 10, 24}},
        };
        for (const QString& t : transports())
            for (const Case& c : cases)
                QTest::addRow("%s %s", qPrintable(t), c.name) << t << c.args << c.step << c.fault << c.errorCode
                                                              << QString(c.status) << c.commands;
    }
    void stopsAtTheStep() {
        QFETCH(QString, transport);
        QFETCH(QStringList, simArgs);
        QFETCH(IdentifyStep, step);
        QFETCH(ExchangeFault, fault);
        QFETCH(int, errorCode);
        QFETCH(QString, status);
        QFETCH(QList<int>, commands);
        SimProcess sim;
        QVERIFY2(sim.start(simArgs), qPrintable(sim.error()));
        QVERIFY2(openLink(*m_link, transport, sim), m_link->statusText);
        installRecordingHooks(*m_link);

        const Identification id = identifyFresh(*m_link);
        QCOMPARE(int(id.failedAt), int(step));
        QVERIFY(!id.identified());
        QCOMPARE(int(id.outcome.fault), int(fault));
        if (fault == ExchangeFault::ErrorAnswer) QCOMPARE(int(id.outcome.errorCode), errorCode);
        QCOMPARE(QString::fromLatin1(id.statusText()), status);
        QTRY_COMPARE(sim.requests(), requestLines(commands));
        if (step == IdentifyStep::Echo) {
            QCOMPARE(g_shown, QStringList{"status: read error - not sync byte 0x55!"});
            return;
        }
        QCOMPARE(g_shown.mid(0, 3), QStringList{kEchoOk} + kFirmwareAsked);
        // A firmware text that came is kept, also one the steps after it refused.
        if (step != IdentifyStep::Firmware || fault == ExchangeFault::None) QVERIFY(id.firmwareLength >= 0);
        else QCOMPARE(id.firmwareLength, -1);
    }
};

QTEST_GUILESS_MAIN(TstIdentification)
#include "tst_identification.moc"
