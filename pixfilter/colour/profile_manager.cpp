#include "colour/profile_manager.h"

#include <memory>
#include <mutex>

#include "platform/module.h"

namespace pixkern::icc {
namespace {

template <class F>
bool Bind(const platform::Module& module, const char* name, F& function) {
  function = reinterpret_cast<F>(module.symbol(name));
  return function != nullptr;
}

}  // namespace

const ProfileManager* BindProfileManager() {
  static std::mutex lock;
  static std::unique_ptr<platform::Module> module;
  static ProfileManager manager{};
  std::lock_guard guard(lock);
  if (module) return &manager;
  const auto self = platform::modulePathOf(reinterpret_cast<const void*>(&BindProfileManager));
  if (self.empty()) return nullptr;
  auto loaded = platform::Module::load(self.parent_path() / platform::moduleFileName("iccstore"));
  if (!loaded) return nullptr;
  ProfileManager m{};
  if (!Bind(*loaded, "IsSameProfileID", m.IsSameProfileID) || !Bind(*loaded, "IsInputProfile", m.IsInputProfile) ||
      !Bind(*loaded, "IsOutputProfile", m.IsOutputProfile) || !Bind(*loaded, "GetProfileSize", m.GetProfileSize) ||
      !Bind(*loaded, "CopyProfile", m.CopyProfile) ||
      !Bind(*loaded, "GetProfileDescription", m.GetProfileDescription))
    return nullptr;
  manager = m;
  module = std::move(loaded);
  return &manager;
}

}  // namespace pixkern::icc
