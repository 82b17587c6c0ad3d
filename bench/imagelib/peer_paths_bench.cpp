// The paths that once ran far behind their peers, through the exported functions as
// applications call them, each beside OpenCV on one thread and memcpy of its output bytes
// in the same run (side_by_side.h): Bayer to mono in every order and mode, binning,
// mono to colour, colour correction in place and the quarter turns, at 4096 x 3000, the
// 8-bit Bayer rules to colour and the 12-bit 3x3 Bayer rule at their own sizes.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "buffer/image_buffer.h"
#include "core/pixel_format.h"
#include "processing/simd/bayer3x3_rows.h"
#include "processing/simd/debayering_optimized.h"
#include "processing/unpack_kernels.h"
#include "pxcore/pxcore.h"
#include "side_by_side.h"

namespace {

using namespace img;
using namespace img::processing;

constexpr uint64_t kWidth = 4096, kHeight = 3000;
const bool kOneThread = (cv::setNumThreads(1), true);

// A random image of the format and a Mat over the same bytes.
struct Input {
  pxcore_IMAGE_HANDLE image = 0;
  cv::Mat mat;
  Input(PixelFormatId format, int cvType, uint64_t width = kWidth, uint64_t height = kHeight) {
    pxcore_Image_Construct(format, width, height, &image);
    void* data = nullptr;
    pxcore_Image_GetData(image, &data);
    mat = cv::Mat(int(height), int(width), cvType, data);
    const bool wide = CV_MAT_DEPTH(cvType) == CV_16U;
    std::mt19937 random(2);
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < mat.total() * mat.elemSize(); ++i) p[i] = uint8_t(random() & (wide && i % 2 ? 0x0F : 0xFF));
  }
  ~Input() { pxcore_Image_Destruct(image); }
};

size_t BytesOf(PixelFormatId format, uint64_t w, uint64_t h) { return size_t(buffer::ByteCountOf(format, {w, h})); }

// ---- conversions into the caller's memory ----

void Conversion(benchmark::State& state, PixelFormatId from, int cvFrom, PixelFormatId to, int cvCode, int32_t mode,
                uint64_t width = kWidth, uint64_t height = kHeight,
                const std::function<std::vector<pxbench::NamedPath>(const Input&, uint8_t*)>& levels = nullptr) {
  Input in(from, cvFrom, width, height);
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  pxcore_ImageConverter_Construct(&converter);
  pxcore_ImageConverter_SetConversionMode(converter, mode);
  std::vector<uint8_t> out(BytesOf(to, width, height));
  cv::Mat theirs;
  // Every path and memcpy write the same memory (OpenCV its result too, where it has the
  // layout of ours), so none meets warmer lines than the others.
  if (levels) {
    const int cvTo = PixelFormatInfo_ComponentStorageBits(to) == 16 ? CV_16U : CV_8U;
    theirs = cv::Mat(int(height), int(width), CV_MAKETYPE(cvTo, int(BytesOf(to, 1, 1)) / (cvTo == CV_16U ? 2 : 1)),
                     out.data());
  }
  pxbench::SideBySide(out.size(), levels ? out.data() : nullptr)
      .Run(
          state,
          [&] {
            pxcore_IMAGE_HANDLE wrapped = 0;
            if (pxcore_ImageConverter_ConvertToBuffer(converter, in.image, to, out.data(), out.size(), &wrapped) != 0)
              state.SkipWithError("conversion failed");
            pxcore_Image_Destruct(wrapped);
          },
          [&] { cv::cvtColor(in.mat, theirs, cvCode); },
          levels ? levels(in, out.data()) : std::vector<pxbench::NamedPath>{});
  pxcore_ImageConverter_Destruct(converter);
}

// Bayer to mono: OpenCV names the patterns by other pixels than ours; the work is the same.
void BayerToMono(benchmark::State& s, PixelFormatId from, int32_t mode) {
  const bool wide = PixelFormatInfo_ComponentStorageBits(from) == 16;
  Conversion(s, from, wide ? CV_16UC1 : CV_8UC1, wide ? PixelFormatId(pf::Mono12) : PixelFormatId(pf::Mono8),
             cv::COLOR_BayerBG2GRAY, mode);
}
void BayerBG8ToMono8(benchmark::State& s) { BayerToMono(s, pf::BayerBG8, int32_t(s.range(0))); }
void BayerGB8ToMono8(benchmark::State& s) { BayerToMono(s, pf::BayerGB8, int32_t(s.range(0))); }
void BayerRG8ToMono8(benchmark::State& s) { BayerToMono(s, pf::BayerRG8, int32_t(s.range(0))); }
void BayerGR8ToMono8(benchmark::State& s) { BayerToMono(s, pf::BayerGR8, int32_t(s.range(0))); }
void BayerRG12ToMono12(benchmark::State& s) { BayerToMono(s, pf::BayerRG12, int32_t(s.range(0))); }

// ---- the 3x3 Bayer rule (mode 1) at each vector level ----

// The fast path's kernels (BayerRG8 and BayerGR8) at each level the processor has: what
// the converter runs when the dispatcher is lowered to that level.
std::vector<pxbench::NamedPath> FastPathLevels(const Input& in, uint8_t* out, PixelFormatId from, PixelFormatId to) {
  const uint64_t w = uint64_t(in.mat.cols), h = uint64_t(in.mat.rows), bytes = BytesOf(to, w, h);
  std::vector<pxbench::NamedPath> paths;
  for (SimdLevel level : {SimdLevel::Avx, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (level > ActiveSimdLevel()) break;
    const auto fast = std::make_shared<DebayeringOptimized>(level);
    const uint8_t* data = in.mat.data;
    paths.push_back({SimdLevelName(level), [=] { fast->Process(data, w, h, from, out, bytes, to, 1); }});
  }
  return paths;
}

// The 3x3 modules' interior rows at one level, as the modules run them (their copied
// border rows and columns aside): the row kernel of each row's phase, the 16-bit rows told
// the bits their samples set, large outputs stored past the caches.
void ModuleRows(SimdLevel level, PixelFormatClass pattern, simd::RowKind kind, bool bgr, const uint8_t* in,
                uint8_t* out, uint64_t w, uint64_t h, unsigned sampleBytes, unsigned pixelBytes) {
  using C = PixelFormatClass;
  const bool greenEvenRow = pattern == C::BayerGR || pattern == C::BayerGB;
  const bool blueEvenRow = pattern == C::BayerBG || pattern == C::BayerGB;
  const simd::Row3x3Fn rows[2] = {simd::Row3x3(level, kind, bgr != blueEvenRow),
                                  simd::Row3x3(level, kind, bgr == blueEvenRow)};
  const uint64_t inRow = w * sampleBytes;
  const auto bitsOf = [&](uint64_t y) { return sampleBytes == 2 ? simd::SampleBits16(in + y * inRow, w) : 0xFFFFu; };
  uint32_t bitsAbove = bitsOf(0), bitsCentre = bitsOf(1), bitsBelow = 0xFFFF;
  simd::Row3x3Args args;
  args.x0 = 1;
  args.x1 = w - 2;
  args.width = w;
  args.alpha = sampleBytes == 2 ? 4095 : 255;
  args.belowBits = &bitsBelow;
  args.stream = w * h * pixelBytes >= simd::kRowStreamBytes;
  for (uint64_t y = 1; y + 1 < h; ++y) {
    args.above = in + (y - 1) * inRow;
    args.centre = args.above + inRow;
    args.below = args.centre + inRow;
    args.out = out + y * w * pixelBytes;
    args.greenParity = (y % 2 == 0) == greenEvenRow ? 0 : 1;
    args.sampleBits = bitsAbove | bitsCentre;
    bitsBelow = 0xFFFF;
    rows[y & 1](args);
    bitsAbove = bitsCentre;
    bitsCentre = bitsBelow;
  }
}

// ModuleRows at every level the processor has, plain included.
std::vector<pxbench::NamedPath> ModuleLevels(const Input& in, uint8_t* out, PixelFormatId from, PixelFormatId to) {
  const uint64_t w = uint64_t(in.mat.cols), h = uint64_t(in.mat.rows);
  const auto cls = PixelFormatInfo_Class(to);
  const bool bgr = cls == PixelFormatClass::BGR || cls == PixelFormatClass::BGRa;
  const unsigned sampleBytes = PixelFormatInfo_ComponentStorageBits(from) / 8;
  const unsigned pixelBytes = unsigned(BytesOf(to, 1, 1));
  const bool alpha = cls == PixelFormatClass::RGBa || cls == PixelFormatClass::BGRa;
  const simd::RowKind kind = sampleBytes == 1 ? (alpha ? simd::RowKind::Bytes4 : simd::RowKind::Bytes3)
                                              : (alpha ? simd::RowKind::Words4 : simd::RowKind::Words3);
  const PixelFormatClass pattern = PixelFormatInfo_Class(from);
  std::vector<pxbench::NamedPath> paths;
  for (SimdLevel level : {SimdLevel::Plain, SimdLevel::Avx, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (level > ActiveSimdLevel()) break;
    const uint8_t* data = in.mat.data;
    paths.push_back({SimdLevelName(level),
                     [=] { ModuleRows(level, pattern, kind, bgr, data, out, w, h, sampleBytes, pixelBytes); }});
  }
  return paths;
}

// Bayer to colour at range(0) x range(1) beside OpenCV's bilinear conversion (OpenCV
// names the patterns by other pixels than ours; the work is the same): BayerRG8 by the
// fast path, BayerBG8 and BayerRG12 by the 3x3 modules. x_peer_speed is our speed over
// OpenCV's, of the medians.
void Bayer3x3(benchmark::State& s, PixelFormatId from, PixelFormatId to, int cvCode) {
  const bool wide = PixelFormatInfo_ComponentStorageBits(from) == 16;
  const bool fast = from == pf::BayerRG8 || from == pf::BayerGR8;
  Conversion(s, from, wide ? CV_16UC1 : CV_8UC1, to, cvCode, 1, uint64_t(s.range(0)), uint64_t(s.range(1)),
             [&](const Input& in, uint8_t* out) {
               return fast ? FastPathLevels(in, out, from, to) : ModuleLevels(in, out, from, to);
             });
  s.counters["x_peer_speed"] = s.counters["peer_med_ms"] / s.counters["ours_med_ms"];
}
void BayerRG8ToRGB8(benchmark::State& s) { Bayer3x3(s, pf::BayerRG8, pf::RGB8, cv::COLOR_BayerBG2RGB); }
void BayerBG8ToRGB8(benchmark::State& s) { Bayer3x3(s, pf::BayerBG8, pf::RGB8, cv::COLOR_BayerRG2RGB); }
void BayerRG8ToBGRa8(benchmark::State& s) { Bayer3x3(s, pf::BayerRG8, pf::BGRa8, cv::COLOR_BayerBG2BGRA); }
void BayerBG8ToBGRa8(benchmark::State& s) { Bayer3x3(s, pf::BayerBG8, pf::BGRa8, cv::COLOR_BayerRG2BGRA); }
void BayerRG12ToRGB12(benchmark::State& s) { Bayer3x3(s, pf::BayerRG12, pf::RGB12, cv::COLOR_BayerBG2RGB); }
// The bound of the 8-bit rows: the same bytes read and written by the plainest
// conversion, one sample spread to three channels.
void Mono8ToRGB8At1080(benchmark::State& s) { Conversion(s, pf::Mono8, CV_8UC1, pf::RGB8, cv::COLOR_GRAY2RGB, 1, 1920, 1080); }
void BayerRG8ToRGB8By5x5(benchmark::State& s) {
  Conversion(s, pf::BayerRG8, CV_8UC1, pf::RGB8, cv::COLOR_BayerBG2RGB_EA, 7, 1920, 1080);
  s.counters["x_peer_speed"] = s.counters["peer_ms"] / s.counters["ours_ms"];
}

void Mono8ToRGB8(benchmark::State& s) { Conversion(s, pf::Mono8, CV_8UC1, pf::RGB8, cv::COLOR_GRAY2RGB, 1); }
void Mono8ToBGRa8(benchmark::State& s) { Conversion(s, pf::Mono8, CV_8UC1, pf::BGRa8, cv::COLOR_GRAY2BGRA, 1); }

// ---- the packed 12-bit frames of genicamdrv's raw-frame road ----

// A 4104 x 3006 Mono12p or BayerRG12p frame wrapped as the driver wraps the delivered
// buffer and converted to 16 bits into the frame's memory (pxcore_Image_ConstructFromBuffer
// and pxcore_Image_ConvertToBuffer), beside memcpy of the 16-bit frame; the unpack kernels
// of each level over the same stream in the same rounds. OpenCV has no such unpacking.
void Packed12To16(benchmark::State& state, PixelFormatId packed, PixelFormatId unpacked) {
  constexpr uint64_t w = 4104, h = 3006;
  std::vector<uint8_t> delivered(BytesOf(packed, w, h));
  for (size_t i = 0; i < delivered.size(); ++i) delivered[i] = uint8_t(i % 251);
  std::vector<uint8_t> frame(BytesOf(unpacked, w, h));
  // The levels' kernels from the frame's first cache line on, stored past the caches as the
  // conversion stores so large a frame (the groups before it left out).
  const uint64_t head = (64 - reinterpret_cast<uintptr_t>(frame.data()) % 64) % 64 / 4;
  pxcore_IMAGE_HANDLE image = 0;
  pxcore_Image_ConstructFromBuffer(packed, delivered.data(), delivered.size(), w, h, &image);
  std::vector<pxbench::NamedPath> levels;
  for (SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (level > ActiveSimdLevel()) break;
    levels.push_back({SimdLevelName(level), [&, level] {
                        UnpackPfncVector(12, level, delivered.data() + 3 * head, delivered.size() / 3 - head,
                                         delivered.size() - 3 * head, frame.data() + 4 * head, true);
                        benchmark::ClobberMemory();
                      }});
  }
  pxbench::SideBySide(frame.size(), frame.data())
      .Run(
          state,
          [&] {
            pxcore_IMAGE_HANDLE converted = 0;
            if (pxcore_Image_ConvertToBuffer(image, unpacked, frame.data(), frame.size(), 1, &converted) != 0)
              state.SkipWithError("conversion failed");
            pxcore_Image_Destruct(converted);
            benchmark::ClobberMemory();
          },
          nullptr, levels);
  pxcore_Image_Destruct(image);
}
void Mono12pToMono12(benchmark::State& s) { Packed12To16(s, pf::Mono12p, pf::Mono12); }
void BayerRG12pToBayerRG12(benchmark::State& s) { Packed12To16(s, pf::BayerRG12p, pf::BayerRG12); }

// ---- binning, averaging: range(0) the factor ----

void Binning(benchmark::State& state, PixelFormatId format, int cvType) {
  const uint8_t factor = uint8_t(state.range(0));
  const uint16_t average = 0;
  Input in(format, cvType);
  pxcore_BINNING_HANDLE binning = 0;
  pxcore_Binning_Construct(&binning);
  pxcore_Binning_SetBinningX(binning, &factor);
  pxcore_Binning_SetBinningY(binning, &factor);
  pxcore_Binning_SetBinningMode(binning, &average);
  cv::Mat theirs;
  pxbench::SideBySide(BytesOf(format, kWidth / factor, kHeight / factor))
      .Run(
          state,
          [&] {
            pxcore_IMAGE_HANDLE out = 0;
            if (pxcore_Binning_Process(binning, in.image, &out) != 0) state.SkipWithError("binning failed");
            pxcore_Image_Destruct(out);
          },
          [&] { cv::resize(in.mat, theirs, cv::Size(int(kWidth / factor), int(kHeight / factor)), 0, 0, cv::INTER_AREA); });
  pxcore_Binning_Destruct(binning);
}
void BinningMono8(benchmark::State& s) { Binning(s, pf::Mono8, CV_8UC1); }
void BinningMono12(benchmark::State& s) { Binning(s, pf::Mono12, CV_16UC1); }
void BinningRGB8(benchmark::State& s) { Binning(s, pf::RGB8, CV_8UC3); }

// ---- colour correction of an RGB8 image in place ----

void ColorCorrectionRGB8InPlace(benchmark::State& state) {
  Input in(pf::RGB8, CV_8UC3);
  const float m[9] = {1.2f, -0.1f, -0.1f, -0.2f, 1.3f, -0.1f, 0.05f, -0.3f, 1.25f};
  pxcore_COLOR_CORRECTOR_HANDLE corrector = 0;
  pxcore_ColorCorrector_Construct(&corrector);
  pxcore_ColorCorrector_SetColorCorrectionFactors(corrector, m);
  const cv::Mat matrix(3, 3, CV_32F, const_cast<float*>(m));
  // OpenCV writes a second image: its in-place transform takes a much slower path here.
  const cv::Mat source = in.mat.clone();
  cv::Mat theirs;
  pxbench::SideBySide(in.mat.total() * 3)
      .Run(
          state,
          [&] {
            if (pxcore_ColorCorrector_ProcessInPlace(corrector, in.image) != 0) state.SkipWithError("correction failed");
          },
          [&] { cv::transform(source, theirs, matrix); });
  pxcore_ColorCorrector_Destruct(corrector);
}

// ---- quarter turns: range(0) the angle (90 or 270), range(1) 1 for in place ----

void Turn(benchmark::State& state, PixelFormatId format, int cvType) {
  const int32_t angle = int32_t(state.range(0));
  const bool inPlace = state.range(1) != 0;
  Input in(format, cvType);
  pxcore_IMAGE_TRANSFORMER_HANDLE transformer = 0;
  pxcore_ImageTransformer_Construct(&transformer);
  cv::Mat theirs;
  const int code = angle == 90 ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_90_CLOCKWISE;
  pxbench::SideBySide(in.mat.total() * in.mat.elemSize())
      .Run(
          state,
          [&] {
            if (inPlace) {
              if (pxcore_ImageTransformer_RotateInPlace(transformer, in.image, angle) != 0)
                state.SkipWithError("turn failed");
              return;
            }
            pxcore_IMAGE_HANDLE out = 0;
            if (pxcore_ImageTransformer_Rotate(transformer, in.image, &out, angle) != 0) state.SkipWithError("turn failed");
            pxcore_Image_Destruct(out);
          },
          [&] { cv::rotate(in.mat, theirs, code); });
  pxcore_ImageTransformer_Destruct(transformer);
}
void TurnMono8(benchmark::State& s) { Turn(s, pf::Mono8, CV_8UC1); }
void TurnRGB8(benchmark::State& s) { Turn(s, pf::RGB8, CV_8UC3); }
void TurnMono12(benchmark::State& s) { Turn(s, pf::Mono12, CV_16UC1); }

#define PEER(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)
PEER(BayerBG8ToMono8)->Arg(0)->Arg(1);
PEER(BayerGB8ToMono8)->Arg(0)->Arg(1);
PEER(BayerRG8ToMono8)->Arg(0)->Arg(1);
PEER(BayerGR8ToMono8)->Arg(0)->Arg(1);
PEER(BayerRG12ToMono12)->Arg(0)->Arg(1);
PEER(BinningMono8)->Arg(2)->Arg(4);
PEER(BinningMono12)->Arg(2)->Arg(4);
PEER(BinningRGB8)->Arg(2)->Arg(4);
#define FRAMES ->Args({1920, 1080})->Args({5472, 3648})
PEER(BayerRG8ToRGB8) FRAMES;
PEER(BayerBG8ToRGB8) FRAMES;
PEER(BayerRG8ToBGRa8) FRAMES;
PEER(BayerBG8ToBGRa8) FRAMES;
PEER(BayerRG12ToRGB12) FRAMES;
#undef FRAMES
PEER(Mono8ToRGB8At1080);
PEER(Mono12pToMono12);
PEER(BayerRG12pToBayerRG12);
PEER(BayerRG8ToRGB8By5x5);
PEER(Mono8ToRGB8);
PEER(Mono8ToBGRa8);
PEER(ColorCorrectionRGB8InPlace);
PEER(TurnMono8)->ArgsProduct({{90, 270}, {0, 1}});
PEER(TurnRGB8)->ArgsProduct({{90, 270}, {0, 1}});
PEER(TurnMono12)->ArgsProduct({{90, 270}, {0, 1}});
#undef PEER

}  // namespace
