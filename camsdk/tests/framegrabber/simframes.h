#pragma once
// Frames as the simulated board delivers them, for tests that must not see
// the board library's own frame-writer types beside the SDK's.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace fgtest {

// One live frame (header, 680 x 512 pixels of 4 bytes, footer) of the
// simulated QZ630 head; settingsFile is the simulator's settings file to
// use. Empty when no frame came.
std::vector<uint8_t> SimulatedQZ630LiveFrame(const std::filesystem::path& settingsFile);

}  // namespace fgtest
