// Frame reading shared by the blocking exchange and the one that does not
// wait (inside src/link only).
#pragma once

#include <cstdint>

#include "frame.h"
#include "link_state.h"

class Transport;

namespace frame_detail {

FrameHeaderRecord headerOf(const std::uint8_t* h);
bool validHeader(const std::uint8_t* h);
// Keeps a command-18 frame whose data checks out.
void keepIfUnasked(UnaskedRing& unasked, const FrameHeaderRecord& h, const std::uint8_t* data);
// Takes the complete frames at the front of the queue, keeping command-18
// frames; returns how many were kept.
int collectQueued(Link& link, Transport& t);
// Drops what is queued, except a frame the sensor sent on its own whose data
// are still coming at the front (the answer's wait keeps it once it is whole).
void dropAllButTriggerFrame(Transport& t);

}  // namespace frame_detail
