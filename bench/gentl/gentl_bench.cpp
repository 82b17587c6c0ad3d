// One iteration is one 4096 x 3000 Mono8 frame (12,288,000 payload bytes)
// taken from the producer tavren_u3vgentlk.cti and queued again, the camera
// streaming into eight buffers over the driver module. Two roads: the
// producer's GenTL exports (new-buffer event, DSQueueBuffer) and the camera
// API that loads the producer (WaitForFinishedBuffer, QueueBuffer). Paced at
// 450 MB/s the counters give the share of the camera's rate that arrives (at
// least 0.89 wanted) and the cores the process used meanwhile, camera
// included (below 1.0 wanted); unpaced, the rate stands beside memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gentl/gentl.h"
#include "memcpy_frame.h"
#include "process_cpu.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "camera_api_road.h"
#include "u3vsim.h"

namespace {

using namespace GenTL;

constexpr uint32_t kPayload = 4096u * 3000u;
constexpr double kWire = kPayload + 52.0 + 36.0;  // leader, payload and trailer of one block
constexpr int kBuffers = 8;


std::string ProducerPath() { return (platform::programFolder() / "tavren_u3vgentlk.cti").string(); }

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// A simulated camera plugged for the life of the object.
struct Camera {
  explicit Camera(const std::string& profile) {
    platform::unloadInstalledDrivers();
    unsetenv("QZ_SYSTEM_DIR");
    id = u3vsim_plug(profile.c_str());
    Require(id > 0, "no camera");
  }
  ~Camera() {
    u3vsim_unplug(id, 0);
    platform::unloadInstalledDrivers();
  }
  int id = 0;
};

// The GenTL exports of the producer, streaming until destroyed.
class GenTLRoad {
 public:
  // Producer-allocated buffers when `allocated`, else the caller's memory, written once beforehand.
  explicit GenTLRoad(bool allocated = false) : memory_(allocated ? 0 : kBuffers, std::vector<uint8_t>(kPayload)) {
    std::string error;
    module_ = platform::Module::load(ProducerPath(), &error);
    Require(module_ != nullptr, "producer");
#define BIND(name, params) name = reinterpret_cast<P##name>(module_->symbol(#name));
    GENTL_REQUIRED_FUNCTIONS(BIND)
#undef BIND
    char id[256];
    size_t size = sizeof id;
    Require(GCInitLib() == 0 && TLOpen(&tl_) == 0 && TLUpdateInterfaceList(tl_, nullptr, 0) == 0, "system");
    Require(TLGetInterfaceID(tl_, 0, id, &size) == 0 && TLOpenInterface(tl_, id, &ifc_) == 0, "interface");
    size = sizeof id;
    Require(IFUpdateDeviceList(ifc_, nullptr, 0) == 0 && IFGetDeviceID(ifc_, 0, id, &size) == 0 &&
                IFOpenDevice(ifc_, id, DEVICE_ACCESS_CONTROL, &dev_) == 0,
            "device");
    size = sizeof id;
    Require(DevGetDataStreamID(dev_, 0, id, &size) == 0 && DevOpenDataStream(dev_, id, &ds_) == 0, "stream");
    for (auto& block : memory_) {
      BUFFER_HANDLE buffer = nullptr;
      Require(DSAnnounceBuffer(ds_, block.data(), block.size(), nullptr, &buffer) == 0 &&
                  DSQueueBuffer(ds_, buffer) == 0,
              "buffers");
    }
    for (int i = 0; allocated && i < kBuffers; ++i) {
      BUFFER_HANDLE buffer = nullptr;
      Require(DSAllocAndAnnounceBuffer(ds_, kPayload, nullptr, &buffer) == 0 && DSQueueBuffer(ds_, buffer) == 0,
              "buffers");
    }
    Require(GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event_) == 0 && DSStartAcquisition(ds_, 0, GENTL_INFINITE) == 0,
            "start");
  }
  ~GenTLRoad() {
    DSStopAcquisition(ds_, ACQ_STOP_FLAGS_KILL);
    DSClose(ds_);  // stops, flushes and revokes
    DevClose(dev_);
    TLClose(tl_);
    GCCloseLib();
  }
  bool Frame() {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    if (EventGetData(event_, &data, &size, 5000) != 0) return false;
    size_t filled = 0, filledSize = sizeof filled;
    INFO_DATATYPE type = 0;
    if (DSGetBufferInfo(ds_, data.BufferHandle, BUFFER_INFO_SIZE_FILLED, &type, &filled, &filledSize) != 0 ||
        filled != kPayload)
      return false;
    return DSQueueBuffer(ds_, data.BufferHandle) == 0;
  }

 private:
  std::vector<std::vector<uint8_t>> memory_;  // written once, so no page is first touched while measured
  std::unique_ptr<platform::Module> module_;
#define MEMBER(name, params) P##name name = nullptr;
  GENTL_REQUIRED_FUNCTIONS(MEMBER)
#undef MEMBER
  TL_HANDLE tl_ = nullptr;
  IF_HANDLE ifc_ = nullptr;
  DEV_HANDLE dev_ = nullptr;
  DS_HANDLE ds_ = nullptr;
  EVENT_HANDLE event_ = nullptr;
};

// The camera API loading the producer, streaming until destroyed.
class CameraApiRoad {
 public:
  CameraApiRoad() : memory_(kBuffers, std::vector<uint8_t>(kPayload)), api_(ProducerPath()) {
    for (auto& block : memory_) {
      VISION_BUFFER* buffer = nullptr;
      Require(VISION_DataStream_AnnounceBuffer(api_.stream, block.data(), block.size(), nullptr, nullptr, nullptr,
                                               &buffer) == 0,
              "announce");
      Require(VISION_DataStream_QueueBuffer(api_.stream, buffer) == 0, "queue");
    }
    Require(VISION_DataStream_StartAcquisitionInfinite(api_.stream, 0) == 0, "start");
  }
  bool Frame() {
    VISION_BUFFER* buffer = nullptr;
    void* base = nullptr;
    if (VISION_DataStream_WaitForFinishedBuffer(api_.stream, 5000, &buffer) != 0 ||
        VISION_Buffer_GetBasePtr(buffer, &base) != 0)
      return false;
    benchmark::DoNotOptimize(base);
    return VISION_DataStream_QueueBuffer(api_.stream, buffer) == 0;
  }

 private:
  std::vector<std::vector<uint8_t>> memory_;  // destroyed after the stream that holds it
  gentl_test::CameraApiStream api_;
};

template <typename Road, typename... Args>
void Run(benchmark::State& state, const std::string& profile, double linkMBs, Args... args) {
  try {
    Camera camera(profile);
    Road road(args...);
    for (int i = 0; i < 3; ++i) road.Frame();  // the stream settles
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state)
      if (!road.Frame()) {
        state.SkipWithError("no frame");
        break;
      }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double mbs = static_cast<double>(state.iterations()) * kWire / 1e6 / wall;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
    state.counters["frames_per_s"] = static_cast<double>(state.iterations()) / wall;
    state.counters["MB_per_s"] = mbs;
    state.counters["cores"] = (ProcessCpuSeconds() - cpu0) / wall;
    if (linkMBs > 0) state.counters["of_camera"] = mbs / linkMBs;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_GenTLExportsPaced450(benchmark::State& state) { Run<GenTLRoad>(state, "link=450;first_block=0", 450); }
BENCHMARK(BM_GenTLExportsPaced450)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The producer's own memory: its pages are first written by the camera while measured.
void BM_GenTLAllocatedPaced450(benchmark::State& state) {
  Run<GenTLRoad>(state, "link=450;first_block=0", 450, true);
}
BENCHMARK(BM_GenTLAllocatedPaced450)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_CameraApiPaced450(benchmark::State& state) { Run<CameraApiRoad>(state, "link=450;first_block=0", 450); }
BENCHMARK(BM_CameraApiPaced450)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_GenTLExportsUnpaced(benchmark::State& state) { Run<GenTLRoad>(state, "link=0;first_block=0", 0); }
BENCHMARK(BM_GenTLExportsUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CameraApiUnpaced(benchmark::State& state) { Run<CameraApiRoad>(state, "link=0;first_block=0", 0); }
BENCHMARK(BM_CameraApiUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MemcpyFrame(benchmark::State& state) { MemcpyFrame(state, kPayload); }
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
