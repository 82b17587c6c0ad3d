#pragma once
// The AVI coders: CVCAVIR writes uncompressed frames (24-bit colour, or 8-bit
// grey with a grey palette), CVCAVIC raw YUV 4:2:0 under the "IYUV" handler.
// Both write through FFmpeg's AVI muxer, each frame at its time-line position
// (positions left out become empty frames, and empty frames after the last
// one hold it for the recording's mean frame time), and report failures with
// the Video for Windows error codes.

#include <cstdint>
#include <vector>

#include "recording/aviheaderrepair.h"
#include "recording/vcoder.h"

struct AVFormatContext;
struct AVStream;
struct SwsContext;

// Video for Windows error codes (MAKE_AVIERR).
inline constexpr uint32_t MakeAviError(uint32_t n) { return 0x80044000u + n; }
inline constexpr uint32_t AVIERR_UNSUPPORTED = MakeAviError(101);
inline constexpr uint32_t AVIERR_BADFORMAT = MakeAviError(102);
inline constexpr uint32_t AVIERR_MEMORY = MakeAviError(103);
inline constexpr uint32_t AVIERR_INTERNAL = MakeAviError(104);
inline constexpr uint32_t AVIERR_BADFLAGS = MakeAviError(105);
inline constexpr uint32_t AVIERR_BADPARAM = MakeAviError(106);
inline constexpr uint32_t AVIERR_BADSIZE = MakeAviError(107);
inline constexpr uint32_t AVIERR_BADHANDLE = MakeAviError(108);
inline constexpr uint32_t AVIERR_FILEREAD = MakeAviError(109);
inline constexpr uint32_t AVIERR_FILEWRITE = MakeAviError(110);
inline constexpr uint32_t AVIERR_FILEOPEN = MakeAviError(111);
inline constexpr uint32_t AVIERR_COMPRESSOR = MakeAviError(112);
inline constexpr uint32_t AVIERR_NOCOMPRESSOR = MakeAviError(113);
inline constexpr uint32_t AVIERR_READONLY = MakeAviError(114);
inline constexpr uint32_t AVIERR_NODATA = MakeAviError(115);
inline constexpr uint32_t AVIERR_BUFFERTOOSMALL = MakeAviError(116);
inline constexpr uint32_t AVIERR_CANTCOMPRESS = MakeAviError(117);
inline constexpr uint32_t AVIERR_USERABORT = MakeAviError(198);
inline constexpr uint32_t AVIERR_ERROR = MakeAviError(199);

// The debug line of a failed frame write, "★★★AVIERR_...★★★\n".
const char* AviErrorLine(uint32_t code);

class CVCAVIR : public CVCoder {
 public:
  CVCAVIR();
  ~CVCAVIR() override;

  int Open(const char* path) override;
  int OpenOn(const char* path, int file) override;
  int WriteFrame(uint8_t* frame) override;
  int Close() override;
  int FlushFile() override;
  int FlushHeader() override { return FlushFile(); }
  uint32_t GetEstimatedFileSize() override;
  uint32_t SetImageSize(const tagSIZE* size) override;
  int SetColorDepth(int bits) override;
  void OpenRefused() override { m_dwError = AVIERR_FILEOPEN; }

 protected:
  // Open and OpenOn: `file` is the descriptor to write through, or -1 to
  // open the path.
  virtual int OpenMovie(const char* path, int file);
  // Creates the file (or takes the open one) and its video stream (nothing
  // written yet); false with the error code set.
  bool OpenFileAndStream(const char* path, int file);
  // Describes the stream's frames and writes the file header.
  bool SetStreamFormat(bool yuv);
  void StartTimeLine();
  // Writes one frame at a position; 0 or a Video for Windows error code.
  virtual uint32_t WritePacket(uint8_t* frame, uint32_t position);
  uint32_t WriteBytes(const uint8_t* data, uint32_t size, uint32_t position);
  // The position the movie ends at: the last frame lasts the mean frame time
  // of the recording, so that the frame times add up to its duration.
  uint32_t EndPosition() const;
  // 24-bit rows to 8-bit grey rows (both padded to 4 bytes), in place.
  void ConvertToGrey(uint8_t* frame) const;

  int32_t m_lWidth = 0;
  int32_t m_lHeight = 0;
  uint32_t m_dwFrameBytes = 0;
  int m_lColorDepth = 24;
  uint32_t m_dwFramesWritten = 0;
  int32_t m_lLastFrameTime = 0;  // of the last frame written
  AVFormatContext* m_pFile = nullptr;
  AVStream* m_pStream = nullptr;
  char m_szPath[260] = {};
  // The file the coder writes, as its open descriptor knows it: the header
  // repair is for it alone.
  AviFileId m_fileId;
  bool m_bFileKnown = false;
  bool m_bHeaderWritten = false;
};

class CVCAVIC : public CVCAVIR {
 public:
  CVCAVIC() = default;
  ~CVCAVIC() override;

 protected:
  int OpenMovie(const char* path, int file) override;
  uint32_t WritePacket(uint8_t* frame, uint32_t position) override;

 private:
  SwsContext* m_pScale = nullptr;
  std::vector<uint8_t> m_yuv;
};
