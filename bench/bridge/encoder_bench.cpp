// One 1920x1200 live frame of a natural-looking picture (gradients, soft shapes,
// noise) at quality 75: stb_image_write, the bridge's TurboJPEG encoder, and a bare
// single-thread TurboJPEG call side by side; then the encoder pool with 1, 2 and
// its default number of workers; then the nearest-neighbour shrink of large live
// frames beside memcpy of its output.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "natural_picture.h"
#include "qzbridge/encoder_pool.h"
#include "qzbridge/image_decode.h"
#include "qzbridge/jpeg_encoder.h"
#include "qzbridge/mock_camera.h"

namespace qzbridge {
namespace {

constexpr std::int32_t kW = 1920, kH = 1200, kQuality = 75;
constexpr double kMegapixels = kW * kH / 1e6;

const std::vector<std::uint8_t>& livePixels() {
  static const std::vector<std::uint8_t> pixels = testing::naturalPicture(kW, kH, 4);
  return pixels;
}

Frame liveFrame() {
  Frame f;
  f.width = kW;
  f.height = kH;
  f.pixels = livePixels();
  return f;
}

double psnr(const std::vector<std::uint8_t>& jpeg) {
  auto image = decodeImage(jpeg.data(), jpeg.size(), 3);
  if (!image) return 0;
  const auto& source = livePixels();
  double sum = 0;
  for (std::size_t i = 0; i < image->pixels.size() / 3; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = static_cast<double>(image->pixels[i * 3 + c]) - source[i * 4 + 2 - c];
      sum += d * d;
    }
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(image->pixels.size()) / sum);
}

void encodeWith(benchmark::State& state, IJpegEncoder& encoder) {
  const Frame frame = liveFrame();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!encoder.encode(frame, kQuality, kW, &out)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["jpegKB"] = static_cast<double>(out.size()) / 1024.0;
  state.counters["psnr"] = psnr(out);
}

void BM_EncodeStb(benchmark::State& state) {
  StbJpegEncoder encoder;
  encodeWith(state, encoder);
}
BENCHMARK(BM_EncodeStb)->Unit(benchmark::kMillisecond);

void BM_EncodeTurbo(benchmark::State& state) {
  TurboJpegEncoder encoder;
  encodeWith(state, encoder);
}
BENCHMARK(BM_EncodeTurbo)->Unit(benchmark::kMillisecond);

// What the bridge's encoder is measured against: tjCompress2 straight on the
// frame's pixels, 4:2:0, into a buffer allocated once.
struct BareTurbo {
  tjhandle handle = tjInitCompress();
  unsigned long capacity = tjBufSize(kW, kH, TJSAMP_420);
  unsigned char* jpeg = tjAlloc(static_cast<int>(capacity));
  unsigned long size = 0;
  ~BareTurbo() {
    tjFree(jpeg);
    tjDestroy(handle);
  }
  bool encode(const std::vector<std::uint8_t>& pixels) {
    size = capacity;
    return tjCompress2(handle, pixels.data(), kW, kW * 4, kH, TJPF_BGRX, &jpeg, &size, TJSAMP_420, kQuality,
                       TJFLAG_NOREALLOC) == 0;
  }
};

void BM_EncodeBareTurboJpeg(benchmark::State& state) {
  BareTurbo bare;
  const auto& pixels = livePixels();
  for (auto _ : state) {
    if (!bare.encode(pixels)) state.SkipWithError("tjCompress2 failed");
    benchmark::DoNotOptimize(bare.jpeg);
  }
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["jpegKB"] = static_cast<double>(bare.size) / 1024.0;
  state.counters["psnr"] = psnr(std::vector<std::uint8_t>(bare.jpeg, bare.jpeg + bare.size));
}
BENCHMARK(BM_EncodeBareTurboJpeg)->Unit(benchmark::kMillisecond);

// The bridge's encoder over the bare call, measured in turns within one run so
// that a loaded machine weighs on both alike: turboOverBare is the ratio of the
// sums of their times.
void BM_TurboOverBare(benchmark::State& state) {
  TurboJpegEncoder encoder;
  BareTurbo bare;
  const Frame frame = liveFrame();
  std::vector<std::uint8_t> out;
  double ours = 0, theirs = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!encoder.encode(frame, kQuality, kW, &out)) state.SkipWithError("encode failed");
    const auto t1 = Clock::now();
    if (!bare.encode(frame.pixels)) state.SkipWithError("tjCompress2 failed");
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["turboOverBare"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_TurboOverBare)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Workers 0 means the pool's default, max(2, hardware threads / 2).
void BM_EncoderPool(benchmark::State& state) {
  EncoderPoolOptions o;
  o.workers = static_cast<std::uint64_t>(state.range(0));
  o.queueCapacity = 64;
  o.liveJpegQuality = kQuality;
  o.liveMaxDim = kW;
  EncoderPool pool(o, makeTurboJpegEncoder);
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

namespace qzbridge {
namespace {

// The shrink the SDK backend makes of every large live frame as it copies it out
// of the SDK's buffer, beside memcpy of as many bytes as the shrink writes, in
// turns within one run. The sources are cold, as a frame the camera has just
// written past the caches is: several pictures, together well beyond the last
// level cache, taken in turn.
void BM_ShrinkBesideMemcpy(benchmark::State& state) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  const auto height = static_cast<std::int32_t>(state.range(1));
  const auto pixelBytes = static_cast<std::size_t>(state.range(2));
  const auto maxDim = static_cast<std::int32_t>(state.range(3));
  const std::size_t sourceBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixelBytes;
  const ImageSize size = scaledToMaxDim(width, height, maxDim);
  const std::size_t outBytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * pixelBytes;
  const std::size_t pictures = std::max<std::size_t>(3, (256u << 20) / sourceBytes);
  std::vector<std::vector<std::uint8_t>> sources(pictures);
  for (std::size_t i = 0; i < pictures; ++i) {
    sources[i].resize(sourceBytes);
    for (std::size_t b = 0; b < sourceBytes; ++b) sources[i][b] = static_cast<std::uint8_t>(b * 7 + i);
  }
  std::vector<std::uint8_t> out(outBytes, 1);
  double shrinkSeconds = 0, copySeconds = 0;
  std::size_t turn = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    shrinkNearest(sources[turn++ % pictures].data(), width, height, pixelBytes, maxDim, out.data());
    benchmark::DoNotOptimize(out.data());
    const auto t1 = Clock::now();
    std::memcpy(out.data(), sources[turn++ % pictures].data(), outBytes);
    benchmark::DoNotOptimize(out.data());
    const auto t2 = Clock::now();
    shrinkSeconds += std::chrono::duration<double>(t1 - t0).count();
    copySeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["shrinkMs"] = shrinkSeconds / n * 1000;
  state.counters["memcpyMs"] = copySeconds / n * 1000;
  state.counters["shrinkOverMemcpy"] = copySeconds > 0 ? shrinkSeconds / copySeconds : 0;
  state.counters["outMB"] = static_cast<double>(outBytes) / 1e6;
}
// The USB-core QZ660 (4096x3000) and the QZ430 through genicamdrv (3088x2076) at the
// live default 1920, 4-byte live pixels and 3-byte stills; an uneven ratio at 1280.
BENCHMARK(BM_ShrinkBesideMemcpy)
    ->ArgNames({"w", "h", "bytes", "maxDim"})
    ->Args({4096, 3000, 4, 1920})
    ->Args({3088, 2076, 4, 1920})
    ->Args({4096, 3000, 3, 1920})
    ->Args({3072, 2048, 4, 1280})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qzbridge
