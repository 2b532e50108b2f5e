/*
 * Gives Transport its table-of-functions form and picks the transport a link uses. Each base
 * method forwards to its function pointer, and a missing one yields a neutral result. Classes that
 * override the methods leave the whole table null.
 */
#include "transport.h"

#include "link.h"

Transport::Transport(const char* transportName, double limit, WriteFn writeFn, WaitingFn waitingFn, ActionFn pumpFn,
                     PeekFn peekFn, TakeFn takeFn, ActionFn flushInputFn, ActionFn flushOutputFn,
                     LineErrorsFn lineErrorsFn)
    : name(transportName),
      answerLimit(limit),
      write_(writeFn),
      waiting_(waitingFn),
      pump_(pumpFn),
      peek_(peekFn),
      take_(takeFn),
      flushInput_(flushInputFn),
      flushOutput_(flushOutputFn),
      lineErrors_(lineErrorsFn) {}

// A missing write function reports failure, not 0 bytes, so the caller cannot take it for a sent
// request.
int Transport::write(const std::uint8_t* data, std::size_t count) { return write_ ? write_(data, count) : -1; }
std::size_t Transport::waiting() { return waiting_ ? waiting_() : 0; }
void Transport::pump() {
    if (pump_) pump_();
}
std::size_t Transport::peek(std::uint8_t* buffer, std::size_t count) { return peek_ ? peek_(buffer, count) : 0; }
void Transport::take(std::size_t count) {
    if (take_) take_(count);
}
void Transport::flushInput() {
    if (flushInput_) flushInput_();
}
void Transport::flushOutput() {
    if (flushOutput_) flushOutput_();
}
int Transport::lineErrors() { return lineErrors_ ? lineErrors_() : 0; }

Transport* ActiveTransport(Link& link) {
    // Tested before CommType, so a transport put in front wins whatever the settings select.
    if (link.ownTransport) return link.ownTransport;
    if (link.settings.CommType == kCommRs232) return &SerialTransport(link);
    if (link.settings.CommType == kCommTcp) return &TcpTransport(link);
    return nullptr;
}

// Only the pointer is kept; nothing here deletes the object.
void UseTransport(Link& link, Transport* transport) { link.ownTransport = transport; }
