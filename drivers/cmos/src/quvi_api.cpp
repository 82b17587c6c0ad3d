#include "quvi_api.h"

#include <memory>
#include <mutex>

#include "cdk/factory.h"
#include "platform/module.h"

namespace cmos::uc {
namespace {

std::filesystem::path LibraryPath() {
  const auto self = platform::modulePathOf(kvi::cdk::GetModuleInstance());
  return self.parent_path() / platform::moduleFileName("uc480_64");
}

// Loaded once and kept until the plug-in unloads.
platform::Module* Library() {
  static std::once_flag once;
  static std::unique_ptr<platform::Module> module;
  std::call_once(once, [] { module = platform::Module::load(LibraryPath()); });
  return module.get();
}

}  // namespace

bool LibraryLoads() { return platform::Module::load(LibraryPath()) != nullptr; }

void* Bind(const char* name) {
  platform::Module* module = Library();
  return module ? module->symbol(name) : nullptr;
}

}  // namespace cmos::uc
