// Stand-in for the quvi camera API library "uc480_64": cameras plugged in by
// tests, with the camera list, sensor record, clocks, exposure, area, binning,
// gains, device features, user memory, events and a two-buffer capture
// sequence that a producer thread fills with a moving RGGB test picture.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "quvi/quvi_standin.h"
#include "quvi/uc480.h"

#define QUVI_API extern "C" __attribute__((visibility("default")))

namespace quvi {
namespace {

using Clock = std::chrono::steady_clock;

struct Buffer {
  std::unique_ptr<char[]> memory;
  int width = 0, height = 0, bits = 0;
  bool inSequence = false;
  bool locked = false;
  bool filled = false;
};

// The moving test picture, made once per geometry and brightness: RGGB sites, red full,
// greens half and blue a quarter of a ramp over x + y + 4 * frame. Each row of a frame is a
// stretch of one of four strips (row parity, ramp offset parity), so a frame costs a copy.
struct PatternStrips {
  int width = -1, bits = 0, bytes = 0;
  double brightness = -1.0;
  std::vector<char> rows[4];

  const PatternStrips& For(int w, int b, int sampleBytes, double bright, std::uint32_t maximum) {
    if (w == width && b == bits && sampleBytes == bytes && bright == brightness) return *this;
    width = w, bits = b, bytes = sampleBytes, brightness = bright;
    const std::size_t length = static_cast<std::size_t>(w) + 256;
    for (int r = 0; r < 4; ++r) {
      const int rowParity = r / 2, offsetParity = r & 1;
      rows[r].assign(length * static_cast<std::size_t>(sampleBytes), 0);
      for (std::size_t j = 0; j < length; ++j) {
        const int x = static_cast<int>(j) - offsetParity;  // only its parity matters
        const int site = rowParity * 2 + (x & 1);
        const std::uint32_t ramp = static_cast<std::uint32_t>(j & 0xff) << (b > 8 ? b - 8 : 0);
        const std::uint32_t level = site == 0 ? ramp : site == 3 ? ramp / 4 : ramp / 2;
        const std::uint32_t v = std::min<std::uint32_t>(maximum, static_cast<std::uint32_t>(level * bright));
        if (sampleBytes == 1) rows[r][j] = static_cast<char>(v);
        else std::memcpy(&rows[r][j * 2], &v, 2);
      }
    }
    return *this;
  }
};

struct Camera {
  CameraSetup setup;
  std::uint32_t deviceId = 0;
  bool listed = true;
  Clock::time_point backAt{};  // re-enumerating until then
  bool removed = false;
  bool open = false;
  int colorMode = 0;
  std::uint32_t clock = 0;
  double exposureMs = 10.0;
  int binning = 0;
  int subsampling = 0;
  int trigger = 0;
  int aoi[4] = {0, 0, 0, 0};
  std::uint32_t led = 1;
  int gainFactor = 100;
  int colorGains[3] = {100, 100, 100};  // red, green, blue x100
  std::uint32_t sensorBitDepth = 0;
  std::uint32_t sourceGain = 0;
  bool gainBoostOn = false;
  std::vector<std::uint8_t> userMemory;
  int userMemoryWrites = 0;
  std::vector<std::uint32_t> programmedHotPixels;
  int hotPixelCommand = 0;
  int closedHandleCalls = 0;  // calls with the handle after its close
  std::map<int, platform::Event*> events;
  std::set<int> enabled;
  std::map<int, Buffer> buffers;
  std::vector<int> sequence;
  int newest = -1;  // buffer id
  bool video = false;
  int pendingCaptures = 0;
  std::uint64_t frames = 0;
  std::thread producer;
  bool stopProducer = false;
  PatternStrips pattern;
};

// The shortest frame period of the current area and clock: the timing model of the
// area where the camera has one, else the area read at one pixel per clock.
double ShortestFramePeriodS(const Camera& c) {
  if (c.setup.areaTiming) return AreaTimingAt(c.aoi[2], c.aoi[3], c.clock).shortestPeriodS;
  return static_cast<double>(c.aoi[2]) * c.aoi[3] / (std::max<std::uint32_t>(c.clock, 1) * 1e6);
}

class Library : public IQuviControl {
 public:
  ~Library() override { Reset(); }

  // ------------------------------------------------------------ control
  void Reset() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, c] : cameras_) StopProducerLocked(*c, threads);
    }
    wake_.notify_all();
    for (auto& t : threads) t.join();
    std::lock_guard lock(mutex_);
    cameras_.clear();
    order_.clear();
    injected_.clear();
    matched_.clear();
    log_.clear();
    failTransfers_ = 0;
    nextDevice_ = 1;
    version_ = 0x04950012;
  }

  std::uint32_t AddCamera(const CameraSetup& setup) override {
    std::lock_guard lock(mutex_);
    auto camera = std::make_unique<Camera>();
    camera->setup = setup;
    if (camera->setup.gainFactors.empty())
      for (int i = 0; i <= 100; ++i) camera->setup.gainFactors.push_back(100 + i * 7);
    camera->userMemory.assign(camera->setup.userMemorySize, 0);
    camera->deviceId = nextDevice_++;
    const std::uint32_t id = camera->deviceId;
    cameras_[id] = std::move(camera);
    order_.push_back(id);
    return id;
  }

  void Unplug(std::uint32_t deviceId) override {
    std::lock_guard lock(mutex_);
    if (Camera* c = Find(deviceId)) c->listed = false;
    order_.erase(std::remove(order_.begin(), order_.end(), deviceId), order_.end());
  }

  void Replug(std::uint32_t deviceId) override {
    std::lock_guard lock(mutex_);
    Camera* c = Find(deviceId);
    if (!c) return;
    c->listed = true;
    c->removed = false;
    order_.erase(std::remove(order_.begin(), order_.end(), deviceId), order_.end());
    order_.push_back(deviceId);
  }

  void SetInUse(std::uint32_t deviceId, bool inUse) override {
    std::lock_guard lock(mutex_);
    if (Camera* c = Find(deviceId)) c->setup.inUse = inUse;
  }

  void Remove(std::uint32_t deviceId) override {
    std::lock_guard lock(mutex_);
    Camera* c = Find(deviceId);
    if (!c) return;
    c->removed = true;
    c->listed = false;
    order_.erase(std::remove(order_.begin(), order_.end(), deviceId), order_.end());
    Signal(*c, IS_SET_EVENT_REMOVE);
  }

  void InjectResult(const std::string& function, int result, int count) override {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) injected_[function].push_back(result);
  }

  void InjectResultAfter(const std::string& call, int skip, int result, int count) override {
    std::lock_guard lock(mutex_);
    matched_.push_back({call, skip, result, count});
  }

  void FailTransfers(int count) override {
    std::lock_guard lock(mutex_);
    failTransfers_ += count;
  }

  void SetLibraryVersion(std::uint32_t version) override {
    std::lock_guard lock(mutex_);
    version_ = version;
  }

  std::vector<std::string> CallLog() const override {
    std::lock_guard lock(mutex_);
    return log_;
  }

  void ClearCallLog() override {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

  void KeepCallLog() {
    std::lock_guard lock(mutex_);
    keepLog_ = true;
  }

  int CountCalls(const std::string& prefix) const override {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
      return line.compare(0, prefix.size(), prefix) == 0 &&
             (line.size() == prefix.size() || line[prefix.size()] == ' ');
    }));
  }

  std::int64_t Query(std::uint32_t deviceId, const std::string& what) const override {
    std::lock_guard lock(mutex_);
    const auto it = cameras_.find(deviceId);
    if (it == cameras_.end()) return -1;
    const Camera& c = *it->second;
    if (what == "colorMode") return c.colorMode;
    if (what == "clock") return c.clock;
    if (what == "binning") return c.binning;
    if (what == "subsampling") return c.subsampling;
    if (what == "exposureUs") return static_cast<std::int64_t>(c.exposureMs * 1000.0 + 0.5);
    if (what == "led") return c.led;
    if (what == "open") return c.open ? 1 : 0;
    if (what == "trigger") return c.trigger;
    if (what == "aoiX") return c.aoi[0];
    if (what == "aoiY") return c.aoi[1];
    if (what == "aoiW") return c.aoi[2];
    if (what == "aoiH") return c.aoi[3];
    if (what == "gain") return c.gainFactor;
    if (what == "gainRed") return c.colorGains[0];
    if (what == "gainGreen") return c.colorGains[1];
    if (what == "gainBlue") return c.colorGains[2];
    if (what == "extendedClock") return c.setup.extendedClock ? 1 : 0;
    if (what == "frames") return static_cast<std::int64_t>(c.frames);
    if (what == "gainBoost") return c.gainBoostOn ? 1 : 0;
    if (what == "userMemoryWrites") return c.userMemoryWrites;
    if (what == "hotPixelCommand") return c.hotPixelCommand;
    if (what == "closedHandleCalls") return c.closedHandleCalls;
    return -1;
  }

  std::vector<std::uint8_t> UserMemory(std::uint32_t deviceId) const override {
    std::lock_guard lock(mutex_);
    const auto it = cameras_.find(deviceId);
    return it == cameras_.end() ? std::vector<std::uint8_t>{} : it->second->userMemory;
  }

  void SetUserMemory(std::uint32_t deviceId, std::uint32_t offset, const std::vector<std::uint8_t>& bytes) override {
    std::lock_guard lock(mutex_);
    Camera* c = Find(deviceId);
    if (!c || offset > c->userMemory.size() || bytes.size() > c->userMemory.size() - offset) return;
    std::copy(bytes.begin(), bytes.end(), c->userMemory.begin() + offset);
  }

  std::vector<std::uint32_t> ProgrammedHotPixels(std::uint32_t deviceId) const override {
    std::lock_guard lock(mutex_);
    const auto it = cameras_.find(deviceId);
    return it == cameras_.end() ? std::vector<std::uint32_t>{} : it->second->programmedHotPixels;
  }

  // ------------------------------------------------------------ helpers for the API
  std::mutex& Mutex() { return mutex_; }

  // Logs the call; an injected result, when one is queued, is returned instead of running it.
  bool Injected(const std::string& function, const std::string& arguments, int* result) {
    const std::string line = arguments.empty() ? function : function + " " + arguments;
    if (keepLog_) log_.push_back(line);
    for (auto& m : matched_) {
      if (m.count == 0 || line.compare(0, m.call.size(), m.call) != 0) continue;
      if (m.skip > 0) {
        --m.skip;
        continue;
      }
      --m.count;
      *result = m.result;
      return true;
    }
    auto it = injected_.find(function);
    if (it == injected_.end() || it->second.empty()) return false;
    *result = it->second.front();
    it->second.erase(it->second.begin());
    return true;
  }

  Camera* Find(std::uint32_t deviceId) {
    const auto it = cameras_.find(deviceId);
    return it == cameras_.end() ? nullptr : it->second.get();
  }

  // The open camera of a handle (the handle is the device id).
  Camera* Open(HCAM handle) {
    Camera* c = Find(handle);
    if (c && !c->open) ++c->closedHandleCalls;
    return c && c->open && !c->removed ? c : nullptr;
  }

  bool Listed(const Camera& c) const { return c.listed && Clock::now() >= c.backAt; }

  std::vector<Camera*> ListedCameras() {
    std::vector<Camera*> out;
    for (std::uint32_t id : order_)
      if (Camera* c = Find(id); c && Listed(*c)) out.push_back(c);
    return out;
  }

  void Signal(Camera& c, int id) {
    const auto it = c.events.find(id);
    if (it != c.events.end() && it->second && c.enabled.count(id)) static_cast<platform::Event*>(it->second)->set();
  }

  std::uint32_t Version() const { return version_; }

  void StartProducerLocked(Camera& c) {
    if (c.producer.joinable()) return;
    c.stopProducer = false;
    c.producer = std::thread([this, &c] {
      // Named, so a profile of the camera's user tells the camera's share from its own.
      pthread_setname_np(pthread_self(), "quvi-producer");
      Produce(c);
    });
  }

  void StopProducerLocked(Camera& c, std::vector<std::thread>& joins) {
    c.stopProducer = true;
    c.video = false;
    if (c.producer.joinable()) joins.push_back(std::move(c.producer));
  }

  void CloseLocked(Camera& c) {
    std::vector<std::thread> joins;
    StopProducerLocked(c, joins);
    wake_.notify_all();
    mutex_.unlock();
    for (auto& t : joins) t.join();
    mutex_.lock();
    c.open = false;
    c.buffers.clear();
    c.sequence.clear();
    c.newest = -1;
    c.events.clear();
    c.enabled.clear();
    c.pendingCaptures = 0;
  }

  void Wake() { wake_.notify_all(); }

  // Blocks (the lock released) until the camera has delivered `frames` frames, at most 5 s.
  void WaitForFrame(std::unique_lock<std::mutex>& lock, Camera& c, std::uint64_t frames) {
    frameDone_.wait_for(lock, std::chrono::seconds(5), [&] { return c.frames >= frames || !c.open; });
  }

  // Image size under the current binning and subsampling.
  static void ImageSize(const Camera& c, int* width, int* height) {
    const int hb = (c.binning & 2) ? 2 : (c.binning & 8) ? 4 : (c.binning & 32) ? 3 : 1;
    const int vb = (c.binning & 1) ? 2 : (c.binning & 4) ? 4 : (c.binning & 16) ? 3 : 1;
    const int s = c.subsampling ? 2 : 1;
    *width = c.setup.width / hb / s;
    *height = c.setup.height / vb / s;
  }

  static int BitsOfColorMode(const Camera& c) {
    switch (c.colorMode & ~IS_CM_MODE_CONVERT) {
      case 29: return 16;
      case 27: return 12;
      case 33: return 10;
      case 11: return 8;
      default: return c.setup.bitsPerSample;
    }
  }

 private:
  void Produce(Camera& c) {
    std::unique_lock lock(mutex_);
    while (!c.stopProducer) {
      if (!c.video && c.pendingCaptures == 0) {
        wake_.wait(lock);
        continue;
      }
      // Frame time: the exposure or the area's read, whichever is longer, as a camera
      // takes it; at least 2 ms and at most 50 ms here, so tests stay quick.
      const double frameMs = std::max(c.exposureMs, ShortestFramePeriodS(c) * 1000.0);
      const auto period = std::chrono::microseconds(static_cast<long>(std::clamp(frameMs, 2.0, 50.0) * 1000.0));
      wake_.wait_for(lock, period);
      if (c.stopProducer) break;
      if (!c.video && c.pendingCaptures == 0) continue;
      if (c.pendingCaptures > 0) --c.pendingCaptures;
      if (failTransfers_ > 0) {
        --failTransfers_;
        Signal(c, IS_SET_EVENT_WAIT_FRAME);  // the transfer-failure event
        continue;
      }
      Fill(c);
    }
  }

  // The camera's stored hot pixels show saturated, where the binning and the area put them.
  static void PaintHotPixels(const Camera& c, char* data, int w, int h, std::size_t pitch, int bytes,
                             std::uint32_t maximum) {
    const int hb = (c.binning & 2) ? 2 : (c.binning & 8) ? 4 : (c.binning & 32) ? 3 : 1;
    const int vb = (c.binning & 1) ? 2 : (c.binning & 4) ? 4 : (c.binning & 16) ? 3 : 1;
    for (const std::uint32_t p : c.setup.cameraHotPixels) {
      const int sx = static_cast<int>(p & 0xffff), sy = static_cast<int>(p >> 16);
      const int x = (hb > 1 ? (sx / hb) | (sx & 1) : sx) - c.aoi[0];
      const int y = (vb > 1 ? (sy / vb) | (sy & 1) : sy) - c.aoi[1];
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      char* at = data + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytes;
      if (bytes == 1) *at = static_cast<char>(maximum);
      else std::memcpy(at, &maximum, 2);
    }
  }

  void Fill(Camera& c) {
    // The next buffer of the sequence that is not locked.
    Buffer* target = nullptr;
    int targetId = -1;
    for (std::size_t i = 0; i < c.sequence.size(); ++i) {
      const int id = c.sequence[(c.frames + i) % c.sequence.size()];
      auto it = c.buffers.find(id);
      if (it != c.buffers.end() && !it->second.locked) {
        target = &it->second;
        targetId = id;
        break;
      }
    }
    if (!target) return;
    int w = 0, h = 0;
    ImageSize(c, &w, &h);
    w = std::min(w, c.aoi[2] > 0 ? c.aoi[2] : w);
    h = std::min(h, c.aoi[3] > 0 ? c.aoi[3] : h);
    w = std::min(w, target->width);
    h = std::min(h, target->height);
    const int bytes = (target->bits + 7) / 8;
    const int bits = std::min(BitsOfColorMode(c), bytes * 8);
    const std::size_t pitch = static_cast<std::size_t>(target->width) * bytes;
    const double brightness = std::min(4.0, c.exposureMs * c.gainFactor / 100.0 / 10.0);
    const std::uint32_t maximum = (1u << bits) - 1;
    const std::uint64_t frame = c.frames;
    const PatternStrips& strips = c.pattern.For(w, bits, bytes, brightness, maximum);
    for (int y = 0; y < h; ++y) {
      // Row y is a stretch of its parity's strip: the ramp moves by 4 a frame and 1 a row.
      const int offset = static_cast<int>((static_cast<std::uint64_t>(y) + 4 * frame) & 0xff);
      const auto& strip = strips.rows[(y & 1) * 2 + (offset & 1)];
      std::memcpy(target->memory.get() + y * pitch, strip.data() + static_cast<std::size_t>(offset) * bytes,
                  static_cast<std::size_t>(w) * bytes);
    }
    PaintHotPixels(c, target->memory.get(), w, h, pitch, bytes, maximum);
    target->filled = true;
    c.newest = targetId;
    ++c.frames;
    frameDone_.notify_all();
    Signal(c, IS_SET_EVENT_FRAME);
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable frameDone_;
  std::map<std::uint32_t, std::unique_ptr<Camera>> cameras_;
  std::vector<std::uint32_t> order_;
  std::map<std::string, std::vector<int>> injected_;
  struct Matched {
    std::string call;
    int skip;
    int result;
    int count;
  };
  std::vector<Matched> matched_;
  std::vector<std::string> log_;
  // Only a test that holds the control surface reads the log: an application's
  // run keeps none, so that every camera it opens and deletes leaves nothing here.
  bool keepLog_ = false;
  int failTransfers_ = 0;
  std::uint32_t nextDevice_ = 1;
  std::uint32_t version_ = 0x04950012;
};

// A process without a test to plug cameras in (a program run by hand or by an
// integration test) names them in QUVI_STANDIN_CAMERAS: sensor ids separated by
// commas ("567,575"), each plugged in once with its catalogue setup and serial
// 4102000001, 4102000002, ...
void plugCamerasFromEnvironment(Library& l) {
  const char* list = std::getenv("QUVI_STANDIN_CAMERAS");
  if (list == nullptr) return;
  int n = 0;
  for (const char* p = list; *p != '\0';) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    l.AddCamera(SensorSetup(static_cast<std::uint32_t>(id), 0, std::to_string(4102000001ull + n++)));
    p = end;
  }
}

Library& library() {
  // Never destroyed: a camera left open at exit still has driver threads calling in.
  static Library& l = *new Library;
  static const bool plugged = (plugCamerasFromEnvironment(l), true);
  (void)plugged;
  return l;
}

std::string num(long long v) { return std::to_string(v); }

}  // namespace
}  // namespace quvi

using namespace quvi;

// Every function: take the lock, log, answer an injected result when one is queued.
#define QUVI_ENTER(name, args)                         \
  Library& lib = library();                            \
  std::unique_lock lock(lib.Mutex());                  \
  if (int injected = 0; lib.Injected(name, args, &injected)) return injected

#define QUVI_OPEN(handle)          \
  Camera* c = lib.Open(handle);    \
  if (!c) return IS_INVALID_CAMERA_HANDLE

QUVI_API IQuviControl* QuviStandin_Control() {
  Library& l = library();
  l.KeepCallLog();
  return &l;
}

QUVI_API int is_ListCameras(CameraList* list) {
  QUVI_ENTER("is_ListCameras", list ? num(list->count) : "");
  if (!list) return IS_INVALID_PARAMETER;
  const auto listed = lib.ListedCameras();
  const std::uint32_t room = list->count;
  list->count = static_cast<std::uint32_t>(listed.size());
  if (room == 0) return IS_SUCCESS;
  if (room < listed.size()) return IS_INVALID_PARAMETER;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Camera& c = *listed[i];
    CameraListEntry& e = list->entries[i];
    std::memset(&e, 0, sizeof e);
    e.cameraId = static_cast<std::uint32_t>(i + 1);
    e.deviceId = c.deviceId;
    e.sensorId = c.setup.sensorId;
    e.inUse = (c.setup.inUse || c.open) ? 1 : 0;
    // The serial field is 16 bytes and not always terminated.
    std::memcpy(e.serial, c.setup.serial.data(), std::min<std::size_t>(16, c.setup.serial.size()));
    std::snprintf(e.model, sizeof e.model, "SENSOR%u", c.setup.sensorId);
    e.status = std::uint32_t{c.setup.variant} << 16;
  }
  return IS_SUCCESS;
}

QUVI_API int is_InitCamera(HCAM* camera, void*) {
  QUVI_ENTER("is_InitCamera", camera ? num(*camera) : "");
  if (!camera || (*camera & IS_USE_DEVICE_ID) == 0) return IS_INVALID_PARAMETER;
  Camera* c = lib.Find(*camera & ~IS_USE_DEVICE_ID);
  if (!c || !lib.Listed(*c) || c->open || c->setup.inUse) return IS_NO_SUCCESS;
  c->open = true;
  c->removed = false;
  c->colorMode = 0;
  c->clock = c->setup.clocks.empty() ? 0 : c->setup.clocks.front().mhz;
  c->binning = c->subsampling = c->trigger = 0;
  int w = 0, h = 0;
  Library::ImageSize(*c, &w, &h);
  c->aoi[0] = c->aoi[1] = 0;
  c->aoi[2] = w;
  c->aoi[3] = h;
  *camera = c->deviceId;
  return IS_SUCCESS;
}

QUVI_API int is_ResetDevice(HCAM device, int mode) {
  QUVI_ENTER("is_ResetDevice", num(device) + " " + num(mode));
  return IS_SUCCESS;
}

QUVI_API int is_SetErrorReport(HCAM camera, int mode) {
  QUVI_ENTER("is_SetErrorReport", num(mode));
  (void)camera;
  return IS_SUCCESS;
}

QUVI_API int is_GetSensorInfo(HCAM camera, SensorInfo* info) {
  QUVI_ENTER("is_GetSensorInfo", "");
  QUVI_OPEN(camera);
  if (!info) return IS_INVALID_PARAMETER;
  std::memset(info, 0, sizeof *info);
  info->sensorId = static_cast<std::uint16_t>(c->setup.sensorId);
  std::snprintf(info->name, sizeof info->name, "SENSOR%u", c->setup.sensorId);
  info->colorFlags = c->setup.colorFlags;
  info->maxWidth = c->setup.width;
  info->maxHeight = c->setup.height;
  info->masterGain = c->setup.gain ? 1 : 0;
  info->pixelSize = c->setup.pixelPitch;
  return IS_SUCCESS;
}

QUVI_API int is_SetColorMode(HCAM camera, int mode) {
  QUVI_ENTER("is_SetColorMode", num(mode));
  QUVI_OPEN(camera);
  if (mode == IS_GET_STATUS) return c->colorMode;
  const auto& refused = c->setup.refusedColorModes;
  if (std::find(refused.begin(), refused.end(), mode & ~IS_CM_MODE_CONVERT) != refused.end()) return IS_INVALID_PARAMETER;
  c->colorMode = mode & ~IS_CM_MODE_CONVERT;
  return IS_SUCCESS;
}

namespace {

template <class T>
bool put(void* param, std::uint32_t size, const T& value) {
  if (!param || size < sizeof(T)) return false;
  std::memcpy(param, &value, sizeof(T));
  return true;
}

template <class T>
bool get(const void* param, std::uint32_t size, T* value) {
  if (!param || size < sizeof(T)) return false;
  std::memcpy(value, param, sizeof(T));
  return true;
}

// Exposure range at the current clock; a clock between the listed ones takes the nearer below.
// Cameras with area timing follow the timing model of their area.
ClockRange rangeAt(const Camera& c) {
  if (c.setup.areaTiming) {
    const AreaTiming t = AreaTimingAt(c.aoi[2], c.aoi[3], c.clock);
    return {c.clock, t.minimumMs, t.maximumMs, t.incrementMs};
  }
  ClockRange best{0, 0.01, 10000.0, 0.01};
  for (const auto& s : c.setup.clocks)
    if (s.mhz <= c.clock || best.mhz == 0) best = s;
  return best;
}

}  // namespace

QUVI_API int is_DeviceFeature(HCAM camera, std::uint32_t command, void* param, std::uint32_t size) {
  QUVI_ENTER("is_DeviceFeature", num(command) + (command == 91 || command == 114 || command == 109 || command == 44
                                                     ? " " + num(param && size >= 4 ? *static_cast<std::uint32_t*>(param) : 0)
                                                     : std::string()));
  if (command == IS_DEVICE_FEATURE_CMD_SET_EXTENDED_PIXELCLOCK_RANGE_ENABLE && (camera & IS_USE_DEVICE_ID)) {
    // Written on a closed camera by its device id; the camera re-enumerates.
    Camera* c = lib.Find(camera & ~IS_USE_DEVICE_ID);
    std::uint32_t on = 0;
    if (!c || c->open || !get(param, size, &on)) return IS_NO_SUCCESS;
    c->setup.extendedClock = on != 0;
    if (c->setup.reenumerateMs < 0) c->listed = false;
    else c->backAt = Clock::now() + std::chrono::milliseconds(c->setup.reenumerateMs);
    return IS_SUCCESS;
  }
  QUVI_OPEN(camera);
  switch (command) {
    case IS_DEVICE_FEATURE_CMD_GET_SUPPORTED_FEATURES:
      return put(param, size, c->setup.features) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_DEVICE_FEATURE_CMD_GET_EXTENDED_PIXELCLOCK_RANGE_ENABLE:
      if (!(c->setup.features & IS_DEVICE_FEATURE_CAP_EXTENDED_PIXELCLOCK_RANGE)) return IS_NOT_SUPPORTED;
      return put(param, size, std::uint32_t{c->setup.extendedClock ? 1u : 0u}) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_DEVICE_FEATURE_CMD_GET_SENSOR_BIT_DEPTH_SUPPORTED: {
      const std::uint32_t values[3] = {0x7, 0, 0x1};
      if (!param || size < sizeof values) return IS_INVALID_PARAMETER;
      std::memcpy(param, values, sizeof values);
      return IS_SUCCESS;
    }
    case IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH_DEFAULT:
    case IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH:
      return get(param, size, &c->sensorBitDepth) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_DEVICE_FEATURE_CMD_GET_TEMPERATURE:
      return put(param, size, double{(c->setup.temperatureWord & 0x7ff) * 0.0625}) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_DEVICE_FEATURE_CMD_SET_SENSOR_SOURCE_GAIN:
      return get(param, size, &c->sourceGain) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_DEVICE_FEATURE_CMD_GET_SENSOR_SOURCE_GAIN: {
      const std::uint32_t value =
          c->setup.sourceGainReadBack >= 0 ? static_cast<std::uint32_t>(c->setup.sourceGainReadBack) : c->sourceGain;
      return put(param, size, value) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    }
    case IS_DEVICE_FEATURE_CMD_SET_BLACK_REFERENCE:
      return IS_SUCCESS;
    default:
      return IS_NOT_SUPPORTED;
  }
}

QUVI_API int is_PixelClock(HCAM camera, std::uint32_t command, void* param, std::uint32_t size) {
  QUVI_ENTER("is_PixelClock",
             num(command) + (command == IS_PIXELCLOCK_CMD_SET && param ? " " + num(*static_cast<std::uint32_t*>(param))
                                                                       : std::string()));
  QUVI_OPEN(camera);
  std::vector<std::uint32_t> clocks;
  for (const auto& s : c->setup.clocks) clocks.push_back(s.mhz);
  std::sort(clocks.begin(), clocks.end());
  switch (command) {
    case IS_PIXELCLOCK_CMD_GET_NUMBER: {
      const auto count = c->setup.announcedClockCount ? c->setup.announcedClockCount
                                                      : static_cast<std::uint32_t>(clocks.size());
      return put(param, size, count) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    }
    case IS_PIXELCLOCK_CMD_GET_LIST:
      if (!param || size < clocks.size() * 4) return IS_INVALID_PARAMETER;
      std::memcpy(param, clocks.data(), clocks.size() * 4);
      return IS_SUCCESS;
    case IS_PIXELCLOCK_CMD_GET_RANGE: {
      if (clocks.empty() || !param || size < 12) return IS_INVALID_PARAMETER;
      const std::uint32_t range[3] = {clocks.front(), clocks.back(), c->setup.clockRangeStep};
      std::memcpy(param, range, sizeof range);
      return IS_SUCCESS;
    }
    case IS_PIXELCLOCK_CMD_GET:
      return put(param, size, c->clock) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_PIXELCLOCK_CMD_SET: {
      std::uint32_t value = 0;
      if (!get(param, size, &value) || clocks.empty()) return IS_INVALID_PARAMETER;
      const bool listed = std::find(clocks.begin(), clocks.end(), value) != clocks.end();
      const bool inRange = c->setup.clockRangeStep > 0 && value >= clocks.front() && value <= clocks.back();
      if (!listed && !inRange) return IS_INVALID_PARAMETER;
      c->clock = value;
      const ClockRange r = rangeAt(*c);
      c->exposureMs = std::clamp(c->exposureMs, r.minimumMs, r.maximumMs);
      return IS_SUCCESS;
    }
    default:
      return IS_INVALID_PARAMETER;
  }
}

QUVI_API int is_ExposureTime(HCAM camera, std::uint32_t command, void* param, std::uint32_t size) {
  std::string args = num(command);
  if (command == IS_EXPOSURE_CMD_SET_EXPOSURE && param && size >= 8)
    args += " " + num(static_cast<long long>(*static_cast<double*>(param) * 1000.0 + 0.5));
  QUVI_ENTER("is_ExposureTime", args);
  QUVI_OPEN(camera);
  const ClockRange r = rangeAt(*c);
  switch (command) {
    case IS_EXPOSURE_CMD_GET_DEFAULT:
      return put(param, size, 10.0) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_EXPOSURE_CMD_GET_EXPOSURE:
      return put(param, size, c->exposureMs) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_EXPOSURE_CMD_SET_EXPOSURE: {
      double value = 0;
      if (!get(param, size, &value)) return IS_INVALID_PARAMETER;
      c->exposureMs = std::clamp(value, r.minimumMs, r.maximumMs);
      put(param, size, c->exposureMs);
      return IS_SUCCESS;
    }
    case IS_EXPOSURE_CMD_GET_RANGE:
    case IS_EXPOSURE_CMD_GET_LONG_RANGE: {
      double range[3] = {r.minimumMs, r.maximumMs, r.incrementMs};
      if (!param || size < sizeof range) return IS_INVALID_PARAMETER;
      std::memcpy(param, range, sizeof range);
      return IS_SUCCESS;
    }
    case IS_EXPOSURE_CMD_SET_LONG_EXPOSURE_ENABLE:
    case IS_EXPOSURE_CMD_SET_LIMIT:
      return param ? IS_SUCCESS : IS_INVALID_PARAMETER;
    default:
      return IS_INVALID_PARAMETER;
  }
}

QUVI_API int is_GetFrameTimeRange(HCAM camera, double* minimum, double* maximum, double* interval) {
  QUVI_ENTER("is_GetFrameTimeRange", "");
  QUVI_OPEN(camera);
  if (!minimum || !maximum || !interval) return IS_INVALID_PARAMETER;
  *minimum = ShortestFramePeriodS(*c);
  *maximum = c->setup.areaTiming ? AreaTimingAt(c->aoi[2], c->aoi[3], c->clock).longestPeriodS : 10.0;
  *interval = 1e-6;
  return IS_SUCCESS;
}

QUVI_API int is_SetFrameRate(HCAM camera, double fps, double* newFps) {
  QUVI_ENTER("is_SetFrameRate", num(static_cast<long long>(fps)));
  QUVI_OPEN(camera);
  (void)c;
  if (newFps) *newFps = fps;
  return IS_SUCCESS;
}

QUVI_API int is_AOI(HCAM camera, std::uint32_t command, void* param, std::uint32_t size) {
  std::string args = num(command);
  if (command == IS_AOI_IMAGE_SET_AOI && param && size >= 16) {
    const int* r = static_cast<int*>(param);
    args += " " + num(r[0]) + " " + num(r[1]) + " " + num(r[2]) + " " + num(r[3]);
  }
  QUVI_ENTER("is_AOI", args);
  QUVI_OPEN(camera);
  int w = 0, h = 0;
  Library::ImageSize(*c, &w, &h);
  auto pair = [&](int a, int b) {
    const int values[2] = {a, b};
    if (!param || size < sizeof values) return IS_INVALID_PARAMETER;
    std::memcpy(param, values, sizeof values);
    return IS_SUCCESS;
  };
  switch (command) {
    case IS_AOI_IMAGE_SET_AOI: {
      int r[4];
      if (!param || size < sizeof r) return IS_INVALID_PARAMETER;
      std::memcpy(r, param, sizeof r);
      const int* step = c->setup.positionStep;
      if (r[0] < 0 || r[1] < 0 || r[2] < 16 || r[3] < 4 || r[0] + r[2] > w || r[1] + r[3] > h ||
          r[0] % std::max(step[0], 1) || r[1] % std::max(step[1], 1))
        return IS_INVALID_PARAMETER;
      std::memcpy(c->aoi, r, sizeof r);
      return IS_SUCCESS;
    }
    case IS_AOI_IMAGE_GET_AOI:
      if (!param || size < 16) return IS_INVALID_PARAMETER;
      std::memcpy(param, c->aoi, 16);
      return IS_SUCCESS;
    case IS_AOI_IMAGE_GET_SIZE:
      return pair(c->aoi[2], c->aoi[3]);
    case IS_AOI_IMAGE_GET_SIZE_MAX:
      return pair(w, h);
    case IS_AOI_IMAGE_GET_SIZE_MIN:
      return pair(16, 4);
    case IS_AOI_IMAGE_GET_POS_INC:
      return pair(c->setup.positionStep[0], c->setup.positionStep[1]);
    case IS_AOI_IMAGE_GET_SIZE_INC:
      return pair(c->setup.sizeStep[0], c->setup.sizeStep[1]);
    default:
      return IS_INVALID_PARAMETER;
  }
}

QUVI_API int is_SetEventHandle(HCAM camera, int id, void* event) {
  QUVI_ENTER("is_SetEventHandle", num(id));
  QUVI_OPEN(camera);
  c->events[id] = static_cast<platform::Event*>(event);
  return IS_SUCCESS;
}

QUVI_API int is_EnableEvent(HCAM camera, int id) {
  QUVI_ENTER("is_EnableEvent", num(id));
  QUVI_OPEN(camera);
  if (!c->events.count(id)) return IS_NO_SUCCESS;
  c->enabled.insert(id);
  return IS_SUCCESS;
}

QUVI_API int is_DisableEvent(HCAM camera, int id) {
  QUVI_ENTER("is_DisableEvent", num(id));
  Camera* c = lib.Find(camera);
  if (!c || !c->open) return IS_INVALID_CAMERA_HANDLE;
  c->enabled.erase(id);
  return IS_SUCCESS;
}

QUVI_API int is_ReleaseEventHandle(HCAM camera, int id) {
  QUVI_ENTER("is_ReleaseEventHandle", num(id));
  Camera* c = lib.Find(camera);
  if (!c || !c->open) return IS_INVALID_CAMERA_HANDLE;
  c->enabled.erase(id);
  c->events.erase(id);
  return IS_SUCCESS;
}

QUVI_API int is_AllocImageBuffer(HCAM camera, int width, int height, int bits, char** memory, int* id) {
  QUVI_ENTER("is_AllocImageBuffer", num(width) + " " + num(height) + " " + num(bits));
  QUVI_OPEN(camera);
  if (width <= 0 || height <= 0 || bits <= 0 || bits > 32 || !memory || !id) return IS_INVALID_PARAMETER;
  const int newId = c->buffers.empty() ? 1 : c->buffers.rbegin()->first + 1;
  Buffer& b = c->buffers[newId];
  b.width = width;
  b.height = height;
  b.bits = bits;
  b.memory.reset(new char[static_cast<std::size_t>(width) * height * ((bits + 7) / 8)]());
  *memory = b.memory.get();
  *id = newId;
  return IS_SUCCESS;
}

QUVI_API int is_AddToSequence(HCAM camera, char* memory, int id) {
  QUVI_ENTER("is_AddToSequence", num(id));
  QUVI_OPEN(camera);
  auto it = c->buffers.find(id);
  if (it == c->buffers.end() || it->second.memory.get() != memory) return IS_INVALID_PARAMETER;
  it->second.inSequence = true;
  c->sequence.push_back(id);
  return IS_SUCCESS;
}

QUVI_API int is_StartVideo(HCAM camera, int wait) {
  QUVI_ENTER("is_StartVideo", num(wait));
  QUVI_OPEN(camera);
  if (c->sequence.empty()) return IS_NO_SUCCESS;
  c->video = true;
  lib.StartProducerLocked(*c);
  lib.Wake();
  return IS_SUCCESS;
}

QUVI_API int is_SetTriggerMode(HCAM camera, int mode) {
  QUVI_ENTER("is_SetTriggerMode", num(mode));
  QUVI_OPEN(camera);
  if (mode == IS_GET_SUPPORTED_TRIGGER_MODE) return c->setup.triggerCaps;
  if (mode == IS_GET_STATUS) return c->trigger;
  c->trigger = mode;
  return IS_SUCCESS;
}

QUVI_API int is_CaptureFrame(HCAM camera, int wait) {
  QUVI_ENTER("is_CaptureFrame", num(wait));
  QUVI_OPEN(camera);
  if (c->sequence.empty()) return IS_NO_SUCCESS;
  if (c->video) return IS_CAPTURE_RUNNING;
  ++c->pendingCaptures;
  lib.StartProducerLocked(*c);
  lib.Wake();
  if (wait != 0) lib.WaitForFrame(lock, *c, c->frames + 1);
  return IS_SUCCESS;
}

QUVI_API int is_SoftwareTrigger(HCAM camera) {
  QUVI_ENTER("is_SoftwareTrigger", "");
  QUVI_OPEN(camera);
  ++c->pendingCaptures;
  lib.StartProducerLocked(*c);
  lib.Wake();
  return IS_SUCCESS;
}

QUVI_API int is_GetActiveSequenceBuffer(HCAM camera, int* number, char** memory, char** lastMemory) {
  QUVI_ENTER("is_GetActiveSequenceBuffer", "");
  QUVI_OPEN(camera);
  if (!number || !memory || c->newest < 0) return IS_NO_SUCCESS;
  const auto at = std::find(c->sequence.begin(), c->sequence.end(), c->newest);
  if (at == c->sequence.end()) return IS_NO_SUCCESS;
  *number = static_cast<int>(at - c->sequence.begin()) + 1;
  *memory = c->buffers[c->newest].memory.get();
  if (lastMemory) *lastMemory = *memory;
  return IS_SUCCESS;
}

namespace {
Buffer* bufferAt(Camera& c, char* memory) {
  for (auto& [id, b] : c.buffers)
    if (b.memory.get() == memory) return &b;
  return nullptr;
}
}  // namespace

QUVI_API int is_LockSequenceBuffer(HCAM camera, int number, char* memory) {
  QUVI_ENTER("is_LockSequenceBuffer", num(number));
  QUVI_OPEN(camera);
  Buffer* b = bufferAt(*c, memory);
  if (!b) return IS_INVALID_PARAMETER;
  if (b->locked) return IS_SEQ_BUFFER_IS_LOCKED;
  b->locked = true;
  return IS_SUCCESS;
}

QUVI_API int is_QueryImageBuffer(HCAM camera, char* memory, int id, int* width, int* height, int* bits, int* pitch) {
  QUVI_ENTER("is_QueryImageBuffer", num(id));
  QUVI_OPEN(camera);
  Buffer* b = bufferAt(*c, memory);
  if (!b || !width || !height || !bits || !pitch) return IS_INVALID_PARAMETER;
  *width = b->width;
  *height = b->height;
  *bits = b->bits;
  *pitch = b->width * ((b->bits + 7) / 8);
  return IS_SUCCESS;
}

QUVI_API int is_UnlockSequenceBuffer(HCAM camera, int number, char* memory) {
  QUVI_ENTER("is_UnlockSequenceBuffer", num(number));
  QUVI_OPEN(camera);
  Buffer* b = bufferAt(*c, memory);
  if (!b) return IS_INVALID_PARAMETER;
  b->locked = false;
  return IS_SUCCESS;
}

QUVI_API int is_StopVideo(HCAM camera, int wait) {
  QUVI_ENTER("is_StopVideo", num(wait));
  QUVI_OPEN(camera);
  c->video = false;
  c->pendingCaptures = 0;
  return IS_SUCCESS;
}

QUVI_API int is_ClearSequence(HCAM camera) {
  QUVI_ENTER("is_ClearSequence", "");
  QUVI_OPEN(camera);
  c->sequence.clear();
  c->newest = -1;
  for (auto& [id, b] : c->buffers) b.inSequence = false;
  return IS_SUCCESS;
}

QUVI_API int is_FreeImageBuffer(HCAM camera, char* memory, int id) {
  QUVI_ENTER("is_FreeImageBuffer", num(id));
  QUVI_OPEN(camera);
  auto it = c->buffers.find(id);
  if (it == c->buffers.end() || it->second.memory.get() != memory || it->second.inSequence) return IS_INVALID_PARAMETER;
  c->buffers.erase(it);
  return IS_SUCCESS;
}

QUVI_API int is_CloseCamera(HCAM camera) {
  QUVI_ENTER("is_CloseCamera", "");
  Camera* c = lib.Find(camera);
  if (!c || !c->open) return IS_INVALID_CAMERA_HANDLE;
  lib.CloseLocked(*c);
  if (const int hold = c->setup.closeHoldMs; hold > 0) {
    // A library that frees the handle's resources after marking it closed, without its lock.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(hold));
  }
  return IS_SUCCESS;
}

QUVI_API int is_SetBinningMode(HCAM camera, int mode) {
  QUVI_ENTER("is_SetBinningMode", num(mode));
  QUVI_OPEN(camera);
  if (mode == IS_GET_STATUS) return c->binning;
  if (mode == IS_GET_SUPPORTED_BINNING) return c->setup.binningMask;
  if ((mode & ~c->setup.binningMask) != 0) return IS_INVALID_PARAMETER;
  c->binning = mode;
  return IS_SUCCESS;
}

QUVI_API int is_SetSubsamplingMode(HCAM camera, int mode) {
  QUVI_ENTER("is_SetSubsamplingMode", num(mode));
  QUVI_OPEN(camera);
  if (mode == IS_GET_STATUS) return c->subsampling;
  if ((mode & ~c->setup.binningMask) != 0) return IS_INVALID_PARAMETER;
  c->subsampling = mode;
  return IS_SUCCESS;
}

QUVI_API int is_GainBoostMode(HCAM camera, int mode) {
  QUVI_ENTER("is_GainBoostMode", num(mode));
  QUVI_OPEN(camera);
  if (mode == 2) return c->setup.gainBoost ? 1 : 0;
  if (mode != 0 && mode != 1) return IS_INVALID_PARAMETER;
  if (!c->setup.gainBoost) return IS_NOT_SUPPORTED;
  c->gainBoostOn = mode == 1;
  return IS_SUCCESS;
}

QUVI_API int is_GainFactor(HCAM camera, int command, int factor) {
  QUVI_ENTER("is_GainFactor", num(command) + " " + num(factor));
  QUVI_OPEN(camera);
  const auto& factors = c->setup.gainFactors;
  if (command == IS_INQUIRE_MASTER_GAIN_FACTOR) {
    if (factor < 0 || factor >= static_cast<int>(factors.size())) return IS_INVALID_PARAMETER;
    return factors[factor];
  }
  if (command == 0x8000) return c->gainFactor;
  if (command == 0x800D) return c->setup.redGainFactor;
  if (command >= 0x8005 && command <= 0x8007) {
    c->colorGains[command - 0x8005] = factor;
    return IS_SUCCESS;
  }
  // Set: the nearest factor the sensor has.
  int best = factors.front();
  for (int f : factors)
    if (std::abs(f - factor) < std::abs(best - factor)) best = f;
  c->gainFactor = best;
  return best;
}

QUVI_API int is_QueryBusSpeed(HCAM camera, int device, int mode) {
  QUVI_ENTER("is_QueryBusSpeed", num(device) + " " + num(mode));
  QUVI_OPEN(camera);
  return static_cast<int>(c->setup.busSpeed);
}

QUVI_API int is_GetLibraryVersion() {
  QUVI_ENTER("is_GetLibraryVersion", "");
  return static_cast<int>(lib.Version());
}

QUVI_API int is_UserMemory(HCAM camera, std::uint32_t command, void* param, std::uint32_t size) {
  QUVI_ENTER("is_UserMemory", num(command));
  QUVI_OPEN(camera);
  UserMemoryAccess access{};
  if (!get(param, size, &access) || !access.data) return IS_INVALID_PARAMETER;
  if (command == IS_USER_MEMORY_CMD_READ_IDENTIFICATION) {
    std::memset(access.data, 0, access.count);
    const auto& text = c->setup.identification;
    if (access.offset < text.size())
      std::memcpy(access.data, text.data() + access.offset,
                  std::min<std::size_t>(access.count, text.size() - access.offset));
    return IS_SUCCESS;
  }
  auto& memory = c->userMemory;
  if (access.offset > memory.size() || access.count > memory.size() - access.offset) return IS_INVALID_PARAMETER;
  if (command == IS_USER_MEMORY_CMD_READ) {
    std::memcpy(access.data, memory.data() + access.offset, access.count);
    return IS_SUCCESS;
  }
  if (command == IS_USER_MEMORY_CMD_WRITE) {
    std::memcpy(memory.data() + access.offset, access.data, access.count);
    ++c->userMemoryWrites;
    return IS_SUCCESS;
  }
  return IS_INVALID_PARAMETER;
}

QUVI_API int is_MeasureMaxPixelClock(HCAM camera, int flags, int timeoutMs, std::uint32_t* clock, double* frameRate) {
  QUVI_ENTER("is_MeasureMaxPixelClock", num(flags) + " " + num(timeoutMs));
  QUVI_OPEN(camera);
  if (!clock) return IS_INVALID_PARAMETER;
  if (c->setup.measuredClock) *clock = c->setup.measuredClock;
  if (frameRate) *frameRate = 10.0;
  return IS_SUCCESS;
}

QUVI_API int is_LedControl(HCAM camera, std::uint32_t command, void* param, std::uint32_t size) {
  QUVI_ENTER("is_LedControl", num(command) + (param && size >= 4 ? " " + num(*static_cast<std::uint32_t*>(param)) : ""));
  QUVI_OPEN(camera);
  if (command == IS_LED_GET_STATE) return put(param, size, c->led) ? IS_SUCCESS : IS_INVALID_PARAMETER;
  if (command != IS_LED_SET_STATE) return IS_INVALID_PARAMETER;
  return get(param, size, &c->led) ? IS_SUCCESS : IS_INVALID_PARAMETER;
}

QUVI_API int is_HotPixel(HCAM camera, std::uint32_t command, void* param, std::uint32_t size) {
  QUVI_ENTER("is_HotPixel", num(command));
  QUVI_OPEN(camera);
  const auto& list = c->setup.cameraHotPixels;
  switch (command) {
    case 0x8001:
      return put(param, size, c->setup.hotPixelModes) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    case IS_HOTPIXEL_GET_CAMERA_USER_LIST_EXISTS:
      return c->setup.cameraHotPixelList ? IS_SUCCESS : IS_NO_SUCCESS;
    case IS_HOTPIXEL_GET_CAMERA_USER_LIST_NUMBER: {
      const std::uint32_t count =
          c->setup.cameraHotPixelCount ? c->setup.cameraHotPixelCount : static_cast<std::uint32_t>(list.size());
      return put(param, size, count) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    }
    case 0x8101: {  // the RB/TK cameras' stored list: its count
      const std::uint32_t count =
          c->setup.cameraHotPixelCount ? c->setup.cameraHotPixelCount : static_cast<std::uint32_t>(list.size());
      return put(param, size, count) ? IS_SUCCESS : IS_INVALID_PARAMETER;
    }
    case 0x8102:  // and the list, laid out as below
    case IS_HOTPIXEL_GET_CAMERA_USER_LIST: {
      // One u16 count, then x, y pairs.
      if (!param || size < (1 + 2 * list.size()) * 2) return IS_INVALID_PARAMETER;
      auto* out = static_cast<std::uint16_t*>(param);
      out[0] = static_cast<std::uint16_t>(list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        out[1 + 2 * i] = static_cast<std::uint16_t>(list[i] & 0xffff);
        out[2 + 2 * i] = static_cast<std::uint16_t>(list[i] >> 16);
      }
      return IS_SUCCESS;
    }
    case IS_HOTPIXEL_SET_SOFTWARE_USER_LIST: {
      if (!param || size < 2) return IS_INVALID_PARAMETER;
      const auto* in = static_cast<const std::uint16_t*>(param);
      if (size < (1 + 2 * std::size_t{in[0]}) * 2) return IS_INVALID_PARAMETER;
      c->programmedHotPixels.clear();
      for (std::size_t i = 0; i < in[0]; ++i)
        c->programmedHotPixels.push_back(std::uint32_t{in[1 + 2 * i]} | std::uint32_t{in[2 + 2 * i]} << 16);
      return IS_SUCCESS;
    }
    default:
      if ((static_cast<int>(command) & ~c->setup.hotPixelModes) != 0) return IS_NOT_SUPPORTED;
      c->hotPixelCommand = static_cast<int>(command);
      return IS_SUCCESS;
  }
}

QUVI_API int is_DeviceInfo(HCAM device, std::uint32_t command, void* param, std::uint32_t size) {
  QUVI_ENTER("is_DeviceInfo", num(command));
  Camera* c = lib.Find(device & ~IS_USE_DEVICE_ID);
  if (!c || !c->listed || command != IS_DEVICE_INFO_CMD_GET_DEVICE_INFO || !param || size < kDeviceInfoSize)
    return IS_INVALID_PARAMETER;
  auto* record = static_cast<std::uint8_t*>(param);
  std::memset(record, 0, kDeviceInfoSize);
  std::memcpy(record + 24, &c->setup.firmwareVersion, 4);
  std::memcpy(record + 36, &c->setup.temperatureWord, 2);
  return IS_SUCCESS;
}

QUVI_API int is_QueryCameraInfo(HCAM camera, void* info) {
  QUVI_ENTER("is_QueryCameraInfo", "");
  QUVI_OPEN(camera);
  if (!info) return IS_INVALID_PARAMETER;
  auto* record = static_cast<char*>(info);
  std::memset(record, 0, kCameraInfoSize);
  std::snprintf(record + 32, 32, "Sensor %u rev 1", c->setup.sensorId);
  return IS_SUCCESS;
}

QUVI_API int is_SetSensorValue(HCAM camera, int command, int value) {
  QUVI_ENTER("is_SetSensorValue", num(command) + " " + num(value));
  QUVI_OPEN(camera);
  (void)c;
  return IS_SUCCESS;
}

QUVI_API int is_SetHardwareGain(HCAM camera, int master, int red, int green, int blue) {
  QUVI_ENTER("is_SetHardwareGain", num(master) + " " + num(red) + " " + num(green) + " " + num(blue));
  QUVI_OPEN(camera);
  (void)c;
  return IS_SUCCESS;
}
