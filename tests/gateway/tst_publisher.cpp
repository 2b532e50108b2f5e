// The publisher against a real Mosquitto broker: what a subscriber receives
// is the expected value. Messages survive a broker outage and a restart of
// the publisher through the store; the last will arrives when the process
// dies; the broker's reasons come through in words.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mqtt_broker.h"
#include "publisher.h"

namespace {

// Settings for a broker on the loopback address, with no will, login or TLS until the caller adds
// them. Publishers connected at the same time need different client ids, as an MQTT broker closes
// the older connection when a second one comes with the same id. They also get a store folder
// each.
PublisherSettings settingsFor(int port, const QString& storeFolder, const QString& clientId = "tst-publisher") {
    PublisherSettings s;
    s.broker.host = "127.0.0.1";
    s.broker.port = port;
    s.broker.clientId = clientId;
    s.broker.keepaliveSeconds = 5;
    s.storeFolder = storeFolder;
    return s;
}

// The number stands between 7 characters in front and 1 behind; withoutRepeats cuts it out by
// these counts, so the two must change together.
QByteArray numbered(int n) { return "{\"seq\":" + QByteArray::number(n) + "}"; }

// The numbers of the messages on `topic`, a repeat (a number not above the
// last one kept) dropped as a subscriber of the gateway does.
QList<int> withoutRepeats(const QList<MqttMessage>& all, const QByteArray& topic) {
    QList<int> out;
    for (const MqttMessage& m : all) {
        if (m.topic != topic) continue;
        // For {"seq":12} the size is 10, so 2 characters are taken from position 7: "12".
        const int n = m.payload.mid(7, m.payload.size() - 8).toInt();
        // 1, 2, 3, 2, 3, 4 gives 1, 2, 3, 4. A lost message is not hidden: its number is missing
        // from the result, and so is one that comes after a higher number, since 1, 3, 2 gives 1,
        // 3.
        if (out.isEmpty() || n > out.last()) out << n;
    }
    return out;
}

// Both ends are included: range(1, 3) is 1, 2, 3.
QList<int> range(int from, int to) {
    QList<int> out;
    for (int i = from; i <= to; ++i) out << i;
    return out;
}

// A loopback port held (bound, not listening) so that nothing listens on it
// while the test runs: connecting to it is refused.
struct ClosedPort {
    // The address is bound with port 0, so the system picks a free port, and getsockname tells
    // which one. If any step fails, port stays 0, which the test checks before it goes on.
    ClosedPort() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    // Closing the socket gives the port back, so the object has to live as long as the test counts
    // on a refusal.
    ~ClosedPort() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    int port = 0;
};

}  // namespace

// The slots share no state: each one makes its own publishers and store folders, and its own
// broker if it needs one. Several run in a fixed pattern: the subscriber is started before
// anything is published, since a message that is not retained does not reach one that comes later.
// The QTRY macros keep the event loop running while they wait, which the timers in these tests
// depend on.
class TstPublisher : public QObject {
    Q_OBJECT

private slots:
    void deliversInOrder();
    void unpublishableDoesNotBlock();
    void brokerOutageWhilePublishing();
    void keptAcrossRestartGoesFirst();
    void lastWillWhenTheProcessDies();
    void credentials_data();
    void credentials();
    void unreachableBroker();
    void tls_data();
    void tls();
};

void TstPublisher::deliversInOrder() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber sub;
    QVERIFY2(sub.start(broker.port(), "tst-sub", "line/#"), qPrintable(sub.error()));
    QTemporaryDir tmp;
    Publisher pub;
    QString err;
    PublisherSettings settings = settingsFor(broker.port(), tmp.path() + "/left");
    settings.willTopic = "line/left/status";
    settings.willPayload = "will";
    QVERIFY2(pub.open(settings, &err), qPrintable(err));
    for (int i = 1; i <= 500; ++i) QVERIFY(pub.publish("line/left/measurement", numbered(i), false));
    // Waits for at least 500; the exact count after it shows that none came twice.
    QVERIFY2(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 500; }, 20000),
             qPrintable(QString("%1 received").arg(sub.messages().size())));
    const QList<MqttMessage> got = sub.messages();
    QCOMPARE(got.size(), 500);
    for (int i = 0; i < 500; ++i) {
        QCOMPARE(got[i].topic, QByteArray("line/left/measurement"));
        QCOMPARE(got[i].payload, numbered(i + 1));
        QCOMPARE(got[i].retain, false);
    }
    // The subscriber can have a message before the publisher knows of its delivery, so the count
    // is given time to reach 0.
    QTRY_COMPARE(pub.kept(), 0);
    QCOMPARE(pub.delivered(), 500);
    QCOMPARE(pub.dropped(), 0);
    QCOMPARE(pub.stateText(), QString("connected to 127.0.0.1:%1").arg(broker.port()));
    pub.flushAndClose(2);
    // A clean disconnect: the broker drops the will. A marker from another
    // client comes after the will would have.
    Publisher marker;
    // The marker has its own client id and store folder, so it neither pushes out another client
    // nor sends what that one had stored.
    QVERIFY2(marker.open(settingsFor(broker.port(), tmp.path() + "/marker", "tst-marker"), &err), qPrintable(err));
    marker.publish("line/marker", "end", false);
    QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.last().topic == "line/marker"; }, 5000));
    // 500 measurements and the marker. The subscription line/# also covers the topic of the will,
    // so a will sent out would make it 502.
    QCOMPARE(sub.messages().size(), 501);
    // Nothing left on disk to send again.
    Store store;
    // The folder is opened again directly, once the publisher has closed it, to look at what is
    // really on disk.
    QVERIFY(store.open(tmp.path() + "/left", 1 << 20, &err));
    StoredMessage m;
    QVERIFY(!store.next(0, &m));
}

// The bad message stands between two good ones: it has to be dropped with a note, and must not
// hold up the one behind it.
void TstPublisher::unpublishableDoesNotBlock() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber sub;
    QVERIFY2(sub.start(broker.port(), "tst-sub", "line/#"), qPrintable(sub.error()));
    QTemporaryDir tmp;
    Publisher pub;
    QString err;
    QVERIFY2(pub.open(settingsFor(broker.port(), tmp.path() + "/left"), &err), qPrintable(err));
    pub.publish("line/left/measurement", numbered(1), false);
    pub.publish("line/+/measurement", numbered(2), false);  // a wildcard: no topic to publish to
    pub.publish("line/left/measurement", numbered(3), false);
    QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 2; }, 10000));
    // 2 is missing because it was dropped; 3 shows that the sending went on.
    QCOMPARE(withoutRepeats(sub.messages(), "line/left/measurement"), (QList<int>{1, 3}));
    QTRY_COMPARE(pub.kept(), 0);
    QCOMPARE(pub.dropped(), 1);
    // As long as onNote is not set, notes are collected until takeNotes fetches them.
    QStringList notes = pub.takeNotes();
    QVERIFY2(notes.size() == 1 && notes[0].startsWith("the message to line/+/measurement cannot be published"),
             qPrintable(notes.join('\n')));
    // With a taker of notes they come at once, and once.
    notes.clear();
    pub.onNote = [&](const QString& n) { notes << n; };
    pub.publish("line/#", numbered(4), false);
    pub.publish("line/left/measurement", numbered(5), false);
    QTRY_COMPARE(pub.kept(), 0);
    // Checked after kept() has reached 0, when both messages have been dealt with, so a second
    // note would have come by now.
    QCOMPARE(notes.size(), 1);
    QVERIFY(notes[0].startsWith("the message to line/# cannot be published"));
    // What went to onNote is not collected as well.
    QVERIFY(pub.takeNotes().isEmpty());
    QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 3; }, 10000));
    QCOMPARE(withoutRepeats(sub.messages(), "line/left/measurement"), (QList<int>{1, 3, 5}));
}

void TstPublisher::brokerOutageWhilePublishing() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber sub;
    QVERIFY2(sub.start(broker.port(), "tst-sub", "line/#"), qPrintable(sub.error()));
    QTemporaryDir tmp;
    Publisher pub;
    QStringList states;
    pub.onStateChanged = [&](const QString& s) { states << s; };
    QString err;
    QVERIFY2(pub.open(settingsFor(broker.port(), tmp.path() + "/left"), &err), qPrintable(err));

    // A message every 10 ms, as a sensor's batches come; the broker goes away
    // after the 100th and is back 3 s later.
    const QByteArray topic = "line/left/measurement";
    int n = 0;
    QTimer source;
    source.setInterval(10);
    QObject::connect(&source, &QTimer::timeout, [&] {
        // n is the number of the last message published, and the timer stops adding at 500.
        if (n < 500) pub.publish(topic, numbered(++n), false);
    });
    source.start();
    QTRY_VERIFY_WITH_TIMEOUT(n >= 100, 10000);
    broker.stop();
    // Messages up to this number may have been delivered before the stop; those after it cannot
    // have been.
    const int atStop = n;
    QElapsedTimer down;
    down.start();
    // Waits with the event loop running, so the source timer goes on publishing. A plain sleep
    // would stop it too, and nothing would come into the store.
    QTRY_VERIFY_WITH_TIMEOUT(down.elapsed() >= 3000, 5000);
    // 3 s at 10 ms are about 300 messages; asking for more than 100 leaves room for a slow
    // machine. From about 100 the count gets to about 400, so some are still to come when the
    // broker is back.
    QVERIFY(n > atStop + 100);        // messages kept coming into the store
    // At least, not exactly: messages on their way at the stop can be kept as well.
    QVERIFY(pub.kept() >= n - atStop);
    QVERIFY(!pub.isConnected());
    // The publisher goes on trying the port it was opened with, so the broker has to come back on
    // that same one.
    QVERIFY2(broker.start(), qPrintable(broker.error()));

    // Counted without repeats: messages sent again after the outage could bring the plain count to
    // 500 while others are still missing.
    QVERIFY2(sub.waitFor([&](const QList<MqttMessage>& m) { return withoutRepeats(m, topic).size() >= 500; }, 30000),
             qPrintable(QString("%1 received").arg(withoutRepeats(sub.messages(), topic).size())));
    QCOMPARE(withoutRepeats(sub.messages(), topic), range(1, 500));
    QTRY_COMPARE(pub.kept(), 0);
    QCOMPARE(pub.dropped(), 0);
    QVERIFY2(states.contains("connection to the broker lost"), qPrintable(states.join(" | ")));
    QCOMPARE(states.last(), QString("connected to 127.0.0.1:%1").arg(broker.port()));
}

void TstPublisher::keptAcrossRestartGoesFirst() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber sub;
    QVERIFY2(sub.start(broker.port(), "tst-sub", "line/#"), qPrintable(sub.error()));
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/left";
    const QByteArray topic = "line/left/measurement";
    QString err;
    {
        // The inner block ends the first publisher before the second one opens the same folder
        // with the same client id.
        Publisher pub;
        QVERIFY2(pub.open(settingsFor(broker.port(), folder), &err), qPrintable(err));
        for (int i = 1; i <= 20; ++i) pub.publish(topic, numbered(i), false);
        QVERIFY(sub.waitFor([&](const QList<MqttMessage>& m) { return m.size() >= 20; }, 10000));
        broker.stop();
        // The loss has to be noticed first, so that 21 to 70 are published with no connection and
        // go into the store.
        QTRY_VERIFY(!pub.isConnected());
        for (int i = 21; i <= 70; ++i) pub.publish(topic, numbered(i), false);
        pub.flushAndClose(0.3);  // the broker is down: they stay in the store
        // 21 to 70 are 50 messages; the first 20 were delivered and are no longer kept.
        QCOMPARE(pub.kept(), 50);
    }
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Publisher pub;
    QVERIFY2(pub.open(settingsFor(broker.port(), folder), &err), qPrintable(err));
    // The new publisher has published nothing yet, so this count comes from the folder alone.
    QCOMPARE(pub.kept(), 50);
    for (int i = 71; i <= 80; ++i) pub.publish(topic, numbered(i), false);  // new ones after the kept
    QVERIFY(sub.waitFor([&](const QList<MqttMessage>& m) { return withoutRepeats(m, topic).size() >= 80; }, 15000));
    // This also proves the order: had 71 come before 21, withoutRepeats would have dropped 21 to
    // 70 as not above the last number, and the wait for 80 would have failed.
    QCOMPARE(withoutRepeats(sub.messages(), topic), range(1, 80));
    QTRY_COMPARE(pub.kept(), 0);
}

// Needs a process of its own: a killed one sends no MQTT disconnect, and only then does the broker
// publish the will. The child is this same program, started with --child, which main hands to
// runChild.
void TstPublisher::lastWillWhenTheProcessDies() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    QTemporaryDir tmp;
    QProcess child;
    // Errors of the child appear in the output of the test, while its standard output stays
    // readable here for the CONNECTED line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--child", QString::number(broker.port()), tmp.path() + "/left"});
    QVERIFY(child.waitForStarted(5000));
    MqttSubscriber watcher;  // sees the will go out, so the late one comes after it
    QVERIFY2(watcher.start(broker.port(), "tst-watcher", "line/left/status"), qPrintable(watcher.error()));
    QByteArray out;
    QDeadlineTimer deadline(10000);
    // The output is gathered, as the line can come in pieces. The deadline covers the whole loop
    // and not each read, and the loop also ends when the child exits early.
    while (!out.contains("CONNECTED\n") && !deadline.hasExpired() && child.waitForReadyRead(int(deadline.remainingTime())))
        out += child.readAllStandardOutput();
    QVERIFY2(out.contains("CONNECTED\n"), out.constData());
    child.kill();
    QVERIFY(child.waitForFinished(5000));
    // The watcher may get the online status first, so it looks at the last message and not at the
    // count.
    QVERIFY(watcher.waitFor([](const QList<MqttMessage>& m) { return !m.isEmpty() && m.last().payload.contains("offline"); },
                            10000));

    // A subscriber that comes later gets the will, retained: it took the place
    // of the status the child had published.
    MqttSubscriber late;
    QVERIFY2(late.start(broker.port(), "tst-late", "line/left/status"), qPrintable(late.error()));
    QVERIFY(late.waitFor([](const QList<MqttMessage>& m) { return !m.isEmpty(); }, 10000));
    const QList<MqttMessage> got = late.messages();
    // A broker retains one message for each topic, so exactly one arrives: the will, and not the
    // online status before it.
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].payload, QByteArray("{\"sensor\":\"left\",\"state\":\"offline\",\"reason\":\"gateway connection lost\"}"));
    // The flag is set because the message was already stored when the subscription came.
    QCOMPARE(got[0].retain, true);
}

// The three refused rows expect the same words: from the state text nobody can tell a wrong
// password from an unknown or missing user.
void TstPublisher::credentials_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("state");  // %1: the port
    QTest::newRow("right password") << "gateway" << QByteArray("s3cret pass") << "connected to 127.0.0.1:%1";
    QTest::newRow("wrong password") << "gateway" << QByteArray("guess")
                                    << "broker refused the connection: not authorised (user name or password)";
    QTest::newRow("unknown user") << "visitor" << QByteArray("s3cret pass")
                                  << "broker refused the connection: not authorised (user name or password)";
    QTest::newRow("no user") << "" << QByteArray()
                             << "broker refused the connection: not authorised (user name or password)";
}

void TstPublisher::credentials() {
    QFETCH(QString, user);
    QFETCH(QByteArray, password);
    QFETCH(QString, state);
    MqttBroker broker;
    broker.setCredentials("gateway", "s3cret pass");
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber sub;
    // The subscriber logs in with the right password in every row, so an empty list at the end
    // means that nothing was published, not that it could not listen.
    QVERIFY2(sub.start(broker.port(), "tst-sub", "line/#", "gateway", "s3cret pass"), qPrintable(sub.error()));
    QTemporaryDir tmp;
    PublisherSettings s = settingsFor(broker.port(), tmp.path() + "/left");
    s.broker.username = user;
    s.broker.password = password;
    Publisher pub;
    QStringList states;
    pub.onStateChanged = [&](const QString& t) { states << t; };
    QString err;
    QVERIFY2(pub.open(s, &err), qPrintable(err));
    pub.publish("line/left/status", "{\"state\":\"online\"}", true);
    // Only the text for success has a place for the port; QString::arg warns when there is none to
    // fill.
    const QString expected = state.contains("%1") ? state.arg(broker.port()) : state;
    QTRY_COMPARE_WITH_TIMEOUT(pub.stateText(), expected, 5000);
    // The row with the right password ends here; what follows is for the refused ones.
    if (pub.isConnected()) {
        QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() == 1; }, 5000));
        return;
    }
    // Refused: it tries again a second later and keeps the message.
    QTRY_VERIFY_WITH_TIMEOUT(pub.client()->attempts() >= 2, 4000);
    QCOMPARE(states, QStringList{expected});  // said once, not at every attempt
    QCOMPARE(pub.kept(), 1);
    QVERIFY(sub.messages().isEmpty());
}

// open succeeds without a broker. The failure shows in the state text, with the reason given by
// the system, and the message stays in the store.
void TstPublisher::unreachableBroker() {
    ClosedPort closed;
    const int port = closed.port;
    QVERIFY(port > 0);
    QTemporaryDir tmp;
    Publisher pub;
    QString err;
    QVERIFY2(pub.open(settingsFor(port, tmp.path() + "/left"), &err), qPrintable(err));
    pub.publish("line/left/status", "{}", true);
    QTRY_COMPARE_WITH_TIMEOUT(pub.stateText(), QString("broker unreachable: 127.0.0.1:%1: Connection refused").arg(port),
                              3000);
    QCOMPARE(pub.kept(), 1);
}

// The port and the CA path are known only once the brokers run, so the rows carry the words PORT
// and CAFILE, which tls replaces.
void TstPublisher::tls_data() {
    QTest::addColumn<QString>("ca");     // the broker's, another broker's, none
    QTest::addColumn<QString>("state");  // PORT, CAFILE: the broker's port, the CA file
    QTest::newRow("the broker's CA") << "broker" << "connected to 127.0.0.1:PORT";
    QTest::newRow("another CA") << "other" << "broker unreachable: 127.0.0.1:PORT: TLS handshake failed";
    QTest::newRow("CA file missing") << "missing" << "TLS cannot be set up: the CA file CAFILE cannot be read";
}

void TstPublisher::tls() {
    QFETCH(QString, ca);
    QFETCH(QString, state);
    MqttBroker broker;
    broker.setTls(true);
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttBroker other;  // only for a CA the broker's certificate is not signed by
    other.setTls(true);
    if (ca == "other") QVERIFY2(other.start(), qPrintable(other.error()));
    MqttSubscriber sub;
    // Uses the right CA in every row, so it can listen even where the publisher is turned away.
    QVERIFY2(sub.start(broker.port(), "tst-sub", "line/#", {}, {}, broker.caFile()), qPrintable(sub.error()));
    QTemporaryDir tmp;
    PublisherSettings s = settingsFor(broker.port(), tmp.path() + "/left");
    // In the third case the path points into the fresh temporary folder, where no such file was
    // made.
    s.broker.tlsCaFile = ca == "broker" ? broker.caFile() : ca == "other" ? other.caFile() : tmp.path() + "/none.pem";
    Publisher pub;
    QStringList states;
    pub.onStateChanged = [&](const QString& t) { states << t; };
    QString err;
    QVERIFY2(pub.open(s, &err), qPrintable(err));
    for (int i = 1; i <= 20; ++i) pub.publish("line/left/measurement", numbered(i), false);
    // PORT is replaced first, so a path put in for CAFILE is left as it is even if it contains
    // that word.
    state.replace("PORT", QString::number(broker.port())).replace("CAFILE", s.broker.tlsCaFile);
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), 5000);
    QCOMPARE(states.first(), state);  // the first word is the right one
    if (ca != "broker") {
        // Neither a failed handshake nor a missing CA file loses a message: all 20 are still kept.
        QCOMPARE(pub.kept(), 20);
        QVERIFY(sub.messages().isEmpty());
        return;
    }
    QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 20; }, 10000));
    QCOMPARE(withoutRepeats(sub.messages(), "line/left/measurement"), range(1, 20));
}

// The child of lastWillWhenTheProcessDies: a publisher with the gateway's
// will that says when it is connected and waits to be killed.
static int runChild(int port, const QString& folder) {
    PublisherSettings s = settingsFor(port, folder, "tst-child");
    s.willTopic = "line/left/status";
    s.willPayload = "{\"sensor\":\"left\",\"state\":\"offline\",\"reason\":\"gateway connection lost\"}";
    s.willRetain = true;
    Publisher pub;
    QString err;
    // On this exit the parent never reads CONNECTED, and its check of the output fails.
    if (!pub.open(s, &err)) return 3;
    pub.publish("line/left/status", "{\"sensor\":\"left\",\"state\":\"online\"}", true);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Connected is taken from the store: kept() is 0 only after the online status has gone
        // out. Said earlier, the kill could come before the broker had that status, and the test
        // would not show that the will takes its place.
        if (pub.kept() == 0) {
            std::fputs("CONNECTED\n", stdout);
            // Standard output to a pipe is buffered; without the flush the line would stay in this
            // process and the parent would wait until its deadline.
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(10);
    return QCoreApplication::exec();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Made before both branches, so it outlives every publisher in the tests and in the child.
    MqttLibrary mqtt;
    // Has to come before qExec, which would reject --child as an unknown option. The four
    // arguments are the program, --child, the port and the store folder, as
    // lastWillWhenTheProcessDies passes them.
    if (argc == 4 && QByteArray(argv[1]) == "--child") return runChild(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    TstPublisher t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_publisher.moc"
