#include "session.h"

SensorSession::SensorSession() : ownLink_(std::make_unique<Link>()), link(*ownLink_) {}

SensorSession::SensorSession(Link& over) : link(over) {}

SensorSession::~SensorSession() = default;

SensorSession& PanelSession() {
    // Never destroyed: references bound during start-up point into it.
    static SensorSession* const session = new SensorSession(PanelLink());
    return *session;
}
