#pragma once
// Repair of an AVI file's header after the file is released: an 8-bit file
// whose header was left incomplete is rebuilt, and a 24-bit file gets its
// movie data moved behind a header padded to 2048 bytes. A file of neither
// layout (the FFmpeg muxer's among them) is left as it is.

// True when the file was changed.
bool RepairAviHeader(const char* path);
