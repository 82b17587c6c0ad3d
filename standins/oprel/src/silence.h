#pragma once
// A camera that stops sending frames, for tests: while the layer is silent a
// frame call waits as it would for a camera whose frames do not come, for its
// time-out (none: without end), until the silence ends (the frame then comes),
// the acquisition is stopped (the call ends as a stopped wait does), or the
// camera closes. Set through the control surface, or from another process:
// while the file named by OPREL_SILENCE_FILE exists (a call waiting in that
// silence makes the file's name with ".waiting" added).

#include <atomic>
#include <cstdint>

#include "kvi/cam/types.h"

namespace oprel {

void SetSilent(bool silent);

// The frame calls waiting in the silence now.
int SilentWaits();

// Waits while silent; true: go on to the driver, false: the call ends with *result.
bool WaitWhileSilent(const std::atomic<bool>& acquiring, std::uint64_t timeoutNs, kvi::cam::eCamResult* result);

// A stop or a close: waiting calls look again at whether they still wait.
void WakeSilentCalls();

// The layer exits: every waiting call ends.
void EndSilentCalls();

}  // namespace oprel
