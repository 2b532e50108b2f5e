// durax-tb-cli against the simulator, over TCP loopback and over a pty: each
// command's output and exit code, the failures and their exit codes, and its
// parameter, hardware info and record files read by the panel's own code.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "app_texts.h"
#include "firmware_text.h"
#include "hardware_info_file.h"
#include "ini.h"
#include "link_fixture.h"
#include "panel_context.h"
#include "panel_window.h"
#include "parameter_frame.h"
#include "record_file.h"
#include "session.h"
#include "shared_data.h"

namespace {

struct Run {
    // Stays -1 when the tool timed out, crashed or did not start. The tests expect exit codes from
    // 0 to 8, so such a run fails their comparison.
    int code = -1;
    QByteArray out, err;
};

// The link options of a run: the simulator's TCP port or its pty; "refused"
// names a link that does not open.
QStringList linkArgs(const QString& transport, SimProcess* sim) {
    // Without a simulator both transports get an address that is expected to fail at once: port 1
    // on the loopback, or a device path that does not exist.
    if (transport == "tcp") return {"--tcp", sim ? QString("127.0.0.1:%1").arg(sim->tcpPort()) : "127.0.0.1:1"};
    return {"--serial", sim ? sim->ptyPath() : "/nonexistent/ttyUSB9"};
}

// `runner`: a program the tool runs under (setpriv), with its arguments;
// `output`: a file that takes stdout.
Run cli(const QStringList& args, const QString& workDir = {}, const QStringList& runner = {},
        const QString& output = {}) {
    QProcess p;
    p.setProgram(runner.isEmpty() ? QString(DURAX_CLI) : runner.first());
    // With a runner the tool itself becomes an argument: setpriv's own options come first, then
    // the path of the tool, then `args`. Without one, `args` go to the tool directly.
    p.setArguments(runner.isEmpty() ? args : runner.mid(1) + QStringList{DURAX_CLI} + args);
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    // Once stdout is redirected, QProcess has nothing to hand back, so `out` stays empty for such
    // a run. Append opens the file without truncating it.
    if (!output.isEmpty()) p.setStandardOutputFile(output, QIODevice::Append);
    p.start();
    Run r;
    // waitForFinished() also returns false when the program could not be started, so "did not
    // finish" covers that case as well as the 60 s limit. After kill() the second wait reaps the
    // process before `p` is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not finish";
        return r;
    }
    // QProcess gives a meaningful exit code only after a normal exit. A tool ended by a signal is
    // reported as -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A file that cannot be opened reads as empty. The tests that poll a record file rely on this:
// before the tool has created it, sampleLines() gets no newline and returns 0 - 7 = -7, which is
// below their thresholds, so they go on waiting.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the first transport of the fixture's list. An empty list gives an empty string, which
// initTestCase() rejects.
QString transportOfRun() { return link_fixture::transports().value(0); }

// How the user names the simulator's link in the tool's messages.
QString linkName(const QString& transport, const SimProcess& sim) {
    return transport == "tcp" ? QString("127.0.0.1:%1").arg(sim.tcpPort()) : sim.ptyPath() + " at 115200 baud";
}

// The record file's header as the RECORDER page's format has it, for a
// recording on the simulator's sensor (offset 0, UMSLOPE_x16384 130056).
QByteArray recordHeader(const QByteArray& date, const QByteArray& time, const QByteArray& increment, int samples) {
    // \xB5 is the micro sign as a single Latin-1 byte, and the hex escape ends there because m is
    // no hex digit. The slope is 130056 / 16384 = 7.937988 with six decimals. The date and time
    // are parameters because recordFile() takes them from the file under test before it compares
    // the whole header.
    return "Date:\t" + date + "\r\nTime:\t" + time + "\r\nTime-Increment[s]:\t" + increment +
           "\r\nNumber of Samples:\t" + QByteArray::number(samples) +
           "\r\nOffset-Value [\xB5m]:\t0\r\nSlope-Value [\xB5m/pixel]:\t7.937988\r\n"
           "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";
}

// Run as root, a tool that replaced a device would replace the system's own:
// runs aimed at one go as nobody, who cannot.
QStringList unprivileged() {
    // Changes both user and group to 65534 and drops the supplementary groups, so no right of root
    // remains through a group. For another user the list is empty, and cli() then starts the tool
    // directly.
    return ::geteuid() == 0 ? QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} : QStringList{};
}

// Lines of a record file after its seven header lines.
int sampleLines(const QByteArray& bytes) { return int(bytes.count('\n')) - 7; }

}  // namespace

// Runs the real command line tool as a child process and judges it from outside, by exit code,
// stdout, stderr and the files it leaves. Most tests start a SimProcess of their own, build the
// link options from it with linkArgs(), and run the tool through cli(); the tests that send
// signals or need a terminal start it themselves. The simulator keeps its parameters and
// calibration between runs, which some tests use to write with one command and read back with the
// next. One run of the class covers one transport, held in transport_.
class TestCli : public QObject {
    Q_OBJECT

    QString transport_;
    // Runs the tool against a simulator started with `simArgs`; fails the test when it does not start.
    Run against(SimProcess& sim, const QStringList& simArgs, const QStringList& args, const QString& dir = {}) {
        // A simulator that does not start is reported as a Run with code -1 and its error text in
        // `err`, so the caller's check of the exit code fails and shows the reason.
        if (!sim.start(simArgs)) return Run{-1, {}, sim.error().toLocal8Bit()};
        return cli(linkArgs(transport_, &sim) + args, dir);
    }

private slots:
    // Qt Test calls this before the other slots, the _data slots included. That order matters
    // because commands_data() and linkFailures_data() choose their rows and expected texts by
    // transport_. If a check fails here, no test runs.
    void initTestCase() {
        transport_ = transportOfRun();
        QVERIFY(transport_ == "tcp" || transport_ == "pty");
    }

    // One row per command line. `out` and `err` are regular expressions that commands() anchors at
    // both ends, so literal dots, brackets and parentheses need escaping, and an empty string
    // demands that the stream stays empty. Rows with "none" start no simulator and so cover what
    // the tool decides before it has a sensor.
    void commands_data() {
        QTest::addColumn<QStringList>("simArgs");  // "none": no simulator, a link that does not open
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");  // regular expressions over the whole output
        QTest::addColumn<QString>("err");

        const QString identity =
            "model:            DURAX-TB-50\n"
            "type code:        508291\n"
            "order number:     612104\n"
            "firmware:         DURAX-TB-50\\.V4   FW-V4\\.03\n"
            "firmware text:    DURAX-TB-50\\.V4\\.03 FW-V4\\.03 SN1234 28-NOV-2016\n"
            "firmware version: 4\\.03\n"
            "serial number:    1234\n"
            "pixel count:      6144\n";
        // Numbers are right-aligned with blanks, so a column is matched by its fixed width and not
        // by its digits. The last column also allows a minus sign.
        const QString line = "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  [ \\d]{7} [ \\d]{7} [ \\d]{7} [ \\d]{6} [ \\d-]{10}\n";
        const QString tsvLine = "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\t\\d+\\t\\d+\\t\\d+\\t\\d+\\t-?\\d+\n";
        QTest::newRow("identify") << QStringList{} << QStringList{"identify"} << 0 << identity << "";
        // (?s) lets the dot match newlines, so this row pins one line of the output and leaves the
        // others to the first row.
        QTest::newRow("identify, firmware 4.09") << QStringList{"--firmware-version", "4.09"} << QStringList{"identify"}
                                                 << 0 << "(?s).*firmware version: 4\\.09\n.*" << "";
        // The sensor is accepted, so the exit code is 0 and the identity goes to stdout. The
        // advice goes to stderr, where it does not disturb a program that reads the output.
        QTest::newRow("identify, VRN12 is served") << QStringList{"--firmware-text", "VRN12-50.V4.03 FW-V4.03 SN1 X"}
                                                   << QStringList{"identify"} << 0 << "(?s)model: .*"
                                                   << ".*note: Please use VRN-TOOL-V4\\.x software!\n";
        // Exit code 6 stands for a sensor that answers but is not served, be it for its family or
        // its firmware version. stdout stays empty, because the identity is not printed for a
        // refused sensor.
        QTest::newRow("identify, DURAX-LT") << QStringList{"--firmware-text", "DURAX-LT-50.V4.03 FW-V4.03 SN1 X"}
                                            << QStringList{"identify"} << 6 << ""
                                            << ".*incompatible sensor \"DURAX-LT-50\\.V4   FW-V4\\.03\": Please use "
                                               "DURAX-LT-Ridad software version!\n";
        QTest::newRow("identify, unknown family") << QStringList{"--firmware-text", "OTHER.V4.03 FW SN1 X"}
                                                  << QStringList{"identify"} << 6 << ""
                                                  << ".*incompatible sensor \"OTHER\\.V4   FW\": a firmware family this program does not serve\n";
        QTest::newRow("identify, firmware 3.99") << QStringList{"--firmware-version", "3.99"} << QStringList{"identify"}
                                                 << 6 << "" << ".*firmware version 3\\.99: Please use DURAX-TB-Ridad Version 3\\.x !\n";
        // Together with the rows for 4.09 and 3.99 this marks the edges of the accepted versions:
        // 4.09 passes and 4.10 does not, so the part after the dot counts as the number 10 and not
        // as a decimal fraction equal to 4.1.
        QTest::newRow("identify, firmware 4.10") << QStringList{"--firmware-version", "4.10"} << QStringList{"identify"}
                                                 << 6 << "" << ".*firmware version 4\\.10: Please use DURAX-TB-Ridad Version newer than V4\\.0 !\n";
        QTest::newRow("identify, firmware text 71 bytes") << QStringList{"--firmware-length", "71"}
                                                          << QStringList{"identify"} << 4 << ""
                                                          << ".*firmware text: bad answer: 71 data bytes, 72 expected\n";
        // The pattern is matched against the whole output, so the {3} demands exactly three lines
        // after the heading; a fourth line would fail the row.
        QTest::newRow("measure") << QStringList{} << QStringList{"measure", "-n", "3"} << 0
                                 << "TIME          M-VALUE  E-LEFT E-RIGHT  EDGES  M-VAL\\[um\\]\n(" + line + "){3}" << "";
        QTest::newRow("measure --tsv") << QStringList{} << QStringList{"measure", "-n", "2", "--tsv"} << 0
                                       << "TIME\\tM-VALUE\\tE-LEFT\\tE-RIGHT\\tEDGES\\tM-VAL\\[um\\]\n(" + tsvLine + "){2}"
                                       << "";
        QTest::newRow("calibration read") << QStringList{} << QStringList{"calibration", "read"} << 0
                                          << "HW-TYPE:          612104\nSER-NO:           1234\nXF-DIVISOR:       1\n"
                                             "XF-SIZE:          2048\nUMSLOPE_x16384:   130056\n"
                                             "slope \\[um/pixel\\]: 7\\.937988\nUM-OFFSET:        0\n"
                                             "UM-RANGE:         48768\n"
                                          << "";
        // 7.50001 * 16384 is 122880.16, stored as 122880, which reads back as 7.5. The tool
        // reports the slope as the sensor holds it, not as it was typed.
        QTest::newRow("calibration write") << QStringList{} << QStringList{"calibration", "write", "--slope", "7.50001", "--offset", "-12"}
                                           << 0 << "stored: slope 7\\.500000 um/pixel \\(UMSLOPE_x16384 122880\\), offset -12 um\n"
                                           << "";
        // Failures, one exit code each.
        QTest::newRow("link does not open")
            << QStringList{"none"} << QStringList{"identify"} << 2 << ""
            << (transport_ == "tcp" ? "durax-tb-cli: cannot connect to 127\\.0\\.0\\.1:1: Connection refused\n"
                                    : "durax-tb-cli: cannot open /nonexistent/ttyUSB9: no such device \\(is the adapter "
                                      "plugged in\\?\\)\n");
        // {LINK}: the simulator's address, or its pty and baud rate. Answer limits: TCP 2 s, RS-232 1.5 s.
        QTest::newRow("silent sensor") << QStringList{"--silent"} << QStringList{"identify"} << 3 << ""
                                       << QString("durax-tb-cli: no sensor answers on {LINK} \\(no answer to the echo "
                                                  "within %1 s\\)\n")
                                              .arg(transport_ == "tcp" ? "2\\.0" : "1\\.5");
        // The fault is tied to command 8, so the tool gets through its opening exchange and fails
        // at the measurement. The heading is already on stdout by then. The dot does not match a
        // newline, so the pattern allows that one line and no sample after it.
        QTest::newRow("measurement never answered") << QStringList{"--silent", "--fault-command", "8"}
                                                    << QStringList{"measure"} << 3 << "TIME .*\n"
                                                    << "durax-tb-cli: measurement: no answer within .*\\(time-out\\)\n";
        QTest::newRow("link goes down") << QStringList{"--disconnect-after", "0", "--fault-command", "8"}
                                        << QStringList{"measure"} << 3 << "TIME .*\n"
                                        << "durax-tb-cli: measurement: the link went down \\(.*\\)\n";
        QTest::newRow("bit flipped in the data") << QStringList{"--flip-bit", "70", "--fault-command", "8"}
                                                 << QStringList{"measure"} << 4 << "TIME .*\n"
                                                 << "durax-tb-cli: measurement: bad answer: the data CRC is wrong\n";
        // This bit lies in the header, while bit 70 of the row before lies in the data. The two
        // rows show that the tool tells the checks apart in its message, though both end with exit
        // code 4.
        QTest::newRow("bit flipped in the header") << QStringList{"--flip-bit", "20", "--fault-command", "8"}
                                                   << QStringList{"measure"} << 4 << "TIME .*\n"
                                                   << "durax-tb-cli: measurement: bad answer: the header's sync byte or CRC is wrong\n";
        // Hardware information with good CRCs but fewer than its 32 bytes: no zeros are read for the rest.
        QTest::newRow("hardware information of 11 bytes") << QStringList{"--short-answer", "11", "--fault-command", "10"}
                                                          << QStringList{"identify"} << 4 << ""
                                                          << "durax-tb-cli: hardware information: bad answer: too short\n";
        QTest::newRow("hardware information of 20 bytes") << QStringList{"--short-answer", "20", "--fault-command", "10"}
                                                          << QStringList{"identify"} << 4 << ""
                                                          << "durax-tb-cli: hardware information: bad answer: too short\n";
        // Numbers are decimal whatever their leading zeros; the key also takes 0x.
        QTest::newRow("service code 023235 is decimal") << QStringList{} << QStringList{"hwinfo", "--service-code", "023235", "-o", "hw.ini"}
                                                        << 0 << "hardware info file written to hw\\.ini\n" << "";
        // This is the number of the row before in hexadecimal, so both spellings must be accepted
        // by the sensor. Read as octal, the digits of that row would give 9885 and the request
        // would be refused with code 7, as in the row "error answer".
        QTest::newRow("service code 0x5AC3") << QStringList{} << QStringList{"hwinfo", "--service-code", "0x5AC3", "-o", "hw.ini"}
                                             << 0 << "hardware info file written to hw\\.ini\n" << "";
        QTest::newRow("calibration record cut short") << QStringList{"--short-answer", "10", "--fault-command", "24"}
                                                      << QStringList{"identify"} << 4 << ""
                                                      << "durax-tb-cli: calibration record: bad answer: too short\n";
        // The file name is given, yet nothing may be written: commands() checks after a failure
        // that the work folder is empty.
        QTest::newRow("error answer") << QStringList{} << QStringList{"hwinfo", "--service-code", "1", "-o", "hw.ini"} << 7
                                      << "" << "durax-tb-cli: hardware block: the sensor refused the request: error answer 1 "
                                               "\\(INVALIDE ORDER NUMBER!\\)\n";
        // Usage.
        QTest::newRow("help") << QStringList{"none"} << QStringList{"--help"} << 0
                              << "(?s)Usage: durax-tb-cli .*Exit codes:\n.*  7  the sensor refused.*" << "";
        QTest::newRow("help of a command") << QStringList{"none"} << QStringList{"record", "--help"} << 0
                                           << "(?s)Usage: durax-tb-cli LINK record --samples N .*" << "";
        // The expected version text comes from the panel's own texts, so tool and panel must agree
        // on product name and build, and a new build needs no change here.
        const PanelWindow window;
        QTest::newRow("version") << QStringList{"none"} << QStringList{"--version"} << 0
                                 << QRegularExpression::escape(
                                        QString("durax-tb-cli (%1) %2\n").arg(window.texts.productName, window.texts.buildText))
                                 << "";
        // A usage error points to the help of the command it belongs to, or to the overview.
        const QString overview = "durax-tb-cli --help lists the commands; durax-tb-cli COMMAND --help tells about one\\.\n";
        // Builds the pointer to a command's help for the rows below. The result goes into a
        // regular expression, so the final dot is escaped; the command names used here hold no
        // special characters.
        const auto helpOf = [](const char* command) {
            return QString("durax-tb-cli %1 --help tells its options\\.\n").arg(command);
        };
        QTest::newRow("no command") << QStringList{"none"} << QStringList{} << 1 << ""
                                    << "durax-tb-cli: no command given\n" + overview;
        QTest::newRow("unknown command") << QStringList{"none"} << QStringList{"identfy"} << 1 << ""
                                         << "durax-tb-cli: unknown command identfy\n" + overview;
        // The command follows the unknown option and its value, and the pointer still names
        // record. The tool must look past --bogus and must not take the 7 for a command.
        QTest::newRow("unknown option") << QStringList{"none"} << QStringList{"--bogus", "7", "record"} << 1 << ""
                                        << "durax-tb-cli: unknown option --bogus\n" + helpOf("record");
        QTest::newRow("option of another command") << QStringList{"none"} << QStringList{"get", "--ram", "--tsv"} << 1
                                                   << "" << "durax-tb-cli: --tsv does not go with get\n" + helpOf("get");
        QTest::newRow("bad number") << QStringList{"none"} << QStringList{"record", "--samples", "32001", "--triggered", "-o", "r"}
                                    << 1 << "" << "durax-tb-cli: --samples takes 1 to 32000, not \"32001\"\n" + helpOf("record");
        // %1 takes the value as it was typed. The upper limit fits the stored format: 131071 *
        // 16384 = 2147467264 is below 2^31, while 131072 * 16384 would be 2^31 and overflow a
        // signed 32-bit word.
        const QString smallestSlope = "durax-tb-cli: --slope takes micrometres per pixel from 0\\.00006103515625 "
                                      "\\(1/16384, the smallest slope the sensor stores\\) to 131071, not \"%1\"\n";
        // 0.00005 * 16384 is 0.8192, which would be stored as 0. The value is refused before the
        // link is opened; otherwise this row, whose link does not open, would end with code 2.
        QTest::newRow("slope that stores 0") << QStringList{"none"}
                                             << QStringList{"calibration", "write", "--slope", "0.00005", "--offset", "0"} << 1
                                             << "" << smallestSlope.arg("0\\.00005") + helpOf("calibration");
        // 0.000061035 * 16384 is 0.9999974, just short of 1. A check with a rounded limit would
        // let this value through.
        QTest::newRow("slope just below 1/16384") << QStringList{"none"}
                                                  << QStringList{"calibration", "write", "--slope", "0.000061035", "--offset", "0"}
                                                  << 1 << "" << smallestSlope.arg("0\\.000061035") + helpOf("calibration");
        // 0x1p-14 is exactly 1/16384 and would be in range by value, so it is the notation that is
        // refused here.
        QTest::newRow("hexadecimal slope") << QStringList{"none"}
                                           << QStringList{"calibration", "write", "--slope", "0x1p-14", "--offset", "0"}
                                           << 1 << "" << smallestSlope.arg("0x1p-14") + helpOf("calibration");
        QTest::newRow("get without memory") << QStringList{"none"} << QStringList{"get"} << 1 << ""
                                            << "durax-tb-cli: get needs --ram or --eeprom\n" + helpOf("get");
        // Options of which one at most goes.
        QTest::newRow("--tcp and --serial") << QStringList{"none"} << QStringList{"--tcp", "127.0.0.1:1", "--serial", "/dev/ttyS0", "identify"}
                                            << 1 << "" << "durax-tb-cli: only one of --tcp, --serial\n" + helpOf("identify");
        // The options are given in the other order than the message names them: the text follows a
        // fixed order and not that of the command line.
        QTest::newRow("--ram and --eeprom") << QStringList{"none"} << QStringList{"send", "p.ini", "--eeprom", "--ram"} << 1 << ""
                                            << "durax-tb-cli: only one of --ram, --eeprom\n" + helpOf("send");
        QTest::newRow("--interval and --triggered")
            << QStringList{"none"} << QStringList{"record", "--triggered", "--interval", "1", "-o", "r"} << 1 << ""
            << "durax-tb-cli: only one of --interval, --triggered\n" + helpOf("record");
    }

    // Every row gets a fresh folder and, where it needs one, a simulator of its own, so rows
    // cannot influence one another. The tool runs with the folder as its working directory, which
    // is where relative names such as hw.ini end up.
    void commands() {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        SimProcess sim;
        Run r;
        if (simArgs == QStringList{"none"}) {
            // The link options would make --tcp and --serial given twice.
            const bool ownLink = args.contains("--tcp") || args.contains("--serial");
            // Options that belong to the link must not be doubled, since a row may test just that.
            // Otherwise the failing link goes in front of the row's arguments.
            r = cli(ownLink ? args : linkArgs(transport_, nullptr) + args, dir.path());
        } else {
            r = against(sim, simArgs, args, dir.path());
            // The port or the pty path is known only once the simulator runs, so it cannot be part
            // of the table. It is escaped because the dots of an address are special in a regular
            // expression.
            err.replace("{LINK}", QRegularExpression::escape(linkName(transport_, sim)));
        }
        // Holds exit code and both streams, so whichever check fails first shows the whole run.
        const QString shown = QString("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(QString::fromLocal8Bit(r.out),
                                                                                 QString::fromLocal8Bit(r.err));
        QVERIFY2(r.code == code, qPrintable(shown));
        // \A and \z anchor the whole output; unlike $, \z does not tolerate an extra newline at
        // the end. The group keeps an alternative inside a row's pattern from escaping the
        // anchors.
        QVERIFY2(QRegularExpression("\\A(?:" + out + ")\\z").match(QString::fromLocal8Bit(r.out)).hasMatch(), qPrintable(shown));
        QVERIFY2(QRegularExpression("\\A(?:" + err + ")\\z").match(QString::fromLocal8Bit(r.err)).hasMatch(), qPrintable(shown));
        // No command leaves a file behind where it failed.
        if (code != 0) QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    }

    // A file from get is the panel's file, byte for byte; a file the panel
    // writes is taken by send, and the sensor then holds its words.
    void parameterFiles() {
        QTemporaryDir dir;
        SimProcess sim;
        // One simulator serves the whole test. What a send stores in its EEPROM is still there for
        // the later commands, and the last checks depend on it.
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QStringList link = linkArgs(transport_, &sim);
        const QString got = dir.filePath("got.ini");
        Run r = cli(link + QStringList{"get", "--ram", "-o", got});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.out, ("parameter frame of the RAM written to " + got + "\n").toLocal8Bit());

        ParameterFrameRecord frame{};
        CalibrationRecordValues record{};
        QCOMPARE(ReadParameterFile(frame, record, qPrintable(got)), 0);
        QCOMPARE(int(record.umSlopeX16384), 130056);
        // The words just read from the tool's file are put into a session and written out again by
        // the panel's writer. Equal bytes then show that the tool uses the panel's layout, order
        // and line ends.
        SensorSession session;
        session.parameters = frame;
        session.calibration = record;
        const QString panel = dir.filePath("panel.ini");
        QCOMPARE(WriteParameterFile(session, qPrintable(panel)), 0);
        QCOMPARE(readAll(got), readAll(panel));

        // The panel's file, with words of its own, into the EEPROM and back.
        session.parameters.Power = 777;
        session.parameters.Average = 16;
        session.parameters.TeachValue = 1234;
        session.parameters.Para26 = 4321;
        QCOMPARE(WriteParameterFile(session, qPrintable(panel)), 0);
        // The words set above must differ from the sensor's defaults to prove anything, since a
        // send that stored nothing would otherwise go unnoticed.
        r = cli(link + QStringList{"send", panel, "--eeprom"});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        const QString back = dir.filePath("back.ini");
        QCOMPARE(cli(link + QStringList{"get", "--eeprom", "-o", back}).code, 0);
        ParameterFrameRecord sent{};
        QCOMPARE(ReadParameterFile(sent, record, qPrintable(back)), 0);
        // Compares the records as raw bytes, so a difference in a word that is not named here is
        // found too.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&sent), sizeof sent),
                 QByteArray(reinterpret_cast<const char*>(&session.parameters), sizeof session.parameters));

        // A word out of range goes in as the panel would send it, and is named;
        // a word the file lacks keeps the sensor's value.
        QFile partial(dir.filePath("partial.ini"));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write("[PARAMETER]\r\nPower = 1200\r\nAverage = 32\r\n");
        partial.close();
        r = cli(link + QStringList{"send", partial.fileName(), "--eeprom"});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("note: Power 1200 is out of range, 500 is sent\n"), r.err.constData());
        // Only the start of the list of absent words is checked, as the file holds just two. The
        // values for the others come from the sensor, which the TeachValue and Para26 checks below
        // confirm.
        QVERIFY2(r.err.contains("lacks Power-Mode, Polarity,"), r.err.constData());
        // back.ini exists from the first read, so --force is needed to replace it.
        QCOMPARE(cli(link + QStringList{"get", "--eeprom", "-o", back, "--force"}).code, 0);
        QCOMPARE(ReadParameterFile(sent, record, qPrintable(back)), 0);
        QCOMPARE(int(sent.Power), 500);
        QCOMPARE(int(sent.Average), 32);
        // 1234 and 4321 were stored by the first send and do not occur in partial.ini. Finding
        // them here shows that the tool filled the gaps from the sensor and not with zeros or
        // defaults.
        QCOMPARE(int(sent.TeachValue), 1234);
        QCOMPARE(int(sent.Para26), 4321);
    }

    // The hardware info file is the panel's for the same sensor, byte for byte.
    void hardwareInfoFile() {
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        // No -o is given, so the tool uses its default name in the working directory. That is why
        // the test's folder is passed to cli() and why the message shows a bare file name.
        const Run r = cli(linkArgs(transport_, &sim) + QStringList{"hwinfo"}, dir.path());
        QVERIFY2(r.code == 0, r.err.constData());
        const QString path = dir.filePath("HardwareInfoFile.ini");
        QCOMPARE(r.out, QByteArray("hardware info file written to HardwareInfoFile.ini\n"));

        SensorSession session;
        PanelWindow window;
        const PanelContext context(session, window);
        IniText ini = Ini_New(0);
        QCOMPARE(Ini_ReadFromFile(ini, qPrintable(path)), 0);
        char text[2048] = "";
        // The panel's ini reader is expected to return 1 for an entry it found, while the calls
        // that read or write a whole file return 0 for success.
        QCOMPARE(Ini_GetStringIntoBuffer(ini, "GENERAL INFO", "RIDAD VERSION:", text, sizeof text), 1);
        QCOMPARE(QByteArray(text), QByteArray(window.texts.productName) + " " + window.texts.buildText);
        QCOMPARE(Ini_GetStringIntoBuffer(ini, "GENERAL INFO", "FIRMWARE VERSION:", session.firmware.raw, sizeof session.firmware.raw), 1);
        char block[kHardwareBlockTextSize] = "";
        QCOMPARE(Ini_GetStringIntoBuffer(ini, "HARDWARE INFO", "DATA", block, sizeof block), 1);
        Ini_Dispose(ini);
        QCOMPARE(std::strlen(block), std::size_t(1024));
        QCOMPARE(QByteArray(session.firmware.raw), QByteArray("DURAX-TB-50.V4.03 FW-V4.03 SN1234 28-NOV-2016"));
        // The panel's writer gets parameters and calibration through the session, so they have to
        // be read from the tool's file before it is called, as do the firmware text and the block.
        QCOMPARE(ReadParameterFile(session.parameters, session.calibration, qPrintable(path)), 0);
        const QString panel = dir.filePath("panel.ini");
        // The panel writes its file from what was read out of the tool's file, so the byte
        // comparison proves the format. It would not notice a wrong value that both share; the
        // checks of the version, the firmware text and the block length above cover part of that.
        QCOMPARE(WriteHardwareInfoFile(context, qPrintable(panel), block), 0);
        QCOMPARE(readAll(path), readAll(panel));
    }

    // The record file of the RECORDER page: seven header lines, then one line
    // per sample, CR LF. The interval goes into the header as it was given.
    void recordFile_data() {
        // The rows keep to a few samples so that the timed recordings stay short. `args` holds
        // what differs; recordFile() adds the number of samples, the path and --force.
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QByteArray>("increment");
        QTest::newRow("timed, 0.1 s") << QStringList{} << QStringList{"--interval", "0.1"} << 4 << QByteArray("0.1");
        QTest::newRow("timed, 0.25 s") << QStringList{} << QStringList{"--interval", "0.25"} << 3 << QByteArray("0.25");
        QTest::newRow("timed, 1 s") << QStringList{} << QStringList{"--interval", "1"} << 2 << QByteArray("1");
        // Trailing zeros and an exponent do not change the value: its plain decimal goes in.
        QTest::newRow("timed, 0.50 s") << QStringList{} << QStringList{"--interval", "0.50"} << 2 << QByteArray("0.5");
        // The value is joined to the option with an equals sign, so this row covers that spelling
        // as well as the exponent.
        QTest::newRow("timed, 15e-2 s") << QStringList{} << QStringList{"--interval=15e-2"} << 2 << QByteArray("0.15");
        // Triggered: the RECORDER page's 0 with one decimal.
        QTest::newRow("triggered") << QStringList{"--trigger-period", "20"} << QStringList{"--triggered"} << 4
                                   << QByteArray("0.0");
    }

    void recordFile() {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, args);
        QFETCH(int, samples);
        QFETCH(QByteArray, increment);
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(sim.start(simArgs), qPrintable(sim.error()));
        const QStringList link = linkArgs(transport_, &sim);
        const QString path = dir.filePath("RECORD.DAT");
        // An older file is put in the way first. The recording must replace it completely, because
        // any rest of its text would break the line count and the header comparison below.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older recording\r\n");
        old.close();
        const Run r = cli(link + QStringList{"record", "--samples", QString::number(samples), "-o", path, "--force"} + args);
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.out, (QString::number(samples) + " samples recorded to " + path + "\n").toLocal8Bit());
        // No progress line where stderr is no terminal.
        QVERIFY2(!r.err.contains("samples recorded") && !r.err.contains('\r'), r.err.constData());

        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.endsWith("\r\n"));
        // Dropping the final newline before splitting avoids an empty last element: a recording of
        // 4 samples gives 7 + 4 = 11 lines, each still ending in its CR.
        const QList<QByteArray> lines = bytes.chopped(1).split('\n');
        QCOMPARE(lines.size(), 7 + samples);
        // A CR is demanded at the end of the line and forbidden elsewhere in it, which catches a
        // doubled CR as well as an absent one.
        for (const QByteArray& l : lines) QVERIFY2(l.endsWith('\r') && !l.chopped(1).contains('\r'), l.constData());
        // The moment of the recording cannot be predicted, so date and time are checked for their
        // form here, then captured and put into the expected header, which is compared byte for
        // byte.
        const QRegularExpressionMatch date = QRegularExpression("\\ADate:\\t(\\d\\d-\\d\\d-\\d{4})\\r\\z").match(QString(lines[0]));
        const QRegularExpressionMatch time = QRegularExpression("\\ATime:\\t(\\d\\d:\\d\\d:\\d\\d)\\r\\z").match(QString(lines[1]));
        QVERIFY2(date.hasMatch() && time.hasMatch(), bytes.constData());
        const QByteArray header =
            recordHeader(date.captured(1).toLatin1(), time.captured(1).toLatin1(), increment, samples);
        QCOMPARE(bytes.left(header.size()), header);
        // EDGES is expected to be exactly 2, and M-VAL[um] has no sign, as the simulator's
        // calibration has offset 0 and a positive slope.
        const QRegularExpression sample("\\A\\d\\d:\\d\\d:\\d\\d\\t\\d+\\t\\d+\\t\\d+\\t2\\t\\d+\\r\\z");
        for (int i = 7; i < lines.size(); ++i) QVERIFY2(sample.match(QString(lines[i])).hasMatch(), lines[i].constData());

        // The sensor's RS-232-Mode is what it was before.
        const QString frameFile = dir.filePath("ram.ini");
        QCOMPARE(cli(link + QStringList{"get", "--ram", "-o", frameFile}).code, 0);
        ParameterFrameRecord frame{};
        CalibrationRecordValues record{};
        QCOMPARE(ReadParameterFile(frame, record, qPrintable(frameFile)), 0);
        // The tool may switch RS-232-Mode to 1 in RAM while it records, as the note matched in
        // recordStopped() says. The RAM is therefore read in a separate run afterwards, and must
        // hold 0 again.
        QCOMPARE(int(frame.Rs232Mode), 0);
    }

    // A trigger frame whose data stops short is given up after the data
    // time-out, and counted lost; the next one, 2.3 s later, is recorded whole: with
    // --trigger-numbered the simulator puts each frame's number into M-VAL[um].
    void triggeredRecordDropsAFrameCutShort() {
        QTemporaryDir dir;
        SimProcess sim;
        // The fault is limited to one answer, so the first trigger frame is cut and the later ones
        // are whole. The 2300 ms period leaves time for the data time-out to pass before the next
        // frame begins.
        QVERIFY2(sim.start({"--trigger-period", "2300", "--trigger-numbered", "--fault-command", "18",
                            "--fault-count", "1", "--cut", "14"}),
                 qPrintable(sim.error()));
        const QString path = dir.filePath("RECORD.DAT");
        const Run r = cli(linkArgs(transport_, &sim) + QStringList{"record", "--samples", "2", "--triggered", "-o", path});
        // The frame given up is said, and the file is no gapless recording: exit code 4.
        QVERIFY2(r.code == 4, r.err.constData());
        // Other notes may come before this one on stderr, so the end of the text is compared and
        // not the whole.
        QVERIFY2(QString::fromLocal8Bit(r.err).endsWith(
                     "\ndurax-tb-cli: trigger frames lost: 1 (cut short, spoilt, or more at once than the link keeps); " +
                     path + " lacks them\n"),
                 r.err.constData());
        const QList<QByteArray> lines = readAll(path).split('\n');
        QList<int> numbers;
        for (int i = 7; i < lines.size(); ++i)
            if (!lines[i].isEmpty()) numbers << lines[i].trimmed().split('\t').last().toInt();
        // Frame 1 is the one cut short. The tool still delivers the two samples it was asked for,
        // so the recording goes on to frames 2 and 3, and the lost frame takes no place in the
        // count.
        QCOMPARE(numbers, (QList<int>{2, 3}));
    }

    // Ctrl+C or SIGTERM ends a recording with its own exit code, and says how
    // many samples the file holds.
    void recordStopped_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("by");
        // The signal is stored as an int to match the column's type. The text in `by` goes into a
        // regular expression, hence its escaped parentheses and plus sign.
        QTest::newRow("timed, Ctrl+C") << QStringList{} << QStringList{"--interval", "0.1"} << int(SIGINT)
                                       << "SIGINT \\(Ctrl\\+C\\)";
        QTest::newRow("triggered, SIGTERM") << QStringList{"--trigger-period", "50"} << QStringList{"--triggered"}
                                            << int(SIGTERM) << "SIGTERM";
    }

    void recordStopped() {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, args);
        QFETCH(int, signal);
        QFETCH(QString, by);
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(sim.start(simArgs), qPrintable(sim.error()));
        const QString path = dir.filePath("RECORD.DAT");
        // cli() waits until the tool has ended, but here it must be reached by a signal while it
        // runs, so the test drives the process itself.
        QProcess p;
        p.setProgram(DURAX_CLI);
        // 32000 samples is the most the tool accepts. At 0.1 s each that takes 3200 s, and at 50
        // ms still 1600 s, so the recording cannot end by itself before the signal.
        p.setArguments(linkArgs(transport_, &sim) + QStringList{"record", "--samples", "32000", "-o", path} + args);
        p.start();
        QVERIFY(p.waitForStarted());
        // Stopped once a few samples are in the file.
        QVERIFY2(QTest::qWaitFor([&] { return sampleLines(readAll(path)) >= 3; }, 30000), p.readAllStandardError().constData());
        QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        // A normal exit with code 8 shows that the tool caught the signal and shut down in order.
        // Death by the signal itself would be a crash exit to QProcess.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 8, err.constData());

        // The note on RS-232-Mode is optional in the pattern, because the timed and the triggered
        // row share it. Apart from that note nothing else may appear on stderr.
        const QRegularExpressionMatch m =
            QRegularExpression("\\A(?:durax-tb-cli: note: RS-232-Mode 1 in RAM for the recording \\(was 0\\)\n)?"
                               "durax-tb-cli: stopped by " + by + ": (\\d+) of 32000 samples written to " +
                               QRegularExpression::escape(path) + "\n\\z")
                .match(QString::fromLocal8Bit(err));
        QVERIFY2(m.hasMatch(), err.constData());
        // The count is told on stderr and again on stdout, and both must equal the lines in the
        // file. A sample that was counted but still sat in a buffer at the signal would show up
        // here.
        const int told = m.captured(1).toInt();
        QCOMPARE(told, sampleLines(readAll(path)));
        QVERIFY(told >= 3);
        QCOMPARE(p.readAllStandardOutput(), (QString::number(told) + " samples recorded to " + path + "\n").toLocal8Bit());
    }

    // On a terminal, record shows its progress on stderr: one line updated in
    // place, ended with a newline.
    void recordProgressOnTerminal() {
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_CLOEXEC
        // keeps the child from inheriting the descriptors. The copies that dup2 makes for the
        // child do not carry the close-on-exec flag, so its stdout and stderr stay open.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // The test keeps this end open until the output has been read. On Linux, reading the
        // master fails with EIO once no one holds the terminal side.
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(terminal >= 0);
        // Raw, so that the bytes arrive as written (no CR added before LF).
        termios t{};
        QCOMPARE(::tcgetattr(terminal, &t), 0);
        ::cfmakeraw(&t);
        QCOMPARE(::tcsetattr(terminal, TCSANOW, &t), 0);
        int out[2];
        QCOMPARE(::pipe2(out, O_CLOEXEC), 0);

        const QString path = dir.filePath("RECORD.DAT");
        // The byte arrays own the text that argv points into, so `words` must stay alive and
        // unchanged from the moment the pointers are taken until the child has been spawned.
        QList<QByteArray> words{DURAX_CLI};
        for (const QString& a : linkArgs(transport_, &sim) + QStringList{"record", "--samples", "3", "--interval", "0.1", "-o", path})
            words << a.toLocal8Bit();
        std::vector<char*> argv;
        for (QByteArray& w : words) argv.push_back(w.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Only stderr is the terminal; stdout is a pipe. Progress must therefore depend on stderr,
        // and the closing message can be read apart from it.
        posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, DURAX_CLI, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        int status = -1;
        // posix_spawn returns an error number, with 0 for success, and waitpid must not be called
        // without a child. WNOHANG lets the wait be limited to 60 s, and a child that overstays is
        // killed and reaped below.
        const bool ended = spawned == 0 && QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000);
        if (spawned == 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        // Reads what is there and stops when a read would block or nothing is left. This is
        // complete because the child has ended. Nothing reads while it runs, so its output has to
        // fit the kernel's buffers; the progress text is just 97 bytes.
        const auto drain = [](int fd) {
            QByteArray bytes;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, int(n));
            return bytes;
        };
        const QByteArray shown = drain(master);
        const QByteArray printed = drain(out[0]);
        ::close(out[0]);
        ::close(terminal);
        ::close(master);
        // The checks come after the descriptors are closed, since a failing QVERIFY returns from
        // the function at once and would leave them open.
        QVERIFY(ended);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, shown.constData());
        // The update for 0 samples comes before the first sample, and the newline appears once, at
        // the end. The text keeps its length from step to step, so the carriage return alone is
        // enough to overwrite the line.
        QCOMPARE(shown, QByteArray("\r0 of 3 samples recorded\r1 of 3 samples recorded\r2 of 3 samples recorded"
                                   "\r3 of 3 samples recorded\n"));
        QCOMPARE(printed, ("3 samples recorded to " + path + "\n").toLocal8Bit());
    }

    // Links that do not open, in words, with advice that fits the tool.
    void linkFailures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        // The rows depend on the transport, since a TCP address and a serial device fail in
        // different ways. The expected texts are plain strings here, compared exactly and not as
        // patterns.
        if (transport_ == "tcp") {
            QTest::newRow("refused") << QStringList{"--tcp", "127.0.0.1:1"}
                                     << "durax-tb-cli: cannot connect to 127.0.0.1:1: Connection refused\n";
            // .invalid never resolves (RFC 6761).
            QTest::newRow("unknown host") << QStringList{"--tcp", "sensor.invalid:5000"}
                                          << "durax-tb-cli: cannot connect to sensor.invalid:5000: unknown host (no "
                                             "address found for the name)\n";
        } else {
            QTest::newRow("no such device") << QStringList{"--serial", "/dev/ttyNOSUCH9"}
                                            << "durax-tb-cli: cannot open /dev/ttyNOSUCH9: no such device (is the "
                                               "adapter plugged in?)\n";
            QTest::newRow("not a terminal") << QStringList{"--serial", "/dev/null"}
                                            << "durax-tb-cli: /dev/null is not a serial port\n";
            QTest::newRow("a folder") << QStringList{"--serial", "/"} << "durax-tb-cli: / is not a serial port\n";
        }
    }

    void linkFailures() {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        // The row brings its own link options, so no simulator is started and linkArgs() is not
        // used.
        const Run r = cli(args + QStringList{"identify"});
        QCOMPARE(QString::fromLocal8Bit(r.err), err);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QByteArray());
    }

    // A file that cannot be written gives exit code 5 and leaves nothing
    // behind; an existing file stays as it was without --force.
    void fileErrors_data() {
        QTest::addColumn<QStringList>("args");  // {DIR} stands for the test's folder
        QTest::addColumn<QString>("err");
        QTest::newRow("get, no such folder") << QStringList{"get", "--ram", "-o", "{DIR}/missing/p.ini"}
                                             << "{DIR}/missing/p.ini: cannot create a temporary file in the target directory";
        QTest::newRow("hwinfo, no such folder") << QStringList{"hwinfo", "-o", "{DIR}/missing/hw.ini"}
                                                << "{DIR}/missing/hw.ini: cannot create a temporary file in the target directory";
        QTest::newRow("record, no such folder") << QStringList{"record", "--samples", "2", "--interval", "0.1", "-o", "{DIR}/missing/r.dat"}
                                                << "{DIR}/missing/r.dat: No such file or directory";
        // --force is given, so the refusal comes from the target being a folder and not from its
        // existence.
        QTest::newRow("record, a folder") << QStringList{"record", "--samples", "2", "--triggered", "-o", "{DIR}/keep", "--force"}
                                          << "{DIR}/keep: Is a directory";
        QTest::newRow("get, file exists") << QStringList{"get", "--ram", "-o", "{DIR}/kept.txt"}
                                          << "{DIR}/kept.txt: exists (--force replaces it)";
        QTest::newRow("record, file exists") << QStringList{"record", "--samples", "2", "--triggered", "-o", "{DIR}/kept.txt"}
                                             << "{DIR}/kept.txt: exists (--force replaces it)";
        QTest::newRow("send, no such file") << QStringList{"send", "{DIR}/none.ini", "--ram"}
                                            << "{DIR}/none.ini: the file cannot be opened";
        // kept.txt does contain a line for Power, but in section OTHER. A word outside the section
        // PARAMETER must not count, or the tool would send a frame built from an unrelated file.
        QTest::newRow("send, no parameters in it") << QStringList{"send", "{DIR}/kept.txt", "--ram"}
                                                   << "{DIR}/kept.txt: no word of a parameter frame in it (section PARAMETER)";
    }

    void fileErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("keep"));
        QFile kept(dir.filePath("kept.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("[OTHER]\r\nPower = 1\r\n");
        kept.close();
        // The temporary folder gets its name at run time, so the placeholder is replaced in both
        // the arguments and the expected message.
        for (QString& a : args) a.replace("{DIR}", dir.path());
        err.replace("{DIR}", dir.path());
        SimProcess sim;
        const Run r = against(sim, {}, args);
        QVERIFY2(r.code == 5, r.err.constData());
        QCOMPARE(QString::fromLocal8Bit(r.err), "durax-tb-cli: " + err + "\n");
        // The listing is sorted by name, so keep comes before kept.txt. An additional entry would
        // be an output or a temporary file left behind by the failed command.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), (QStringList{"keep", "kept.txt"}));
        QCOMPARE(readAll(kept.fileName()), QByteArray("[OTHER]\r\nPower = 1\r\n"));
        // The row "record, a folder" aims at this folder, so it is checked for anything written
        // inside it.
        QCOMPARE(QDir(dir.filePath("keep")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    }

    // A device or a FIFO is never replaced by an output file, --force or not:
    // the file would be written beside it and renamed over it.
    void nonRegularOutputIsRefused_data() {
        QTest::addColumn<QStringList>("args");  // {NODE}: a FIFO in the test's folder, or /dev/null
        QTest::addColumn<QString>("node");
        // Two targets, with and without --force, for three commands give 12 rows. The row's name
        // is built from the same values, so a failure tells which combination it was.
        for (const QString& node : {QString("fifo"), QString("/dev/null")}) {
            for (const bool force : {false, true}) {
                const QStringList f = force ? QStringList{"--force"} : QStringList{};
                const char* with = force ? ", --force" : "";
                QTest::addRow("get, %s%s", qPrintable(node), with) << QStringList{"get", "--ram", "-o", "{NODE}"} + f << node;
                QTest::addRow("hwinfo, %s%s", qPrintable(node), with) << QStringList{"hwinfo", "-o", "{NODE}"} + f << node;
                QTest::addRow("record, %s%s", qPrintable(node), with)
                    << QStringList{"record", "--samples", "2", "--interval", "0.1", "-o", "{NODE}"} + f << node;
            }
        }
    }
    void nonRegularOutputIsRefused() {
        QFETCH(QStringList, args);
        QFETCH(QString, node);
        QTemporaryDir dir;
        const bool fifo = node == "fifo";
        const QString path = fifo ? dir.filePath("fifo") : node;
        // Opening a FIFO for writing blocks until a reader appears, and there is none here. A tool
        // that opened the file before checking its type would hang until cli() gives up after 60 s
        // and reports -1.
        if (fifo) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        for (QString& a : args) a.replace("{NODE}", path);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        // The FIFO lies in the test's own folder, where nothing of the system can be damaged, and
        // that folder is private to the user who runs the test. The run against /dev/null is the
        // one that gives up root's rights.
        const Run r = cli(linkArgs(transport_, &sim) + args, {}, fifo ? QStringList{} : unprivileged());
        QVERIFY2(r.code == 5, r.err.constData());
        QCOMPARE(QString::fromLocal8Bit(r.err),
                 "durax-tb-cli: " + path + ": not a regular file (a device, a FIFO or a socket is never replaced)\n");
        QCOMPARE(r.out, QByteArray());
        // lstat() looks at the path itself and does not follow a link, so it also notices when the
        // node was replaced by a symbolic link.
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(fifo ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
        // QDir lists a FIFO only with the System filter. With /dev/null as the target the folder
        // was not used and must be empty.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
                 fifo ? QStringList{"fifo"} : QStringList{});
    }

    // Leading zeros do not make a number octal: 010 samples are ten, an
    // offset of 0100 is a hundred micrometres in the sensor; the smallest
    // slope, 1/16384, is stored as 1.
    void leadingZerosAreDecimal() {
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QStringList link = linkArgs(transport_, &sim);
        const QString path = dir.filePath("RECORD.DAT");
        // Read as octal, 010 would be 8. Both the number of lines and the header's count are
        // checked for 10.
        Run r = cli(link + QStringList{"record", "--samples", "010", "--interval", "0.1", "-o", path});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(sampleLines(readAll(path)), 10);
        QVERIFY(readAll(path).contains("\r\nNumber of Samples:\t10\r\n"));

        // Read as octal, 0100 would be 64, so the 100 found below proves the decimal reading. The
        // slope times 16384 is exactly 1, the smallest value that is not stored as 0.
        r = cli(link + QStringList{"calibration", "write", "--slope", "0.00006103515625", "--offset", "0100"});
        QVERIFY2(r.code == 0, r.err.constData());
        // The sensor's record, read back with command 24 by the panel's reader.
        r = cli(link + QStringList{"get", "--ram", "-o", dir.filePath("back.ini")});
        QVERIFY2(r.code == 0, r.err.constData());
        ParameterFrameRecord frame{};
        CalibrationRecordValues record{};
        QCOMPARE(ReadParameterFile(frame, record, qPrintable(dir.filePath("back.ini"))), 0);
        QCOMPARE(int(record.umSlopeX16384), 1);
        QCOMPARE(int(record.umOffset), 100);
    }

    // Texts from the sensor reach the terminal with their control bytes
    // escaped (as the hardware info file writes them): a firmware text cannot
    // retitle (ESC ] 0 ; ... BEL) or clear (ESC [ 2 J) the user's terminal.
    void sensorTextsAreEscaped_data() {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // The control bytes are expected as the four visible characters \x1B or \x07, while the
        // text around them stays as it is. The serial number is 1234 although the firmware text
        // says SN1, so it does not come from that text.
        QTest::newRow("identify") << "DURAX-TB-50.V4.03 \x1B]0;owned\x07\x1B[2JFW SN1" << 0
                                  << QByteArray("model:            DURAX-TB-50\n"
                                                "type code:        508291\n"
                                                "order number:     612104\n"
                                                "firmware:         DURAX-TB-50.V4   \\x1B]0;owned\\x07\\x1B[2JFW\n"
                                                "firmware text:    DURAX-TB-50.V4.03 \\x1B]0;owned\\x07\\x1B[2JFW SN1\n"
                                                "firmware version: 4.03\n"
                                                "serial number:    1234\n"
                                                "pixel count:      6144\n")
                                  << QByteArray();
        // The refusal quotes the firmware text on stderr, which is usually the terminal too, so
        // the escaping has to hold on this path as well.
        QTest::newRow("a family refused") << "OTHER\x1B[2J.V4.03 \x1B]0;x\x07 SN1" << 6 << QByteArray()
                                          << QByteArray("durax-tb-cli: incompatible sensor \"OTHER\\x1B[2J.V4   "
                                                        "\\x1B]0;x\\x07\": a firmware family this program does not serve\n");
    }
    void sensorTextsAreEscaped() {
        QFETCH(QString, firmware);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        SimProcess sim;
        const Run r = against(sim, {"--firmware-text", firmware}, {"identify"});
        QVERIFY2(r.code == code, r.err.constData());
        QCOMPARE(r.out, out);
        QCOMPARE(r.err, err);
    }

    // Output that cannot be written ends the command at the first failed
    // write (here a full buffer's flush) with the file-error code, also
    // measure -n 0, which would otherwise run until Ctrl+C.
    void outputThatCannotBeWritten_data() {
        // Two kinds of command are covered: measure with -n 0, which has no end of its own, and
        // short commands whose whole output may sit in the buffer until the final flush, where a
        // failed write is easily missed.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("measure -n 0") << QStringList{"measure", "-n", "0"};
        QTest::newRow("measure -n 0 --tsv") << QStringList{"measure", "-n", "0", "--tsv"};
        QTest::newRow("identify") << QStringList{"identify"};
        QTest::newRow("calibration read") << QStringList{"calibration", "read"};
    }
    void outputThatCannotBeWritten() {
        QFETCH(QStringList, args);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        // cli() gives up after 60 s: a run that goes on until stopped fails there.
        const Run r = cli(linkArgs(transport_, &sim) + args, {}, {}, "/dev/full");
        // Writes to /dev/full fail with ENOSPC, which gives the system's text "No space left on
        // device" in the message below. `out` is not checked because stdout was redirected.
        QVERIFY2(r.code == 5, r.err.constData());
        QCOMPARE(r.err, QByteArray("durax-tb-cli: writing the output failed: No space left on device\n"));
    }

    // A triggered recording whose reader stops for 0.5 s (SIGSTOP) while the
    // sensor sends a frame every millisecond, more than the link's input
    // queue holds: the frames wait in the driver or the socket, and every
    // frame sent from the first line to the last is in the file, in order,
    // with nothing reported lost. The simulator's TRIG lines say which frames
    // it handed to the link and when.
    void triggeredRecordSurvivesAStoppedReader() {
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(sim.start({"--trigger-period", "1", "--trigger-numbered"}), qPrintable(sim.error()));
        const QString path = dir.filePath("RECORD.DAT");
        QProcess p;
        p.setProgram(DURAX_CLI);
        // At one frame per millisecond 2000 samples take about 2 s, so a stop of 0.5 s that begins
        // soon after the first 50 lines falls well inside the recording.
        p.setArguments(linkArgs(transport_, &sim) + QStringList{"record", "--samples", "2000", "--triggered", "-o", path});
        p.start();
        QVERIFY(p.waitForStarted());
        QVERIFY2(QTest::qWaitFor([&] { return sampleLines(readAll(path)) >= 50; }, 30000), p.readAllStandardError().constData());
        // The times are compared with those in the simulator's TRIG lines, so both have to be
        // seconds of the same clock. The monotonic clock does not jump when the system time is
        // set.
        const auto monotonic = [] {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
        };
        QCOMPARE(::kill(pid_t(p.processId()), SIGSTOP), 0);
        // Taken after SIGSTOP was sent, while `resumed` is taken before SIGCONT. The interval thus
        // lies inside the real pause, and frames counted in it were not sent while the reader was
        // running.
        const double stopped = monotonic();
        QTest::qWait(500);
        const double resumed = monotonic();
        QCOMPARE(::kill(pid_t(p.processId()), SIGCONT), 0);
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, err.constData());
        QVERIFY2(!err.contains("lost") && !err.contains("line error"), err.constData());

        QList<quint32> numbers;
        const QList<QByteArray> lines = readAll(path).split('\n');
        for (int i = 7; i < lines.size(); ++i)
            if (!lines[i].isEmpty()) numbers << lines[i].trimmed().split('\t').last().toUInt();
        QCOMPARE(numbers.size(), 2000);
        QMap<quint32, double> sent;
        QByteArray simOut;
        // Collects the simulator's output over several calls and parses it from the start again,
        // because one read may end in the middle of a line. insert() replaces the entry of a frame
        // already seen. It returns true once the last recorded frame has been reported as sent.
        const auto readSent = [&] {
            simOut += sim.process().readAllStandardOutput();
            for (const QByteArray& l : simOut.split('\n')) {
                const QList<QByteArray> w = l.trimmed().split(' ');
                if (w.value(0) == "TRIG" && w.size() >= 3) sent.insert(w[1].toUInt(), w[2].toDouble());
            }
            return sent.contains(numbers.last());
        };
        QTRY_VERIFY(readSent());
        int during = 0;
        for (double at : sent) during += at > stopped && at < resumed ? 1 : 0;
        // About 500 frames are due during the pause. With far fewer the recording would pass
        // without the queue having been strained, so the test fails instead of proving nothing.
        QVERIFY2(during >= 300, qPrintable(QString("only %1 frames sent while the tool was stopped").arg(during)));
        // QMap is ordered by key, so this walks the sent frames from the first recorded number to
        // the last. Comparing the lists finds gaps, duplicates and a wrong order alike. If the
        // first number was not reported as sent, the list stays empty and the comparison fails.
        QList<quint32> expected;
        for (auto it = sent.constFind(numbers.first()); it != sent.constEnd() && it.key() <= numbers.last(); ++it)
            expected << it.key();
        QCOMPARE(numbers, expected);
    }

    // The tool holds the serial port exclusively while it runs and lets it go
    // when it ends: a user other than root (nobody, when the test runs as
    // root, since root ignores the hold) identifies the sensor twice in a row.
    void serialPortFreeAfterTheTool() {
        if (transport_ != "pty") QSKIP("a serial port only");
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        // The pty belongs to the user who runs the test. When that is root, nobody could not open
        // it without these rights, and the run would fail for a reason other than the hold.
        QCOMPARE(::chmod(QFile::encodeName(sim.ptyPath()).constData(), 0666), 0);
        // The first run shows that the port can be opened, the second that the first one released
        // it. The simulator stays up in between, so the pty is the same.
        for (int i = 0; i < 2; ++i) {
            QProcess p;
            if (::geteuid() == 0) {
                p.setProgram("setpriv");
                p.setArguments(QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", DURAX_CLI} +
                               linkArgs(transport_, &sim) + QStringList{"identify"});
            } else {
                p.setProgram(DURAX_CLI);
                p.setArguments(linkArgs(transport_, &sim) + QStringList{"identify"});
            }
            p.start();
            QVERIFY(p.waitForFinished(30000));
            const QByteArray err = p.readAllStandardError();
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                     qPrintable(QString("run %1: %2").arg(i + 1).arg(QString::fromLocal8Bit(err))));
            QVERIFY(p.readAllStandardOutput().startsWith("model:            DURAX-TB-50\n"));
        }
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The class is declared in a
// .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
