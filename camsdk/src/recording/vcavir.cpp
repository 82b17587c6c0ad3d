#include "recording/vcavir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "entry/sdkframe.h"
#include "platform/regular_file.h"
#include "qelmarwen/descriptor_output.h"
#include "recording/aviheaderrepair.h"
#include "recording/recordtime.h"

namespace {

constexpr int kGreyPaletteBytes = 1024;

uint32_t AviErrorOf(int averror) {
  switch (averror) {
    case AVERROR(ENOMEM): return AVIERR_MEMORY;
    case AVERROR(EINVAL): return AVIERR_BADPARAM;
    case AVERROR(EACCES):
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
    case AVERROR(EISDIR):
    case AVERROR(EROFS): return AVIERR_FILEOPEN;
    default: return AVIERR_FILEWRITE;
  }
}

void LogFailure(const char* step, const char* path, int averror) {
  char reason[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, reason, sizeof reason);
  OutputDebugLogFormatA("AVI %s failed: %s: %s\n", step, path != nullptr ? path : "", reason);
}

// Bytes of a bitmap row of the width at 24 bits, padded to 4 bytes.
size_t SourceRowBytes(int32_t width) { return (3 * static_cast<size_t>(width) + 3) / 4 * 4; }

}  // namespace

const char* AviErrorLine(uint32_t code) {
  switch (code) {
    case AVIERR_UNSUPPORTED: return "★★★AVIERR_UNSUPPORTED★★★\n";
    case AVIERR_BADFORMAT: return "★★★AVIERR_BADFORMAT★★★\n";
    case AVIERR_MEMORY: return "★★★AVIERR_MEMORY★★★\n";
    case AVIERR_INTERNAL: return "★★★AVIERR_INTERNAL★★★\n";
    case AVIERR_BADFLAGS: return "★★★AVIERR_BADFLAGS★★★\n";
    case AVIERR_BADPARAM: return "★★★AVIERR_BADPARAM★★★\n";
    case AVIERR_BADSIZE: return "★★★AVIERR_BADSIZE★★★\n";
    case AVIERR_BADHANDLE: return "★★★AVIERR_BADHANDLE★★★\n";
    case AVIERR_FILEREAD: return "★★★AVIERR_FILEREAD★★★\n";
    case AVIERR_FILEWRITE: return "★★★AVIERR_FILEWRITE★★★\n";
    case AVIERR_FILEOPEN: return "★★★AVIERR_FILEOPEN★★★\n";
    case AVIERR_COMPRESSOR: return "★★★AVIERR_COMPRESSOR★★★\n";
    case AVIERR_NOCOMPRESSOR: return "★★★AVIERR_NOCOMPRESSOR★★★\n";
    case AVIERR_READONLY: return "★★★AVIERR_READONLY★★★\n";
    case AVIERR_NODATA: return "★★★AVIERR_NODATA★★★\n";
    case AVIERR_BUFFERTOOSMALL: return "★★★AVIERR_BUFFERTOOSMALL★★★\n";
    case AVIERR_CANTCOMPRESS: return "★★★AVIERR_CANTCOMPRESS★★★\n";
    case AVIERR_USERABORT: return "★★★AVIERR_USERABORT★★★\n";
    case AVIERR_ERROR: return "★★★AVIERR_ERROR★★★\n";
    default: return "★★★OTHERS★★★\n";
  }
}

CVCAVIR::CVCAVIR() { SENCOR_COVER(); }

CVCAVIR::~CVCAVIR() {
  // A coder deleted while open leaves a finished file, as releasing it would.
  if (m_pFile != nullptr) Close();
}

uint32_t CVCAVIR::SetImageSize(const tagSIZE* size) {
  return StoreImageSize(size, m_lColorDepth, m_lWidth, m_lHeight, m_dwFrameBytes);
}

int CVCAVIR::SetColorDepth(int bits) {
  m_lColorDepth = bits == 8 ? 8 : 24;
  return m_lColorDepth;
}

bool CVCAVIR::OpenFileAndStream(const char* path, int file) {
  m_dwError = 0;
  if (path == nullptr || m_lWidth <= 0 || m_lHeight <= 0) {
    m_dwError = AVIERR_BADPARAM;
    return false;
  }
  // By name, through the platform's checked open, as the movie writer opens
  // its own: another user's link in a sticky folder anyone may write is not
  // followed, a FIFO is not waited on, only a regular file is written.
  const platform::UniqueFile named(file >= 0 ? nullptr
                                             : platform::openRegularFileForWriting(path, platform::FileWrite::Replace));
  const int opened = errno;
  if (named) file = ::fileno(named.get());
  AVFormatContext* output = nullptr;
  int r = avformat_alloc_output_context2(&output, nullptr, "avi", path);
  if (r >= 0) {
    r = file >= 0 ? qelmarwen::AttachDescriptorOutput(output, file) : AVERROR(opened != 0 ? opened : EACCES);
    if (r < 0) {
      avformat_free_context(output);
      output = nullptr;
    }
  }
  if (r < 0) {
    SENCOR_COVER();
    LogFailure("file open", path, r);
    m_dwError = r == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_FILEOPEN;
    return false;
  }
  m_pFile = output;
  m_bHeaderWritten = false;
  std::strncpy(m_szPath, path, sizeof m_szPath - 1);
  // The file written is the one the descriptor holds, whatever the name holds by now.
  struct stat st {};
  m_bFileKnown = ::fstat(file, &st) == 0;
  m_fileId = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  m_pStream = avformat_new_stream(m_pFile, nullptr);
  if (m_pStream == nullptr) {
    m_dwError = AVIERR_MEMORY;
    return false;
  }
  m_pStream->time_base = AVRational{1, static_cast<int>(m_dwFrameRate)};
  m_pStream->avg_frame_rate = AVRational{static_cast<int>(m_dwFrameRate), 1};
  return true;
}

bool CVCAVIR::SetStreamFormat(bool yuv) {
  AVCodecParameters* par = m_pStream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->width = m_lWidth;
  par->height = m_lHeight;
  if (yuv) {
    par->codec_tag = MKTAG('I', 'Y', 'U', 'V');
    par->format = AV_PIX_FMT_YUV420P;
    par->bits_per_coded_sample = 12;
  } else {
    par->codec_tag = 0;  // BI_RGB
    par->format = m_lColorDepth == 8 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_BGR24;
    par->bits_per_coded_sample = m_lColorDepth;
    if (m_lColorDepth == 8) {
      // The grey palette follows the bitmap header: entry i = (i, i, i, 0).
      par->extradata = static_cast<uint8_t*>(av_mallocz(kGreyPaletteBytes + AV_INPUT_BUFFER_PADDING_SIZE));
      if (par->extradata == nullptr) {
        m_dwError = AVIERR_MEMORY;
        return false;
      }
      par->extradata_size = kGreyPaletteBytes;
      for (int i = 0; i < 256; ++i)
        par->extradata[4 * i] = par->extradata[4 * i + 1] = par->extradata[4 * i + 2] = static_cast<uint8_t>(i);
    }
  }
  AVDictionary* options = nullptr;
  // Device-independent bitmaps are stored bottom-up, as Video for Windows keeps them.
  av_dict_set(&options, "flipped_raw_rgb", "1", 0);
  const int r = avformat_write_header(m_pFile, &options);
  av_dict_free(&options);
  if (r < 0) {
    SENCOR_COVER();
    LogFailure("format", m_szPath, r);
    m_dwError = r == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_BADFORMAT;
    return false;
  }
  m_bHeaderWritten = true;
  return true;
}

void CVCAVIR::StartTimeLine() {
  const int32_t now = RecordNowMs();
  m_lStartTime = now;
  m_lFrameTime = now;
  m_dwFramesWritten = 0;
  m_dwFrameNumber = 0;
}

int CVCAVIR::Open(const char* path) { return OpenMovie(path, -1); }

int CVCAVIR::OpenOn(const char* path, int file) {
  if (file < 0) {
    m_dwError = AVIERR_BADHANDLE;
    return 0;
  }
  return OpenMovie(path, file);
}

int CVCAVIR::OpenMovie(const char* path, int file) {
  SENCOR_COVER();
  if (!OpenFileAndStream(path, file) || !SetStreamFormat(false)) return 0;
  StartTimeLine();
  return 1;
}

uint32_t CVCAVIR::WriteBytes(const uint8_t* data, uint32_t size, uint32_t position) {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return AVIERR_MEMORY;
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  packet->stream_index = m_pStream->index;
  packet->pts = packet->dts = position;
  packet->duration = 1;
  packet->flags = AV_PKT_FLAG_KEY;
  int r = av_write_frame(m_pFile, packet);
  av_packet_free(&packet);
  if (r >= 0 && m_pFile->pb->error < 0) r = m_pFile->pb->error;
  if (r >= 0) return 0;
  LogFailure("frame write", m_szPath, r);
  return AviErrorOf(r);
}

void CVCAVIR::ConvertToGrey(uint8_t* frame) const {
  const size_t srcRow = SourceRowBytes(m_lWidth);
  const size_t dstRow = (static_cast<size_t>(m_lWidth) + 3) / 4 * 4;
  // Row by row from the start: a grey row never overtakes the colour row it comes from.
  for (int32_t y = 0; y < m_lHeight; ++y) {
    const uint8_t* s = frame + static_cast<size_t>(y) * srcRow;
    uint8_t* d = frame + static_cast<size_t>(y) * dstRow;
    for (int32_t x = 0; x < m_lWidth; ++x, s += 3)
      d[x] = static_cast<uint8_t>((29 * s[0] + 150 * s[1] + 77 * s[2] + 128) >> 8);
  }
}

uint32_t CVCAVIR::WritePacket(uint8_t* frame, uint32_t position) {
  if (m_lColorDepth == 8) ConvertToGrey(frame);
  return WriteBytes(frame, m_dwFrameBytes, position);
}

int CVCAVIR::WriteFrame(uint8_t* frame) {
  std::lock_guard lock(m_lock);
  if (m_pStream == nullptr || !m_bHeaderWritten || frame == nullptr) return 0;
  const uint32_t position = NextPosition(m_dwFramesWritten);
  const uint32_t error = WritePacket(frame, position);
  if (error != 0) {
    SENCOR_COVER();
    m_dwError = error;
    OutputDebugLogA(AviErrorLine(error));
    return 0;
  }
  ++m_dwFramesWritten;
  m_lLastFrameTime = m_lFrameTime;
  return 1;
}

uint32_t CVCAVIR::EndPosition() const {
  if (m_dwFramesWritten == 0) return 0;
  const int32_t span =
      static_cast<int32_t>(static_cast<uint32_t>(m_lLastFrameTime) - static_cast<uint32_t>(m_lStartTime));
  const int64_t elapsed = span > 0 ? span : 0;
  // A single frame lasts one position.
  const int64_t last = m_dwFramesWritten > 1 ? elapsed / (m_dwFramesWritten - 1) : 1000 / int64_t{m_dwFrameRate};
  const int64_t end = ((elapsed + last) * m_dwFrameRate + 500) / 1000;
  const int64_t atLeast = int64_t{m_dwFrameNumber} + 1;
  return static_cast<uint32_t>(std::min<int64_t>(std::max(end, atLeast), UINT32_MAX));
}

int CVCAVIR::Close() {
  std::lock_guard lock(m_lock);
  bool ok = m_pStream != nullptr;
  if (ok) {
    // An empty frame at the end holds the last picture for its frame time.
    const uint32_t end = EndPosition();
    if (m_bHeaderWritten && end > m_dwFrameNumber + 1) {
      const uint32_t error = WriteBytes(nullptr, 0, end - 1);
      if (error != 0) m_dwError = error;
    }
    m_dwFrameNumber = 0;
    m_pStream = nullptr;  // the file owns it
  }
  if (ok || m_pFile != nullptr) {
    int r = 0;
    if (m_pFile != nullptr) {
      if (m_bHeaderWritten) r = av_write_trailer(m_pFile);
      if (r >= 0 && m_pFile->pb != nullptr && m_pFile->pb->error < 0) r = m_pFile->pb->error;
      const int closed = qelmarwen::HasDescriptorOutput(m_pFile) ? qelmarwen::DetachDescriptorOutput(m_pFile)
                                                                 : avio_closep(&m_pFile->pb);
      if (r >= 0 && closed < 0) r = closed;
      avformat_free_context(m_pFile);
      m_pFile = nullptr;
    }
    if (ok && r < 0) {
      SENCOR_COVER();
      LogFailure("file release", m_szPath, r);
      m_dwError = AviErrorOf(r);
      ok = false;
    } else if (m_bFileKnown) {
      RepairAviHeader(m_szPath, &m_fileId);
    }
  }
  m_bHeaderWritten = false;
  return ok ? 1 : 0;
}

int CVCAVIR::FlushFile() {
  std::lock_guard lock(m_lock);
  if (m_pFile == nullptr || m_pFile->pb == nullptr || !m_bHeaderWritten) return 0;
  // The muxer writes each chunk as it comes; what waits is the file's buffer.
  avio_flush(m_pFile->pb);
  return m_pFile->pb->error < 0 ? 0 : 1;
}

uint32_t CVCAVIR::GetEstimatedFileSize() {
  if (m_dwFramesWritten == 0) return 0;
  const int32_t elapsed =
      static_cast<int32_t>(static_cast<uint32_t>(m_lFrameTime) - static_cast<uint32_t>(m_lStartTime));
  const int64_t positions = int64_t{elapsed} * m_dwFrameRate / 1000;
  int64_t bytes = int64_t{m_dwFramesWritten} * m_dwFrameBytes + positions * 24 + 4615;
  if (bytes < 0) bytes = 0;
  if (bytes > UINT32_MAX) bytes = UINT32_MAX;
  return static_cast<uint32_t>(bytes) & ~511u;
}

CVCAVIC::~CVCAVIC() {
  if (m_pFile != nullptr) Close();
  sws_freeContext(m_pScale);
}

int CVCAVIC::OpenMovie(const char* path, int file) {
  SENCOR_COVER();
  if (!OpenFileAndStream(path, file)) return 0;
  sws_freeContext(m_pScale);
  // Grey frames are converted as grey; colour ones from bottom-up BGR.
  m_pScale = sws_getContext(m_lWidth, m_lHeight, m_lColorDepth == 8 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24,
                            m_lWidth, m_lHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (m_pScale == nullptr) {
    m_dwError = AVIERR_NOCOMPRESSOR;
    return 0;
  }
  const size_t luma = static_cast<size_t>(m_lWidth) * static_cast<size_t>(m_lHeight);
  const size_t chroma = static_cast<size_t>((m_lWidth + 1) / 2) * static_cast<size_t>((m_lHeight + 1) / 2);
  try {
    m_yuv.assign(luma + 2 * chroma, 0);
  } catch (const std::bad_alloc&) {
    m_dwError = AVIERR_MEMORY;
    return 0;
  }
  if (!SetStreamFormat(true)) return 0;
  StartTimeLine();
  return 1;
}

uint32_t CVCAVIC::WritePacket(uint8_t* frame, uint32_t position) {
  if (m_lColorDepth == 8) ConvertToGrey(frame);
  const size_t srcRow = m_lColorDepth == 8 ? (static_cast<size_t>(m_lWidth) + 3) / 4 * 4 : SourceRowBytes(m_lWidth);
  // Bottom-up: start at the last row and walk backwards.
  const uint8_t* src[4] = {frame + srcRow * static_cast<size_t>(m_lHeight - 1), nullptr, nullptr, nullptr};
  const int srcStride[4] = {-static_cast<int>(srcRow), 0, 0, 0};
  const size_t luma = static_cast<size_t>(m_lWidth) * static_cast<size_t>(m_lHeight);
  const int chromaWidth = (m_lWidth + 1) / 2;
  const size_t chroma = static_cast<size_t>(chromaWidth) * static_cast<size_t>((m_lHeight + 1) / 2);
  uint8_t* dst[4] = {m_yuv.data(), m_yuv.data() + luma, m_yuv.data() + luma + chroma, nullptr};
  const int dstStride[4] = {m_lWidth, chromaWidth, chromaWidth, 0};
  if (sws_scale(m_pScale, src, srcStride, 0, m_lHeight, dst, dstStride) != m_lHeight) return AVIERR_COMPRESSOR;
  return WriteBytes(m_yuv.data(), static_cast<uint32_t>(m_yuv.size()), position);
}
