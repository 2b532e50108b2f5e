// TCP client transport: a non-blocking socket per link whose received bytes
// OnTcpEvent keeps in the connection's queue (transport.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport.h"

inline constexpr int kTcpTimeoutMs = 2000;
inline constexpr int kTcpConnectTimeoutMs = 2 * kTcpTimeoutMs;
inline constexpr std::size_t kTcpQueueSize = 8192;

// Connect results, and the text each one shows.
enum TcpResult : int {
    kTcpUnableToRegisterService = -1,
    kTcpUnableToEstablishConnection = -2,
    kTcpExistingServer = -3,
    kTcpFailedToConnect = -4,
    kTcpServerNotRegistered = -5,
    kTcpTooManyConversations = -6,
    kTcpReadFailed = -7,
    kTcpWriteFailed = -8,
    kTcpInvalidParameter = -9,
    kTcpOutOfMemory = -10,
    kTcpTimeOutError = -11,
    kTcpNoConnectionEstablished = -12,
    kTcpGeneralIOErr = -13,
    kTcpConnectionClosed = -14,
};
const char* TcpResultText(int result);

enum TcpEvent : int { kTcpEventDisconnect = 2, kTcpEventDataReady = 3 };

class Link;
class QSocketNotifier;

// One TCP connection of one link: its socket, its notifier and its queue.
class TcpConnection : public Transport {
public:
    explicit TcpConnection(Link& link);
    ~TcpConnection() override;

    // 0 or a negative TcpResult; the socket replaces any earlier one.
    int connectTo(const char* host, std::uint32_t port);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The receive callback's work: data ready appends to the queue; a server
    // disconnect closes the link (bytes already queued stay).
    void onEvent(unsigned handle, int event);
    // The number the link's next conversation is known by.
    unsigned nextHandle() { return nextHandle_++; }

    int write(const std::uint8_t* data, std::size_t count) override;
    std::size_t waiting() override { return count_; }
    void pump() override;
    std::size_t peek(std::uint8_t* buffer, std::size_t count) override;
    void take(std::size_t count) override;
    void flushInput() override;
    void flushOutput() override {}
    int lineErrors() override { return 0; }

private:
    void closeSocket();

    Link& link_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    unsigned nextHandle_ = 1;
    // What the server sent and nobody took yet; the notifier appends, the
    // exchange takes from the front.
    std::uint8_t queue_[kTcpQueueSize];
    std::size_t count_ = 0;
};

// Connects `link` to its settings' IP address and port (4000 ms bound);
// returns TcpConnected (1 or 0) and shows the result.
int ConnectTcp(Link& link);
// Closes the conversation; TcpConnected := 0, TcpHandle := 0.
void DisconnectTcp(Link& link);
// The receive callback: data ready appends to the transport's queue; a server
// disconnect closes the link (bytes already queued stay). Returns 0.
int OnTcpEvent(Link& link, unsigned handle, int event, int error, void* callbackData);
// Sends all bytes with the 2000 ms write bound; returns bytes written or negative.
int TcpWrite(Link& link, const std::uint8_t* data, std::size_t count);
