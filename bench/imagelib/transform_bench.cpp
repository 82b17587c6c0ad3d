// Mirrors and turns of a 5472 x 3648 image on one thread through the transformer, beside
// memcpy of the same bytes and OpenCV's flip and rotate; the setup checks that both
// write the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <random>

#include "buffer/vector_buffer.h"
#include "capi/modules.h"

namespace {

using namespace img;
namespace seams = pxcore::internal::seams;

constexpr Size kSize{5472, 3648};

struct Layout {
  PixelFormatId format;
  int cvType;
};
constexpr Layout kLayouts[] = {{pf::Mono8, CV_8UC1}, {pf::RGB8, CV_8UC3}, {pf::RGBa8, CV_8UC4},
                               {pf::Mono12, CV_16UC1}};

// Mirror modes 1 to 3, then the turns by 90, 180 and 270.
enum Op { kMirrorX, kMirrorY, kMirrorXY, kTurn90, kTurn180, kTurn270 };

std::shared_ptr<IfcImage> Transform(processing::ImageTransformer& t, IfcImage& in, int op) {
  static constexpr uint16_t kAngles[] = {90, 180, 270};
  return op < kTurn90 ? t.mirrorImage(in, op + 1) : t.rotateImage(in, kAngles[op - kTurn90]);
}

void OpenCv(const cv::Mat& in, cv::Mat& out, int op) {
  switch (op) {
    case kMirrorX: cv::flip(in, out, 1); break;
    case kMirrorY: cv::flip(in, out, 0); break;
    case kMirrorXY: cv::flip(in, out, -1); break;
    case kTurn90: cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case kTurn180: cv::rotate(in, out, cv::ROTATE_180); break;
    default: cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); break;
  }
}

struct Setup {
  std::unique_ptr<IfcImage> in;
  cv::Mat inMat;
  explicit Setup(const Layout& layout) {
    in = buffer::VectorImageBuffer::AllocBuffer(layout.format, kSize)->CreateImage();
    std::mt19937 random(4);
    uint8_t* p = in->PixelPointer(0, 0);
    for (uint64_t i = 0; i < in->ByteCount(); ++i) p[i] = uint8_t(random());
    inMat = cv::Mat(int(kSize.height), int(kSize.width), layout.cvType, p);
  }
};

const bool kOneThread = (cv::setNumThreads(1), true);

void Megapixels(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kSize.width * kSize.height) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// range(0): layout index; range(1): operation.
void BM_Transformer(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const int op = int(state.range(1));
  Setup s(layout);
  auto t = seams::MakeImageTransformer(buffer::VectorImageBufferFactory::Instance());
  cv::Mat expected;
  OpenCv(s.inMat, expected, op);
  auto out = Transform(*t, *s.in, op);
  if (std::memcmp(expected.data, out->PixelPointer(0, 0), out->ByteCount()) != 0)
    state.SkipWithError("the pixels differ from OpenCV's");
  for (auto _ : state) {
    out = Transform(*t, *s.in, op);
    benchmark::DoNotOptimize(out->PixelPointer(0, 0));
  }
  Megapixels(state);
}

void BM_OpenCvTransform(benchmark::State& state) {
  Setup s(kLayouts[state.range(0)]);
  cv::Mat out;
  for (auto _ : state) {
    OpenCv(s.inMat, out, int(state.range(1)));
    benchmark::DoNotOptimize(out.data);
  }
  Megapixels(state);
}

void BM_MemcpyTransformed(benchmark::State& state) {
  Setup s(kLayouts[state.range(0)]);
  std::vector<uint8_t> out(s.in->ByteCount());
  for (auto _ : state) {
    std::memcpy(out.data(), s.in->PixelPointer(0, 0), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  Megapixels(state);
}

BENCHMARK(BM_Transformer)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvTransform)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyTransformed)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
