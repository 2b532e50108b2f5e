/*
 * Binds a session to its own Link or a borrowed one.
 */
#include "session.h"

SensorSession::SensorSession() : ownLink_(std::make_unique<Link>()), link(*ownLink_) {}

SensorSession::SensorSession(Link& over) : link(over) {}

SensorSession::~SensorSession() = default;
