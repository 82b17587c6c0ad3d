// Image files of 1920x1200 on one thread: JPEG encoding and decoding beside TurboJPEG's
// own API, PNG at levels 0 and 6, BMP and RAW beside memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "buffer/vector_buffer.h"
#include "io/image_io.h"
#include "io/jpeg/jpeg_format.h"
#include "io/png/png_format.h"

namespace {

using namespace img;

constexpr Size kSize{1920, 1200};

// A smooth picture with some noise, closer to a camera frame than random bytes.
std::unique_ptr<IfcImage> Picture(PixelFormatId format) {
  auto image = buffer::VectorImageBuffer::AllocBuffer(format, kSize)->CreateImage();
  std::mt19937 random(5);
  const uint64_t bpp = image->BytesPerPixel();
  for (uint64_t y = 0; y < kSize.height; ++y) {
    uint8_t* row = image->PixelPointer(0, y);
    for (uint64_t i = 0; i < kSize.width * bpp; ++i)
      row[i] = static_cast<uint8_t>((i / bpp + y) / 8 + (i % bpp) * 40 + random() % 8);
  }
  return image;
}

std::string Scratch(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("pxcore_bench_") + name)).string();
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Bytes(benchmark::State& state, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_JpegEncodeRGB8(benchmark::State& state) {
  auto image = Picture(pf::RGB8);
  const auto path = Scratch("enc.jpg");
  for (auto _ : state) io::jpeg::JPEGWriter::writeImage(path, *image, {3, 75});
  Bytes(state, image->ByteCount());
}

void BM_TurboJpegEncodeRGB8(benchmark::State& state) {
  auto image = Picture(pf::RGB8);
  const auto path = Scratch("tj.jpg");
  tjhandle tj = tjInitCompress();
  for (auto _ : state) {
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, image->PixelPointer(0, 0), int(kSize.width), 0, int(kSize.height), TJPF_RGB,
                &jpeg, &size, TJSAMP_420, 75, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(jpeg, 1, size, f);
    std::fclose(f);
    tjFree(jpeg);
  }
  tjDestroy(tj);
  Bytes(state, image->ByteCount());
}

void BM_JpegDecodeRGB8(benchmark::State& state) {
  const auto path = Scratch("dec.jpg");
  io::jpeg::JPEGWriter::writeImage(path, *Picture(pf::RGB8), {3, 75});
  const auto factory = buffer::VectorImageBufferFactory::Instance();
  for (auto _ : state) benchmark::DoNotOptimize(io::jpeg::JPEGReader::readImage(path, factory));
  Bytes(state, kSize.width * kSize.height * 3);
}

void BM_TurboJpegDecodeRGB8(benchmark::State& state) {
  const auto path = Scratch("tjdec.jpg");
  io::jpeg::JPEGWriter::writeImage(path, *Picture(pf::RGB8), {3, 75});
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> out(kSize.width * kSize.height * 3);
  for (auto _ : state) {
    auto jpeg = FileBytes(path);
    tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), int(kSize.width), 0, int(kSize.height),
                  TJPF_RGB, 0);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
  Bytes(state, out.size());
}

// Quality 100 stores (level 0), quality 40 compresses at level 6.
void BM_PngWriteRGB8(benchmark::State& state) {
  auto image = Picture(pf::RGB8);
  const auto path = Scratch("w.png");
  const int32_t quality = static_cast<int32_t>(state.range(0));
  state.SetLabel("level " + std::to_string(io::png::CompressionLevel(quality)));
  for (auto _ : state) io::png::PNGWriter::writeImage(path, *image, {2, quality});
  Bytes(state, image->ByteCount());
}

void BM_PngReadRGB8(benchmark::State& state) {
  const auto path = Scratch("r.png");
  const int32_t quality = static_cast<int32_t>(state.range(0));
  io::png::PNGWriter::writeImage(path, *Picture(pf::RGB8), {2, quality});
  const auto factory = buffer::VectorImageBufferFactory::Instance();
  state.SetLabel("level " + std::to_string(io::png::CompressionLevel(quality)));
  for (auto _ : state) benchmark::DoNotOptimize(io::png::PNGReader::readImage(path, factory, 0));
  Bytes(state, kSize.width * kSize.height * 3);
}

// BMP and RAW through the front ends, beside copying the same bytes in memory.
void BM_WriteFile(benchmark::State& state, const char* name, int32_t code) {
  const std::unique_ptr<IfcImage> image = Picture(pf::RGB8);
  const auto path = Scratch(name);
  for (auto _ : state) io::ImageWriter::writeImage(image, path, {code, 0});
  Bytes(state, image->ByteCount());
}

void BM_ReadFile(benchmark::State& state, const char* name, int32_t code) {
  const std::unique_ptr<IfcImage> image = Picture(pf::RGB8);
  const auto path = Scratch(name);
  io::ImageWriter::writeImage(image, path, {code, 0});
  const auto factory = buffer::VectorImageBufferFactory::Instance();
  for (auto _ : state) benchmark::DoNotOptimize(io::ImageReader::readImage(path, factory));
  Bytes(state, image->ByteCount());
}

void BM_MemcpyRGB8(benchmark::State& state) {
  auto image = Picture(pf::RGB8);
  std::vector<uint8_t> target(image->ByteCount());
  for (auto _ : state) {
    std::memcpy(target.data(), image->PixelPointer(0, 0), target.size());
    benchmark::DoNotOptimize(target.data());
  }
  Bytes(state, target.size());
}

BENCHMARK(BM_JpegEncodeRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegEncodeRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegDecodeRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWriteRGB8)->Arg(100)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngReadRGB8)->Arg(100)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteFile, bmp, "w.bmp", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadFile, bmp, "r.bmp", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteFile, raw, "w.raw", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadFile, raw, "r.raw", 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRGB8)->Unit(benchmark::kMillisecond);

}  // namespace
