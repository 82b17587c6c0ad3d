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

// One raw (Bayer) live frame of the simulated QZ640 head: header, 800 x 600
// pixels of 4 bytes, 8192-byte footer. The head's AE window is (X, Y, W, H)
// = (8, 6, 40, 20), its WB window (1, 3, 5, 7), its gains 1.0 and its
// tables identity. Empty when no frame came.
std::vector<uint8_t> SimulatedQZ640RawLiveFrame(const std::filesystem::path& settingsFile);

}  // namespace fgtest
