#pragma once
// The process-wide test controls of the simulator (set through the
// QzSimControl_* exports, read by every simulator object).

#include <atomic>
#include <cstdint>

#include "qzsim/camerasimulator.h"

namespace qzsim::control {

// Counts the call of a table position; false when the position is set to fail.
bool admit(int position);
// The error kind the next frame message must carry (0: none), counted down.
int32_t takeFrameError();
int64_t frameIntervalUs();
int32_t forcedFormat();
int32_t forcedLiveRaw();
int32_t forcedStillRaw();
bool holdStills();
bool failInitialize();
bool failCreate();
void objectMade();
void objectGone();
void framePosted(int64_t change);

}  // namespace qzsim::control
