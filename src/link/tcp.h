// TCP client transport: a non-blocking socket whose received bytes OnTcpEvent
// keeps in the transport's queue (transport.h).
#pragma once

#include <cstddef>
#include <cstdint>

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

// Connects to LinkSettings' IP address and port (4000 ms bound); returns
// TcpConnected (1 or 0) and shows the result.
int ConnectTcp();
// Closes the conversation; TcpConnected := 0, TcpHandle := 0.
void DisconnectTcp();
// The receive callback: data ready appends to the transport's queue; a server
// disconnect closes the link (bytes already queued stay). Returns 0.
int OnTcpEvent(unsigned handle, int event, int error, void* callbackData);

// Sends all bytes with the 2000 ms write bound; returns bytes written or negative.
int TcpWrite(const std::uint8_t* data, std::size_t count);
