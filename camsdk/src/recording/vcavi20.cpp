#include "recording/vcavi20.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "entry/sdkframe.h"
#include "platform/module.h"
#include "recording/recordtime.h"

namespace {

constexpr const char* kWriterBaseName = "QelMarwen";

}  // namespace

CVCAvi20::CVCAvi20() {
  // Beside this library, as the system loads its run-time modules.
  const auto self = platform::modulePathOf(g_hModule);
  if (!self.empty()) m_hLibrary = platform::Module::load(self.parent_path() / platform::moduleFileName(kWriterBaseName));
  m_pAddFrame = reinterpret_cast<QelMarwenAddFrameFn>(Entry("QelMarwen_AddFrame"));
}

CVCAvi20::~CVCAvi20() {
  // A movie still open is finished before its library goes.
  if (m_hWriter != nullptr) Close();
}

void* CVCAvi20::Entry(const char* name) const { return m_hLibrary ? m_hLibrary->symbol(name) : nullptr; }

uint32_t CVCAvi20::SetFrameRate(uint32_t rate, uint32_t scale) {
  m_dwFrameRate = rate;
  m_dwRateScale = scale;
  return rate;
}

int CVCAvi20::SetColorDepth(int bits) {
  m_lColorDepth = bits == 8 ? 8 : 24;
  return m_lColorDepth;
}

uint32_t CVCAvi20::SetImageSize(const tagSIZE* size) {
  return StoreImageSize(size, m_lColorDepth, m_lWidth, m_lHeight, m_dwFrameBytes);
}

int CVCAvi20::Open(const char* path) { return OpenMovie(path, -1); }

int CVCAvi20::OpenOn(const char* path, int file) { return file < 0 ? 0 : OpenMovie(path, file); }

int CVCAvi20::OpenMovie(const char* path, int file) {
  if (path == nullptr || m_lWidth <= 0 || m_lHeight <= 0) return 0;
  const std::filesystem::path full(path);
  const std::string fileName = full.filename().string();
  const std::string folder = full.parent_path().string();
  if (fileName.size() >= 260 || folder.size() >= 260) return 0;
  const auto create = reinterpret_cast<QelMarwenCreateFileFn>(Entry("QelMarwen_CreateFile"));
  const auto createOn = reinterpret_cast<QelMarwenCreateFileOnFn>(Entry("QelMarwen_CreateFileOn"));
  if (file < 0 ? create == nullptr : createOn == nullptr) return 0;

  QelMarwenVideoParam video{};
  video.width = m_lWidth;
  video.height = m_lHeight;
  video.rate = static_cast<int32_t>(m_dwFrameRate);
  video.scale = static_cast<int32_t>(m_dwRateScale);
  video.quality = 0;  // the writer's default quantiser
  video.flagA = 1;
  video.flagB = 1;
  QelMarwenCodecParam codec{};
  codec.words[0] = CodecWord0();
  codec.words[1] = 2;
  codec.words[2] = 2;
  QelMarwenHandle* handle = nullptr;
  const char* name = fileName.c_str();
  const int created = file < 0 ? create(&handle, name, folder.c_str(), &video, &codec, SoundMode())
                                : createOn(&handle, name, folder.c_str(), &video, &codec, SoundMode(), file);
  if (created != 0) return 0;
  try {
    m_packed.assign(static_cast<size_t>(m_lWidth) * 3 * static_cast<size_t>(m_lHeight), 0);
  } catch (const std::bad_alloc&) {
    reinterpret_cast<QelMarwenCloseFileFn>(Entry("QelMarwen_CloseFile"))(handle);
    return 0;
  }
  m_hWriter = handle;
  m_dwError = 0;  // a failure of the last movie is not this one's
  std::strncpy(m_szPath, path, sizeof m_szPath - 1);
  m_lStartTime = m_lFrameTime = RecordNowMs();
  m_dwFramesWritten = 0;
  m_dwFrameNumber = 0;
  return 1;
}

int CVCAvi20::WriteFrame(uint8_t* frame) {
  std::lock_guard lock(m_lock);
  if (m_hWriter == nullptr || m_pAddFrame == nullptr || frame == nullptr) {
    m_dwError = 1;
    return 0;
  }
  NextPosition(m_dwFramesWritten);
  // The server's rows are padded to 4 bytes; the writer reads rows of exactly 3 x width.
  const size_t row = static_cast<size_t>(m_lWidth) * 3;
  const size_t padded = BitmapRowBytes(m_lWidth, 24);
  const uint8_t* pixels = frame;
  if (padded != row) {
    for (int32_t y = 0; y < m_lHeight; ++y)
      std::memcpy(m_packed.data() + row * static_cast<size_t>(y), frame + padded * static_cast<size_t>(y), row);
    pixels = m_packed.data();
  }
  if (m_pAddFrame(m_hWriter, pixels) != 0) {
    m_dwError = 1;
    return 0;
  }
  ++m_dwFramesWritten;
  return 1;
}

int CVCAvi20::FlushFile() {
  std::lock_guard lock(m_lock);
  // A writer without the flush keeps its frames until the close.
  const auto flush = reinterpret_cast<QelMarwenFlushFileFn>(Entry("QelMarwen_FlushFile"));
  return m_hWriter != nullptr && flush != nullptr && flush(m_hWriter) == 0 ? 1 : 0;
}

int CVCAvi20::Close() {
  std::lock_guard lock(m_lock);
  if (m_hWriter == nullptr) return 1;
  const auto close = reinterpret_cast<QelMarwenCloseFileFn>(Entry("QelMarwen_CloseFile"));
  if (close == nullptr) return 0;
  const int result = close(m_hWriter);
  m_hWriter = nullptr;
  if (result == 0) return 1;
  // The movie could not be finished (its trailer or the file's close failed).
  m_dwError = 1;
  return 0;
}
