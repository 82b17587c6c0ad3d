// Each of genicamdrv's seven models on a simulated USB3 Vision camera, in its
// default mode and full frame, streamed as the camera layer holds it: the
// factory's camera brought up with its first settings, acquisition started and
// raw frames taken through the kit's camera interface (with the driver's
// unpacking, conversion, hot-pixel pass and mirror). Beside it, in the same
// run, the same camera read straight through the camera API's exports on the
// same data stream, at the same link, region, format and frame-rate target:
// the camera's own rate. The simulated cameras keep their own full-frame rates
// and the default 450 MB/s link; the driver programs the mode's frame-rate
// target and, on the RB250, its throughput limit.
//
// Counters: fps (through genicamdrv), camera_fps, ratio; lost (frames the
// camera sent that never reached the layer: requeued unread by the driver or
// dropped for want of a queued buffer) and camera_lost (gaps in the block ids
// read straight); cpu_ms_per_frame and camera_cpu_ms_per_frame of the process
// on each road (the simulated camera, kernel driver and producer run in it
// too), and their difference driver_cpu_ms_per_frame, the driver's own share;
// driver_ms_per_frame, the median wall time of a frame call that finds its
// frame waiting (what the driver's road would allow a faster camera); the
// camera's AcquisitionFrameRate; the frame's geometry; and bad_pixels:
// samples of the last frame that differ from the picture the camera sent as
// the driver must deliver it (unpacked, hot pixels found and corrected on the
// RB250, which counts them in hot_pixels, and mirrored where the format asks).
//
// Time per iteration is the wall time per frame through genicamdrv.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cdk/factory.h"
#include "cdk/frame.h"
#include "crest_camera.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "qel_vision_api/vision_api.h"
#include "u3vsim.h"
#include "vision/device_manager.h"
#include "vision/pxcore.h"
#include "../u3vsim/process_cpu.h"

namespace {

using namespace kvi::cdk;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 3.0;   // streamed on each road
constexpr int kWarmUpFrames = 5;   // before the clock starts
constexpr int kBusyFrames = 11;    // timed one by one with a frame waiting
constexpr std::uint64_t kFrameTimeoutNs = 5'000'000'000;

struct Model {
  const char* key;      // the simulated camera's profile value
  const wchar_t* name;  // the factory's model name
  bool mirrored;        // its Bayer pattern is delivered mirrored left to right
  bool adaptiveHotPixels;
  std::int32_t unpackedFormat;  // of its frames, where hot pixels are found on each
};
constexpr Model kModels[] = {
    {"KS-524M", L"KS-524M", false, false, 0},
    {"KS-512C", L"KS-512C", false, false, 0},
    {"RB250", L"Tavren RB250", true, true, 0x0110000C},  // BayerGR10
    {"QZ460", L"Tavren QZ460", false, false, 0},
    {"QZ430M", L"Tavren QZ430M", false, false, 0},
    {"QZ430", L"Tavren QZ430", false, false, 0},
    {"ZRM800-CAM-M", L"Tavren ZRM800-CAM-M", false, false, 0},
};

// The camera API's last error, for a refusal's message.
std::string LastError() {
  std::int32_t code = 0;
  std::size_t size = 0;
  VISION_Library_GetLastError(&code, nullptr, &size);
  std::string text(size, '\0');
  VISION_Library_GetLastError(&code, text.data(), &size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return std::to_string(code) + " " + text;
}

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + " (" + LastError() + ")");
}

std::filesystem::path OutputFolder() {
  if (const char* dir = std::getenv("QZ_OUTPUT_DIR")) return dir;
  return platform::programFolder();
}

// The camera API finds only the system's own USB3 Vision producer.
class Environment {
 public:
  Environment() {
    folder_ = std::filesystem::temp_directory_path() / ("genicamdrv_rate_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "gentl");
    std::filesystem::create_symlink(OutputFolder() / "tavren_u3vgentlk.cti", folder_ / "gentl" / "tavren_u3vgentlk.cti");
    setenv("GENICAM_GENTL64_PATH", (folder_ / "gentl").c_str(), 1);
    std::ofstream(folder_ / "genicamdrv.ini") << "[GENERAL]\n";
    SetModuleSettingsPathForTests(folder_ / "genicamdrv.ini");
    vision::Library::Initialize();
  }
  ~Environment() {
    vision::Library::Close();
    platform::unloadInstalledDrivers();
    SetModuleSettingsPathForTests({});
    unsetenv("GENICAM_GENTL64_PATH");
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
};

// A plugged simulated camera, unplugged and forgotten by the device manager at the end.
class Plugged {
 public:
  explicit Plugged(const std::string& profile) : id_(u3vsim_plug(profile.c_str())) {
    Require(id_ > 0, "the simulated camera refused " + profile);
  }
  ~Plugged() {
    u3vsim_unplug(id_, 0);
    vision::DeviceManager::Instance().Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
  }

 private:
  int id_;
};

// The stream's counters straight from the camera API.
struct StreamCounts {
  std::uint64_t delivered = 0, underruns = 0;
};
StreamCounts Counts(VISION_DATA_STREAM* stream) {
  StreamCounts c;
  Require(VISION_DataStream_GetNumBuffersDelivered(stream, &c.delivered) == 0 &&
              VISION_DataStream_GetNumUnderruns(stream, &c.underruns) == 0,
          "stream counters");
  return c;
}

struct RoadFigures {
  double seconds = 0, cpuSeconds = 0;
  std::uint64_t frames = 0, lost = 0;
};

// The camera's own rate: the driver's data stream read through the exports
// with buffers of our own, no driver in between.
class StraightRead {
 public:
  StraightRead(VISION_DATA_STREAM* stream, VISION_NODE_MAP* map, std::size_t buffers) : stream_(stream), map_(map) {
    std::size_t payload = 0;
    Require(VISION_DataStream_GetPayloadSize(stream_, &payload) == 0 && payload > 0, "payload size");
    memory_.assign(buffers, std::vector<std::uint8_t>(payload));
    for (auto& block : memory_) {
      VISION_BUFFER* buffer = nullptr;
      Require(VISION_DataStream_AnnounceBuffer(stream_, block.data(), block.size(), nullptr, nullptr, nullptr,
                                               &buffer) == 0 &&
                  VISION_DataStream_QueueBuffer(stream_, buffer) == 0,
              "announce");
      announced_.push_back(buffer);
    }
    // The driver's stop ended its wait with a kill, which the stream keeps for
    // a wait that was not there: the next wait takes it.
    VISION_BUFFER* killed = nullptr;
    VISION_DataStream_WaitForFinishedBuffer(stream_, 0, &killed);
    SetInteger("TLParamsLocked", 1);
    Require(VISION_DataStream_StartAcquisition(stream_, 0, ~std::uint64_t{0}) == 0, "stream start");
    Execute("AcquisitionStart");
  }
  ~StraightRead() {
    Execute("AcquisitionAbort");
    VISION_DataStream_StopAcquisition(stream_, 1);
    SetInteger("TLParamsLocked", 0);
    VISION_DataStream_Flush(stream_, 4);
    for (VISION_BUFFER* buffer : announced_) VISION_DataStream_RevokeBuffer(stream_, buffer);
  }

  // One finished buffer, queued again; counts the block ids it skipped.
  void Take() {
    VISION_BUFFER* buffer = nullptr;
    Require(VISION_DataStream_WaitForFinishedBuffer(stream_, 5000, &buffer) == 0, "no frame from the camera");
    std::size_t id = 0;
    std::int8_t incomplete = 0;
    Require(VISION_Buffer_GetFrameID(buffer, &id) == 0 && VISION_Buffer_GetIsIncomplete(buffer, &incomplete) == 0,
            "frame id");
    if (incomplete) ++skipped_;
    if (lastId_ && id > lastId_ + 1) skipped_ += id - lastId_ - 1;
    lastId_ = id;
    if (!width_) {
      Require(VISION_Buffer_GetWidth(buffer, &width_) == 0 && VISION_Buffer_GetHeight(buffer, &height_) == 0 &&
                  VISION_Buffer_GetPixelFormat(buffer, &format_) == 0,
              "buffer geometry");
    }
    Require(VISION_DataStream_QueueBuffer(stream_, buffer) == 0, "queue");
  }
  RoadFigures Stream() {
    for (int i = 0; i < kWarmUpFrames; ++i) Take();
    skipped_ = 0;
    const double cpu = ProcessCpuSeconds();
    const auto start = Clock::now();
    RoadFigures f;
    while (std::chrono::duration<double>(Clock::now() - start).count() < kSeconds) {
      Take();
      ++f.frames;
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpuSeconds = ProcessCpuSeconds() - cpu;
    f.lost = skipped_;  // a block dropped for want of a buffer leaves a gap in the ids too
    return f;
  }
  std::size_t width_ = 0, height_ = 0, format_ = 0;

 private:
  VISION_NODE* Node(const char* name) {
    VISION_NODE* node = nullptr;
    Require(VISION_NodeMap_FindNode(map_, name, std::strlen(name) + 1, &node) == 0, std::string("no node ") + name);
    return node;
  }
  void SetInteger(const char* name, std::int64_t value) {
    VISION_INTEGER_NODE* node = nullptr;
    Require(VISION_Node_ToIntegerNode(Node(name), &node) == 0 && VISION_IntegerNode_SetValue(node, value) == 0,
            std::string("set ") + name);
  }
  void Execute(const char* name) {
    VISION_COMMAND_NODE* node = nullptr;
    Require(VISION_Node_ToCommandNode(Node(name), &node) == 0 && VISION_CommandNode_Execute(node) == 0 &&
                VISION_CommandNode_WaitUntilDone(node, 500) == 0,
            std::string("execute ") + name);
  }

  VISION_DATA_STREAM* const stream_;
  VISION_NODE_MAP* const map_;
  std::vector<std::vector<std::uint8_t>> memory_;
  std::vector<VISION_BUFFER*> announced_;
  std::size_t lastId_ = 0;
  std::uint64_t skipped_ = 0;
};

double FloatFeature(VISION_NODE_MAP* map, const char* name) {
  VISION_NODE* node = nullptr;
  VISION_FLOAT_NODE* value = nullptr;
  double result = 0;
  if (VISION_NodeMap_FindNode(map, name, std::strlen(name) + 1, &node) != 0 ||
      VISION_Node_ToFloatNode(node, &value) != 0 || VISION_FloatNode_GetValue(value, 0, &result) != 0)
    return -1;
  return result;
}

// The w x h samples (16-bit, 8-bit where bits is 8) of a frame as sent and as
// genicamdrv must place them: mirrored frames hold each row right to left.
class Samples {
 public:
  Samples(std::uint8_t* data, std::uint64_t w, unsigned bits, bool mirrored)
      : data_(data), w_(w), wide_(bits > 8), mirrored_(mirrored) {}
  // Sample i of the sensor's order.
  std::uint32_t operator[](std::uint64_t i) const {
    const std::uint64_t at = Place(i);
    if (!wide_) return data_[at];
    std::uint16_t v;
    std::memcpy(&v, data_ + at * 2, 2);
    return v;
  }
  void Set(std::uint64_t i, std::uint32_t v) {
    const std::uint64_t at = Place(i);
    if (!wide_) {
      data_[at] = static_cast<std::uint8_t>(v);
    } else {
      const auto sample = static_cast<std::uint16_t>(v);
      std::memcpy(data_ + at * 2, &sample, 2);
    }
  }

 private:
  std::uint64_t Place(std::uint64_t i) const {
    const std::uint64_t x = i % w_;
    return mirrored_ ? i - x + (w_ - 1 - x) : i;
  }
  std::uint8_t* data_;
  std::uint64_t w_;
  bool wide_, mirrored_;
};

// The picture of the camera's block `id` in the sensor's order, `bits` per
// sample packed little end first: the block id in its first 8 bytes, then
// bytes counting up modulo 251 from the block's own start.
std::vector<std::uint8_t> SentPicture(std::uint64_t id, std::uint64_t w, std::uint64_t h, unsigned bits) {
  std::vector<std::uint8_t> picture(w * h * (bits > 8 ? 2 : 1));
  Samples sent(picture.data(), w, bits, false);
  const auto byteAt = [&](std::uint64_t k) {
    return static_cast<std::uint32_t>(k < 8 ? id >> (8 * k) & 0xFF : (k + id % 251) % 251);
  };
  for (std::uint64_t i = 0; i < w * h; ++i) {
    const std::uint64_t bit = i * bits;
    const std::uint32_t packed = byteAt(bit / 8) | byteAt(bit / 8 + 1) << 8 | byteAt(bit / 8 + 2) << 16;
    sent.Set(i, (packed >> (bit % 8)) & ((1u << bits) - 1));
  }
  return picture;
}

void BM_GenicamdrvAtCameraRate(benchmark::State& state, const Model& model) {
  try {
    const int index = static_cast<int>(&model - kModels);
    const Plugged plugged(std::string("microscope=") + model.key + ";guid=GUIDR00000" + std::to_string(index) +
                          ";serial=AB123456" + std::to_string(index));
    std::shared_ptr<ICamera> camera;
    std::shared_ptr<ICameraSettings> settings;
    Require(cdk_GetICameraFactory()->GetCamera(model.name, 0, camera) == Ok, "no camera from the factory");
    Require(camera->Initialize() == Ok, "bring-up failed");
    Require(camera->GetSettings(settings) == Ok && camera->SetSettings(settings) == Ok, "first settings refused");

    // The raw frame as the camera layer describes it from the settings.
    std::uint32_t x = 0, y = 0, width = 0, height = 0, bytesPerLine = 0;
    std::int32_t format = 0;
    std::uint16_t bits = 0;
    std::uint64_t total = 0;
    const ResultCode geometry =
        settings->GetHardwareRoiGeometry(&x, &y, &width, &height, &bytesPerLine, &format, &bits, &total);
    Require((geometry == Ok || geometry == PartialResult) && width && height && bytesPerLine && total,
            "no raw frame geometry");
    std::vector<std::uint8_t> memory(total);
    CCamRawFrame frame;
    frame.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
    frame.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    frame.SetBytesPerSample(static_cast<std::uint16_t>((bits + 7) / 8));
    frame.SetChannelCount(1);
    frame.SetLineStride(static_cast<std::uint16_t>(bytesPerLine));
    frame.SetBitsPerSample(bits);

    auto& hidden = std::dynamic_pointer_cast<CVRN_CrestCamera>(camera)->Hidden();
    const auto take = [&] {
      frame.SetStatus(5);
      const ResultCode r = camera->AcquireRawFrame(&frame, kFrameTimeoutNs);
      Require(r == Ok && frame.GetStatus() == 0, "a frame through genicamdrv failed: " + std::to_string(r));
    };

    Require(camera->StartAcquisition() == Ok, "acquisition start failed");
    VISION_DATA_STREAM* const stream = hidden.dataStream->Handle();
    VISION_NODE_MAP* const map = hidden.remoteNodeMap->Handle();
    for (int i = 0; i < kWarmUpFrames; ++i) take();
    // The driver's own wall time per frame: each call finds one frame waiting,
    // called a camera period and a quarter after the last returned.
    const double rateFeature = FloatFeature(map, "AcquisitionFrameRate");
    Require(rateFeature > 0, "no frame rate from the camera");
    const auto period = std::chrono::duration<double>(1.25 / rateFeature);
    std::vector<double> busy;
    for (int i = 0; i < kBusyFrames; ++i) {
      std::this_thread::sleep_for(period);
      const auto called = Clock::now();
      take();
      busy.push_back(std::chrono::duration<double, std::milli>(Clock::now() - called).count());
    }
    std::sort(busy.begin(), busy.end());
    take();  // back in step with the camera

    RoadFigures driver;
    const StreamCounts before = Counts(stream);
    const double cpu = ProcessCpuSeconds();
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < kSeconds) {
      take();
      ++driver.frames;
    }
    driver.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    driver.cpuSeconds = ProcessCpuSeconds() - cpu;
    const StreamCounts after = Counts(stream);
    // Block ids count from 1 at the stream's start, dropped blocks too: the last
    // frame taken is the newest block the camera sent.
    const std::uint64_t lastBlock = after.delivered + after.underruns;
    driver.lost = after.delivered - before.delivered - driver.frames + after.underruns - before.underruns;
    Require(camera->StopAcquisition() == Ok, "acquisition stop failed");
    const double gain = FloatFeature(map, "Gain");

    RoadFigures straight;
    std::size_t streamWidth = 0, streamHeight = 0, streamFormat = 0;
    {
      StraightRead read(stream, map, hidden.bufferPool.size());
      straight = read.Stream();
      streamWidth = read.width_, streamHeight = read.height_, streamFormat = read.format_;
    }
    Require(camera->Uninitialize() == Ok, "shut-down failed");
    // The last frame through genicamdrv against the picture the camera sent in its format.
    const auto sentBits = static_cast<unsigned>((streamFormat >> 16) & 0xFF);
    Require(bits == sentBits, "the frame has " + std::to_string(bits) + " bits per sample, the camera sent " +
                                  std::to_string(sentBits));
    Require(width == streamWidth && height == streamHeight && bytesPerLine == width * ((bits + 7) / 8),
            "the frame's geometry is not the camera's");
    const Samples delivered(memory.data(), width, bits, model.mirrored);
    auto sent = SentPicture(lastBlock, width, height, bits);
    std::uint64_t corrected = 0;
    if (model.adaptiveHotPixels) {
      // Its hot pixels found and corrected as the camera's gain and sensitivity 1 ask.
      pxcore::Image picture(model.unpackedFormat, sent.data(), sent.size(), width, height);
      pxcore::AdaptiveHotpixelCorrector corrector;
      corrector.SetSensitivity(1);
      corrector.SetGainFactorPercent(static_cast<std::int32_t>(gain * 100.0));
      const auto hot = corrector.Detect(picture);
      corrected = hot.size();
      const pxcore::Image repaired = corrector.Correct(picture, hot);
      Require(repaired.ByteCount() == sent.size(), "the corrected picture's size");
      std::memcpy(sent.data(), repaired.Data(), sent.size());
    }
    const Samples expected(sent.data(), width, bits, false);
    std::uint64_t bad = 0;
    for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) bad += delivered[i] != expected[i];

    const double fps = static_cast<double>(driver.frames) / driver.seconds;
    const double cameraFps = static_cast<double>(straight.frames) / straight.seconds;
    for (auto _ : state) state.SetIterationTime(driver.seconds / static_cast<double>(driver.frames));
    state.counters["fps"] = fps;
    state.counters["camera_fps"] = cameraFps;
    state.counters["ratio"] = fps / cameraFps;
    state.counters["lost"] = static_cast<double>(driver.lost);
    state.counters["camera_lost"] = static_cast<double>(straight.lost);
    state.counters["cpu_ms_per_frame"] = driver.cpuSeconds * 1e3 / static_cast<double>(driver.frames);
    state.counters["camera_cpu_ms_per_frame"] = straight.cpuSeconds * 1e3 / static_cast<double>(straight.frames);
    state.counters["driver_cpu_ms_per_frame"] =
        state.counters["cpu_ms_per_frame"] - state.counters["camera_cpu_ms_per_frame"];
    state.counters["driver_ms_per_frame"] = busy[busy.size() / 2];
    state.counters["rate_feature"] = rateFeature;
    state.counters["bad_pixels"] = static_cast<double>(bad);
    if (model.adaptiveHotPixels) state.counters["hot_pixels"] = static_cast<double>(corrected);
    state.counters["w"] = width;
    state.counters["h"] = height;
    state.counters["bits"] = bits;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    for (auto _ : state) {
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Environment environment;
  for (const Model& model : kModels)
    benchmark::RegisterBenchmark((std::string("BM_GenicamdrvAtCameraRate/") + model.key).c_str(),
                                 [&model](benchmark::State& state) { BM_GenicamdrvAtCameraRate(state, model); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
