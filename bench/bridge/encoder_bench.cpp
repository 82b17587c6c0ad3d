// Megapixels per second for a 1920x1200 live frame at quality 75: one encoder
// on its own, then the encoder pool with 1, 2 and its default number of workers.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "qzbridge/encoder_pool.h"
#include "qzbridge/jpeg_encoder.h"
#include "qzbridge/mock_camera.h"

namespace qzbridge {
namespace {

constexpr std::int32_t kW = 1920, kH = 1200, kQuality = 75;
constexpr double kMegapixels = kW * kH / 1e6;

const std::vector<std::uint8_t>& livePixels() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(kW) * kH * 4);
    drawMockPattern(p.data(), kW, kH, 3, 0, 17);  // disc over a flat ground
    // A gradient band keeps the coder busy on detail as a real picture would.
    std::vector<std::uint8_t> g(p.size());
    drawMockPattern(g.data(), kW, kH, 0, 0, 0);
    std::copy(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(g.size() / 2), p.begin());
    return p;
  }();
  return pixels;
}

Frame liveFrame() {
  Frame f;
  f.width = kW;
  f.height = kH;
  f.pixels = livePixels();
  return f;
}

void BM_EncodeLiveFrame(benchmark::State& state) {
  StbJpegEncoder encoder;
  const Frame frame = liveFrame();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    if (!encoder.encode(frame, kQuality, kW, &out)) state.SkipWithError("encode failed");
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["jpegKB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_EncodeLiveFrame)->Unit(benchmark::kMillisecond);

// Workers 0 means the pool's default, max(2, hardware threads / 2).
void BM_EncoderPool(benchmark::State& state) {
  EncoderPoolOptions o;
  o.workers = static_cast<std::uint64_t>(state.range(0));
  o.queueCapacity = 64;
  o.liveJpegQuality = kQuality;
  o.liveMaxDim = kW;
  EncoderPool pool(o, makeStbJpegEncoder);
  const std::size_t workers = pool.options().workers;
  const std::size_t batch = workers * 4;

  std::mutex m;
  std::condition_variable cv;
  std::size_t done = 0;
  pool.setOnEncoded([&](std::vector<std::uint8_t>, std::uint64_t, bool) {
    std::lock_guard l(m);
    ++done;
    cv.notify_one();
  });
  pool.start();
  std::vector<Frame> frames;
  for (auto _ : state) {
    state.PauseTiming();
    frames.clear();
    for (std::size_t i = 0; i < batch; ++i) frames.push_back(liveFrame());
    {
      std::lock_guard l(m);
      done = 0;
    }
    state.ResumeTiming();
    for (auto& f : frames)
      if (!pool.submit(std::move(f))) state.SkipWithError("submit refused");
    std::unique_lock l(m);
    cv.wait(l, [&] { return done == batch; });
  }
  pool.stop();
  state.counters["workers"] = static_cast<double>(workers);
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * static_cast<double>(batch * state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["dropped"] = static_cast<double>(pool.droppedCount());
}
BENCHMARK(BM_EncoderPool)->ArgName("workers")->Arg(1)->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qzbridge

namespace qzbridge {
namespace {

// What the mock camera's live thread spends on one synthetic frame, per pattern.
void BM_MockLivePattern(benchmark::State& state) {
  std::vector<std::uint8_t> pixels;
  std::uint64_t counter = 0;
  for (auto _ : state) {
    pixels.assign(static_cast<std::size_t>(kW) * kH * 4, 0);
    drawMockPattern(pixels.data(), kW, kH, static_cast<std::int32_t>(state.range(0)), 0, counter++);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_MockLivePattern)->ArgName("pattern")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qzbridge
