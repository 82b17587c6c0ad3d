#pragma once
// The loader of the per-processor kernel modules: which module suits the
// processor, a four-entry cache of what loaded, and references that keep a
// module loaded while they live.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pixkern/flt_processor.h"
#include "platform/module.h"
#include "platform/processor.h"

namespace flt {

// Processor flags of the loader, under the library's PIXKERN_SIMD cap.
enum CpuIsaFlag : unsigned {
  kIsaSse = 1,
  kIsaSse2 = 2,
  kIsaSse41 = 4,
  kIsaAvxUsable = 8,  // the system saves the AVX state
  kIsaAvx2 = 16,
  kIsaAvx512 = 32,
  kIsaFma = 64,  // what the AVX2 module also uses
};
unsigned CpuIsaFlagsFrom(const platform::cpu::Features& probe, const platform::cpu::CpuidLeaves& leaves,
                         int capLevel);
unsigned CpuIsaFlags();

// The requests of the table: -1 the reference module, 1 SSE2, 2 SSE4.1, 4 AVX2.
// The request actually loaded for one asked (3 and 6 as the library's callers
// use them), or 0 when refused.
int MapRequest(int request, unsigned flags);

// The module of a request: its base name ("pixkern_AVX2"), or null.
const char* ModuleOfRequest(int request);

class CProcessorRef {
 public:
  CProcessorRef() = default;
  CProcessorRef(const CProcessorRef& other);
  CProcessorRef& operator=(const CProcessorRef& other);
  CProcessorRef(CProcessorRef&& other) noexcept
      : module_(std::move(other.module_)), processor_(std::exchange(other.processor_, nullptr)) {}
  CProcessorRef& operator=(CProcessorRef&& other) noexcept {
    module_ = std::move(other.module_);
    processor_ = std::exchange(other.processor_, nullptr);
    return *this;
  }
  ~CProcessorRef() = default;

  static CProcessorRef Load(int request);
  static CProcessorRef LoadBest();

  IFltProcessor* get() const { return processor_; }
  IFltProcessor* operator->() const { return processor_; }
  explicit operator bool() const { return processor_ != nullptr; }

 private:
  CProcessorRef(IFltProcessor* processor, std::unique_ptr<platform::Module> module)
      : module_(std::move(module)), processor_(processor) {}
  // One load of the module per reference: the last one unloads it.
  std::unique_ptr<platform::Module> module_;
  IFltProcessor* processor_ = nullptr;
};

namespace loader {
// Where the modules are looked for: beside pixkern's own module, then beside
// the program.
std::vector<std::filesystem::path> SearchFolders();
// For tests: called with each module file the loader tries, loaded or not.
void SetAttemptObserver(std::function<void(const std::string& file)> observer);
}  // namespace loader

}  // namespace flt
