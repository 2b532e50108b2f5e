#include "async_exchange.h"

struct AsyncExchanger::Impl {
    explicit Impl(Link& l) : link(l) {}
    Link& link;
};

AsyncExchanger::AsyncExchanger(Link& link) : d_(std::make_unique<Impl>(link)) {}
AsyncExchanger::~AsyncExchanger() = default;
bool AsyncExchanger::start(Exchange&, std::function<void(int)>) { return false; }
bool AsyncExchanger::inFlight() const { return false; }
void AsyncExchanger::cancel() {}
