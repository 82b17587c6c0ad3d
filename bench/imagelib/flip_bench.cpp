// Channel reordering at 5472 x 3648 on one thread beside memcpy of the same bytes and
// OpenCV's cvtColor; the setup checks that both write the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "buffer/vector_buffer.h"
#include "core/format_dispatch.h"
#include "opencv_peer.h"
#include "processing/channel_flipper.h"

namespace {

using namespace img;

constexpr Size kSize{5472, 3648};

struct FlipCase {
  PixelFormatId from;
  PixelFormatId to;
  int channels;
};

constexpr FlipCase kRgb{pf::RGB8, pf::BGR8, 3};
constexpr FlipCase kRgba{pf::RGBa8, pf::BGRa8, 4};

struct Images {
  std::unique_ptr<IfcImage> in, out;

  explicit Images(const FlipCase& c) {
    in = buffer::VectorImageBuffer::AllocBuffer(c.from, kSize)->CreateImage();
    out = buffer::VectorImageBuffer::AllocBuffer(c.to, kSize)->CreateImage();
    std::mt19937 random(1);
    uint8_t* p = in->PixelPointer(0, 0);
    for (uint64_t i = 0; i < in->ByteCount(); ++i) p[i] = uint8_t(random());
  }
};

#if PXBENCH_OPENCV
// One thread, as the library runs on its caller's thread.
const bool kOneThread = (cv::setNumThreads(1), true);

// cvtColor's code for the same reordering.
int CvCode(const FlipCase& c) { return c.channels == 3 ? cv::COLOR_RGB2BGR : cv::COLOR_RGBA2BGRA; }
cv::Mat Wrap(IfcImage& image, const FlipCase& c) {
  return cv::Mat(int(kSize.height), int(kSize.width), CV_8UC(c.channels), image.PixelPointer(0, 0));
}
#endif

void Flip(benchmark::State& state, const FlipCase& c) {
  Images images(c);
  auto module = MakeFormatClass<processing::TChannelFlipper>(c.from, c.to);
  module->Process(*images.in, *images.out);
#if PXBENCH_OPENCV
  cv::Mat theirs;
  cv::cvtColor(Wrap(*images.in, c), theirs, CvCode(c));
  if (std::memcmp(theirs.data, images.out->PixelPointer(0, 0), images.out->ByteCount()) != 0)
    state.SkipWithError("the bytes differ from OpenCV's");
#endif
  for (auto _ : state) {
    module->Process(*images.in, *images.out);
    benchmark::DoNotOptimize(images.out->PixelPointer(0, 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.out->ByteCount()));
}

void OpenCv(benchmark::State& state, const FlipCase& c) {
  if (!pxbench::OpenCvPresent(state)) return;
#if PXBENCH_OPENCV
  Images images(c);
  cv::Mat in = Wrap(*images.in, c), out = Wrap(*images.out, c);
  for (auto _ : state) {
    cv::cvtColor(in, out, CvCode(c));
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.out->ByteCount()));
#else
  (void)c;
#endif
}

void Memcpy(benchmark::State& state, const FlipCase& c) {
  Images images(c);
  for (auto _ : state) {
    std::memcpy(images.out->PixelPointer(0, 0), images.in->PixelPointer(0, 0),
                images.in->ByteCount());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.out->ByteCount()));
}

BENCHMARK_CAPTURE(Flip, RGB8ToBGR8, kRgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCv, RGB2BGR, kRgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, RGB8, kRgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Flip, RGBa8ToBGRa8, kRgba)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCv, RGBA2BGRA, kRgba)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, RGBa8, kRgba)->Unit(benchmark::kMillisecond);

}  // namespace
