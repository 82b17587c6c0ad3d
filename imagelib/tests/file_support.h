#pragma once
// Helpers of the image file tests: a scratch folder per test, images with known pixels,
// file bytes, and a buffer factory with a size limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "buffer/vector_buffer.h"
#include "capi/frame.h"
#include "core/image.h"
#include "fuzz/read_fuzz.h"
#include "io/image_io.h"

namespace pxtest {

// A fresh folder named after the running test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() /
            ("pxcore_files_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The message part of the thread's last error text.
inline std::string LastText() {
  const std::string text = pxcore::internal::ThreadLastError().text;
  const auto at = text.find("txt=");
  return at == std::string::npos ? text : text.substr(at + 4);
}

inline std::shared_ptr<img::buffer::IfcBufferFactory> Factory() {
  return img::buffer::VectorImageBufferFactory::Instance();
}

// An image whose buffer bytes are seed, seed + step, ... (mod 256), masked by mask per
// byte so that samples stay in range when that matters.
inline std::unique_ptr<img::IfcImage> MakeImage(img::PixelFormatId format, uint64_t width,
                                                uint64_t height, uint8_t seed = 1,
                                                uint8_t step = 7) {
  auto buffer = Factory()->CreateBuffer(format, {width, height});
  uint8_t* data = buffer->Data();
  for (uint64_t i = 0; i < buffer->ByteCount(); ++i)
    data[i] = static_cast<uint8_t>(seed + step * i);
  return buffer->CreateImage();
}

// Fills 16-bit samples with values below limit.
inline void FillSamples16(img::IfcImage& image, uint32_t limit) {
  auto* data = reinterpret_cast<uint16_t*>(image.Buffer()->Data());
  const uint64_t n = image.Buffer()->ByteCount() / 2;
  for (uint64_t i = 0; i < n; ++i) data[i] = static_cast<uint16_t>((i * 37 + 5) % limit);
}

inline std::vector<uint8_t> Pixels(const img::IfcImage& image) {
  const uint8_t* data = image.Buffer()->Data();
  return std::vector<uint8_t>(data, data + image.Buffer()->ByteCount());
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

using LimitedFactory = pxfuzz::LimitedFactory;

}  // namespace pxtest
