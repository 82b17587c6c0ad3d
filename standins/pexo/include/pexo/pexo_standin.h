#pragma once
// Test control surface of the stand-in "pexo" library: extra exports that the
// real library does not have. Bind them by name like the SDK's own functions.
//
// Environment, read at the first call into the library (and again by "reset"):
//   PEXO_STANDIN_CONFIG   camera list file; unset: one default camera
//   PEXO_STANDIN_LOG      call-log file, one line per call, appended and flushed
//   PEXO_STANDIN_CONTROL  command file polled every 20 ms; each new line is one command
//
// Commands (PexoStandin_Command or a line of the control file):
//   reset | load <path> | clear | clearlog | mark <text>
//   event <id> <code> | disconnect <id> | unplug <id> | plug <id>
//   fail <id|*> <call> <result> [count] | resize <id|*> [count]
//   hold <id> <code> | release <id> <code>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs one command (or several, one per line). 0 on success, -1 on a malformed
// command, -2 when the camera named is unknown or not open. Errors are also
// written to the call log as "command error: ...".
typedef int (*PexoStandin_Command_t)(const char* command);

// Copies the in-memory call log (NUL-terminated, cut to size - 1 bytes) and
// returns its full length in bytes without the NUL.
typedef size_t (*PexoStandin_CallLog_t)(char* buffer, size_t size);

#ifdef __cplusplus
}  // extern "C"
#endif

// The colour of a picture element: (sx, sy) is its position on the sensor (after
// the region's offset, times the binning factor), frame the image's number.
static inline void PexoStandin_PatternPixel(uint32_t sx, uint32_t sy, uint32_t frame, uint8_t bgr[3]) {
  bgr[0] = (uint8_t)(sx & 0xFF);
  bgr[1] = (uint8_t)(sy & 0xFF);
  bgr[2] = (uint8_t)(frame & 0xFF);
}
