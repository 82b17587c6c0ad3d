// The movie path: frames from ContinueRecord to a finished uncompressed AVI
// file (beside writing the same bytes with fwrite), and the movie writer's
// QelMarwen_AddFrame (beside libswscale's BGR to YUV 4:2:0 conversion alone).

#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "qelmarwen/qelmarwen.h"
#include "recording/videorecoder.h"

namespace {

std::filesystem::path benchDir() {
  const auto dir = std::filesystem::temp_directory_path() / ("qz-movie-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<uint8_t> filled(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + i / 4096);
  return v;
}

struct Closed {
  std::mutex m;
  std::condition_variable cv;
  int closed = 0;
};

int64_t onEvent(int code, uint64_t, int64_t user) {
  auto* c = reinterpret_cast<Closed*>(user);
  if (code == 0) {
    std::lock_guard lock(c->m);
    ++c->closed;
    c->cv.notify_all();
  }
  return 0;
}

constexpr int kRecW = 2048, kRecH = 1500, kFramesPerFile = 48, kSlots = 8;

void BM_Recorder_ContinueRecordToFinishedAvir_2048x1500(benchmark::State& state) {
  const auto dir = benchDir();
  const auto path = (dir / "bench.avi").string();
  const auto frame = filled(size_t{kRecW} * kRecH * 4);
  Closed closed;
  CVideoRecoder recorder;
  recorder.SetCallback(&onEvent, reinterpret_cast<int64_t>(&closed));
  recorder.SetColorDepth(24);
  recorder.SetImageSize(kRecW, kRecH);
  // The application's memory for the queue, touched once, as a long recording keeps it.
  const uint32_t slot = kRecW * 3 * kRecH + 4;
  std::vector<uint8_t> memory(size_t{slot} * kSlots, 1);
  CVServe& server = recorder.FitChannel(1)->server;
  int files = 0;
  for (auto _ : state) {
    recorder.StartRecord(1, 0, 33, 0, memory.data(), static_cast<uint32_t>(memory.size()), path.c_str(),
                         static_cast<int32_t>(0x41564952), nullptr, 0, 30, 1);
    // Frames as fast as the writer takes them, none dropped.
    for (int i = 0; i < kFramesPerFile; ++i) {
      while (!server.Queue().CanEnqueue()) std::this_thread::yield();
      recorder.ContinueRecord(const_cast<uint8_t*>(frame.data()));
    }
    recorder.StopRecord(1, 0);
    ++files;
    std::unique_lock lock(closed.m);
    closed.cv.wait(lock, [&] { return closed.closed == files; });
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerFile);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kFramesPerFile),
                                                  benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Recorder_ContinueRecordToFinishedAvir_2048x1500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fwrite_SameBytesAsTheAvirFile_2048x1500(benchmark::State& state) {
  const auto dir = benchDir();
  const auto path = (dir / "plain.bin").string();
  const auto frame = filled(size_t{kRecW} * 3 * kRecH);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < kFramesPerFile; ++i) std::fwrite(frame.data(), 1, frame.size(), f);
    std::fclose(f);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kFramesPerFile),
                                                  benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Fwrite_SameBytesAsTheAvirFile_2048x1500)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kHdW = 1920, kHdH = 1080;

void BM_QelMarwen_AddFrame_1920x1080(benchmark::State& state) {
  const auto dir = benchDir();
  QelMarwenVideoParam video{};
  video.width = kHdW;
  video.height = kHdH;
  video.rate = 30;
  video.scale = 1;
  video.flagA = 1;
  video.flagB = 1;
  QelMarwenCodecParam codec{};
  QelMarwenHandle* handle = nullptr;
  if (QelMarwen_CreateFile(&handle, "bench.avi", dir.c_str(), &video, &codec, 2) != 0) {
    state.SkipWithError("the writer refused the movie");
    return;
  }
  const auto frame = filled(size_t{kHdW} * 3 * kHdH);
  for (auto _ : state) benchmark::DoNotOptimize(QelMarwen_AddFrame(handle, frame.data()));
  QelMarwen_CloseFile(handle);
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHdW * kHdH / 1e6,
                                              benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_QelMarwen_AddFrame_1920x1080)->Unit(benchmark::kMillisecond);

void BM_Swscale_Bgr24ToYuv420_1920x1080(benchmark::State& state) {
  const auto frame = filled(size_t{kHdW} * 3 * kHdH);
  std::vector<uint8_t> yuv(size_t{kHdW} * kHdH * 3 / 2);
  SwsContext* sws = sws_getContext(kHdW, kHdH, AV_PIX_FMT_BGR24, kHdW, kHdH, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr,
                                   nullptr, nullptr);
  const uint8_t* src[4] = {frame.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {kHdW * 3, 0, 0, 0};
  uint8_t* dst[4] = {yuv.data(), yuv.data() + kHdW * kHdH, yuv.data() + kHdW * kHdH * 5 / 4, nullptr};
  const int dstStride[4] = {kHdW, kHdW / 2, kHdW / 2, 0};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, kHdH, dst, dstStride));
  sws_freeContext(sws);
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHdW * kHdH / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Swscale_Bgr24ToYuv420_1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
