#include "fuzz/read_fuzz.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "buffer/vector_buffer.h"
#include "core/image.h"
#include "io/image_io.h"

namespace pxfuzz {

const char* ExtensionOf(Codec codec) {
  switch (codec) {
    case Codec::Raw: return ".raw";
    case Codec::Bmp: return ".bmp";
    case Codec::Png: return ".png";
    case Codec::Jpeg: return ".jpg";
  }
  return "";
}

const char* NameOf(Codec codec) { return codec == Codec::Jpeg ? "jpeg" : ExtensionOf(codec) + 1; }

std::shared_ptr<img::buffer::IfcImageBuffer> LimitedFactory::CreateBuffer(
    img::PixelFormatId format, const img::Size& size) {
  if (img::buffer::ByteCountOf(format, size) > limit_)
    throw std::length_error("buffer over the fuzzing limit");
  ++created;
  return img::buffer::VectorImageBufferFactory::Instance()->CreateBuffer(format, size);
}

namespace {

// Memory-backed when the system has it: every input is written and read once.
std::filesystem::path ScratchFolder() {
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

std::string ScratchPath(Codec codec) {
  return (ScratchFolder() /
          ("pxcore_fuzz_" + std::to_string(::getpid()) + ExtensionOf(codec)))
      .string();
}

// Touches every byte of the image, so that a buffer the reader left short shows.
uint8_t Checksum(const img::IfcImage& image) {
  const auto buffer = image.Buffer();
  const uint8_t* data = buffer->Data();
  uint8_t sum = 0;
  for (uint64_t i = 0; data && i < buffer->ByteCount(); ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

}  // namespace

bool ReadAsFile(Codec codec, const uint8_t* data, size_t size) {
  static const std::string path[] = {ScratchPath(Codec::Raw), ScratchPath(Codec::Bmp),
                                     ScratchPath(Codec::Png), ScratchPath(Codec::Jpeg)};
  const std::string& file = path[static_cast<int>(codec)];
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto factory = std::make_shared<LimitedFactory>(kBufferLimit);
  const auto read = [&](img::PixelFormatId desired) {
    try {
      const auto image = desired == 0 ? img::io::ImageReader::readImage(file, factory)
                                      : img::io::ImageReader::readImage(file, factory, desired);
      volatile uint8_t sink = Checksum(*image);
      (void)sink;
      return true;
    } catch (const std::exception&) {
      // A clear error: the library's status, a stream or file-system failure, the factory.
      return false;
    }
  };
  const bool stored = read(0);
  // An odd last byte also asks for a desired format from the 50 template formats.
  if (size > 0 && (data[size - 1] & 1)) read(img::kTemplateFormats[(data[size - 1] >> 1) % 50]);
  return stored;
}

std::vector<std::vector<uint8_t>> Seeds(Codec codec) {
  using namespace img::pf;
  struct Seed {
    img::PixelFormatId format;
    uint64_t width, height;
    int32_t quality;
  };
  std::vector<Seed> seeds;
  int32_t code = 0;
  switch (codec) {
    case Codec::Raw:
      seeds = {{Mono8, 8, 6, 0}, {Mono10p, 5, 3, 0}, {RGB8, 4, 4, 0}, {BGRa12, 3, 2, 0}};
      code = 4;
      break;
    case Codec::Bmp:
      seeds = {{Mono8, 5, 3, 0}, {RGB8, 3, 3, 0}, {Mono12, 3, 2, 0}, {RGBa8, 2, 2, 0},
               {RGB10p32, 2, 2, 0}};
      code = 1;
      break;
    case Codec::Png:
      seeds = {{Mono8, 8, 6, 100}, {Mono10, 5, 3, 0}, {RGB8, 4, 4, 0}, {RGBa12, 3, 3, 50}};
      code = 2;
      break;
    case Codec::Jpeg:
      seeds = {{Mono8, 16, 8, 75}, {RGB8, 16, 16, 75}, {BGRa8, 9, 7, 30}};
      code = 3;
      break;
  }
  const std::string file = ScratchPath(codec);
  std::vector<std::vector<uint8_t>> out;
  for (const Seed& s : seeds) {
    auto buffer = img::buffer::VectorImageBufferFactory::Instance()->CreateBuffer(
        s.format, {s.width, s.height});
    for (uint64_t i = 0; i < buffer->ByteCount(); ++i)
      buffer->Data()[i] = static_cast<uint8_t>(i * 29 + 3) & 0x0F;
    const std::unique_ptr<img::IfcImage> image = buffer->CreateImage();
    img::io::ImageWriter::writeImage(image, file, {code, s.quality});
    std::ifstream in(file, std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(file);
  return out;
}

}  // namespace pxfuzz
