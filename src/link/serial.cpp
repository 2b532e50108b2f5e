#include "serial.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "events.h"
#include "frame.h"
#include "link.h"
#include "transport.h"

namespace {

struct Port {
    int fd = -1;
    // The driver's input queue as the program sees it: the notifier moves
    // kernel bytes in here, so it fires only when new bytes arrive.
    std::uint8_t queue[kSerialQueueSize];
    std::size_t head = 0;
    std::size_t count = 0;
    bool haveCounters = false;
    serial_icounter_struct counters{};
    QSocketNotifier* notifier = nullptr;
};

Port g_port;

speed_t speedOf(int baudIndex) {
    switch (BaudRateOfIndex(baudIndex)) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        default: return B115200;
    }
}

int configureLine(int fd, std::uint16_t baudIndex) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return kSerialInvalidParameter;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Parity and framing errors are counted by the driver, not marked in the data.
    tio.c_iflag &= ~(INPCK | PARMRK);
    tio.c_iflag |= IGNBRK;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t s = speedOf(baudIndex);
    cfsetispeed(&tio, s);
    cfsetospeed(&tio, s);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return kSerialInvalidParameter;
    return 0;
}

bool readCounters(int fd, serial_icounter_struct* c) { return ioctl(fd, TIOCGICOUNT, c) == 0; }

// Moves whatever the kernel holds into the queue.
void pump() {
    Port& p = g_port;
    if (p.fd < 0) return;
    while (p.count < kSerialQueueSize) {
        const std::size_t tail = (p.head + p.count) % kSerialQueueSize;
        const std::size_t room = std::min(kSerialQueueSize - p.count, kSerialQueueSize - tail);
        const ssize_t n = ::read(p.fd, p.queue + tail, room);
        if (n > 0) {
            p.count += std::size_t(n);
            // A short read emptied the driver: spare the read that would say so.
            if (std::size_t(n) < room) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // Full: what the driver still holds stays there (nothing is lost; the
    // line's own flow stops it sending once the driver is full too). The
    // notifier would wake the loop for those bytes without end: it sleeps
    // until a reader takes bytes from the queue.
    if (p.count == kSerialQueueSize && p.notifier) p.notifier->setEnabled(false);
}

// Room in the queue again: the driver's bytes are welcome.
void resumeReading() {
    Port& p = g_port;
    if (p.notifier && p.count < kSerialQueueSize && !p.notifier->isEnabled()) p.notifier->setEnabled(true);
}

// The port's exclusive hold is the tty's, not the descriptor's: it would
// outlive this close while anyone else keeps the device open (a pty's other
// side, a second descriptor), and every later open but root's would be
// refused as busy. So it goes first.
void closeDescriptor(int fd) {
    if (fd < 0) return;
    ioctl(fd, TIOCNXCL);
    ::close(fd);
}

// The other end hung up (an adapter pulled out, a pty whose other side
// closed): from now on the descriptor only reports that, and its notifier would
// wake the event loop for it without end. The port is closed as the line is
// gone; bytes already queued stay, as on a TCP server's close.
void onReadable() {
    Port& p = g_port;
    pump();
    if (p.fd < 0) return;
    pollfd pfd{p.fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    // The notifier that brought us here may be deleted only later.
    p.notifier->setEnabled(false);
    p.notifier->deleteLater();
    p.notifier = nullptr;
    closeDescriptor(p.fd);
    p.fd = -1;
    LinkSettings.SerialOpen = 0;
    ui::WakeWaits();
}

void closeFd() {
    Port& p = g_port;
    delete p.notifier;
    p.notifier = nullptr;
    closeDescriptor(p.fd);
    p.fd = -1;
    p.head = p.count = 0;
}

}  // namespace

const char* SerialResultText(int result) {
    if (result >= 0) return "RS232 open-com-port: successful!";
    switch (result) {
        case kSerialUnknownSystemError: return "Unknown system error";
        case kSerialInvalidPort: return "Invalid port number";
        case kSerialNotOpen: return "Port is not open";
        case kSerialIoError: return "Unknown I/0 error";
        case kSerialNoPortFound: return "No serial port found";
        case kSerialCannotOpen: return "Cannot open port";
        case kSerialInvalidParameter: return "Invalid parameter";
        case kSerialTimeout: return "Timeout";
        default: return "RS-232 error!";
    }
}

namespace {

char g_openCause[512] = "";

// Another process that has the device open, as "name (process N)", from
// /proc: all processes for root, the user's own otherwise.
bool findHolder(const char* path, char* out, std::size_t size) {
    struct stat dev {};
    if (::stat(path, &dev) != 0 || !S_ISCHR(dev.st_mode)) return false;
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    const long self = long(::getpid());
    bool found = false;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        char fdDir[64];
        std::snprintf(fdDir, sizeof fdDir, "/proc/%ld/fd", pid);
        DIR* fds = ::opendir(fdDir);
        if (!fds) continue;
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            struct stat st {};
            if (::fstatat(::dirfd(fds), f->d_name, &st, 0) != 0) continue;
            if (!S_ISCHR(st.st_mode) || st.st_rdev != dev.st_rdev) continue;
            char comm[64] = "?";
            char commPath[64];
            std::snprintf(commPath, sizeof commPath, "/proc/%ld/comm", pid);
            if (std::FILE* c = std::fopen(commPath, "r")) {
                if (std::fgets(comm, sizeof comm, c)) comm[std::strcspn(comm, "\n")] = '\0';
                std::fclose(c);
            }
            std::snprintf(out, size, "%s (process %ld)", comm, pid);
            found = true;
            break;
        }
        ::closedir(fds);
        if (found) break;
    }
    ::closedir(proc);
    return found;
}

}  // namespace

void DescribeOpenFailure(const char* path, int error, char* out, std::size_t size) {
    switch (error) {
        case EACCES:
        case EPERM: {
            struct stat st {};
            const bool known = ::stat(path, &st) == 0;
            if (known && st.st_gid == 0) {
                // Joining root's group is no remedy to offer.
                std::snprintf(out, size,
                              "%s: no permission, and the device belongs to root alone. Ask the administrator to "
                              "give it to the group dialout (a udev rule), then join that group.",
                              path);
                return;
            }
            const group* g = known ? ::getgrgid(st.st_gid) : nullptr;
            const char* name = g ? g->gr_name : "dialout";
            std::snprintf(out, size,
                          "%s: no permission. Add your user to the group %s (sudo usermod -aG %s $USER), "
                          "then log out and in again.",
                          path, name, name);
            return;
        }
        case EBUSY: {
            char holder[128];
            if (findHolder(path, holder, sizeof holder))
                std::snprintf(out, size, "%s is in use by %s. Close that program and connect again.", path, holder);
            else
                std::snprintf(out, size,
                              "%s is in use by another program. Close it and connect again "
                              "(ModemManager takes USB serial adapters for modems: stop it or exclude the adapter).",
                              path);
            return;
        }
        case ENOENT:
        case ENODEV:
        case ENXIO:
            std::snprintf(out, size,
                          "%s does not exist: the adapter is unplugged, or [COM PORTS] in the settings file "
                          "maps this COM number to another device.",
                          path);
            return;
        case ENOTTY:
            std::snprintf(out, size, "%s is not a serial device: check [COM PORTS] in the settings file.", path);
            return;
        default:
            std::snprintf(out, size, "%s: %s.", path, std::strerror(error));
            return;
    }
}

const char* SerialOpenCause() { return g_openCause; }

static int openFailed(const char* path, int error, int result) {
    DescribeOpenFailure(path, error, g_openCause, sizeof g_openCause);
    return result;
}

static int openPort(std::uint16_t port, std::uint16_t baudIndex) {
    g_openCause[0] = '\0';
    if (port < 1 || port > 256) return kSerialInvalidPort;
    char path[1024];
    ComPortDevice(port, path, sizeof path);
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
            case ENOENT:
            case ENODEV:
            case ENXIO: return openFailed(path, error, kSerialNoPortFound);
            case EACCES:
            case EPERM:
            case EBUSY: return openFailed(path, error, kSerialCannotOpen);
            default: return openFailed(path, error, kSerialUnknownSystemError);
        }
    }
    if (!isatty(fd)) {
        ::close(fd);
        return openFailed(path, ENOTTY, kSerialNoPortFound);
    }
    // Another program that holds the port exclusively makes this fail.
    if (ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
        ::close(fd);
        return openFailed(path, EBUSY, kSerialCannotOpen);
    }
    if (const int rc = configureLine(fd, baudIndex); rc != 0) {
        closeDescriptor(fd);
        return rc;
    }
    closeFd();
    // Closing a port opened before on the same device released the hold.
    ioctl(fd, TIOCEXCL);
    Port& p = g_port;
    p.fd = fd;
    p.haveCounters = readCounters(fd, &p.counters);
    p.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(p.notifier, &QSocketNotifier::activated, [] { onReadable(); });
    return 0;
}

int ReopenSerialPort(std::uint16_t port, std::uint16_t baudIndex) {
    int result = openPort(port, baudIndex);
    SetStatusText(SerialResultText(result));
    if (result >= 0) {
        SerialFlushInQ();
        SerialFlushOutQ();
        // What an earlier request still had coming went with the flush.
        SetLinkInStep();
        LinkSettings.SerialOpen = 1;
        result = 1;
    } else {
        LinkSettings.SerialOpen = 0;
    }
    return result;
}

int OpenSerialPort(std::uint16_t port, std::uint16_t baudIndex) {
    if (GetLinkHooks().showComPort) GetLinkHooks().showComPort(port);
    const int result = ReopenSerialPort(port, baudIndex);
    ShowLinkStatus();
    // After the usual text, the cause and what to do about it.
    if (result != 1 && g_openCause[0] && GetLinkHooks().appendLog) GetLinkHooks().appendLog(g_openCause);
    return result;
}

void CloseSerialPort() {
    if (g_port.fd >= 0) {
        SerialFlushInQ();
        SerialFlushOutQ();
    }
    closeFd();
    LinkSettings.SerialOpen = 0;
}

bool SerialIsOpen() { return g_port.fd >= 0; }
int SerialFd() { return g_port.fd; }

// The notifier moves new bytes into the queue whenever events are processed,
// and every wait processes events before it looks here again.
int SerialInQLen() { return int(g_port.count); }

int SerialOutQLen() {
    int n = 0;
    if (g_port.fd < 0 || ioctl(g_port.fd, TIOCOUTQ, &n) != 0) return 0;
    return n;
}

void SerialFlushInQ() {
    Port& p = g_port;
    if (p.fd < 0) return;
    tcflush(p.fd, TCIFLUSH);
    p.head = p.count = 0;
    resumeReading();
    // Errors counted so far belong to what was just thrown away.
    if (p.haveCounters) readCounters(p.fd, &p.counters);
}

void SerialFlushOutQ() {
    if (g_port.fd >= 0) tcflush(g_port.fd, TCOFLUSH);
}

int SerialWrite(const std::uint8_t* data, std::size_t count) {
    Port& p = g_port;
    if (p.fd < 0) return kSerialNotOpen;
    const double deadline = ui::Timer() + kSerialPortTimeout;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(p.fd, data + done, count - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return kSerialIoError;
        const int left = int((deadline - ui::Timer()) * 1000.0);
        if (left <= 0) return done ? int(done) : kSerialTimeout;
        pollfd pfd{p.fd, POLLOUT, 0};
        ::poll(&pfd, 1, left);
    }
    return int(done);
}

namespace {

std::size_t serialWaiting() { return g_port.count; }

std::size_t serialPeek(std::uint8_t* buffer, std::size_t count) {
    const Port& p = g_port;
    const std::size_t n = std::min(count, p.count);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = p.queue[(p.head + i) % kSerialQueueSize];
    return n;
}

void serialTake(std::size_t count) {
    Port& p = g_port;
    const std::size_t n = std::min(count, p.count);
    p.head = (p.head + n) % kSerialQueueSize;
    p.count -= n;
    if (p.count == 0) p.head = 0;
    resumeReading();
}

int serialWrite(const std::uint8_t* data, std::size_t count) { return SerialWrite(data, count); }

}  // namespace

const Transport& SerialTransport() {
    static const Transport t{"RS232", kSerialAnswerLimit, serialWrite, serialWaiting, pump, serialPeek, serialTake,
                             SerialFlushInQ, SerialFlushOutQ, SerialErrorStatus};
    return t;
}

int SerialErrorStatus() {
    Port& p = g_port;
    if (p.fd < 0) return 0;
    // Only the driver knows of input lost (its overrun counters); a driver
    // without counters (a pty) reports none.
    int status = 0;
    if (p.haveCounters) {
        serial_icounter_struct now{};
        if (readCounters(p.fd, &now)) {
            if (now.overrun != p.counters.overrun || now.buf_overrun != p.counters.buf_overrun)
                status |= kComErrInputLost;
            if (now.parity != p.counters.parity) status |= kComErrParity;
            if (now.frame != p.counters.frame) status |= kComErrFraming;
            p.counters = now;
        }
    }
    return status;
}

int SerialSetBaud(std::uint16_t baudIndex) {
    if (g_port.fd < 0) return kSerialNotOpen;
    return configureLine(g_port.fd, baudIndex);
}
