#include "tcp.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "events.h"
#include "frame.h"
#include "link.h"
#include "transport.h"

namespace {

int g_fd = -1;
QSocketNotifier* g_notifier = nullptr;
unsigned g_nextHandle = 1;

// What the server sent and nobody took yet; the notifier appends, the
// exchange takes from the front.
std::uint8_t g_queue[kTcpQueueSize];
std::size_t g_count = 0;

void closeSocket() {
    g_count = 0;
    delete g_notifier;
    g_notifier = nullptr;
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
}

void onReadable() {
    OnTcpEvent(LinkSettings.TcpHandle, kTcpEventDataReady, 0, nullptr);
}

std::atomic<bool> g_resolved{false};
void resolvedNotify(sigval) {
    g_resolved = true;
    ui::WakeWaits();
}

// Resolves host:port without freezing the window: the lookup runs in the C
// library's background and wakes the event loop when it is done.
int resolve(const char* host, const char* port, double deadline, addrinfo** out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    gaicb request{};
    request.ar_name = host;
    request.ar_service = port;
    request.ar_request = &hints;
    gaicb* list[1] = {&request};
    sigevent sev{};
    sev.sigev_notify = SIGEV_THREAD;
    sev.sigev_notify_function = resolvedNotify;
    g_resolved = false;
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, &sev) != 0) return EAI_SYSTEM;
    while (gai_error(&request) == EAI_INPROGRESS && ui::Timer() < deadline)
        ui::WaitForEventsUntil(deadline, false);
    int rc = gai_error(&request);
    if (rc == EAI_INPROGRESS) {
        if (gai_cancel(&request) != EAI_CANCELED) {
            // The lookup cannot be stopped; wait for it, it owns `request`.
            while (gai_error(&request) == EAI_INPROGRESS) ui::WaitForEventsUntil(ui::Timer() + 0.05, false);
            if (request.ar_result) freeaddrinfo(request.ar_result);
        }
        return EAI_AGAIN;
    }
    if (rc != 0) return rc;
    *out = request.ar_result;
    return 0;
}

int connectOne(const addrinfo* ai, double deadline) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return -1;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    QSocketNotifier writable(fd, QSocketNotifier::Write);
    for (;;) {
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, 0) > 0) break;
        if (ui::Timer() >= deadline) {
            ::close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        ui::WaitForEventsUntil(deadline, false);
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int connectTo(const char* host, std::uint32_t port) {
    if (!host || !*host || port == 0 || port > 65535) return kTcpInvalidParameter;
    const double deadline = ui::Timer() + kTcpConnectTimeoutMs / 1000.0;
    char service[16];
    std::snprintf(service, sizeof service, "%u", unsigned(port));
    addrinfo* list = nullptr;
    const int rc = resolve(host, service, deadline, &list);
    if (rc == EAI_AGAIN) return ui::Timer() >= deadline ? kTcpTimeOutError : kTcpUnableToEstablishConnection;
    if (rc == EAI_MEMORY) return kTcpOutOfMemory;
    if (rc != 0) return kTcpUnableToEstablishConnection;
    int fd = -1;
    int lastErr = ECONNREFUSED;
    for (const addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = connectOne(ai, deadline);
        if (fd < 0) lastErr = errno;
    }
    freeaddrinfo(list);
    if (fd < 0) return lastErr == ETIMEDOUT ? kTcpTimeOutError : kTcpFailedToConnect;
    closeSocket();
    g_fd = fd;
    g_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, [] { onReadable(); });
    return 0;
}

}  // namespace

const char* TcpResultText(int result) {
    static const char* const texts[] = {
        "UnableToRegisterService", "UnableToEstablishConnection", "ExistingServer",
        "FailedToConnect", "ServerNotRegistered", "TooManyConversations", "ReadFailed",
        "WriteFailed", "InvalidParameter", "OutOfMemory", "TimeOutError",
        "NoConnectionEstablished", "GeneralIOErr", "ConnectionClosed",
        "UnableToLoadWinsockDLL", "IncorrectWinsockDLLVersion", "NetworkSubsystemNotReady",
        "ConnectionsStillOpen", "DisconnectPending", "InfoNotAvailable"};
    if (result >= 0) return "TCP-server-connect successful!";
    if (result >= -20) return texts[-result - 1];
    return "Connection to server failed";
}

int ConnectTcp() {
    if (LinkSettings.TcpConnected > 0) DisconnectTcp();
    LinkSettings.TcpPort = ParsePortText(LinkSettings.TcpPortText);
    const LinkHooks& hooks = GetLinkHooks();
    if (hooks.waitCursor) hooks.waitCursor(true);
    const int result = connectTo(LinkSettings.IpAddress, LinkSettings.TcpPort);
    if (hooks.waitCursor) hooks.waitCursor(false);
    SetStatusText(TcpResultText(result));
    if (result >= 0) {
        LinkSettings.TcpHandle = g_nextHandle++;
        LinkSettings.TcpConnected = 1;
        // A new connection carries no answer to a request of the old one.
        SetLinkInStep();
    } else {
        LinkSettings.TcpHandle = 0;
        LinkSettings.TcpConnected = 0;
    }
    ShowLinkStatus();
    return LinkSettings.TcpConnected;
}

void DisconnectTcp() {
    closeSocket();
    LinkSettings.TcpConnected = 0;
    LinkSettings.TcpHandle = 0;
}

int OnTcpEvent(unsigned handle, int event, int, void*) {
    if (event == kTcpEventDataReady) {
        if (g_fd < 0 || handle != LinkSettings.TcpHandle) return 0;
        for (;;) {
            const std::size_t room = sizeof g_queue - g_count;
            if (room == 0) {
                // Nothing more fits: stop listening until bytes are taken,
                // instead of being woken for the same bytes forever.
                if (g_notifier) g_notifier->setEnabled(false);
                return 0;
            }
            const ssize_t n = ::recv(g_fd, g_queue + g_count, room, 0);
            if (n > 0) {
                g_count += std::size_t(n);
                // A read that did not fill the room took all there was: the
                // notifier fires again for what comes later, so no second
                // read just to hear "nothing more" (one system call less per answer).
                if (std::size_t(n) < room) return 0;
                continue;
            }
            if (n == 0) return OnTcpEvent(handle, kTcpEventDisconnect, 0, nullptr);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return OnTcpEvent(handle, kTcpEventDisconnect, errno, nullptr);
        }
    }
    if (event == kTcpEventDisconnect) {
        // The socket notifier that brought us here may be deleted only later.
        if (g_notifier) {
            g_notifier->setEnabled(false);
            g_notifier->deleteLater();
            g_notifier = nullptr;
        }
        if (g_fd >= 0) ::close(g_fd);
        g_fd = -1;
        SetStatusText("SERVER HAS CLOSED CONNECTION!");
        LinkSettings.TcpHandle = 0;
        LinkSettings.TcpConnected = 0;
        ui::WakeWaits();
    }
    return 0;
}

int TcpWrite(const std::uint8_t* data, std::size_t count) {
    if (g_fd < 0) return kTcpNoConnectionEstablished;
    const double deadline = ui::Timer() + kTcpTimeoutMs / 1000.0;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::send(g_fd, data + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return kTcpWriteFailed;
        const int left = int((deadline - ui::Timer()) * 1000.0);
        if (left <= 0) return kTcpTimeOutError;
        pollfd pfd{g_fd, POLLOUT, 0};
        ::poll(&pfd, 1, left);
    }
    return int(done);
}

namespace {

std::size_t tcpWaiting() { return g_count; }

void tcpPump() {
    if (g_fd >= 0) OnTcpEvent(LinkSettings.TcpHandle, kTcpEventDataReady, 0, nullptr);
}

std::size_t tcpPeek(std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min(count, g_count);
    std::memcpy(buffer, g_queue, n);
    return n;
}

void tcpTake(std::size_t count) {
    const std::size_t n = std::min(count, g_count);
    std::memmove(g_queue, g_queue + n, g_count - n);
    g_count -= n;
    if (g_notifier) g_notifier->setEnabled(true);
}

void tcpFlushInput() {
    g_count = 0;
    if (g_fd < 0) return;
    std::uint8_t scrap[512];
    for (;;) {
        const ssize_t n = ::recv(g_fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) OnTcpEvent(LinkSettings.TcpHandle, kTcpEventDisconnect, 0, nullptr);
        break;
    }
    if (g_notifier) g_notifier->setEnabled(true);
}

void tcpFlushOutput() {}
int tcpLineErrors() { return 0; }

}  // namespace

const Transport& TcpTransport() {
    static const Transport t{"TCP", kTcpTimeoutMs / 1000.0, TcpWrite, tcpWaiting, tcpPump, tcpPeek, tcpTake,
                             tcpFlushInput, tcpFlushOutput, tcpLineErrors};
    return t;
}
