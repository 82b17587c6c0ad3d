#pragma once
// The stand-in SDK's test controls, bound from the very library file that
// PexoApi::instance() loads (the loader hands back the same copy).

#include <memory>
#include <string>

#include "pexo/pexo_standin.h"
#include "platform/module.h"
#include "qzbridge/pexo_api.h"

namespace qzbridge::test {

struct PexoControls {
  std::unique_ptr<platform::Module> module;
  PexoStandin_Command_t command = nullptr;
  PexoStandin_CallLog_t callLog = nullptr;
  bool ready() const { return command && callLog; }
};

inline PexoControls& pexoControls() {
  static PexoControls c = [] {
    PexoControls c;
    c.module = platform::Module::load(pexoLibraryPath());
    if (c.module) {
      c.command = reinterpret_cast<PexoStandin_Command_t>(c.module->symbol("PexoStandin_Command"));
      c.callLog = reinterpret_cast<PexoStandin_CallLog_t>(c.module->symbol("PexoStandin_CallLog"));
    }
    return c;
  }();
  return c;
}

// 0 on success; see the stand-in's command list.
inline int pexoCommand(const std::string& text) { return pexoControls().command(text.c_str()); }

inline std::string pexoCallLog() {
  std::string text(pexoControls().callLog(nullptr, 0), '\0');
  pexoControls().callLog(text.data(), text.size() + 1);
  return text;
}

inline bool pexoLogHas(const std::string& text) { return pexoCallLog().find(text) != std::string::npos; }

}  // namespace qzbridge::test
