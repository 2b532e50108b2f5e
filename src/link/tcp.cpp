/*
 * Connects a link to a server over a non-blocking TCP socket and collects the received bytes in a
 * fixed queue for the frame exchange. Connecting resolves the host and tries its addresses in turn
 * under one deadline, and the event loop keeps running during these waits. After that, a read
 * notifier, or pump() for a caller that waits without events, leads into onEvent, which fills the
 * queue or handles the server's disconnect. The socket, queue and notifier belong to the
 * connection, while TcpHandle and TcpConnected in the link's settings tell the rest of the program
 * its state.
 */
#include "tcp.h"

#include <QSocketNotifier>

#include <algorithm>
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
#include "link.h"

namespace {

// Called on a thread of the C library, not on the window's thread, so it does nothing but wake the
// waits; resolve() reads the result itself.
void resolvedNotify(sigval) { ui::WakeWaits(); }

// Resolves host:port without freezing the window: the lookup runs in the C
// library's background and wakes the event loop when it is done.
int resolve(const char* host, const char* port, double deadline, addrinfo** out) {
    // AF_UNSPEC lets the lookup return both IPv4 and IPv6 addresses, and connectTo tries them in
    // the order they come.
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
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, &sev) != 0) return EAI_SYSTEM;
    // A wake-up may come from any event, so the state of the request is asked again each time
    // round.
    while (gai_error(&request) == EAI_INPROGRESS && ui::Timer() < deadline)
        ui::WaitForEventsUntil(deadline, false);
    int rc = gai_error(&request);
    if (rc == EAI_INPROGRESS) {
        // The request lives on this stack frame. Returning while the lookup still runs would let
        // the library write into memory that is gone.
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

// Returns a connected descriptor, or -1 with the reason in errno, which connectTo uses to tell a
// time-out from a refusal.
int connectOne(const addrinfo* ai, double deadline) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return -1;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    // The notifier's only job is to end the event wait below once the socket becomes writable; the
    // poll decides whether it really is.
    QSocketNotifier writable(fd, QSocketNotifier::Write);
    for (;;) {
        pollfd pfd{fd, POLLOUT, 0};
        // A failed connect ends the loop too, because poll also reports errors and hang-ups.
        // SO_ERROR below tells success from failure.
        if (::poll(&pfd, 1, 0) > 0) break;
        if (ui::Timer() >= deadline) {
            ::close(fd);
            // Set after the close, which may change errno itself.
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
    // Sends short requests at once instead of holding them back to be joined with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

// The table follows the negative codes from -1 downwards: -1 gives index 0, and kTcpTimeOutError,
// -11, gives index 10. Codes below -20 get the general text.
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

TcpConnection::TcpConnection(Link& link) : Transport("TCP", kTcpTimeoutMs / 1000.0), link_(link) {}

TcpConnection::~TcpConnection() { closeSocket(); }

// Drops the queued bytes too, unlike a disconnect by the server. The notifier goes before the
// descriptor, so it never watches a number the system may already have given to another file.
void TcpConnection::closeSocket() {
    count_ = 0;
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int TcpConnection::connectTo(const char* host, std::uint32_t port) {
    if (!host || !*host || port == 0 || port > 65535) return kTcpInvalidParameter;
    const double deadline = ui::Timer() + kTcpConnectTimeoutMs / 1000.0;
    char service[16];
    std::snprintf(service, sizeof service, "%u", unsigned(port));
    addrinfo* list = nullptr;
    const int rc = resolve(host, service, deadline, &list);
    // EAI_AGAIN comes from resolve() giving up as well as from a name server's temporary failure;
    // the clock tells which.
    if (rc == EAI_AGAIN) return ui::Timer() >= deadline ? kTcpTimeOutError : kTcpUnableToEstablishConnection;
    if (rc == EAI_MEMORY) return kTcpOutOfMemory;
    if (rc != 0) return kTcpUnableToEstablishConnection;
    int fd = -1;
    int lastErr = ECONNREFUSED;
    // The deadline is shared, so a slow first address leaves less time for the next ones. The last
    // failure decides the result.
    for (const addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = connectOne(ai, deadline);
        if (fd < 0) lastErr = errno;
    }
    freeaddrinfo(list);
    if (fd < 0) return lastErr == ETIMEDOUT ? kTcpTimeOutError : kTcpFailedToConnect;
    // The earlier socket is closed only now, so a failed attempt leaves it as it was.
    closeSocket();
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
        // The count is compared because the notifier also fires for a disconnect, which adds no
        // bytes; bytesQueued is called only when the queue has grown.
        const std::size_t before = count_;
        onEvent(link_.settings.TcpHandle, kTcpEventDataReady);
        if (count_ > before && link_.bytesQueued) link_.bytesQueued();
    });
    return 0;
}

void TcpConnection::close() {
    closeSocket();
    link_.settings.TcpConnected = 0;
    link_.settings.TcpHandle = 0;
}

void TcpConnection::onEvent(unsigned handle, int event) {
    if (event == kTcpEventDataReady) {
        // Data events that carry the number of an earlier conversation are ignored.
        if (fd_ < 0 || handle != link_.settings.TcpHandle) return;
        for (;;) {
            const std::size_t room = sizeof queue_ - count_;
            if (room == 0) {
                // Nothing more fits: stop listening until bytes are taken,
                // instead of being woken for the same bytes forever.
                if (notifier_) notifier_->setEnabled(false);
                return;
            }
            // With 8192 bytes of room, a read of 100 returns below, while a read of 8192 goes
            // round again, finds no room and switches the notifier off.
            const ssize_t n = ::recv(fd_, queue_ + count_, room, 0);
            if (n > 0) {
                count_ += std::size_t(n);
                // A read that did not fill the room took all there was: the
                // notifier fires again for what comes later, so no second
                // read just to hear "nothing more" (one system call less per answer).
                if (std::size_t(n) < room) return;
                continue;
            }
            // Zero bytes mean that the server has closed its side.
            if (n == 0) return onEvent(handle, kTcpEventDisconnect);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            return onEvent(handle, kTcpEventDisconnect);
        }
    }
    if (event == kTcpEventDisconnect) {
        // The socket notifier that brought us here may be deleted only later.
        if (notifier_) {
            notifier_->setEnabled(false);
            notifier_->deleteLater();
            notifier_ = nullptr;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        // The socket and settings are cleared before the waits are woken and closedUnder is
        // called, so both find the link already closed. The queue is left alone, so an answer that
        // arrived before the close can still be taken.
        link_.setStatusText("SERVER HAS CLOSED CONNECTION!");
        link_.settings.TcpHandle = 0;
        link_.settings.TcpConnected = 0;
        ui::WakeWaits();
        if (link_.closedUnder) link_.closedUnder();
    }
}

// One deadline covers the whole block, however many partial sends it takes. A failure returns only
// the code, even if some bytes have already gone out.
int TcpConnection::write(const std::uint8_t* data, std::size_t count) {
    if (fd_ < 0) return kTcpNoConnectionEstablished;
    const double deadline = ui::Timer() + kTcpTimeoutMs / 1000.0;
    std::size_t done = 0;
    while (done < count) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the program.
        const ssize_t n = ::send(fd_, data + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return kTcpWriteFailed;
        // Less than one millisecond left is cut to 0 and counts as timed out. The poll below
        // blocks without running the event loop.
        const int left = int((deadline - ui::Timer()) * 1000.0);
        if (left <= 0) return kTcpTimeOutError;
        pollfd pfd{fd_, POLLOUT, 0};
        ::poll(&pfd, 1, left);
    }
    return int(done);
}

// Passes the current handle, so the check in onEvent holds. It does not call bytesQueued; that is
// left to the notifier.
void TcpConnection::pump() {
    if (fd_ >= 0) onEvent(link_.settings.TcpHandle, kTcpEventDataReady);
}

std::size_t TcpConnection::peek(std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min(count, count_);
    std::memcpy(buffer, queue_, n);
    return n;
}

void TcpConnection::take(std::size_t count) {
    const std::size_t n = std::min(count, count_);
    // Moves the rest to the front, since the queue always starts at index 0: taking 4 of 10 bytes
    // leaves 6 there. The regions can overlap, hence memmove.
    std::memmove(queue_, queue_ + n, count_ - n);
    count_ -= n;
    // A full queue had switched the notifier off, and without this no further bytes would be
    // announced.
    if (notifier_) notifier_->setEnabled(true);
}

void TcpConnection::flushInput() {
    count_ = 0;
    if (fd_ < 0) return;
    std::uint8_t scrap[512];
    for (;;) {
        const ssize_t n = ::recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // The disconnect clears notifier_, which is why it is tested again below.
        if (n == 0) onEvent(link_.settings.TcpHandle, kTcpEventDisconnect);
        break;
    }
    if (notifier_) notifier_->setEnabled(true);
}

// ---- the link's connection ----

Transport& TcpTransport(Link& link) { return link.tcp(); }

int ConnectTcp(Link& link) {
    LinkSettingsRecord& settings = link.settings;
    if (settings.TcpConnected > 0) DisconnectTcp(link);
    // The port text is parsed anew for each connect; connectTo refuses a result of 0 or above
    // 65535.
    settings.TcpPort = ParsePortText(settings.TcpPortText);
    if (link.hooks.waitCursor) link.hooks.waitCursor(true);
    const int result = link.tcp().connectTo(settings.IpAddress, settings.TcpPort);
    if (link.hooks.waitCursor) link.hooks.waitCursor(false);
    link.setStatusText(TcpResultText(result));
    if (result >= 0) {
        // Numbers start at 1 and go up with each successful connect, so 0 can stand for no
        // conversation.
        settings.TcpHandle = link.tcp().nextHandle();
        settings.TcpConnected = 1;
        // A new connection carries no answer to a request of the old one.
        link.setInStep();
    } else {
        settings.TcpHandle = 0;
        settings.TcpConnected = 0;
    }
    link.showStatus();
    return settings.TcpConnected;
}

void DisconnectTcp(Link& link) { link.tcp().close(); }

int OnTcpEvent(Link& link, unsigned handle, int event, int, void*) {
    link.tcp().onEvent(handle, event);
    return 0;
}

int TcpWrite(Link& link, const std::uint8_t* data, std::size_t count) { return link.tcp().write(data, count); }
