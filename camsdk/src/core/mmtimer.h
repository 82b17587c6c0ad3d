#pragma once
// One-shot timers in the manner of the system's multimedia timers: a delay,
// a procedure called on the timer thread at expiry, a user value, and an
// identifier to kill the timer before it fires.

#include <cstddef>
#include <cstdint>

namespace mmtimer {

using Procedure = void (*)(uint32_t id, void* user);

// Starts a one-shot timer; its identifier (never 0), or 0 when it cannot start.
uint32_t start(uint32_t delayMs, Procedure procedure, void* user);
// Kills a timer that has not fired; true when it was still pending.
bool kill(uint32_t id);
// Timers pending now.
std::size_t pending();

}  // namespace mmtimer
