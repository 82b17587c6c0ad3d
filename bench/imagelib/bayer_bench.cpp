// Demosaicing on one thread, in megapixels per second, beside OpenCV's bilinear and
// edge-aware Bayer conversions of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "buffer/vector_buffer.h"
#include "exported_conversion.h"
#include "opencv_peer.h"
#include "processing/bayer_demosaic.h"

namespace {

using namespace img;
using namespace img::processing;

Size SizeOf(const benchmark::State& state) {
  return {uint64_t(state.range(0)), uint64_t(state.range(1))};
}

void Fill(IfcImage& image) {
  std::mt19937 random(2);
  uint8_t* p = image.PixelPointer(0, 0);
  const bool wide = image.BytesPerPixel() == 2;
  for (uint64_t i = 0; i < image.ByteCount(); ++i)
    p[i] = uint8_t(random() & (wide && i % 2 ? 0x0F : 0xFF));
}

void Module(benchmark::State& state, std::unique_ptr<IfcConversionProcessingModule> module,
            PixelFormatId from, PixelFormatId to) {
  const Size size = SizeOf(state);
  auto in = buffer::VectorImageBuffer::AllocBuffer(from, size)->CreateImage();
  auto out = buffer::VectorImageBuffer::AllocBuffer(to, size)->CreateImage();
  Fill(*in);
  for (auto _ : state) {
    module->Process(*in, *out);
    benchmark::DoNotOptimize(out->PixelPointer(0, 0));
  }
  state.counters["MP/s"] = benchmark::Counter(double(size.width * size.height) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void Demosaic3x3_8(benchmark::State& s) {
  Module(s, MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerRG8, pf::RGB8),
         pf::BayerRG8, pf::RGB8);
}
void Demosaic3x3_12(benchmark::State& s) {
  Module(s, MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerRG12, pf::RGB12),
         pf::BayerRG12, pf::RGB12);
}
void Demosaic5x5_8(benchmark::State& s) {
  Module(s, MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(pf::BayerRG8, pf::RGB8),
         pf::BayerRG8, pf::RGB8);
}
void Mono2x2_8(benchmark::State& s) {
  Module(s, MakeFormatClass_Bayer2Mono(pf::BayerRG8, pf::Mono8), pf::BayerRG8, pf::Mono8);
}

// OpenCV's Bayer codes by what they do; BG is the pattern whose results fit our BayerRG.
enum class CvCode { Bilinear, EdgeAware, Gray };

void OpenCv(benchmark::State& state, CvCode kind, bool wide) {
  if (!pxbench::OpenCvPresent(state)) return;
#if PXBENCH_OPENCV
  const Size size = SizeOf(state);
  const int depth = wide ? CV_16U : CV_8U;
  const int code = kind == CvCode::Bilinear    ? cv::COLOR_BayerBG2RGB
                   : kind == CvCode::EdgeAware ? cv::COLOR_BayerBG2RGB_EA
                                               : cv::COLOR_BayerBG2GRAY;
  cv::Mat in(int(size.height), int(size.width), CV_MAKETYPE(depth, 1)), out;
  cv::randu(in, 0, depth == CV_8U ? 255 : 4095);
  cv::cvtColor(in, out, code);  // its output allocated before the clock runs
  for (auto _ : state) {
    cv::cvtColor(in, out, code);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["MP/s"] = benchmark::Counter(double(size.width * size.height) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
#else
  (void)kind;
  (void)wide;
#endif
}
void OpenCvBilinear8(benchmark::State& s) { OpenCv(s, CvCode::Bilinear, false); }
void OpenCvBilinear16(benchmark::State& s) { OpenCv(s, CvCode::Bilinear, true); }
void OpenCvEdgeAware8(benchmark::State& s) { OpenCv(s, CvCode::EdgeAware, false); }
void OpenCvGray8(benchmark::State& s) { OpenCv(s, CvCode::Gray, false); }

// Through the exported conversion into the caller's memory, as applications call it:
// BayerGR8 and BayerRG8 by the fast path, the other patterns and depths by the modules.
void Exported(benchmark::State& state, PixelFormatId from, PixelFormatId to) {
  pxbench::ExportedConversion(state, SizeOf(state), from, to);
}
void ExportedRG8ToRGB8(benchmark::State& s) { Exported(s, pf::BayerRG8, pf::RGB8); }
void ExportedRG8ToBGRa8(benchmark::State& s) { Exported(s, pf::BayerRG8, pf::BGRa8); }
void ExportedBG8ToRGB8(benchmark::State& s) { Exported(s, pf::BayerBG8, pf::RGB8); }
void ExportedBG8ToBGRa8(benchmark::State& s) { Exported(s, pf::BayerBG8, pf::BGRa8); }
void ExportedRG12ToRGB12(benchmark::State& s) { Exported(s, pf::BayerRG12, pf::RGB12); }
// The classic conversion mode (3): its kernels for BayerRG8, the 5x5 modules otherwise.
void ClassicRG8ToRGB8(benchmark::State& s) {
  pxbench::ExportedConversion(s, SizeOf(s), pf::BayerRG8, pf::RGB8, 3);
}
void ClassicRG8ToBGRa8(benchmark::State& s) {
  pxbench::ExportedConversion(s, SizeOf(s), pf::BayerRG8, pf::BGRa8, 3);
}
void Modules5x5RG12ToRGB12(benchmark::State& s) {
  pxbench::ExportedConversion(s, SizeOf(s), pf::BayerRG12, pf::RGB12, 7);
}

// The floor: memcpy of the bytes an RGB8 or RGB12 output holds.
void Memcpy(benchmark::State& state, unsigned bytesPerPixel) {
  const Size size = SizeOf(state);
  std::vector<uint8_t> src(size.width * size.height * bytesPerPixel, 0x35), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(double(size.width * size.height) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
void MemcpyRGB8(benchmark::State& s) { Memcpy(s, 3); }
void MemcpyRGB12(benchmark::State& s) { Memcpy(s, 6); }

#if PXBENCH_OPENCV
// Cross-check with OpenCV's bilinear conversion: every interior channel of ours equals
// OpenCV's or is one less (OpenCV rounds its means, ours truncate). OpenCV names a pattern
// by other pixels than ours: the code whose results fit our BayerRG8 on a first image is
// taken, then both patterns are checked on random images. Fails the run on a mismatch.
bool WithinOne(const cv::Mat& ours, const cv::Mat& theirs) {
  for (int y = 1; y + 1 < ours.rows; ++y)
    for (int x = 3; x + 3 < ours.cols * 3; ++x) {
      const int a = ours.at<uint8_t>(y, x), b = theirs.at<uint8_t>(y, x);
      if (a != b && a + 1 != b) return false;
    }
  return true;
}

cv::Mat Ours(const cv::Mat& mosaic, PixelFormatId bayer) {
  cv::Mat out(mosaic.rows, mosaic.cols, CV_8UC3);
  pxcore_IMAGE_HANDLE image = 0, wrapped = 0;
  pxcore_Image_ConstructFromBuffer(bayer, mosaic.data, mosaic.total(), uint64_t(mosaic.cols),
                                   uint64_t(mosaic.rows), &image);
  pxcore_Image_ConvertToBuffer(image, pf::RGB8, out.data, out.total() * 3, 1, &wrapped);
  pxcore_Image_Destruct(wrapped);
  pxcore_Image_Destruct(image);
  return out;
}

void OpenCvCrossCheck(benchmark::State& state) {
  const int codes[] = {cv::COLOR_BayerBG2RGB, cv::COLOR_BayerGB2RGB, cv::COLOR_BayerRG2RGB,
                       cv::COLOR_BayerGR2RGB};
  cv::Mat first(64, 96, CV_8UC1), theirs;
  cv::randu(first, 0, 256);
  int rgCode = -1;
  for (int code : codes) {
    cv::cvtColor(first, theirs, code);
    if (WithinOne(Ours(first, pf::BayerRG8), theirs)) rgCode = code;
  }
  if (rgCode < 0) {
    state.SkipWithError("no OpenCV Bayer code fits BayerRG8");
    return;
  }
  // BayerGR8 is BayerRG8 moved one column: OpenCV's code of the neighbouring pattern.
  const int grCode = rgCode == cv::COLOR_BayerBG2RGB   ? cv::COLOR_BayerGB2RGB
                     : rgCode == cv::COLOR_BayerGB2RGB ? cv::COLOR_BayerBG2RGB
                     : rgCode == cv::COLOR_BayerRG2RGB ? cv::COLOR_BayerGR2RGB
                                                       : cv::COLOR_BayerRG2RGB;
  int64_t checked = 0;
  for (auto _ : state) {
    for (int seed = 0; seed < 8; ++seed) {
      cv::Mat mosaic(48 + 2 * seed, 80 + 6 * seed, CV_8UC1);
      cv::randu(mosaic, 0, 256);
      for (auto [bayer, code] : {std::pair{pf::BayerRG8, rgCode}, std::pair{pf::BayerGR8, grCode}}) {
        cv::cvtColor(mosaic, theirs, code);
        if (!WithinOne(Ours(mosaic, bayer), theirs)) {
          state.SkipWithError("a channel differs from OpenCV's by more than its rounding");
          return;
        }
        checked += int64_t(mosaic.total());
      }
    }
  }
  state.counters["pixels checked"] = double(checked);
}
BENCHMARK(OpenCvCrossCheck)->Iterations(1);
#endif


#define SIZES ->Args({1920, 1080})->Args({5472, 3648})->Unit(benchmark::kMillisecond)
BENCHMARK(ExportedRG8ToRGB8) SIZES;
BENCHMARK(ExportedBG8ToRGB8) SIZES;
BENCHMARK(ExportedRG8ToBGRa8) SIZES;
BENCHMARK(ExportedBG8ToBGRa8) SIZES;
BENCHMARK(MemcpyRGB8) SIZES;
BENCHMARK(Demosaic3x3_8) SIZES;
BENCHMARK(OpenCvBilinear8) SIZES;
BENCHMARK(Demosaic3x3_12) SIZES;
BENCHMARK(ExportedRG12ToRGB12) SIZES;
BENCHMARK(OpenCvBilinear16) SIZES;
BENCHMARK(MemcpyRGB12) SIZES;
BENCHMARK(ClassicRG8ToRGB8) SIZES;
BENCHMARK(ClassicRG8ToBGRa8) SIZES;
BENCHMARK(Modules5x5RG12ToRGB12) SIZES;
BENCHMARK(Demosaic5x5_8) SIZES;
BENCHMARK(OpenCvEdgeAware8) SIZES;
BENCHMARK(Mono2x2_8) SIZES;
BENCHMARK(OpenCvGray8) SIZES;
#undef SIZES

}  // namespace
