#include "cdk/factory.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cdk/repositories.h"
#include "platform/module.h"

namespace kvi::cdk {
namespace {

// Wide text ordered by unsigned character codes, a prefix first.
struct WideLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
      return static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(y);
    });
  }
};

struct CameraKey {
  std::wstring name;
  std::int32_t index;
};

struct CameraKeyLess {
  bool operator()(const CameraKey& a, const CameraKey& b) const {
    if (WideLess{}(a.name, b.name)) return true;
    if (WideLess{}(b.name, a.name)) return false;
    return a.index < b.index;
  }
};

struct RepositoryEntry {
  std::int32_t id;
  std::shared_ptr<ICameraReferenceFrameRepository> repository;
};

struct PluginState {
  // The camera layer creates cameras while the plug-in's exported queries walk
  // the cache from other threads: one lock for the factories and both caches.
  std::recursive_mutex lock;
  // A copy: the caller's text may go as soon as SetConfigDirectory returns.
  std::optional<std::wstring> configDirectory;
  std::vector<std::wstring> modelNames;
  bool modelNamesBuilt = false;
  std::map<CameraKey, std::weak_ptr<ICamera>, CameraKeyLess> cameras;
  std::map<std::wstring, RepositoryEntry, WideLess> repositories;
};

// Built on first use, which is the first factory's construction during the
// plug-in's static initialisation: it outlives every factory.
PluginState& state() {
  static PluginState s;
  return s;
}

constinit CCameraFactoryBase* g_head = nullptr;

// Attach and detach of the plug-in module.
struct ModuleEntry {
  ModuleEntry() { state(); }
  ~ModuleEntry() {
    auto& s = state();
    std::lock_guard lock(s.lock);
    s.repositories.clear();
  }
};
ModuleEntry g_moduleEntry;

bool sameName(const std::wstring& a, const wchar_t* b) { return b != nullptr && a == b; }

}  // namespace

CCameraFactoryBase::CCameraFactoryBase() {
  std::lock_guard lock(state().lock);
  next_ = g_head;
  if (g_head) g_head->prev_ = this;
  g_head = this;
}

CCameraFactoryBase::~CCameraFactoryBase() {
  std::lock_guard lock(state().lock);
  if (g_head == this) g_head = next_;
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
}

CCameraFactoryBase* CCameraFactoryBase::Head() {
  std::lock_guard lock(state().lock);
  return g_head;
}

CCameraFactoryBase* CCameraFactoryBase::FindModel(const wchar_t* modelName) {
  for (CCameraFactoryBase* f = g_head; f; f = f->next_)
    if (sameName(f->GetModelName(), modelName)) return f;
  return nullptr;
}

ResultCode CCameraFactoryBase::GetCameraName(std::uint32_t index, std::size_t* length, wchar_t* buffer) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.modelNamesBuilt) {
    for (CCameraFactoryBase* f = g_head; f; f = f->next_) s.modelNames.push_back(f->GetModelName());
    s.modelNamesBuilt = true;
  }
  if (index >= s.modelNames.size()) return OutOfRange;
  if (length == nullptr) return InvalidArgument;
  const std::wstring& name = s.modelNames[index];
  const std::size_t capacity = *length;
  *length = name.size() + 1;
  if (buffer == nullptr || name.size() >= capacity) return BufferTooSmall;
  std::copy(name.c_str(), name.c_str() + name.size() + 1, buffer);
  return Ok;
}

ResultCode CCameraFactoryBase::GetCamera(const wchar_t* modelName, std::uint32_t index,
                                         std::shared_ptr<ICamera>& out) {
  if (modelName == nullptr) return InvalidArgument;
  auto& s = state();
  std::lock_guard lock(s.lock);
  const CameraKey key{modelName, static_cast<std::int32_t>(index)};
  if (const auto it = s.cameras.find(key); it != s.cameras.end()) {
    if (auto camera = it->second.lock()) {
      out = std::move(camera);
      return Ok;
    }
  }
  CCameraFactoryBase* factory = FindModel(modelName);
  if (factory == nullptr) return InvalidArgument;
  out = factory->CreateCameraInstance(index);
  s.cameras[key] = out;
  return out ? Ok : InvalidArgument;
}

namespace {

// Frame processors and auxiliary objects: made by the model's factory, never cached.
template <class Object, class Make>
ResultCode createByModel(CCameraFactoryBase* factory, std::shared_ptr<Object>& out, Make make) {
  if (factory == nullptr) return NotSupported;
  out = make(*factory);
  return out ? Ok : Failed;
}

}  // namespace

ResultCode CCameraFactoryBase::CreateFrameProcessor(const wchar_t* modelName, std::uint32_t index,
                                                    std::shared_ptr<ICameraFrameProcessor>& out) {
  std::lock_guard lock(state().lock);
  return createByModel(FindModel(modelName), out,
                       [index](CCameraFactoryBase& f) { return f.CreateFrameProcessorInstance(index); });
}

ResultCode CCameraFactoryBase::CreateAuxiliaryObject(const wchar_t* modelName, std::uint16_t index,
                                                     std::shared_ptr<void>& out) {
  std::lock_guard lock(state().lock);
  return createByModel(FindModel(modelName), out,
                       [index](CCameraFactoryBase& f) { return f.CreateAuxiliaryInstance(index); });
}

ResultCode CCameraFactoryBase::GetReferenceFrameRepository(const wchar_t* path, std::int32_t id,
                                                           std::shared_ptr<ICameraReferenceFrameRepository>& out) {
  out = kvi::cdk::GetReferenceFrameRepository(path, id);
  return Ok;
}

void CCameraFactoryBase::SetConfigDirectory(const wchar_t* directory) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (directory) s.configDirectory = directory;
  else s.configDirectory.reset();
}

void CCameraFactoryBase::NotifyLoaded() {
  std::lock_guard lock(state().lock);
  for (CCameraFactoryBase* f = g_head; f; f = f->next_) f->OnLoaded(f == g_head);
}

void CCameraFactoryBase::NotifyUnloading() {
  std::lock_guard lock(state().lock);
  for (CCameraFactoryBase* f = g_head; f; f = f->next_) f->OnUnloading(f->next_ == nullptr);
}

std::shared_ptr<ICamera> CCameraFactoryBase::FindCachedCamera(const wchar_t* modelName, int index) {
  if (modelName == nullptr) return {};
  auto& s = state();
  std::lock_guard lock(s.lock);
  const auto it = s.cameras.find(CameraKey{modelName, index});
  return it == s.cameras.end() ? nullptr : it->second.lock();
}

ModuleHandle GetModuleInstance() {
  static const ModuleHandle handle = platform::moduleHandleOf(reinterpret_cast<const void*>(&GetModuleInstance));
  return handle;
}

std::optional<std::wstring> GetConfigDirectory() {
  auto& s = state();
  std::lock_guard lock(s.lock);
  return s.configDirectory;
}

std::shared_ptr<ICameraReferenceFrameRepository> GetReferenceFrameRepository(const wchar_t* path, int id) {
  const std::wstring key = path ? path : L"";
  auto& s = state();
  std::lock_guard lock(s.lock);
  auto it = s.repositories.find(key);
  if (it == s.repositories.end())
    it = s.repositories.emplace(key, RepositoryEntry{id, std::make_shared<CCameraFrameRepository>(key, id)}).first;
  return it->second.repository;
}

}  // namespace kvi::cdk

extern "C" kvi::cdk::ICameraFactory* cdk_GetICameraFactory() { return kvi::cdk::CCameraFactoryBase::Head(); }
