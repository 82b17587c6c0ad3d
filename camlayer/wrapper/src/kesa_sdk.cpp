// Start and end of the library, its adapter plug-ins, the enumeration of
// cameras with their keep-alive, and the live camera list.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

#include "kesa_context.h"
#include "kesa/kesa_test.h"
#include "platform/mmtimer.h"
#include "platform/module.h"

namespace kesa {

namespace {

struct AdapterRow {
  const char* name;
  std::uint32_t id;
};
constexpr AdapterRow kAdapters[] = {{"kesaGray", 4}, {"kesaBalance", 9}, {"kesaSoftAE", 7}};
constexpr const wchar_t* kDrivers[] = {L"cmosdrv", L"genicamdrv"};

struct LoadedAdapter {
  std::unique_ptr<platform::Module> module;
  std::uint32_t id;
};

// Built in the library's own storage and never destroyed; an empty one holds
// no memory, so unloading the library leaves nothing behind.
template <typename T>
T& Kept() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* kept = new (storage) T;
  return *kept;
}

// The start and the end run one at a time: two threads starting at once would
// both load the adapters into one list.
std::mutex g_startLock;
std::atomic<bool> g_initialised{false};
// Unloaded by the end only, never with the library: at a program's end with a
// camera still open, a request thread may still be inside an adapter.
std::vector<LoadedAdapter>& g_adapters = Kept<std::vector<LoadedAdapter>>();
// Adapters of the cameras whose contexts outlive the end: their code stays
// until the library goes, for a delete after the end.
struct Retained : std::vector<LoadedAdapter> {};
std::vector<LoadedAdapter>& g_retained = Kept<Retained>();

std::mutex g_liveLock;
// Never destroyed: a context the program did not delete may still serve a
// request thread while the program ends, and goes with the process.
std::vector<ContextPtr>& g_live = Kept<std::vector<ContextPtr>>();

// Keep-alive: cameras opened by enumeration stay open for a while, so a
// creation right after finds them ready. The timer runs on the timer
// thread; a release whose generation has passed does nothing.
std::mutex g_keepAliveLock;
std::vector<std::shared_ptr<ICamera>> g_keepAlive;
std::uint32_t g_timer = 0;
std::uint64_t g_generation = 0;
std::atomic<std::uint32_t> g_keepAliveMs{10000};

std::mutex g_folderLock;
std::filesystem::path g_moduleFolder;

std::filesystem::path ModuleFolder() {
  std::lock_guard lock(g_folderLock);
  if (!g_moduleFolder.empty()) return g_moduleFolder;
  return platform::modulePathOf(reinterpret_cast<const void*>(&KESA_InitializeSDK)).parent_path();
}

void ReleaseKeepAlive(bool close) {
  std::vector<std::shared_ptr<ICamera>> cameras;
  {
    std::lock_guard lock(g_keepAliveLock);
    cameras.swap(g_keepAlive);
    if (close && g_timer != 0) {
      mmtimer::kill(g_timer);
      g_timer = 0;
    }
    ++g_generation;
    for (const auto& camera : cameras) camera->Uninitialize();
  }
}

void KeepAliveExpired(std::uint32_t, void* user) {
  const auto generation = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(user));
  std::lock_guard lock(g_keepAliveLock);
  if (generation != g_generation) return;  // a newer enumeration restarted the time
  for (const auto& camera : g_keepAlive) camera->Uninitialize();
  g_keepAlive.clear();
  g_timer = 0;
  ++g_generation;
}

void UnloadAdapters() {
  if (!AllContexts().empty())
    for (auto& adapter : g_adapters) g_retained.push_back(std::move(adapter));
  g_adapters.clear();
  g_adapters.shrink_to_fit();
}

}  // namespace

const tCameraOptions* NoOptions() {
  static const tCameraOptions empty;
  return &empty;
}

bool Initialised() { return g_initialised; }

std::shared_ptr<ICameraFactory> Factory() { return GetCameraFactory(); }

std::vector<AdapterBinding> Adapters() {
  std::vector<AdapterBinding> out;
  for (const auto& a : g_adapters) out.push_back({a.module->symbol("UseAdapter"), a.id});
  return out;
}

void TakeFromKeepAlive(const std::shared_ptr<ICamera>& camera) {
  std::lock_guard lock(g_keepAliveLock);
  std::erase(g_keepAlive, camera);
}

void AddContext(ContextPtr context) {
  std::lock_guard lock(g_liveLock);
  g_live.push_back(std::move(context));
}

ContextPtr FindContext(KesaCameraHandle handle) {
  if (!handle) return {};
  std::lock_guard lock(g_liveLock);
  for (const auto& c : g_live)
    if (c.get() == handle) return c;
  return {};
}

ContextPtr RemoveContext(KesaCameraHandle handle) {
  std::lock_guard lock(g_liveLock);
  const auto it = std::find_if(g_live.begin(), g_live.end(), [&](const ContextPtr& c) { return c.get() == handle; });
  if (it == g_live.end()) return {};
  ContextPtr c = *it;
  g_live.erase(it);
  if (g_live.empty()) g_live.shrink_to_fit();
  return c;
}

std::vector<ContextPtr> AllContexts() {
  std::lock_guard lock(g_liveLock);
  return g_live;
}

bool HeldByContext(const std::shared_ptr<ICamera>& layerCamera) {
  std::lock_guard lock(g_liveLock);
  return std::any_of(g_live.begin(), g_live.end(),
                     [&](const ContextPtr& c) { return !c->detached && c->layerCamera == layerCamera; });
}

std::unique_lock<std::mutex> LockLifecycle() { return std::unique_lock(g_startLock); }

Entered Enter(KesaCameraHandle handle, int flag, std::initializer_list<const void*> pointers,
              std::initializer_list<std::uint32_t> states) {
  ContextPtr found = FindContext(handle);
  if (!found) return {};
  if (flag == 0) {
    found->Record(ErrFlag);
    return {};
  }
  for (const void* p : pointers)
    if (!p) {
      found->Record(ErrNoArgument);
      return {};
    }
  // The state is read once the settings are ours: a start or stop under way has finished.
  Entered c(std::move(found));
  if (c->detached || (states.size() != 0 && std::find(states.begin(), states.end(), c->state.load()) == states.end())) {
    c->Record(ErrState);
    return {};
  }
  return c;
}

}  // namespace kesa

using namespace kesa;

extern "C" {

KESA_API int KESA_InitializeSDK(void) {
  try {
    if (g_initialised) return 1;
    std::lock_guard start(g_startLock);
    if (g_initialised) return 1;  // the other thread started it meanwhile
    InitOprel(nullptr);
    g_adapters.reserve(3);
    const auto folder = ModuleFolder();
    for (const auto& row : kAdapters) {
      auto module = platform::Module::load(folder / platform::moduleFileName(row.name));
      if (!module) {
        UnloadAdapters();
        return 0;
      }
      g_adapters.push_back({std::move(module), row.id});
    }
    const auto factory = Factory();
    // A layer without a factory cannot serve a camera: not a success.
    if (!factory) {
      UnloadAdapters();
      return 0;
    }
    for (const wchar_t* driver : kDrivers) factory->RegisterDriver(driver);
    // Set last: a thread that finds the wrapper started finds its drivers too.
    g_initialised = true;
    return 1;
  } catch (...) {
    return 0;
  }
}

KESA_API int KESA_TerminateSDK(void) {
  try {
    std::lock_guard start(g_startLock);
    try {
      for (const auto& c : AllContexts())
        if (!c->detached.exchange(true)) c->camera->Uninitialize();
      ReleaseKeepAlive(true);
      UnloadAdapters();
      ExitOprel();
    } catch (...) {
    }
    g_initialised = false;
  } catch (...) {
    g_initialised = false;
  }
  return 1;
}

KESA_API int KESA_EnumCameraEx(int flag, char** identifiers, int count, int identifierSize) {
  try {
    if (flag == 0 || !identifiers || count < 1 || count > 10) return 0;
    std::lock_guard start(g_startLock);
    if (!g_initialised) return 0;
    const auto factory = Factory();
    if (!factory) return 0;
    std::lock_guard lock(g_keepAliveLock);
    if (g_timer != 0) mmtimer::kill(g_timer);
    g_timer = 0;
    ++g_generation;
    std::vector<std::uint64_t> drivers;
    factory->GetDrivers(drivers);
    std::uint16_t counters[std::size(kModels)] = {};
    int written = 0;
    for (const std::uint64_t driver : drivers) {
      for (std::size_t m = 0; m < std::size(kModels) && written < count; ++m) {
        for (std::uint16_t index = 0; written < count; ++index) {
          std::shared_ptr<ICamera> camera;
          factory->CreateCamera(camera, driver, kModels[m].layerModel, index);
          if (!camera) break;
          // A camera open already, kept by an earlier list or open in this
          // process, is named like any other, so that the numbers are those a
          // creation counts; it is left to its holder, who closes it. One that
          // has its context is not even asked: opening it would act on that context.
          bool opened = false;
          if (!HeldByContext(camera)) {
            const eCamResult r = camera->Initialize(NoOptions());
            if (r != CamOk && r != CamAlreadyDone) break;
            opened = r == CamOk;
          }
          ++counters[m];
          char* slot = identifiers[written];
          const int length = slot && identifierSize > 0
                                 ? std::snprintf(slot, static_cast<std::size_t>(identifierSize), "%s:%d",
                                                 kModels[m].identifierModel, counters[m])
                                 : -1;
          if (length < 1 || length >= identifierSize) {
            if (opened) camera->Uninitialize();
            return 13;
          }
          if (opened) g_keepAlive.push_back(std::move(camera));
          ++written;
        }
      }
    }
    if (!g_keepAlive.empty()) {
      g_timer = mmtimer::start(g_keepAliveMs.load(), &KeepAliveExpired,
                               reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_generation)));
      if (g_timer == 0) {
        for (const auto& camera : g_keepAlive) camera->Uninitialize();
        g_keepAlive.clear();
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

__attribute__((visibility("default"))) void KesaTest_SetKeepAliveMs(unsigned milliseconds) {
  g_keepAliveMs = milliseconds;
}

__attribute__((visibility("default"))) void KesaTest_SetModuleFolder(const char* folder) {
  std::lock_guard lock(g_folderLock);
  g_moduleFolder = folder ? folder : "";
}

__attribute__((visibility("default"))) int KesaTest_KeepAliveCount(void) {
  std::lock_guard lock(g_keepAliveLock);
  return static_cast<int>(g_keepAlive.size());
}

}  // extern "C"
