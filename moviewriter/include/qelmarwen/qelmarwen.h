#pragma once
// QelMarwen: the movie file writer. Motion JPEG video from 24-bit BGR frames
// and, when a sound input is present, 16 kHz mono 16-bit PCM sound captured
// while the movie is recorded. Three C functions, and two more that a caller
// may do without, loaded by name; results are
// small integers, 0 for success. Calls on one handle come from one thread at
// a time; the handle must not be used after QelMarwen_CloseFile.

#include <cstdint>

#if defined(QELMARWEN_BUILD)
#define QELMARWEN_API extern "C" __attribute__((visibility("default")))
#else
#define QELMARWEN_API extern "C"
#endif

// 48 bytes, read and normalised in place by QelMarwen_CreateFile.
struct QelMarwenVideoParam {
  int32_t width;
  int32_t height;
  int32_t rate;      // time-base denominator
  int32_t scale;     // time-base numerator when 2 <= scale <= rate, else 1
  int32_t quality;   // fixed quantiser 1 to 31; anything else becomes 9
  uint32_t flagA;    // 0 or 1 (else 10); set to 1
  int32_t selector;  // not used
  int32_t reserved1;
  int32_t flagB;     // 1 kept; 0 or negative becomes 1; above 1 gives 8
  int32_t reserved2[3];
};
static_assert(sizeof(QelMarwenVideoParam) == 48);

// 32 bytes; only the word at byte 16 is read (0 or 1, else 19).
struct QelMarwenCodecParam {
  uint32_t words[8];
};
static_assert(sizeof(QelMarwenCodecParam) == 32);

struct QelMarwenHandle;

// Result codes.
enum : int {
  kQelMarwenOk = 0,
  kQelMarwenBadName = 3,
  kQelMarwenBadFolder = 4,
  kQelMarwenNoFormat = 5,
  kQelMarwenBadFlagB = 8,
  kQelMarwenBadFlagA = 10,
  kQelMarwenNoMemory = 15,
  kQelMarwenCannotOpen = 16,
  kQelMarwenBadCodecOrSound = 19,
  kQelMarwenContainerFailed = 20,
};

// Sound mode 0 records sound when the system has a wave input, 2 none.
QELMARWEN_API int QelMarwen_CreateFile(QelMarwenHandle** out, const char* fileName, const char* folder,
                                       QelMarwenVideoParam* video, QelMarwenCodecParam* codec, int soundMode);
// The same movie written into a file the caller holds open for writing (a
// POSIX descriptor here), from its start, instead of a file opened by name:
// whatever another program puts at the name meanwhile (a link, its own file
// renamed over it) is never opened or written. The name still chooses the
// container and is checked as above; the folder only as above. The writer
// writes through its own duplicate of the descriptor, so the caller may close
// its own at any time. 16 when the descriptor is not a regular file open for
// writing, or the container writes files of its own by name. A caller may do
// without this one too.
QELMARWEN_API int QelMarwen_CreateFileOn(QelMarwenHandle** out, const char* fileName, const char* folder,
                                         QelMarwenVideoParam* video, QelMarwenCodecParam* codec, int soundMode,
                                         int file);
// width x height BGR pixels, bottom row first, rows of exactly 3 x width bytes.
QELMARWEN_API int QelMarwen_AddFrame(QelMarwenHandle* handle, const uint8_t* frame);
// Finishes the movie and frees the handle, also when it fails: 20 when the
// last packets, the trailer or the file's close could not be written.
QELMARWEN_API int QelMarwen_CloseFile(QelMarwenHandle* handle);

// Writes what the movie holds so far out to its file (the packets kept for
// interleaving, what the container holds back, such as Matroska's open
// cluster, and the file's buffer), so that every frame added is read back
// from the file even when the process ends before the close; 20 when they
// could not be written. 5 for a null handle, and for a container that is read
// only once it is closed (MP4, MOV and the like), which cannot make sure of it.
QELMARWEN_API int QelMarwen_FlushFile(QelMarwenHandle* handle);

using QelMarwenCreateFileFn = int (*)(QelMarwenHandle**, const char*, const char*, QelMarwenVideoParam*,
                                      QelMarwenCodecParam*, int);
using QelMarwenCreateFileOnFn = int (*)(QelMarwenHandle**, const char*, const char*, QelMarwenVideoParam*,
                                        QelMarwenCodecParam*, int, int);
using QelMarwenAddFrameFn = int (*)(QelMarwenHandle*, const uint8_t*);
using QelMarwenCloseFileFn = int (*)(QelMarwenHandle*);
using QelMarwenFlushFileFn = int (*)(QelMarwenHandle*);
