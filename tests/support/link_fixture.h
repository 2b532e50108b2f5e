// The link of the link tests: opened on the simulator over TCP loopback or
// over its pty, closed again, and the transports a run covers.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

#include "link.h"
#include "serial.h"
#include "simprocess.h"
#include "tcp.h"

namespace link_fixture {

// The COM port number the pty is mapped to.
inline constexpr int kSimComPort = 7;

// Opens the link to `sim` as TRY TO CONNECT does; `ptyPath` replaces the pty
// the simulator announced (its --pty-link, say).
inline bool openLink(const QString& transport, SimProcess& sim, const QString& ptyPath = {}) {
    if (transport == "tcp") {
        LinkSettings.CommType = kCommTcp;
        std::snprintf(LinkSettings.IpAddress, sizeof LinkSettings.IpAddress, "127.0.0.1");
        std::snprintf(LinkSettings.TcpPortText, sizeof LinkSettings.TcpPortText, "%d", sim.tcpPort());
        return ConnectTcp() == 1;
    }
    LinkSettings.CommType = kCommRs232;
    MapComPort(kSimComPort, (ptyPath.isEmpty() ? sim.ptyPath() : ptyPath).toLocal8Bit().constData());
    return OpenSerialPort(kSimComPort, 4) == 1;
}

inline void closeLink() {
    DisconnectTcp();
    CloseSerialPort();
    ClearComPortMap();
}

// DURAX_TRANSPORTS narrows the run to one transport, so CTest can run both at once.
inline QStringList transports() {
    const QString only = qEnvironmentVariable("DURAX_TRANSPORTS");
    return only.isEmpty() ? QStringList{"tcp", "pty"} : only.split(',');
}

}  // namespace link_fixture
