/*
 * Checks the checksum, the request frame built on it, and the length limit of the link's status
 * text, without opening a connection. Qt Test runs crc and buildRequest once per row of the
 * function of the same name ending in _data, and QFETCH reads the columns by name and type. The
 * frame test relies on the checksum values that the crc rows pin down.
 */
#include <QtTest>

#include "crc8.h"
#include "frame.h"
#include "link.h"

class TstFrame : public QObject {
    Q_OBJECT
private slots:
    void crc_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        QTest::newRow("check digits") << QByteArray("123456789") << 0x6D;
        QTest::newRow("nothing is the start value") << QByteArray() << 0xAA;
        QTest::newRow("echo header") << QByteArray::fromHex("55050000 0000AA") << 0x3C;
        // A header followed by its own checksum gives 0, which buildRequest uses to check a whole
        // header.
        QTest::newRow("header with its own crc") << QByteArray::fromHex("55050000 0000AA3C") << 0x00;
    }
    void crc() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        QCOMPARE(int(Crc8(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 0, std::size_t(bytes.size()))), crc);
    }

    void buildRequest_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("argument");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("echo") << 5 << 0 << QByteArray() << QByteArray::fromHex("550500000000AA3C");
        // An empty wire column skips the whole-frame comparison; 300 is 0x012C, so bytes 2 and 3
        // must be 0x2C and 0x01.
        QTest::newRow("argument 300") << 13 << 300 << QByteArray() << QByteArray();
        QTest::newRow("with data") << 1 << 0 << QByteArray("123456789") << QByteArray();
    }
    void buildRequest() {
        QFETCH(int, command);
        QFETCH(int, argument);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, wire);
        // Static, so each row builds over what the previous row left behind.
        static Exchange ex;
        BuildRequest(ex, std::uint8_t(command), std::uint16_t(argument),
                     reinterpret_cast<const std::uint8_t*>(data.constData()), std::uint16_t(data.size()));
        const QByteArray sent(reinterpret_cast<const char*>(ex.tx), 8 + data.size());
        if (!wire.isEmpty()) QCOMPARE(sent.toHex(' '), wire.toHex(' '));
        QCOMPARE(quint8(sent[0]), quint8(0x55));
        QCOMPARE(quint8(sent[1]), quint8(command));
        QCOMPARE(quint8(sent[2]), quint8(argument & 0xFF));
        QCOMPARE(quint8(sent[3]), quint8(argument >> 8));
        QCOMPARE(quint8(sent[4]) | quint8(sent[5]) << 8, data.size());
        // 0x6D holds only for "123456789"; a row with other data needs its own expected value
        // here.
        QCOMPARE(int(quint8(sent[6])), data.isEmpty() ? 0xAA : 0x6D);
        QCOMPARE(Crc8(ex.tx, 0, 8), std::uint8_t(0));
        QCOMPARE(sent.mid(8), data);
        QCOMPARE(int(ex.request.command), command);
        QCOMPARE(int(ex.request.argument), argument);
        QCOMPARE(int(ex.request.dataLength), data.size());
    }

    // The pieces add up to 8 + 24 + 20 + 21 = 73 characters, so the last append must be cut by
    // two.
    void statusTextNeverOverruns() {
        Link link;
        link.setStatusText("TIMEOUT!");
        link.appendStatusText(" COMM ERROR: INPUT LOST!");
        link.appendStatusText(" COMM ERROR: PARITY!");
        link.appendStatusText(" COMM ERROR: FRAMING!");
        QCOMPARE(std::strlen(link.statusText), std::size_t(71));
        QVERIFY(QByteArray(link.statusText).startsWith("TIMEOUT! COMM ERROR: INPUT LOST! COMM ERROR: PARITY! COMM ERROR: FRAMI"));
        link.setStatusText(QByteArray(300, 'x').constData());
        QCOMPARE(std::strlen(link.statusText), std::size_t(71));
    }
};

QTEST_GUILESS_MAIN(TstFrame)
#include "tst_frame.moc"
