#pragma once
// Control surface of the TENSA stand-in for tests: a log of the row
// operations called, and combine_* failing on demand.

#include <string>
#include <vector>

#ifndef TENSA_API
#define TENSA_API __attribute__((visibility("default")))
#endif

namespace tensa::control {

// Starts (clearing it) or stops the log of row operation names, in call order.
TENSA_API void logCalls(bool on);
TENSA_API std::vector<std::string> calls();

// The next `count` calls of combine_2 and combine_3 fail (write nothing,
// return false); a negative count makes every call fail until reset with 0.
TENSA_API void failCombine(int count);

}  // namespace tensa::control
