// The per-processor module loader.
#include "core/processor_loader.h"

#include <mutex>

#include "core/library.h"
#include "platform/debug_output.h"

namespace flt {
namespace {

struct TableEntry {
  int request;
  const char* baseName;
};
constexpr TableEntry kProcessorModuleTable[4] = {
    {-1, "pixkern_Ref"}, {1, "pixkern_SSE2"}, {2, "pixkern_SSE41"}, {4, "pixkern_AVX2"}};

struct CacheEntry {
  IFltProcessor* processor = nullptr;
  std::filesystem::path file;
};

// Loads run on several threads at once (two pipelined transforms starting,
// unpack10 beside sub_spread_threaded): the cache is guarded.
std::mutex g_cacheLock;
CacheEntry g_cache[4];

std::mutex g_observerLock;
std::function<void(const std::string&)> g_observer;

void NoteAttempt(const std::string& file) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(g_observerLock);
    observer = g_observer;
  }
  if (observer) observer(file);
}

}  // namespace

unsigned CpuIsaFlagsFrom(const platform::cpu::Features& probe, const platform::cpu::CpuidLeaves& leaves,
                         int capLevel) {
  using pixkern::IsaLevel;
  const auto allows = [capLevel](IsaLevel level) { return capLevel >= static_cast<int>(level); };
  unsigned flags = 0;
  if (probe.sse && allows(IsaLevel::Sse2)) flags |= kIsaSse;
  if (probe.sse2 && allows(IsaLevel::Sse2)) flags |= kIsaSse2;
  if ((flags & (kIsaSse | kIsaSse2)) == (kIsaSse | kIsaSse2) && probe.sse41 && allows(IsaLevel::Sse42))
    flags |= kIsaSse41;
  // The probe reports AVX only when the system saves the YMM state.
  if (probe.avx && allows(IsaLevel::Avx)) flags |= kIsaAvxUsable;
  if (leaves.maxLeaf > 6 && allows(IsaLevel::Avx2)) {
    if (probe.avx2) flags |= kIsaAvx2;
    constexpr std::uint32_t k512 = (1u << 16) | (1u << 26) | (1u << 27) | (1u << 28);
    if ((leaves.leaf7Ebx & k512) == k512) flags |= kIsaAvx512;
  }
  if (probe.fma && allows(IsaLevel::Avx2)) flags |= kIsaFma;
  return flags;
}

unsigned CpuIsaFlags() {
  static const unsigned flags =
      CpuIsaFlagsFrom(platform::cpu::features(), platform::cpu::readLeaves(), static_cast<int>(pixkern::IsaCap()));
  return flags;
}

int MapRequest(int request, unsigned flags) {
  const int best = (flags & kIsaAvx2) ? 4 : (flags & kIsaSse41) ? 2 : (flags & kIsaSse2) ? 1 : -1;
  // AVX2 code on a system that does not save the AVX state, or without the
  // FMA it uses, would fault: the AVX2 module needs all three.
  const unsigned avx2Needs = kIsaAvx2 | kIsaAvxUsable | kIsaFma;
  switch (request) {
    case 3: return 0;  // no module has that entry
    case 4: return (flags & avx2Needs) == avx2Needs ? 4 : 0;
    case 6: return best == 4 && (flags & avx2Needs) != avx2Needs ? ((flags & kIsaSse41) ? 2 : 1) : best;
    case 1:
    case 2: return (flags & kIsaSse2) ? request : 0;
    default: return request;
  }
}

const char* ModuleOfRequest(int request) {
  for (const auto& e : kProcessorModuleTable)
    if (e.request == request) return e.baseName;
  return nullptr;
}

namespace loader {

std::vector<std::filesystem::path> SearchFolders() {
  std::vector<std::filesystem::path> folders;
  const auto own = platform::modulePathOf(reinterpret_cast<const void*>(&SearchFolders));
  if (!own.empty()) folders.push_back(own.parent_path());
  const auto program = platform::programFolder();
  if (!program.empty() && (folders.empty() || folders.front() != program)) folders.push_back(program);
  return folders;
}

void SetAttemptObserver(std::function<void(const std::string& file)> observer) {
  std::lock_guard lock(g_observerLock);
  g_observer = std::move(observer);
}

}  // namespace loader

CProcessorRef CProcessorRef::Load(int request) {
  const int mapped = MapRequest(request, CpuIsaFlags());
  if (mapped == 0) return {};
  int slot = -1;
  for (int i = 0; i < 4; ++i)
    if (kProcessorModuleTable[i].request == mapped) slot = i;
  if (slot < 0) return {};

  const std::string fileName = platform::moduleFileName(kProcessorModuleTable[slot].baseName);
  std::unique_ptr<platform::Module> module;
  for (const auto& folder : loader::SearchFolders()) {
    NoteAttempt((folder / fileName).string());
    module = platform::Module::load(folder / fileName);
    if (module) break;
  }
  if (!module) return {};
  const auto getProcessor = reinterpret_cast<GetProcessorFunction>(module->symbol(kGetProcessorName));
  IFltProcessor* processor = getProcessor ? getProcessor() : nullptr;
  if (!processor) return {};  // the module unloads with its handle

  {
    std::lock_guard lock(g_cacheLock);
    g_cache[slot] = CacheEntry{processor, module->path()};
  }
  platform::outputDebugString("Using module : " + fileName + "\n");
  return CProcessorRef(processor, std::move(module));
}

CProcessorRef CProcessorRef::LoadBest() {
  CProcessorRef best = Load(-1);
  for (int request : {4, 2, 1}) {
    CProcessorRef candidate = Load(request);
    if (candidate) {
      best = std::move(candidate);
      break;
    }
  }
  return best;
}

// A copy loads its module once more, found through the cache by processor.
CProcessorRef::CProcessorRef(const CProcessorRef& other) {
  if (!other.processor_) return;
  std::filesystem::path file;
  {
    std::lock_guard lock(g_cacheLock);
    for (const auto& e : g_cache)
      if (e.processor == other.processor_) {
        file = e.file;
        break;
      }
  }
  if (file.empty()) return;
  module_ = platform::Module::load(file);
  if (module_) processor_ = other.processor_;
}

CProcessorRef& CProcessorRef::operator=(const CProcessorRef& other) {
  if (this != &other) {
    CProcessorRef copy(other);
    *this = std::move(copy);  // the reference held before is released here
  }
  return *this;
}

}  // namespace flt
