// The camera layer's entry points: the factory over the driver plug-ins, the
// feature repository and the control surface.
#include <algorithm>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>

#include "kvi/cam/oprel.h"
#include "oprel/oprel_control.h"
#include "oprel_camera.h"
#include "bands.h"
#include "platform/text.h"

namespace oprel {

namespace {

std::mutex g_logLock;
std::vector<std::string> g_log;

std::wstring DefaultConfigDirectory() {
  const auto folder = platform::modulePathOf(reinterpret_cast<const void*>(&kvi::cam::InitOprel)).parent_path();
  return platform::utf8ToWide(folder.string() + "/").value_or(L"");
}

class Control : public IOprelControl {
 public:
  void SetConfigDirectory(const std::wstring& directory) override {
    std::lock_guard lock(lock_);
    directory_ = directory;
  }
  std::wstring ConfigDirectory() const override {
    std::lock_guard lock(lock_);
    return directory_.empty() ? DefaultConfigDirectory() : directory_;
  }
  std::vector<std::string> CallLog() const override {
    std::lock_guard lock(g_logLock);
    return g_log;
  }
  void ClearCallLog() override {
    std::lock_guard lock(g_logLock);
    g_log.clear();
  }

 private:
  mutable std::mutex lock_;
  std::wstring directory_;
};

Control& control() {
  static Control c;
  return c;
}

class CameraFactory : public ICameraFactory {
 public:
  // Told at the layer's exit, while the plug-ins are all there; not from the
  // destructor, which at the end of a program that never exited the layer runs
  // after the plug-ins' own objects are gone.
  void NotifyUnloading() {
    std::lock_guard lock(lock_);
    for (const auto& d : drivers_) d->factory->NotifyUnloading();
  }

  eCamResult RegisterDriver(const wchar_t* fileName) override {
    if (!fileName || !*fileName) return CamInvalidArgument;
    const std::string base = Narrow(fileName);
    LogCall("RegisterDriver " + base);
    std::lock_guard lock(lock_);
    for (const auto& d : drivers_)
      if (d->baseName == base) return CamAlreadyDone;
    const std::string file = platform::moduleFileName(base);
    auto driver = std::make_shared<Driver>();
    const auto beside = platform::modulePathOf(reinterpret_cast<const void*>(&kvi::cam::InitOprel)).parent_path();
    driver->module = platform::Module::load(beside / file);
    if (!driver->module) driver->module = platform::Module::load(platform::programFolder() / file);
    if (!driver->module) return CamNotSupported;
    auto entry = reinterpret_cast<cdk::GetICameraFactoryFunction>(driver->module->symbol(cdk::GetICameraFactoryName));
    driver->factory = entry ? entry() : nullptr;
    if (!driver->factory) return CamNotSupported;
    driver->baseName = base;
    driver->configDirectory = control().ConfigDirectory();
    driver->factory->SetConfigDirectory(driver->configDirectory.c_str());
    driver->factory->NotifyLoaded();
    drivers_.push_back(std::move(driver));
    return CamOk;
  }

  eCamResult UnregisterDriver(std::uint64_t) override { return CamNotSupported; }

  eCamResult GetDrivers(std::vector<std::uint64_t>& drivers) override {
    std::lock_guard lock(lock_);
    drivers.clear();
    for (std::size_t i = 0; i < drivers_.size(); ++i) drivers.push_back(i + 1);
    return CamOk;
  }

  eCamResult GetCameraName(std::uint64_t driver, std::uint32_t index, ICamString* name) override {
    const auto d = Find(driver);
    if (!d || !name) return CamInvalidArgument;
    wchar_t text[256] = {};
    std::size_t length = 256;
    if (d->factory->GetCameraName(index, &length, text) != cdk::Ok) return CamPastEnd;
    name->SetText(text);
    return CamOk;
  }

  eCamResult Slot4(tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot5(tSlotArg, tSlotArg) override { return CamNotSupported; }

  eCamResult CreateCamera(std::shared_ptr<ICamera>& out, std::uint64_t driver, const wchar_t* model,
                          std::uint16_t index) override {
    out.reset();
    if (!model) return CamInvalidArgument;
    LogCall("CreateCamera " + Narrow(model) + " " + std::to_string(index));
    const auto d = Find(driver);
    if (!d) return CamInvalidArgument;
    std::lock_guard lock(lock_);
    const auto key = std::make_tuple(driver, std::wstring(model), index);
    if (auto held = cameras_[key].lock()) {
      out = held;
      return CamOk;
    }
    std::shared_ptr<cdk::ICamera> kit;
    if (d->factory->GetCamera(model, index, kit) != cdk::Ok || !kit) return CamInvalidArgument;
    // A driver whose cameras count as connected only once open (genicamdrv):
    // there is a camera at that index when it opens.
    if (!kit->IsConnected()) {
      if (kit->Initialize() != cdk::Ok) return CamInvalidArgument;
      kit->Uninitialize();
    }
    auto camera = std::make_shared<COprelCamera>(d, std::move(kit), model);
    std::shared_ptr<cdk::ICameraFrameProcessor> processor;
    camera->SetDriverDevelops(d->factory->CreateFrameProcessor(model, index, processor) == cdk::Ok && processor);
    cameras_[key] = camera;
    out = camera;
    return CamOk;
  }

  eCamResult CreateFrameProcessor(std::shared_ptr<ICameraFrameProcessor>& out, std::uint64_t driver,
                                  const wchar_t* model, std::uint16_t index) override {
    out.reset();
    const auto d = Find(driver);
    if (!d) return CamInvalidArgument;
    // A model whose driver has a processor of its own develops with it; the others here.
    std::shared_ptr<cdk::ICameraFrameProcessor> kit;
    const bool driverDevelops = model && d->factory->CreateFrameProcessor(model, index, kit) == cdk::Ok && kit;
    LogCall("CreateFrameProcessor " + (model ? Narrow(model) : std::string()) + " " + std::to_string(index) +
            (driverDevelops ? " driver" : " layer"));
    if (driverDevelops)
      out = std::make_shared<COprelDriverProcessor>(d, std::move(kit));
    else
      out = std::make_shared<COprelProcessor>();
    return CamOk;
  }

  eCamResult CreateReferenceFrameRepository(std::shared_ptr<ICameraReferenceFrameRepository>& out,
                                            std::uint64_t driver, const wchar_t* model, std::uint16_t index) override {
    out.reset();
    const auto d = Find(driver);
    if (!d || !model) return CamInvalidArgument;
    const std::wstring path = control().ConfigDirectory() + model + L"_" + std::to_wstring(index);
    std::shared_ptr<cdk::ICameraReferenceFrameRepository> kit;
    if (d->factory->GetReferenceFrameRepository(path.c_str(), index, kit) != cdk::Ok || !kit) return CamNotSupported;
    out = std::make_shared<COprelRepository>(d, std::move(kit));
    return CamOk;
  }

 private:
  std::shared_ptr<Driver> Find(std::uint64_t driver) {
    std::lock_guard lock(lock_);
    if (driver == 0 || driver > drivers_.size()) return {};
    return drivers_[driver - 1];
  }

  std::mutex lock_;
  std::vector<std::shared_ptr<Driver>> drivers_;
  std::map<std::tuple<std::uint64_t, std::wstring, std::uint16_t>, std::weak_ptr<COprelCamera>> cameras_;
};

std::mutex g_layerLock;
std::shared_ptr<CameraFactory> g_factory;

class FeatureRepository : public ICameraFeatureRepository {
 public:
  eCamResult Slot0(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot1(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot2(tSlotArg) override { return CamNotSupported; }
  ICameraCustomization* FindCustomization(const wchar_t* modelName) override {
    if (!modelName) return nullptr;
    std::lock_guard lock(lock_);
    const auto it = byModel_.find(modelName);
    return it == byModel_.end() ? nullptr : it->second;
  }
  eCamResult Slot4(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot5(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot6(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot7(tSlotArg) override { return CamNotSupported; }
  eCamResult AttachCustomization(ICameraCustomization* customization, std::shared_ptr<ICamera> camera,
                                 std::uint32_t) override {
    if (!customization || !camera) return CamInvalidArgument;
    CCamString model;
    if (camera->GetInfoString(InfoModelName, &model, 0) != CamOk) return CamNotSupported;
    std::lock_guard lock(lock_);
    byModel_[model.GetText()] = customization;
    return CamOk;
  }

 private:
  std::mutex lock_;
  std::map<std::wstring, ICameraCustomization*> byModel_;
};

class Histogram final : public ICamHistogram {
 public:
  Histogram(std::uint32_t channels, std::uint32_t bins, eCamHistogramType kind)
      : kind_(kind), bins_(channels, std::vector<std::uint32_t>(bins, 0)) {}
  std::uint32_t GetKind() const override { return kind_; }
  bool GetChannel(std::uint32_t index, std::uint32_t** bins, std::int32_t* count, std::int32_t* id) override {
    if (index >= bins_.size()) return false;
    if (bins) *bins = bins_[index].data();
    if (count) *count = static_cast<std::int32_t>(bins_[index].size());
    if (id) *id = bins_.size() == 1 ? 0 : static_cast<std::int32_t>(index + 1);
    return true;
  }
  std::uint32_t GetChannelCount() const override { return static_cast<std::uint32_t>(bins_.size()); }

 private:
  std::uint32_t kind_;
  std::vector<std::vector<std::uint32_t>> bins_;
};

}  // namespace

void LogCall(std::string line) {
  std::lock_guard lock(g_logLock);
  if (g_log.size() < 10000) g_log.push_back(std::move(line));
}

std::string Narrow(const std::wstring& text) { return platform::wideToUtf8(text).value_or("?"); }

}  // namespace oprel

namespace kvi::cam {

void InitOprel(const wchar_t*) {
  std::lock_guard lock(oprel::g_layerLock);
  if (!oprel::g_factory) oprel::g_factory = std::make_shared<oprel::CameraFactory>();
}

void ExitOprel() {
  std::shared_ptr<oprel::CameraFactory> factory;
  {
    std::lock_guard lock(oprel::g_layerLock);
    factory.swap(oprel::g_factory);
  }
  if (factory) factory->NotifyUnloading();
  // Cameras still held keep their driver plug-in loaded.
}

std::shared_ptr<ICameraFactory> GetCameraFactory() {
  std::lock_guard lock(oprel::g_layerLock);
  return oprel::g_factory;
}

ICameraFeatureRepository* ICameraFeatureRepository::Get() {
  static oprel::FeatureRepository repository;
  return &repository;
}

ICamHistogram* CreateHistogram(std::uint32_t channels, std::uint32_t bins, eCamHistogramType type) {
  if (channels == 0 || channels > 4 || bins == 0 || bins > (1u << 16)) return nullptr;
  return new oprel::Histogram(channels, bins, type);
}

void DeleteHistogram(ICamHistogram* histogram) { delete static_cast<oprel::Histogram*>(histogram); }

namespace {

template <typename Sample>
void CountSamples(const CCamFrame& frame, std::uint32_t channels, const std::vector<std::vector<std::uint32_t>>& binOf,
                  const std::vector<std::uint32_t*>& bins, const std::vector<std::int32_t>& counts,
                  std::uint32_t patternX, std::uint32_t patternY) {
  // Bands of rows count on the platform's workers into bins of their own, added up at the end;
  // inside a band even and odd columns count apart, so neighbours of one level do not wait on
  // each other's increment.
  constexpr std::uint32_t kBands = 8;
  const std::uint32_t bands = std::min<std::uint32_t>(kBands, frame.height);
  std::vector<std::vector<std::uint32_t>> local(std::size_t{bands} * 2 * channels);
  for (std::uint32_t b = 0; b < bands * 2; ++b)
    for (std::uint32_t c = 0; c < channels; ++c) local[b * channels + c].assign(static_cast<std::size_t>(counts[c]), 0u);
  const std::uint32_t stride = FrameStride(frame);
  const std::size_t planeBytes = std::size_t{stride} * frame.height;
  const auto at = [](const std::uint8_t* p) {
    Sample v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<std::uint32_t>(v);
  };
  oprel::RunBands(bands, [&](std::uint32_t band) {
    std::uint32_t* sets[2][3] = {};
    for (std::uint32_t half = 0; half < 2; ++half)
      for (std::uint32_t c = 0; c < std::min(channels, 3u); ++c) sets[half][c] = local[(band * 2 + half) * channels + c].data();
    const std::uint32_t first = static_cast<std::uint32_t>(std::uint64_t{frame.height} * band / bands);
    const std::uint32_t last = static_cast<std::uint32_t>(std::uint64_t{frame.height} * (band + 1) / bands);
    for (std::uint32_t y = first; y < last; ++y) {
      const std::uint8_t* row = frame.data + std::size_t{y} * stride;
      if (frame.channels == 1) {
        if (channels < 3) {
          for (std::uint32_t x = 0; x < frame.width; ++x) ++sets[x & 1][0][binOf[0][at(row + x * sizeof(Sample))]];
          continue;
        }
        // An RGGB mosaic: red, green, blue by site.
        const bool oddRow = (y + patternY) & 1;
        const std::uint32_t evenSite = oddRow ? 1 : 0, oddSite = oddRow ? 2 : 1;
        for (std::uint32_t x = 0; x < frame.width; ++x) {
          const std::uint32_t c = ((x + patternX) & 1) ? oddSite : evenSite;
          ++sets[(x >> 1) & 1][c][binOf[c][at(row + x * sizeof(Sample))]];
        }
        continue;
      }
      const bool planar = frame.layout == LayoutPlanar;
      const std::size_t step = planar ? sizeof(Sample) : 3 * sizeof(Sample);
      const std::size_t next = planar ? planeBytes : sizeof(Sample);
      const int redAt = frame.layout == LayoutBGR ? 2 : 0, blueAt = 2 - redAt;
      for (std::uint32_t x = 0; x < frame.width; ++x) {
        const std::uint8_t* p = row + x * step;
        const std::uint32_t c[3] = {at(p), at(p + next), at(p + 2 * next)};
        std::uint32_t* const* set = sets[x & 1];
        if (channels >= 3) {
          ++set[0][binOf[0][c[redAt]]];
          ++set[1][binOf[1][c[1]]];
          ++set[2][binOf[2][c[blueAt]]];
        } else {
          ++set[0][binOf[0][(c[redAt] + 2 * c[1] + c[blueAt]) / 4]];
        }
      }
    }
  });
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t b = 0; b < bands * 2; ++b) {
      const auto& counted = local[b * channels + c];
      for (std::int32_t i = 0; i < counts[c]; ++i) bins[c][i] += counted[i];
    }
}

}  // namespace

bool CalcHistogram(const CCamFrame& frame, ICamHistogram& histogram) {
  if (!frame.data || frame.width == 0 || frame.height == 0) return false;
  if (frame.bytesPerSample != 1 && frame.bytesPerSample != 2) return false;
  if (frame.channels != 1 && frame.channels != 3) return false;
  if (frame.bufferSize != 0 && frame.bufferSize < FrameImageSize(frame)) return false;
  const std::uint32_t channels = histogram.GetChannelCount();
  std::vector<std::uint32_t*> bins(channels);
  std::vector<std::int32_t> counts(channels);
  for (std::uint32_t c = 0; c < channels; ++c) {
    std::int32_t id = 0;
    if (!histogram.GetChannel(c, &bins[c], &counts[c], &id) || !bins[c] || counts[c] <= 0) return false;
    std::fill(bins[c], bins[c] + counts[c], 0u);
  }
  if (channels == 0) return false;
  const std::uint32_t bits = frame.significantBits ? frame.significantBits : 8u * frame.bytesPerSample;
  // The bin of every sample value, once per call: the frame is then one look-up a sample.
  const std::size_t values = std::size_t{1} << (8 * frame.bytesPerSample);
  std::vector<std::vector<std::uint32_t>> binOf(channels, std::vector<std::uint32_t>(values));
  for (std::uint32_t c = 0; c < channels; ++c) {
    const std::uint64_t n = static_cast<std::uint64_t>(counts[c]);
    for (std::size_t v = 0; v < values; ++v) {
      const std::uint64_t bin = (n >= (std::uint64_t{1} << bits)) ? v : (std::uint64_t{v} * n) >> bits;
      binOf[c][v] = static_cast<std::uint32_t>(std::min<std::uint64_t>(bin, n - 1));
    }
  }
  const auto* raw = dynamic_cast<const CCamRawFrame*>(&frame);
  const std::uint32_t patternX = raw ? static_cast<std::uint32_t>(raw->rawPattern & 1) : 0;
  const std::uint32_t patternY = raw ? static_cast<std::uint32_t>((raw->rawPattern >> 1) & 1) : 0;
  if (frame.bytesPerSample == 1)
    CountSamples<std::uint8_t>(frame, channels, binOf, bins, counts, patternX, patternY);
  else
    CountSamples<std::uint16_t>(frame, channels, binOf, bins, counts, patternX, patternY);
  return true;
}

}  // namespace kvi::cam

extern "C" oprel::IOprelControl* Oprel_Control() { return &oprel::control(); }
