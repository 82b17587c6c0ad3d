#pragma once
// Where a camera's own description file is saved: the user's home folder,
// under the plain file name the camera gives.

#include <cstdint>
#include <string>
#include <vector>

namespace VRN_GenTL {

// USERPROFILE; else HOMEDRIVE followed by HOMEPATH; else HOME; else empty.
std::string GetHomeDirectory();

// home (or "./" when empty) + "/" + the camera's name after its last "/", "\" or ":".
std::string RemoteDescriptionPath(const std::string& home, const std::string& cameraFileName);

// Writes the bytes over the file; 0, or 0xC00000E9 when opening or writing failed.
int32_t WriteDescriptionFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace VRN_GenTL
