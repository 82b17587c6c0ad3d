#pragma once
// CVCoder: the base of the movie coders. A coder turns the frames of one
// recording into one movie file: the frame server opens it on a file, hands
// it frames (24-bit BGR bitmaps, rows bottom-up, padded to 4 bytes) each with
// its time, and closes it. The coder places each frame on the file's time
// line by its time, so that the movie plays in real time at its nominal rate.

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/wintypes.h"

// Movie format codes: four letters, the first in the highest byte.
inline constexpr uint32_t kFormatAVIR = 0x41564952;  // "AVIR"
inline constexpr uint32_t kFormatAVIC = 0x41564943;  // "AVIC"
inline constexpr uint32_t kFormatAV2A = 0x41563241;  // "AV2A"
inline constexpr uint32_t kFormatAV2N = 0x4156324E;  // "AV2N"
inline constexpr uint32_t kFormatMPG1 = 0x4D504731;  // "MPG1": no coder

class CVCoder {
 public:
  CVCoder();
  virtual ~CVCoder();
  CVCoder(const CVCoder&) = delete;
  CVCoder& operator=(const CVCoder&) = delete;

  virtual int Open(const char* path);
  // Opens on the file the server made at the path, writing through `file`
  // (its descriptor, which the coder duplicates; the server keeps its own)
  // and never opening the path: a link or another program's file put at the
  // name meanwhile is not touched. The path still names the movie (its
  // container, the messages). 0 for a coder that cannot.
  virtual int OpenOn(const char* path, int file);
  virtual int SetStartTime(int32_t ms);
  virtual int WriteFrame(uint8_t* frame);
  virtual int SetFrameTime(int32_t ms);
  virtual int Close();
  // What was written so far leaves the coder's buffers for the file (the
  // caller then syncs the file to the disk); 0 when that cannot be made sure of.
  virtual int FlushFile();
  // What the open wrote leaves the coder's buffers for the file, for a coder
  // that can do so before its first frame without changing the movie; 0 when
  // it keeps it until the first frame.
  virtual int FlushHeader() { return 0; }
  virtual uint32_t GetEstimatedFileSize();
  virtual uint32_t GetFrameNumber();
  // Stores the size; the result is the byte size of the 24-bit frame that
  // the server must hand to WriteFrame.
  virtual uint32_t SetImageSize(const tagSIZE* size);
  // 1 to 59 frames per second stay, anything else becomes 60.
  virtual uint32_t SetFrameRate(uint32_t rate, uint32_t scale);
  virtual int SetColorDepth(int bits);
  virtual uint32_t GetErrorCode();
  // The server could not make the file for Open (another program's file at
  // the name, a folder that cannot take it): the code a failed open leaves.
  virtual void OpenRefused() {}

  void SetErrorCode(uint32_t code) { m_dwError = code; }

 protected:
  // The time-line position of the frame being written (under the lock): the
  // frame's time since the start at the frame rate, rounded to the nearest
  // position, at least one after the last frame written. framesWritten is the
  // number written since Open.
  uint32_t NextPosition(uint32_t framesWritten);

  uint32_t m_dwError = 0;
  uint32_t m_dwFrameNumber = 0;
  uint32_t m_dwFrameRate = 60;
  uint32_t m_dwRateScale = 0;
  int32_t m_lStartTime = 0;
  int32_t m_lFrameTime = 0;
  std::mutex m_lock;
};

// Bytes of one bitmap row of the depth, padded to 4 bytes.
inline uint64_t BitmapRowBytes(int32_t width, int bits) {
  return (static_cast<uint64_t>(bits) * static_cast<uint64_t>(width < 0 ? 0 : width) + 31) / 32 * 4;
}

// The coder a format code names; null for a code without one ("MPG1" among them).
std::unique_ptr<CVCoder> MakeMovieCoder(uint32_t format);

// SetImageSize of the AVI and writer coders: stores the size and the bytes of
// one bitmap at the depth; the result is the size of the 24-bit frame that
// the server hands in, whatever the depth.
uint32_t StoreImageSize(const tagSIZE* size, int depth, int32_t& width, int32_t& height, uint32_t& frameBytes);
