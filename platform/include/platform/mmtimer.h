#pragma once
// One-shot and periodic timers in the manner of the system's multimedia timers: a delay,
// a procedure called on the timer thread at expiry, a user value, and an
// identifier to kill the timer before it fires.

#include <cstddef>
#include <cstdint>

#include "platform/export.h"

namespace mmtimer {

using Procedure = void (*)(uint32_t id, void* user);

// Starts a one-shot timer; its identifier (never 0), or 0 when it cannot start.
QZ_PLATFORM_API uint32_t start(uint32_t delayMs, Procedure procedure, void* user);
// Starts a periodic timer: the procedure runs every period until the timer is
// killed (never twice at once); 0 when it cannot start or the period is 0.
QZ_PLATFORM_API uint32_t startPeriodic(uint32_t periodMs, Procedure procedure, void* user);
// Kills a timer that has not fired; true when it was still pending.
QZ_PLATFORM_API bool kill(uint32_t id);
// The same, but when the timer's procedure is running on the timer thread it
// returns only after the procedure has returned, so that what the procedure
// uses can be freed next. Called from inside a procedure it returns at once;
// the caller must not hold a lock that the procedure takes.
QZ_PLATFORM_API bool killWaiting(uint32_t id);
// Timers pending now.
QZ_PLATFORM_API std::size_t pending();

}  // namespace mmtimer
