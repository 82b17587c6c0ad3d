#pragma once
// Repair of an AVI file's header after the file is released: an 8-bit file
// whose header was left incomplete is rebuilt, and a 24-bit file gets its
// movie data moved behind a header padded to 2048 bytes. A file of neither
// layout (the FFmpeg muxer's among them) is left as it is.

#include <cstdint>

// A file by its device and serial number.
struct AviFileId {
  uint64_t device = 0;
  uint64_t serial = 0;
};

// True when the file was changed. With `only`, a file at the path that is
// not that one (another program's, put there since) is left as it is.
bool RepairAviHeader(const char* path, const AviFileId* only = nullptr);
