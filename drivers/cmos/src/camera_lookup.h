#pragma once
// Finding a camera of a model in the quvi camera list, in an order that stays
// stable while the plug-in is loaded, and the driver queries around it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quvi/uc480.h"

namespace cmos {

// The library's camera list; none when it cannot be read.
std::optional<std::vector<quvi::CameraListEntry>> ListCameras();

// Finds the n-th (1-based) free camera of a model kind and copies its entry.
bool FindCameraEntry(int n, int kind, bool* prototype, quvi::CameraListEntry* entry);
// The identification step of sensor 566 (kind 15); other kinds pass unchanged.
bool IdentifyCameraModel(std::uint16_t variant, int* kind, std::uint32_t deviceId, bool* prototype);
// is_InitCamera with one retry after a device reset; the library's code.
int OpenCameraWithRetry(quvi::HCAM* camera, std::uint32_t deviceId);

// 1 or 3 complete, 2 or 4 incomplete (2 on the first answer, 4 on cached ones).
int CheckDriverInstallation(bool extended);
bool CheckLinkSpeed(quvi::HCAM camera, int kind);
std::array<std::uint32_t, 4> GetColorProfileId(int kind);
// False when the kind has no product id or no device matches.
bool GetDriverVersionText(int kind, bool prototype, std::string* text);
std::string GetLibraryVersionText();

// The serial field of an entry: at most 16 characters, terminated or not.
std::string EntrySerial(const quvi::CameraListEntry& entry);

// Forgets the serial order and the cached registry answers (tests only).
void ResetLookupStateForTests();

}  // namespace cmos
