#include "fuzz/read_fuzz.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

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

std::vector<uint8_t> LibjpegFile(uint32_t width, uint32_t height, int components, LibjpegCoding coding,
                                 const std::function<uint8_t(uint32_t x, uint32_t y, int c)>& sample) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (coding.progressive) jpeg_simple_progression(&c);
  jpeg_scan_info scans[3 * MAX_COMPONENTS] = {};
  if (coding.scanPerComponent && !coding.progressive) {
    // Ss 0, Se 63, Ah = Al = 0 in every scan: sequential, not progressive.
    for (int k = 0; k < components; ++k) {
      scans[k].comps_in_scan = 1;
      scans[k].component_index[0] = k;
      scans[k].Se = 63;
    }
    c.scan_info = scans;
    c.num_scans = components;
  } else if (coding.scanPerComponent) {
    // Each component's scans together, Y's first: its DC (one bit short), its AC,
    // then the DC's last bit.
    int n = 0;
    for (int k = 0; k < components; ++k) {
      scans[n++] = {1, {k}, 0, 0, 0, 1};
      scans[n++] = {1, {k}, 1, 63, 0, 0};
      scans[n++] = {1, {k}, 0, 0, 1, 0};
    }
    c.scan_info = scans;
    c.num_scans = n;
  }
  c.arith_code = coding.arithmetic;
  c.restart_in_rows = static_cast<int>(coding.restartRows);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{width} * static_cast<size_t>(components));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x)
      for (int k = 0; k < components; ++k) row[x * static_cast<size_t>(components) + k] = sample(x, y, k);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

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
  if (codec == Codec::Jpeg) {
    const auto sample = [](uint32_t x, uint32_t y, int c) {
      return static_cast<uint8_t>((x * 29 + y * 7 + static_cast<uint32_t>(c) * 11 + 3) & 0x3F);
    };
    out.push_back(LibjpegFile(16, 16, 3, {true, false, 1}, sample));
    out.push_back(LibjpegFile(16, 8, 1, {true, true}, sample));
  }
  return out;
}

}  // namespace pxfuzz
