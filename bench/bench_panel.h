// The real window for a benchmark: a program folder with the form and a
// settings file that points the link at the simulator (or a proxy in front
// of it), started in-process and shut down at the end.
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include "app.h"
#include "link.h"

namespace bench {

inline QByteArray tcpSettingsFor(int port) {
    return QByteArray("[CONNECTION]\r\nCOMM TYPE = 1\r\nIP ADDRESS = \"127.0.0.1\"\r\nPORT NUMBER = \"") +
           QByteArray::number(port) + "\"\r\n\r\n";
}

inline QByteArray ptySettingsFor(const QString& pty) {
    return "[CONNECTION]\r\nCOMM TYPE = 0\r\nRS232 PORT = 5\r\nRS232 BAUDRATE = 4\r\n\r\n[COM PORTS]\r\nCOM5 = \"" +
           QFile::encodeName(pty) + "\"\r\n\r\n";
}

struct BenchPanel {
    QTemporaryDir dir;
    // True when the window is up and its link is open.
    bool start(const QByteArray& settings) {
        if (!QFile::copy(DURAX_FORM_FILE, dir.filePath("DURAX-TB-RidadV40.uir"))) return false;
        QFile ini(dir.filePath("TB-Ridad.ini"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write(settings) != settings.size()) return false;
        ini.close();
        if (StartApplication(qPrintable(dir.path())) != 0) return false;
        const LinkSettingsRecord& link = RunningPanelApp()->session.link.settings;
        return link.TcpConnected == 1 || link.SerialOpen == 1;
    }
    ~BenchPanel() { ShutdownApplication(); }
};

}  // namespace bench
