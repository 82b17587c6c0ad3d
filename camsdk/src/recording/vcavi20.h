#pragma once
// The writer coders: CVCAvi20 records through the movie file writer QelMarwen
// with sound from the default wave input, CVCAvi20NoAudio without sound. Each
// holds the writer library from construction to destruction and binds its
// functions by name; without the library a recording cannot start.

#include <cstdint>
#include <memory>
#include <vector>

#include "qelmarwen/qelmarwen.h"
#include "recording/vcoder.h"

namespace platform {
class Module;
}

class CVCAvi20 : public CVCoder {
 public:
  CVCAvi20();
  ~CVCAvi20() override;

  int Open(const char* path) override;
  // Through the writer's QelMarwen_CreateFileOn; a writer without it cannot.
  int OpenOn(const char* path, int file) override;
  int WriteFrame(uint8_t* frame) override;
  int Close() override;
  int FlushFile() override;
  uint32_t SetImageSize(const tagSIZE* size) override;
  uint32_t SetFrameRate(uint32_t rate, uint32_t scale) override;
  int SetColorDepth(int bits) override;

 protected:
  // The codec record's words and the sound mode of this coder.
  virtual uint32_t CodecWord0() const { return 1; }
  virtual int SoundMode() const { return 0; }

 private:
  void* Entry(const char* name) const;
  // Open and OpenOn: `file` is the descriptor to write through, or -1 for
  // the writer to open the path.
  int OpenMovie(const char* path, int file);

  char m_szPath[260] = {};
  QelMarwenHandle* m_hWriter = nullptr;
  int32_t m_lWidth = 0;
  int32_t m_lHeight = 0;
  uint32_t m_dwFrameBytes = 0;
  int m_lColorDepth = 24;
  uint32_t m_dwFramesWritten = 0;
  std::unique_ptr<platform::Module> m_hLibrary;
  QelMarwenAddFrameFn m_pAddFrame = nullptr;
  std::vector<uint8_t> m_packed;  // rows of exactly 3 x width bytes for the writer
};

class CVCAvi20NoAudio : public CVCAvi20 {
 protected:
  uint32_t CodecWord0() const override { return 0; }
  int SoundMode() const override { return 2; }
};
