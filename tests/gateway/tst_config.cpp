// The gateway's configuration file: each mistake gives its own text with the
// file and line, a good file gives exactly what it says, and the password is
// read from its file and never shows in any text.
#include <QtTest>

#include <fstream>
#include <string>

#include "config.h"

namespace {

// Written to the password file, expected back by the good file's test and searched for in each
// error text. It contains a '#', which starts a comment in the configuration file but has to stay
// part of a password.
const char* const kSecret = "Pl4nt-S3cret#x";

// Binary mode keeps "\r\n" and zero bytes as given. An existing file is replaced, and the
// temporary stream closes at the end of the statement, so the text is on disk when the loader
// opens it.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that is good up to the sensor sections; rows add lines.
const std::string kHead =
    "[gateway]\n"                  // 1
    "store = store\n"              // 2
    "[broker]\n"                   // 3
    "username = gateway\n"         // 4
    "password_file = password\n";  // 5

}  // namespace

// Qt Test runs the private slots: initTestCase() first, then the tests, with mistakes() called
// once for each row of mistakes_data(). They share one temporary folder, which is removed along
// with the object.
class TestConfig : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Ends in '/', so a file name can be appended directly. The tests also use it to build the
    // expected result of a relative path.
    std::string folder() const { return dir_.path().toStdString() + "/"; }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The line end is "\r\n" and a second line follows: the loaded password has to be the
        // first line alone, without the carriage return.
        write(folder() + "password", std::string(kSecret) + "\r\nsecond line\n");
        // Just the opening line of a certificate. The good file names it and has to load, so the
        // configuration test needs a readable file here, not a valid certificate.
        write(folder() + "ca.pem", "-----BEGIN CERTIFICATE-----\n");
        // A path that exists but cannot be read as a file, for the row "password a folder".
        QVERIFY(QDir(dir_.path()).mkpath("a-folder"));
    }

    // Spreads the accepted spellings over one file: comments with '#' and ';', blanks around keys
    // and values, absolute and relative paths, TCP and serial sensors, the three acquisition
    // modes, and service codes in hex and decimal.
    void goodFileGivesItsValues() {
        const std::string path = folder() + "good.ini";
        write(path,
              "# the line's gateway\n"
              "[gateway]\n"
              "prefix = durax/line1            # topics\n"
              "store = /var/lib/durax-tb-gateway\n"
              "store_max_bytes = 1048576\n"
              "\n"
              "[broker]\n"
              "  host = broker.plant  \n"
              "port = 8883\n"
              "client_id = durax-line1\n"
              "keepalive = 30\n"
              "tls_ca_file = ca.pem\n"
              "username = gateway\n"
              "password_file = password\n"
              "; two sensors\n"
              "[sensor left]   # over TCP\n"
              "tcp = 192.168.10.21:5000\n"
              "acquisition = run\n"
              "service_code = 0x5AC3\n"
              "[sensor right_2]\n"
              "serial = /dev/ttyUSB0\n"
              "baud = 38400\n"
              "acquisition = timed\n"
              "interval = 0.25\n"
              "[sensor Z-9]\n"
              "tcp = [::1]:65535\n"
              "acquisition = trigger\n"
              "service_code = 4660\n");
        GatewayConfig c;
        std::string error;
        QVERIFY2(LoadGatewayConfig(path, c, error), error.c_str());
        // The blanks and the comment after the value are gone.
        QCOMPARE(c.prefix, std::string("durax/line1"));
        // An absolute path is kept as written; defaultsOfAShortFile() covers the relative one.
        QCOMPARE(c.store, std::string("/var/lib/durax-tb-gateway"));
        // Exactly the smallest size allowed; the row "store too small" is one byte less.
        QCOMPARE(c.storeMaxBytes, std::int64_t(1048576));
        QCOMPARE(c.brokerHost, std::string("broker.plant"));
        QCOMPARE(c.brokerPort, 8883);
        QCOMPARE(c.clientId, std::string("durax-line1"));
        QCOMPARE(c.keepalive, 30);
        // A relative path is resolved against the folder of the configuration file, not the
        // working directory.
        QCOMPARE(c.tlsCaFile, folder() + "ca.pem");
        QCOMPARE(c.username, std::string("gateway"));
        QVERIFY(c.hasPassword);
        QCOMPARE(c.password, std::string(kSecret));
        QCOMPARE(c.sensors.size(), std::size_t(3));

        const SensorConfig& a = c.sensors[0];
        QCOMPARE(a.name, std::string("left"));
        // The line of the section header, counted from 1 and including comment and blank lines.
        // Messages about a sensor as a whole can point there.
        QCOMPARE(a.line, 16);
        QVERIFY(a.tcp);
        QCOMPARE(a.host, std::string("192.168.10.21"));
        QCOMPARE(int(a.port), 5000);
        QVERIFY(a.acquisition == AcquisitionMode::Run);
        QVERIFY(a.hasServiceCode);
        QCOMPARE(int(a.serviceCode), 0x5AC3);

        const SensorConfig& b = c.sensors[1];
        QCOMPARE(b.name, std::string("right_2"));
        QVERIFY(!b.tcp);
        QCOMPARE(b.device, std::string("/dev/ttyUSB0"));
        QCOMPARE(b.baud, 38400);
        // The position in the list of rates 9600, 19200, 38400, 57600, 115200, counted from 0:
        // 38400 is entry 2, and the default 115200 is entry 4.
        QCOMPARE(b.baudIndex, 2);
        QVERIFY(b.acquisition == AcquisitionMode::Timed);
        QCOMPARE(b.interval, 0.25);
        // Without the key only the flag tells that no code was given, so code using the sensor has
        // to look at it before the value.
        QVERIFY(!b.hasServiceCode);

        const SensorConfig& z = c.sensors[2];
        QCOMPARE(z.name, std::string("Z-9"));
        // The brackets keep the colons of an IPv6 address apart from the one before the port, and
        // are not part of the host.
        QCOMPARE(z.host, std::string("::1"));
        // The highest port allowed; 65536 is refused in the mistakes below.
        QCOMPARE(int(z.port), 65535);
        QVERIFY(z.acquisition == AcquisitionMode::Trigger);
        QCOMPARE(int(z.serviceCode), 4660);
    }

    // Only the store and one sensor with its device are given. There is no [broker] section, so
    // the broker values checked here come from the defaults.
    void defaultsOfAShortFile() {
        const std::string path = folder() + "short.ini";
        write(path, "[gateway]\nstore = here\n[sensor s]\nserial = /dev/ttyS0\n");
        GatewayConfig c;
        std::string error;
        QVERIFY2(LoadGatewayConfig(path, c, error), error.c_str());
        QCOMPARE(c.prefix, std::string("durax"));
        QCOMPARE(c.store, folder() + "here");  // relative to the file's folder
        // 64 MiB, that is 64 * 1024 * 1024.
        QCOMPARE(c.storeMaxBytes, std::int64_t(67108864));
        QCOMPARE(c.brokerHost, std::string("localhost"));
        QCOMPARE(c.brokerPort, 1883);
        QCOMPARE(c.clientId, std::string("durax-tb-gateway"));
        QCOMPARE(c.keepalive, 10);
        QVERIFY(c.tlsCaFile.empty());
        QVERIFY(c.username.empty());
        QVERIFY(!c.hasPassword);
        // at() throws if no sensor was loaded, where [] would read past the end of the vector.
        QCOMPARE(c.sensors.at(0).baud, 115200);
        QCOMPARE(c.sensors.at(0).baudIndex, 4);
        QVERIFY(c.sensors.at(0).acquisition == AcquisitionMode::Run);
    }

    // Each row is a whole file and the exact message expected for it, starting with the line
    // number. Rewording a message in the loader or adding a line to kHead means changing the rows
    // that depend on it.
    void mistakes_data() {
        QTest::addColumn<QString>("text");  // the whole file
        QTest::addColumn<QString>("error"); // after "<file>:"
        const QString head = QString::fromStdString(kHead);
        const QString tcp = "[sensor a]\ntcp = h:1\n";  // lines 6, 7 after the head
        QTest::newRow("empty file") << "" << "1: no [gateway] section (it names the store folder)";
        QTest::newRow("key before section") << "store = x\n" << "1: 'store' comes before any [section]";
        QTest::newRow("no equals") << "[gateway]\nstore\n" << "2: expected 'key = value' or a [section]";
        QTest::newRow("no key") << "[gateway]\n = x\n" << "2: a key is missing before '='";
        QTest::newRow("open header") << "[gateway\n" << "1: a section header ends with ']'";
        QTest::newRow("unknown section") << "[mqtt]\n" << "1: unknown section [mqtt] (expected [gateway], [broker] or [sensor NAME])";
        QTest::newRow("gateway twice") << "[gateway]\n[gateway]\n" << "2: section [gateway] is given twice";
        // Key names are case-sensitive: 'prefix' is known, 'Prefix' is not.
        QTest::newRow("unknown key") << "[gateway]\nstore = x\nPrefix = a\n" << "3: unknown key 'Prefix' in [gateway]";
        QTest::newRow("unknown sensor key") << head + tcp + "rate = 3\n" << "8: unknown key 'rate' in [sensor a]";
        QTest::newRow("key twice") << "[gateway]\nstore = x\n\nstore = y\n" << "4: 'store' is given twice (first on line 2)";
        // Joined from pieces because a plain string literal converted to QString would end at the
        // zero byte.
        QTest::newRow("zero byte") << QString("[gateway]\nst") + QChar(0) + "ore = x\n" << "2: a zero byte: this is no text file";
        QTest::newRow("no store") << "[gateway]\nprefix = a\n[sensor a]\ntcp = h:1\n" << "1: store: the folder of the on-disk store is missing";
        QTest::newRow("empty store") << "[gateway]\nstore =\n" << "2: store: the folder of the on-disk store is missing";
        // Nothing in the file stands for the missing sensor, so the last line is named.
        QTest::newRow("no sensor") << head << "5: no sensor: add a [sensor NAME] section";
        QTest::newRow("store too small") << "[gateway]\nstore = x\nstore_max_bytes = 1048575\n"
                                         << "3: store_max_bytes '1048575': a whole number of bytes, at least 1048576 (1 MiB)";
        // Unit suffixes are refused as a whole; the 64 in front is not taken as a number of bytes.
        QTest::newRow("store size no number") << "[gateway]\nstore = x\nstore_max_bytes = 64M\n"
                                              << "3: store_max_bytes '64M': a whole number of bytes, at least 1048576 (1 MiB)";
        // Starts with the quote that closes the refused value; each row supplies the text up to
        // there. The other rule strings below work the same way.
        const QString prefixRule = "': topic levels separated by '/', without '+', '#', blanks, empty levels or a leading or trailing '/'";
        QTest::newRow("prefix plus") << "[gateway]\nstore = x\nprefix = a/+/b\n" << "3: prefix 'a/+/b" + prefixRule;
        QTest::newRow("prefix hash") << "[gateway]\nstore = x\nprefix = a/#\n" << "3: prefix 'a/#" + prefixRule;
        QTest::newRow("prefix leading slash") << "[gateway]\nstore = x\nprefix = /a\n" << "3: prefix '/a" + prefixRule;
        QTest::newRow("prefix trailing slash") << "[gateway]\nstore = x\nprefix = a/\n" << "3: prefix 'a/" + prefixRule;
        QTest::newRow("prefix empty level") << "[gateway]\nstore = x\nprefix = a//b\n" << "3: prefix 'a//b" + prefixRule;
        QTest::newRow("prefix blank") << "[gateway]\nstore = x\nprefix = a b\n" << "3: prefix 'a b" + prefixRule;
        QTest::newRow("broker host") << head + "host =\n" << "6: host '': a host name or address";
        QTest::newRow("broker port 0") << head + "port = 0\n" << "6: port '0': a number 1 .. 65535";
        QTest::newRow("broker port high") << head + "port = 65536\n" << "6: port '65536': a number 1 .. 65535";
        QTest::newRow("client id") << head + "client_id = a/b\n" << "6: client_id 'a/b': printable characters without blanks, '/', '+' or '#'";
        QTest::newRow("keepalive") << head + "keepalive = 4\n" << "6: keepalive '4': seconds, 5 .. 65535";
        // The message quotes the name as the file gives it, not the resolved path. The reason
        // after it is the system's own error text, in its Linux wording.
        QTest::newRow("ca missing") << head + "tls_ca_file = nothing.pem\n" << "6: tls_ca_file 'nothing.pem' cannot be read: No such file or directory";
        // Written out without the head, which already has a password_file: a second one would be
        // reported as a duplicate key instead.
        QTest::newRow("password missing") << "[gateway]\nstore = x\n[broker]\nusername = u\npassword_file = nope\n"
                                          << "5: password_file 'nope' cannot be read: No such file or directory";
        // Linux can open a folder for reading and fail only at the read itself, so this covers a
        // different failure from a missing file.
        QTest::newRow("password a folder") << "[gateway]\nstore = x\n[broker]\nusername = u\npassword_file = a-folder\n"
                                           << "5: password_file 'a-folder' cannot be read: Is a directory";
        QTest::newRow("password without user") << "[gateway]\nstore = x\n[broker]\npassword_file = password\n"
                                               << "4: password_file needs a username";
        QTest::newRow("sensor without name") << head + "[sensor]\n" << "6: a sensor section needs a name: [sensor NAME]";
        const QString nameRule = "': use 1 to 64 letters, digits, '-' or '_' (it is a topic level)";
        QTest::newRow("sensor name slash") << head + "[sensor a/b]\n" << "6: sensor name 'a/b" + nameRule;
        QTest::newRow("sensor name plus") << head + "[sensor a+]\n" << "6: sensor name 'a+" + nameRule;
        QTest::newRow("sensor name blank") << head + "[sensor a b]\n" << "6: sensor name 'a b" + nameRule;
        // 65 letters are one more than allowed. The message shows the first 60 and then "...", so
        // a long value cannot flood it.
        QTest::newRow("sensor name long") << head + "[sensor " + QString(65, 'n') + "]\n"
                                          << "6: sensor name '" + QString(60, 'n') + "..." + nameRule;
        QTest::newRow("sensor twice") << head + tcp + "[sensor a]\n" << "8: sensor 'a' is given twice (first on line 6)";
        const QString oneOf = "sensor 'a' needs exactly one of 'tcp = HOST:PORT' and 'serial = DEVICE'";
        QTest::newRow("neither tcp nor serial") << head + "[sensor a]\nacquisition = run\n" << "6: " + oneOf;
        QTest::newRow("tcp and serial") << head + tcp + "serial = /dev/ttyS0\n" << "8: " + oneOf;
        const QString tcpRule = "': HOST:PORT with a port 1 .. 65535";
        QTest::newRow("tcp no port") << head + "[sensor a]\ntcp = host\n" << "7: tcp 'host" + tcpRule;
        QTest::newRow("tcp port 0") << head + "[sensor a]\ntcp = host:0\n" << "7: tcp 'host:0" + tcpRule;
        QTest::newRow("tcp port high") << head + "[sensor a]\ntcp = host:65536\n" << "7: tcp 'host:65536" + tcpRule;
        QTest::newRow("tcp port word") << head + "[sensor a]\ntcp = host:http\n" << "7: tcp 'host:http" + tcpRule;
        QTest::newRow("tcp no host") << head + "[sensor a]\ntcp = :5000\n" << "7: tcp ':5000" + tcpRule;
        QTest::newRow("tcp with baud") << head + tcp + "baud = 9600\n" << "8: baud belongs to a serial sensor";
        const QString baudRule = "': one of 9600, 19200, 38400, 57600, 115200";
        // A number in itself, but not in the list; the next row is no number at all.
        QTest::newRow("baud odd") << head + "[sensor a]\nserial = /dev/x\nbaud = 4800\n" << "8: baud '4800" + baudRule;
        QTest::newRow("baud word") << head + "[sensor a]\nserial = /dev/x\nbaud = fast\n" << "8: baud 'fast" + baudRule;
        QTest::newRow("serial empty") << head + "[sensor a]\nserial =\n" << "7: serial '': the device path, e.g. /dev/ttyUSB0";
        QTest::newRow("acquisition") << head + tcp + "acquisition = video\n" << "8: acquisition 'video': run, trigger or timed";
        const QString intervalRule = "': seconds, 0.1 .. 3600";
        // This row and the next lie just outside the two limits, 0.1 and 3600.
        QTest::newRow("interval low") << head + tcp + "acquisition = timed\ninterval = 0.09\n" << "9: interval '0.09" + intervalRule;
        QTest::newRow("interval high") << head + tcp + "acquisition = timed\ninterval = 3600.5\n" << "9: interval '3600.5" + intervalRule;
        // The whole value has to be a number: reading only the leading digits would accept this as
        // 1 second.
        QTest::newRow("interval word") << head + tcp + "acquisition = timed\ninterval = 1s\n" << "9: interval '1s" + intervalRule;
        // The sensor gives no acquisition, so the default, run, applies and the interval has
        // nothing to act on.
        QTest::newRow("interval not timed") << head + tcp + "interval = 2\n" << "8: interval is for acquisition = timed only";
        const QString codeRule = "': 0 .. 65535 (0x0000 .. 0xFFFF)";
        // One above the largest 16-bit value. The row "service code long hex" is the same number
        // written as 0x10000, so both notations are held to one limit.
        QTest::newRow("service code high") << head + tcp + "service_code = 65536\n" << "8: service_code '65536" + codeRule;
        QTest::newRow("service code hex") << head + tcp + "service_code = 0x1G\n" << "8: service_code '0x1G" + codeRule;
        QTest::newRow("service code long hex") << head + tcp + "service_code = 0x10000\n" << "8: service_code '0x10000" + codeRule;
    }

    void mistakes() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        // The rows share one file name; each write replaces the file of the row before.
        const std::string path = folder() + "mistake.ini";
        QByteArray bytes = text.toUtf8();
        // The size is passed along so that a zero byte survives. Built from the pointer alone, the
        // text of the row "zero byte" would end after "[gateway]" and "st", and a different
        // mistake would be reported.
        write(path, std::string(bytes.constData(), bytes.size()));
        GatewayConfig c;
        // Differs from the default prefix, so the last check notices both a value taken from the
        // file and a reset to defaults.
        c.prefix = "untouched";
        std::string got;
        QVERIFY(!LoadGatewayConfig(path, c, got));
        // Compares the complete text, so the path, the line number and the wording all have to
        // match.
        QCOMPARE(QString::fromStdString(got), QString::fromStdString(path) + ":" + error);
        // Matters most for the rows built on the head: their files name the real password file, so
        // the loader may already hold the password when it meets the mistake.
        QVERIFY(got.find(kSecret) == std::string::npos);
        QCOMPARE(c.prefix, std::string("untouched"));  // a bad file changes nothing
    }

    // The file itself cannot be opened, so the message has the path but no line number.
    void unreadableFile() {
        GatewayConfig c;
        std::string error;
        const std::string path = folder() + "absent.ini";
        QVERIFY(!LoadGatewayConfig(path, c, error));
        QCOMPARE(error, path + ": cannot be read: No such file or directory");
    }
};

// Starts a QCoreApplication without any GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
