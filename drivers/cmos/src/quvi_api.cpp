#include "quvi_api.h"


#include "cdk/factory.h"
#include "platform/module.h"

namespace cmos::uc {
namespace {

std::filesystem::path LibraryPath() {
  const auto self = platform::modulePathOf(kvi::cdk::GetModuleInstance());
  return self.parent_path() / platform::moduleFileName("uc480_64");
}

// Loaded once and never freed: a camera thread may still call in while the
// process exits, after static destructors have run.
platform::Module* Library() {
  static platform::Module* const module = platform::Module::load(LibraryPath()).release();
  return module;
}

}  // namespace

bool LibraryLoads() { return platform::Module::load(LibraryPath()) != nullptr; }

void* Bind(const char* name) {
  platform::Module* module = Library();
  return module ? module->symbol(name) : nullptr;
}

}  // namespace cmos::uc
