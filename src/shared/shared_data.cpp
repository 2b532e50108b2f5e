/*
 * Fetches the threshold curve, turning every result but 1 into -1 and idling the acquisition.
 */
#include "shared_data.h"

#include "acquisition_state.h"
#include "commands.h"
#include "session.h"

int FetchThresholdCurve(SensorSession& session) {
    if (GetVideoBlock(session.link, 1, session.receivedThreshold) == 1) return 1;
    session.acquisition.state = kAcqIdle;
    return -1;
}
