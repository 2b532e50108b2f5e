// The links of the link tests: opened on the simulator over TCP loopback or
// over its pty, closed again, and the transports a run covers.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>

#include "link.h"
#include "serial.h"
#include "simprocess.h"
#include "tcp.h"

namespace link_fixture {

// The COM port number the pty is mapped to.
inline constexpr int kSimComPort = 7;

// Opens `link` to `sim` as TRY TO CONNECT does, over "tcp" or "pty"; the pty
// is mapped to COM `comPort` (links of one test take a number each);
// `ptyPath` replaces the pty the simulator announced (its --pty-link, say).
inline bool openLink(Link& link, const QString& transport, SimProcess& sim, int comPort = kSimComPort,
                     const QString& ptyPath = {}) {
    if (transport == "tcp") {
        link.settings.CommType = kCommTcp;
        std::snprintf(link.settings.IpAddress, sizeof link.settings.IpAddress, "127.0.0.1");
        std::snprintf(link.settings.TcpPortText, sizeof link.settings.TcpPortText, "%d", sim.tcpPort());
        return ConnectTcp(link) == 1;
    }
    link.settings.CommType = kCommRs232;
    MapComPort(comPort, (ptyPath.isEmpty() ? sim.ptyPath() : ptyPath).toLocal8Bit().constData());
    return OpenSerialPort(link, std::uint16_t(comPort), 4) == 1;
}

inline void closeLink(Link& link) {
    DisconnectTcp(link);
    CloseSerialPort(link);
}

// Closes `link` and forgets every COM-port mapping the test made.
inline void closeLinkAndMap(Link& link) {
    closeLink(link);
    ClearComPortMap();
}

// DURAX_TRANSPORTS narrows the run to one transport, so CTest can run both at once.
inline QStringList transports() {
    const QString only = qEnvironmentVariable("DURAX_TRANSPORTS");
    return only.isEmpty() ? QStringList{"tcp", "pty"} : only.split(',');
}

}  // namespace link_fixture
