// The records of the sensor data a session holds (parameter frame,
// calibration record), and the read of the sensor's threshold curve into a
// session.
#pragma once

#include <cstdint>

#include "calibration_record.h"
#include "parameter_record.h"
#include "protocol.h"

class SensorSession;

// Reads the sensor's threshold curve into the session's received threshold
// (command 9, argument 1). On failure the session's acquisition state becomes
// idle, so a running loop ends. 1 / -1, the fetch's text in the link's status text.
int FetchThresholdCurve(SensorSession& session);
