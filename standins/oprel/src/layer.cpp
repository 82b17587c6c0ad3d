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
#include "histogram_count.h"
#include "silence.h"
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
  void SetSilent(bool silent) override { oprel::SetSilent(silent); }
  int SilentWaits() const override { return oprel::SilentWaits(); }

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
  // Frame calls waiting on a silent camera end before the plug-ins are told.
  oprel::EndSilentCalls();
  if (factory) factory->NotifyUnloading();
  // Cameras still held keep their driver plug-in loaded.
  // The layer's own threads end here, before the caller may unload the library.
  oprel::EndBands();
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

bool CalcHistogram(const CCamFrame& frame, ICamHistogram& histogram) {
  oprel::HistogramCount count;
  if (!count.Prepare(frame, histogram, true)) return false;
  count.CountFrame();
  return true;
}

}  // namespace kvi::cam

extern "C" oprel::IOprelControl* Oprel_Control() { return &oprel::control(); }
