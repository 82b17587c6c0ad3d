#pragma once
// The jig's waits (capture polls, temperature readings, pauses between
// frames) go through one sleep, so a test clock can run them at once.

#include <cstdint>

void jigSleep(std::uint32_t milliseconds);
