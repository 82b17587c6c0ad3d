// Gray conversion of a 3088 x 2076 colour frame beside a copy of the gray bytes, in the
// same run with the ratio printed, a copy of the colour bytes it reads, and the floors:
// reading the colour bytes alone, and reading them while writing the gray bytes.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../imagelib/side_by_side.h"
#include "gray_adapter.h"

#if PXBENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace kvi::cam;

constexpr std::uint16_t kWidth = 3088;
constexpr std::uint16_t kHeight = 2076;

template <std::uint16_t Bytes>
struct Frames {
  Frames() : colour(std::size_t{kWidth} * kHeight * 3 * Bytes), gray(std::size_t{kWidth} * kHeight * Bytes) {
    for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i * 7);
    if (Bytes == 2)
      for (std::size_t i = 1; i < colour.size(); i += 2) colour[i] &= 0x0F;  // 12 significant bits
    c.data = colour.data();
    c.bufferSize = static_cast<std::uint32_t>(colour.size());
    c.bytesPerSample = Bytes;
    c.channels = 3;
    c.width = kWidth;
    c.height = kHeight;
    c.layout = LayoutBGR;
    g = c;
    g.data = gray.data();
    g.bufferSize = static_cast<std::uint32_t>(gray.size());
    g.channels = 1;
    g.layout = LayoutPlanar;
  }
  std::vector<std::uint8_t> colour, gray;
  CCamFrame c, g;
};

template <std::uint16_t Bytes>
void BM_GrayConversion(benchmark::State& state) {
  Frames<Bytes> f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertToGray(f.c, f.g, 0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.gray.size());
}

// A copy of the gray bytes the conversion writes, or of the colour bytes it reads: the
// floor under any conversion.
template <std::uint16_t Bytes, bool colour>
void BM_Memcpy(benchmark::State& state) {
  Frames<Bytes> f;
  const std::vector<std::uint8_t>& from = colour ? f.colour : f.gray;
  std::vector<std::uint8_t> target(from.size());
  for (auto _ : state) {
    std::memcpy(target.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * from.size());
}
template <std::uint16_t Bytes>
void BM_MemcpyOfTheGrayBytes(benchmark::State& state) { BM_Memcpy<Bytes, false>(state); }
template <std::uint16_t Bytes>
void BM_MemcpyOfTheColourBytes(benchmark::State& state) { BM_Memcpy<Bytes, true>(state); }

// Beside OpenCV's BGR to gray on one thread where it is installed (its fixed-point
// weights give other bytes: a peer for speed only).
template <std::uint16_t Bytes>
void BM_GrayConversionBesideMemcpy(benchmark::State& state) {
  Frames<Bytes> f;
  std::function<void()> peer;
#if PXBENCH_OPENCV
  cv::setNumThreads(1);
  const int depth = Bytes == 1 ? CV_8U : CV_16U;
  const cv::Mat colour(kHeight, kWidth, CV_MAKETYPE(depth, 3), f.colour.data());
  cv::Mat theirs;
  peer = [&] { cv::cvtColor(colour, theirs, cv::COLOR_BGR2GRAY); };
#endif
  pxbench::SideBySide(f.gray.size()).Run(state, [&] { benchmark::DoNotOptimize(ConvertToGray(f.c, f.g, 0)); }, peer);
}

// Only reading the colour bytes, beside the same memcpy of the gray bytes: the floor of
// any conversion, which reads three samples for every one it writes. 256-bit loads where
// the processor has them, so that the loop waits on memory rather than on its own steps.
__attribute__((target("avx2"))) std::uint64_t XorOfWordsAvx2(const std::uint8_t* p, std::size_t n) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
    d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
  }
  const __m256i all = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
  std::uint64_t v = std::uint64_t(_mm256_extract_epi64(all, 0) ^ _mm256_extract_epi64(all, 1) ^
                                  _mm256_extract_epi64(all, 2) ^ _mm256_extract_epi64(all, 3));
  for (; i < n; ++i) v ^= p[i];
  return v;
}
std::uint64_t XorOfWords(const std::vector<std::uint8_t>& bytes) {
  if (__builtin_cpu_supports("avx2")) return XorOfWordsAvx2(bytes.data(), bytes.size());
  std::uint64_t v = 0;
  for (std::uint8_t b : bytes) v ^= b;
  return v;
}
template <std::uint16_t Bytes>
void BM_ReadOfTheColourBytesBesideMemcpy(benchmark::State& state) {
  Frames<Bytes> f;
  pxbench::SideBySide(f.gray.size()).Run(state, [&] { benchmark::DoNotOptimize(XorOfWords(f.colour)); }, nullptr);
}

// Reading the colour bytes and writing as many bytes as the gray frame holds (each the
// XOR of three), beside the same memcpy: the memory traffic of a conversion with next to
// no work, the floor of the conversion rows above.
__attribute__((target("avx2"))) void XorOfThirdsAvx2(const std::uint8_t* p, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const auto* q = reinterpret_cast<const __m256i*>(p + 3 * i);
    const __m256i v = _mm256_xor_si256(_mm256_xor_si256(_mm256_loadu_si256(q), _mm256_loadu_si256(q + 1)),
                                       _mm256_loadu_si256(q + 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
  }
  for (; i < n; ++i) out[i] = p[3 * i] ^ p[3 * i + 1] ^ p[3 * i + 2];
}
void XorOfThirds(const std::vector<std::uint8_t>& colour, std::vector<std::uint8_t>& gray) {
  if (__builtin_cpu_supports("avx2")) return XorOfThirdsAvx2(colour.data(), gray.data(), gray.size());
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = colour[3 * i] ^ colour[3 * i + 1] ^ colour[3 * i + 2];
}
template <std::uint16_t Bytes>
void BM_ReadColourWriteGrayBesideMemcpy(benchmark::State& state) {
  Frames<Bytes> f;
  pxbench::SideBySide(f.gray.size()).Run(state, [&] { XorOfThirds(f.colour, f.gray); }, nullptr);
}

BENCHMARK_TEMPLATE(BM_GrayConversionBesideMemcpy, 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GrayConversionBesideMemcpy, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReadOfTheColourBytesBesideMemcpy, 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReadOfTheColourBytesBesideMemcpy, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReadColourWriteGrayBesideMemcpy, 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReadColourWriteGrayBesideMemcpy, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GrayConversion, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemcpyOfTheGrayBytes, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GrayConversion, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemcpyOfTheGrayBytes, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemcpyOfTheColourBytes, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemcpyOfTheColourBytes, 2)->Unit(benchmark::kMillisecond);

}  // namespace
