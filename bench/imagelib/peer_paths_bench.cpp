// The paths that once ran far behind their peers, through the exported functions as
// applications call them, each beside OpenCV on one thread and memcpy of its output bytes
// in the same run (side_by_side.h): Bayer to mono in every order and mode, binning,
// mono to colour, colour correction in place and the quarter turns, at 4096 x 3000, the
// 8-bit Bayer rules to colour and the 12-bit 3x3 Bayer rule at their own sizes.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "buffer/image_buffer.h"
#include "core/pixel_format.h"
#include "pxcore/pxcore.h"
#include "side_by_side.h"

namespace {

using namespace img;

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
                uint64_t width = kWidth, uint64_t height = kHeight) {
  Input in(from, cvFrom, width, height);
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  pxcore_ImageConverter_Construct(&converter);
  pxcore_ImageConverter_SetConversionMode(converter, mode);
  std::vector<uint8_t> out(BytesOf(to, width, height));
  cv::Mat theirs;
  pxbench::SideBySide(out.size())
      .Run(
          state,
          [&] {
            pxcore_IMAGE_HANDLE wrapped = 0;
            if (pxcore_ImageConverter_ConvertToBuffer(converter, in.image, to, out.data(), out.size(), &wrapped) != 0)
              state.SkipWithError("conversion failed");
            pxcore_Image_Destruct(wrapped);
          },
          [&] { cv::cvtColor(in.mat, theirs, cvCode); });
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

// The 3x3 Bayer rule (mode 1) of 12-bit samples at 1920 x 1080 beside OpenCV's bilinear
// conversion of 16-bit samples; x_peer_speed is our speed over OpenCV's.
void BayerRG12ToRGB12Bilinear(benchmark::State& s) {
  Conversion(s, pf::BayerRG12, CV_16UC1, pf::RGB12, cv::COLOR_BayerBG2RGB, 1, 1920, 1080);
  s.counters["x_peer_speed"] = s.counters["peer_ms"] / s.counters["ours_ms"];
}

// The 8-bit Bayer fast path beside OpenCV's bilinear conversion (BayerRG8 by the vector
// kernels, BayerBG8 by the modules), at the sizes of a video frame and of a 20-megapixel
// sensor, and the 5x5 modules (mode 7) beside OpenCV's edge-aware conversion.
void BayerRG8ToRGB8(benchmark::State& s) { Conversion(s, pf::BayerRG8, CV_8UC1, pf::RGB8, cv::COLOR_BayerBG2RGB, 1, 1920, 1080); }
void BayerBG8ToRGB8(benchmark::State& s) { Conversion(s, pf::BayerBG8, CV_8UC1, pf::RGB8, cv::COLOR_BayerRG2RGB, 1, 1920, 1080); }
// The bound of the two rows above: the same bytes read and written by the plainest
// conversion, one sample spread to three channels.
void Mono8ToRGB8At1080(benchmark::State& s) { Conversion(s, pf::Mono8, CV_8UC1, pf::RGB8, cv::COLOR_GRAY2RGB, 1, 1920, 1080); }
void BayerRG8ToBGRa8(benchmark::State& s) {
  Conversion(s, pf::BayerRG8, CV_8UC1, pf::BGRa8, cv::COLOR_BayerBG2BGRA, 1, 5472, 3648);
}
void BayerRG8ToRGB8By5x5(benchmark::State& s) {
  Conversion(s, pf::BayerRG8, CV_8UC1, pf::RGB8, cv::COLOR_BayerBG2RGB_EA, 7, 1920, 1080);
  s.counters["x_peer_speed"] = s.counters["peer_ms"] / s.counters["ours_ms"];
}

void Mono8ToRGB8(benchmark::State& s) { Conversion(s, pf::Mono8, CV_8UC1, pf::RGB8, cv::COLOR_GRAY2RGB, 1); }
void Mono8ToBGRa8(benchmark::State& s) { Conversion(s, pf::Mono8, CV_8UC1, pf::BGRa8, cv::COLOR_GRAY2BGRA, 1); }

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
PEER(BayerRG12ToRGB12Bilinear);
PEER(BinningMono8)->Arg(2)->Arg(4);
PEER(BinningMono12)->Arg(2)->Arg(4);
PEER(BinningRGB8)->Arg(2)->Arg(4);
PEER(BayerRG8ToRGB8);
PEER(BayerBG8ToRGB8);
PEER(Mono8ToRGB8At1080);
PEER(BayerRG8ToBGRa8);
PEER(BayerRG8ToRGB8By5x5);
PEER(Mono8ToRGB8);
PEER(Mono8ToBGRa8);
PEER(ColorCorrectionRGB8InPlace);
PEER(TurnMono8)->ArgsProduct({{90, 270}, {0, 1}});
PEER(TurnRGB8)->ArgsProduct({{90, 270}, {0, 1}});
PEER(TurnMono12)->ArgsProduct({{90, 270}, {0, 1}});
#undef PEER

}  // namespace
