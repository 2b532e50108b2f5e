/*
 * Runs a private mosquitto process for a test and a libmosquitto client that collects what it
 * delivers. MqttBroker::start() puts passwords, certificates and configuration into the temporary
 * folder, launches the process and polls its port; port and folder are kept after a success, so a
 * later start resumes the same broker. MqttSubscriber spans two threads: libmosquitto's thread
 * runs the callbacks, which append to the message list under m_mutex, while the test's thread
 * works on copies of that list.
 */
#include "mqtt_broker.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>
#include <QTimer>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// A port the kernel has just handed out on loopback and that nobody holds.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // 0 stands for failure here and below, since it is never a port a socket really gets.
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() then tells which port it chose. The socket is
    // closed again before the broker binds, so the number is a candidate and not a reservation.
    a.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Probes by making a full TCP connection and dropping it at once, so the broker sees a short-lived
// client that sends nothing.
bool portAccepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A CA and a server certificate for 127.0.0.1 signed by it, made by openssl.
bool makeCertificates(const QString& dir, QString* error) {
    QFile ext(dir + "/server.ext");
    if (!ext.open(QIODevice::WriteOnly)) {
        *error = "cannot write " + ext.fileName();
        return false;
    }
    // Clients that check the certificate against an IP address look for it in the subject
    // alternative names, so the common name alone would not do.
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    // The order matters, as each step reads files of the earlier ones: first the self-signed CA,
    // then the server's key and signing request, last the server certificate signed with the CA's
    // key. -nodes leaves the keys without a passphrase, so that nothing waits for input.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj", "/CN=durax test CA"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir + "/server.key",
         "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
         "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile", dir + "/server.ext"},
    };
    for (const QStringList& args : steps) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("openssl", args);
        // waitForFinished() is also false when openssl could not be started, and the exit code
        // means something only after a normal exit, hence the three tests.
        if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = "openssl " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAll());
            return false;
        }
    }
    return true;
}

}  // namespace

// One stream for stdout and stderr, so log() and the error texts hold both.
MqttBroker::MqttBroker() { m_proc.setProcessChannelMode(QProcess::MergedChannels); }

MqttBroker::~MqttBroker() { stop(); }

void MqttBroker::setCredentials(const QString& user, const QString& password) {
    m_user = user;
    m_password = password;
}

bool MqttBroker::start() {
    // A broker already up is left as it is; changed credentials or TLS settings do not reach it.
    if (running()) return true;
    if (!m_dir.isValid()) {
        m_error = "no temporary folder";
        return false;
    }
    const QString dir = m_dir.path();
    QByteArray conf;
    if (!m_user.isEmpty()) {
        const QString pw = dir + "/passwords";
        // The password file is made once per folder. A restart reuses it, so credentials set after
        // that have no effect on who may connect.
        if (!QFile::exists(pw)) {
            // execute() returns -2 when the program cannot be started and -1 when it crashes;
            // other values are its own exit code.
            const int rc = QProcess::execute("/usr/bin/mosquitto_passwd", {"-b", "-c", pw, m_user, m_password});
            if (rc != 0) {
                m_error = QString("mosquitto_passwd failed (%1)").arg(rc);
                return false;
            }
        }
        conf += "allow_anonymous false\npassword_file " + pw.toLocal8Bit() + "\n";
    } else {
        conf += "allow_anonymous true\n";
    }
    // Stays root when started as root, so it can write the temporary folder.
    conf += "user root\n";
    conf += "persistence true\npersistence_location " + dir.toLocal8Bit() + "/\n";
    conf += "log_dest stdout\nlog_type error\nlog_type warning\nlog_type notice\n";
    // Beyond this limit the broker drops messages for a client that is away, so it is set high
    // enough for tests that queue many.
    conf += "max_queued_messages 100000\n";
    QByteArray listenerOptions;
    if (m_tls) {
        // A restart keeps the certificates it finds, so a client that already loaded caFile() can
        // still verify the server.
        if (!QFile::exists(dir + "/server.pem") && !makeCertificates(dir, &m_error)) return false;
        listenerOptions = "cafile " + QFile::encodeName(dir) + "/ca.pem\ncertfile " + QFile::encodeName(dir) +
                          "/server.pem\nkeyfile " + QFile::encodeName(dir) + "/server.key\n";
    }

    // The kernel's free port may be taken between our probe and the broker's
    // bind: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Read before a port is chosen: true only when an earlier start left its port. A first
        // start that fails on 40001 resets m_port to 0 and may try 40002 next; a restart on 40002
        // tries 40002 each time.
        const bool fixedPort = m_port != 0;
        if (!fixedPort) m_port = freeLoopbackPort();
        QFile f(dir + "/mosquitto.conf");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = "cannot write the broker's configuration";
            return false;
        }
        // The TLS options come after the listener line because mosquitto applies them to the
        // listener named last. The file is rewritten on each attempt since the port may differ.
        f.write(conf + "listener " + QByteArray::number(m_port) + " 127.0.0.1\n" + listenerOptions);
        f.close();
        m_proc.start("/usr/sbin/mosquitto", {"-c", dir + "/mosquitto.conf"});
        if (!m_proc.waitForStarted(5000)) {
            m_error = "mosquitto did not start: " + m_proc.errorString();
            return false;
        }
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && m_proc.state() == QProcess::Running && !portAccepts(m_port))
            m_proc.waitForFinished(20);  // returns early only when it exits
        // The loop above ends when the port accepts, the process exits or 5 seconds pass; only a
        // running process with an accepting port counts as success.
        if (m_proc.state() == QProcess::Running && portAccepts(m_port)) return true;
        m_error = "mosquitto did not come up on port " + QString::number(m_port) + ": " +
                  QString::fromLocal8Bit(m_proc.readAll());
        // Ends a process that runs but never accepted, so that m_proc can be started again. After
        // an exit it does nothing.
        kill();
        // A broker restarted on its old port may find it still held briefly.
        if (fixedPort) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        else m_port = 0;
    }
    return false;
}

void MqttBroker::stop() {
    if (m_proc.state() == QProcess::NotRunning) return;
    m_proc.terminate();
    if (!m_proc.waitForFinished(5000)) kill();
}

void MqttBroker::kill() {
    if (m_proc.state() == QProcess::NotRunning) return;
    m_proc.kill();
    m_proc.waitForFinished(5000);
}

bool MqttBroker::running() const { return m_proc.state() == QProcess::Running; }

// Reading empties the process's buffer: each call returns only what came since the last read.
// QProcess has no const read, hence the cast.
QByteArray MqttBroker::log() const { return const_cast<QProcess&>(m_proc).readAll(); }

// ---------------------------------------------------------------------------

MqttSubscriber::MqttSubscriber() { mosquitto_lib_init(); }

MqttSubscriber::~MqttSubscriber() {
    stop();
    mosquitto_lib_cleanup();
}

bool MqttSubscriber::start(int port, const QString& clientId, const QString& pattern, const QString& user,
                           const QString& password, const QString& caFile) {
    // Ends an earlier session first, so that no callback runs while the fields below are reset.
    // m_messages is kept; clear() empties it.
    stop();
    m_pattern = pattern.toUtf8();
    m_subscribed = false;
    m_connectRc = -1;
    // false turns clean session off, and `this` comes back as `self` in the callbacks.
    m_mosq = mosquitto_new(clientId.toUtf8().constData(), false, this);
    if (!m_mosq) {
        m_error = "mosquitto_new failed";
        return false;
    }
    if (!user.isEmpty())
        mosquitto_username_pw_set(m_mosq, user.toUtf8().constData(), password.toUtf8().constData());
    if (!caFile.isEmpty() &&
        mosquitto_tls_set(m_mosq, caFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
        m_error = "subscriber cannot use " + caFile;
        stop();
        return false;
    }
    // Callbacks and pattern are in place before mosquitto_loop_start(), because the library's
    // thread may call onConnect() right after it.
    mosquitto_connect_callback_set(m_mosq, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    // A constant delay of one second between reconnects, without exponential backoff, keeps waits
    // after a broker restart short.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    int rc = mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        m_error = QString("subscriber cannot connect: ") + mosquitto_strerror(rc);
        stop();
        return false;
    }
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer deadline(5000);
    while (!m_subscribed && !deadline.hasExpired()) m_subscribedCond.wait(&m_mutex, deadline);
    if (!m_subscribed) {
        m_error = QString("subscriber not subscribed (connect result %1)").arg(m_connectRc);
        // stop() waits for the library's thread, and that thread may be waiting for m_mutex in a
        // callback; holding the lock here could deadlock.
        lock.unlock();
        stop();
        return false;
    }
    return true;
}

void MqttSubscriber::stop() {
    if (!m_mosq) return;
    // The disconnect has to come first: without force, mosquitto_loop_stop() waits until the
    // thread ends by itself, which a requested disconnect brings about.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

// Runs on every connection, reconnects included. The result is kept for start()'s error text,
// where -1 means that no answer came.
void MqttSubscriber::onConnect(mosquitto* m, void* self, int rc) {
    auto* s = static_cast<MqttSubscriber*>(self);
    {
        QMutexLocker lock(&s->m_mutex);
        s->m_connectRc = rc;
    }
    // The persistent session keeps the subscription; asking again is harmless.
    if (rc == 0) mosquitto_subscribe(m, nullptr, s->m_pattern.constData(), 1);
}

void MqttSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<MqttSubscriber*>(self);
    QMutexLocker lock(&s->m_mutex);
    s->m_subscribed = true;
    s->m_subscribedCond.wakeAll();
}

void MqttSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* msg) {
    auto* s = static_cast<MqttSubscriber*>(self);
    MqttMessage m;
    m.topic = QByteArray(msg->topic);
    // The library frees the message after the callback, so topic and payload are copied. The
    // explicit length keeps zero bytes in the payload.
    m.payload = QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen);
    m.retain = msg->retain;
    QMutexLocker lock(&s->m_mutex);
    s->m_messages.append(m);
}

QList<MqttMessage> MqttSubscriber::messages() const {
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QList<MqttMessage> MqttSubscriber::messages(const QByteArray& topic) const {
    QList<MqttMessage> out;
    // Filters a copy, so the lock is held only inside messages().
    for (const MqttMessage& m : messages())
        if (m.topic == topic) out.append(m);
    return out;
}

void MqttSubscriber::clear() {
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

bool MqttSubscriber::waitFor(const std::function<bool(const QList<MqttMessage>&)>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Tested before the deadline, so `done` is asked at least once even with a timeout of 0.
        // It runs without the lock and may call messages() itself.
        if (done(messages())) return true;
        if (deadline.hasExpired()) return false;
        // Messages arrive on libmosquitto's thread: look again every 10 ms while
        // the code under test runs in this thread's event loop.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
