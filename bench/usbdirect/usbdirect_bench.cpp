// Frames of 1920 x 1440 x 3 bytes read by the USB-direct link's live thread
// from the simulated driver's pipe into its records and handed to a receive
// thread; the QZ420's live frames through the SDK's callback (each cropped
// from 3 into 4 bytes a pixel); that crop on its own, the whole frame and a
// 640 x 480 window; memcpy of one frame in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../camsdk/sdk_live.h"
#include "platform/installed_drivers.h"
#include "platform/message_queue.h"
#include "platform/module.h"
#include "qz2usb/qz2usb_control.h"
#include "usbdirect/communicationqz420.h"
#include "usbdirect/framecropqz420.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kWidth = 1920, kHeight = 1440;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 3;

// A system folder whose driver plugs one camera.
struct OneCamera {
  OneCamera() {
    root = fs::temp_directory_path() / ("qz2usb-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "Drivers");
    const fs::path built = platform::programFolder() / "system" / "Drivers";
    fs::copy_file(built / "QZ2USB3X64.sys", root / "Drivers" / "QZ2USB3X64.sys", fs::copy_options::overwrite_existing);
    std::ofstream(root / "Drivers" / "QZ2USB3X64.ini") << "[Camera0]\n";
    setenv("QZ_SYSTEM_DIR", root.c_str(), 1);
    platform::unloadInstalledDrivers();
  }
  ~OneCamera() {
    platform::unloadInstalledDrivers();
    unsetenv("QZ_SYSTEM_DIR");
    fs::remove_all(root);
  }
  fs::path root;
};

void BM_PipeIntoRecords(benchmark::State& state) {
  OneCamera camera;
  platform::createThreadQueue();
  CCommunicationQZ420 link;
  if (!link.Initialize(0, 1940 * 1456 * 3 + 64)) {
    state.SkipWithError("no camera");
    return;
  }
  link.SetReceiveThreadId(platform::currentThreadId());
  qz2usb_set_frame_interval(0, 0);  // as fast as the pipe goes
  const uint32_t values[] = {kWidth, kHeight, 1, 1};
  const int32_t ids[] = {ID_CAM_CMD_READOUT_WIDTH, ID_CAM_CMD_READOUT_HEIGHT, ID_CAM_CMD_STREAM_ENABLE,
                         ID_CAM_CMD_STREAM_START};
  for (int i = 0; i < 4; ++i) link.SetCameraParam(ids[i], &values[i], 1);
  link.StartRequestThread_Lv();
  for (auto _ : state) {
    auto m = platform::getThreadMessage(std::chrono::milliseconds(5000));
    if (!m || m->wParam == 0) {
      state.SkipWithError("no frame");
      break;
    }
    auto* record = reinterpret_cast<tagQZ420_FRAME_RECORD*>(m->wParam);
    benchmark::DoNotOptimize(record->buffer[64]);
    link.ReleaseFrame(record);
  }
  link.Finalize();
  platform::closeThreadQueue();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipeIntoRecords)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QZ420LiveFramesThroughTheCallback(benchmark::State& state) {
  OneCamera plugged;
  qz2usb_set_frame_interval(0, 0);  // as fast as the pipe goes
  sdklive::MeasureLiveFrames(state, "QZ420:1", std::size_t(kWidth) * kHeight * 4, 2);
}
BENCHMARK(BM_QZ420LiveFramesThroughTheCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// The live copy's crop of a 1920 x 1440 frame into 4-byte work pixels; bytes
// counted are the frame bytes read, as for memcpy below.
void BM_CropThreeToFourBytes(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0)), height = static_cast<uint32_t>(state.range(1));
  std::vector<uint8_t> frame(kFrameBytes, 0x5A), work(std::size_t(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  const uint32_t left = (kWidth - width) / 2, top = (kHeight - height) / 2;
  for (auto _ : state) {
    QZ420CropToBgrx(work.data(), frame.data(), kWidth, left, top, width, height);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 3);
}
BENCHMARK(BM_CropThreeToFourBytes)->Args({1920, 1440})->Args({640, 480})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> from(kFrameBytes, 0x5A), to(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
