// Starts the sensor simulator for a test and tells where it listens.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Owns one simulator process. start() reads its stdout line by line until READY and picks up port
// and pty on the way; m_pending keeps all the output read, so requests() can search it from the
// beginning each time.
class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { stop(); }

    // Starts durax-tb-sim with TCP on a free port and a pty, plus `args`.
    // Returns false (with error()) when it does not come up.
    bool start(const QStringList& args = {}) {
        const QString exe = qEnvironmentVariable("DURAX_SIM");
        if (exe.isEmpty()) {
            m_error = "DURAX_SIM is not set";
            return false;
        }
        m_proc.setProgram(exe);
        m_proc.setArguments(QStringList{"--tcp", "0", "--pty"} + args);
        // stderr stays apart so that it cannot mix into the lines parsed below; it is used for the
        // error text.
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000)) {
            m_error = "simulator did not start: " + m_proc.errorString();
            return false;
        }
        while (true) {
            // The 5 seconds apply to each wait for output, not to the whole startup. A null line
            // means that no complete line came.
            const QByteArray line = readLine(5000);
            if (line.isNull()) {
                m_error = "simulator did not get ready: " + QString::fromLocal8Bit(m_proc.readAllStandardError());
                return false;
            }
            const QList<QByteArray> words = line.split(' ');
            // The port is the third word: "TCP x 40001" gives 40001. Lines that match none of the
            // three forms are skipped.
            if (words.value(0) == "TCP" && words.size() >= 3) m_port = words[2].toInt();
            else if (words.value(0) == "PTY" && words.size() >= 2) m_pty = QString::fromLocal8Bit(words[1]);
            else if (words.value(0) == "READY") return true;
        }
    }

    void stop() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            // Gives the simulator 3 seconds to end on SIGTERM before it is killed.
            if (!m_proc.waitForFinished(3000)) {
                m_proc.kill();
                m_proc.waitForFinished(3000);
            }
        }
    }

    // The request lines ("REQ <command> <argument> <dataLength>") printed so far.
    QList<QByteArray> requests() {
        // Output is only appended, so a line arriving in two reads is joined, and an index into
        // the returned list stays valid for later calls.
        m_pending += m_proc.readAllStandardOutput();
        QList<QByteArray> out;
        for (const QByteArray& l : m_pending.split('\n'))
            if (l.startsWith("REQ ")) out << l.trimmed();
        return out;
    }

    int tcpPort() const { return m_port; }
    QString ptyPath() const { return m_pty; }
    QString error() const { return m_error; }
    // Lets a test without a running event loop call waitForReadyRead(), so that new output reaches
    // requests().
    QProcess& process() { return m_proc; }

private:
    QByteArray readLine(int timeoutMs) {
        while (!m_proc.canReadLine()) {
            if (!m_proc.waitForReadyRead(timeoutMs)) return {};
        }
        const QByteArray l = m_proc.readLine().trimmed();
        // Lines read during startup are put back, so requests() also finds a REQ line printed
        // before READY.
        m_pending += l + '\n';
        return l;
    }

    QProcess m_proc;
    QByteArray m_pending;
    int m_port = 0;
    QString m_pty;
    QString m_error;
};
