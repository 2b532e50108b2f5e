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
#include "link.h"

namespace {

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

// The port's exclusive hold is the tty's, not the descriptor's: it would
// outlive this close while anyone else keeps the device open (a pty's other
// side, a second descriptor), and every later open but root's would be
// refused as busy. So it goes first.
void closeDescriptor(int fd) {
    if (fd < 0) return;
    ioctl(fd, TIOCNXCL);
    ::close(fd);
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

SerialPort::SerialPort(Link& link) : Transport("RS232", kSerialAnswerLimit), link_(link) {}

SerialPort::~SerialPort() { closeFd(); }

// Moves whatever the kernel holds into the queue.
void SerialPort::pump() {
    if (fd_ < 0) return;
    while (count_ < kSerialQueueSize) {
        const std::size_t tail = (head_ + count_) % kSerialQueueSize;
        const std::size_t room = std::min(kSerialQueueSize - count_, kSerialQueueSize - tail);
        const ssize_t n = ::read(fd_, queue_ + tail, room);
        if (n > 0) {
            count_ += std::size_t(n);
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
    if (count_ == kSerialQueueSize && notifier_) notifier_->setEnabled(false);
}

// Room in the queue again: the driver's bytes are welcome.
void SerialPort::resumeReading() {
    if (notifier_ && count_ < kSerialQueueSize && !notifier_->isEnabled()) notifier_->setEnabled(true);
}

// The other end hung up (an adapter pulled out, a pty whose other side
// closed): from now on the descriptor only reports that, and its notifier would
// wake the event loop for it without end. The port is closed as the line is
// gone; bytes already queued stay, as on a TCP server's close.
void SerialPort::onReadable() {
    const std::size_t before = count_;
    pump();
    if (count_ > before && link_.bytesQueued) link_.bytesQueued();
    if (fd_ < 0) return;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    // The notifier that brought us here may be deleted only later.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    closeDescriptor(fd_);
    fd_ = -1;
    link_.settings.SerialOpen = 0;
    ui::WakeWaits();
    if (link_.closedUnder) link_.closedUnder();
}

void SerialPort::closeFd() {
    delete notifier_;
    notifier_ = nullptr;
    closeDescriptor(fd_);
    fd_ = -1;
    head_ = count_ = 0;
}

int SerialPort::openFailed(const char* path, int error, int result) {
    DescribeOpenFailure(path, error, openCause_, sizeof openCause_);
    return result;
}

int SerialPort::open(std::uint16_t port, std::uint16_t baudIndex) {
    openCause_[0] = '\0';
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
    fd_ = fd;
    haveCounters_ = readCounters(fd, &counters_);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { onReadable(); });
    return 0;
}

void SerialPort::close() {
    if (fd_ >= 0) {
        flushInput();
        flushOutput();
    }
    closeFd();
    link_.settings.SerialOpen = 0;
}

int SerialPort::outQLen() const {
    int n = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &n) != 0) return 0;
    return n;
}

void SerialPort::flushInput() {
    if (fd_ < 0) return;
    tcflush(fd_, TCIFLUSH);
    head_ = count_ = 0;
    resumeReading();
    // Errors counted so far belong to what was just thrown away.
    if (haveCounters_) readCounters(fd_, &counters_);
}

void SerialPort::flushOutput() {
    if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

int SerialPort::write(const std::uint8_t* data, std::size_t count) {
    if (fd_ < 0) return kSerialNotOpen;
    const double deadline = ui::Timer() + kSerialPortTimeout;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, data + done, count - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return kSerialIoError;
        const int left = int((deadline - ui::Timer()) * 1000.0);
        if (left <= 0) return done ? int(done) : kSerialTimeout;
        pollfd pfd{fd_, POLLOUT, 0};
        ::poll(&pfd, 1, left);
    }
    return int(done);
}

std::size_t SerialPort::peek(std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min(count, count_);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = queue_[(head_ + i) % kSerialQueueSize];
    return n;
}

void SerialPort::take(std::size_t count) {
    const std::size_t n = std::min(count, count_);
    head_ = (head_ + n) % kSerialQueueSize;
    count_ -= n;
    if (count_ == 0) head_ = 0;
    resumeReading();
}

int SerialPort::lineErrors() {
    if (fd_ < 0) return 0;
    // Only the driver knows of input lost (its overrun counters); a driver
    // without counters (a pty) reports none.
    int status = 0;
    if (haveCounters_) {
        serial_icounter_struct now{};
        if (readCounters(fd_, &now)) {
            if (now.overrun != counters_.overrun || now.buf_overrun != counters_.buf_overrun)
                status |= kComErrInputLost;
            if (now.parity != counters_.parity) status |= kComErrParity;
            if (now.frame != counters_.frame) status |= kComErrFraming;
            counters_ = now;
        }
    }
    return status;
}

int SerialPort::setBaud(std::uint16_t baudIndex) {
    if (fd_ < 0) return kSerialNotOpen;
    return configureLine(fd_, baudIndex);
}

// ---- the link's port ----

Transport& SerialTransport(Link& link) { return link.serial(); }

int ReopenSerialPort(Link& link, std::uint16_t port, std::uint16_t baudIndex) {
    SerialPort& p = link.serial();
    int result = p.open(port, baudIndex);
    link.setStatusText(SerialResultText(result));
    if (result >= 0) {
        p.flushInput();
        p.flushOutput();
        // What an earlier request still had coming went with the flush.
        link.setInStep();
        link.settings.SerialOpen = 1;
        result = 1;
    } else {
        link.settings.SerialOpen = 0;
    }
    return result;
}

int OpenSerialPort(Link& link, std::uint16_t port, std::uint16_t baudIndex) {
    if (link.hooks.showComPort) link.hooks.showComPort(port);
    const int result = ReopenSerialPort(link, port, baudIndex);
    link.showStatus();
    // After the usual text, the cause and what to do about it.
    const char* cause = link.serial().openCause();
    if (result != 1 && cause[0] && link.hooks.appendLog) link.hooks.appendLog(cause);
    return result;
}

void CloseSerialPort(Link& link) { link.serial().close(); }
bool SerialIsOpen(Link& link) { return link.serial().isOpen(); }
int SerialFd(Link& link) { return link.serial().fd(); }
// The notifier moves new bytes into the queue whenever events are processed,
// and every wait processes events before it looks here again.
int SerialInQLen(Link& link) { return int(link.serial().waiting()); }
int SerialOutQLen(Link& link) { return link.serial().outQLen(); }
void SerialFlushInQ(Link& link) { link.serial().flushInput(); }
void SerialFlushOutQ(Link& link) { link.serial().flushOutput(); }
int SerialWrite(Link& link, const std::uint8_t* data, std::size_t count) { return link.serial().write(data, count); }
int SerialErrorStatus(Link& link) { return link.serial().lineErrors(); }
int SerialSetBaud(Link& link, std::uint16_t baudIndex) { return link.serial().setBaud(baudIndex); }
const char* SerialOpenCause(Link& link) { return link.serial().openCause(); }
