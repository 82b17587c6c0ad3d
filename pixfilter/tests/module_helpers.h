#pragma once
// The kernel modules as the tests reach them: loaded straight from the output
// folder (whatever the loader would choose), and rows that end at a page the
// process may not read, so a kernel that reads one byte too far faults.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pixkern/flt_processor.h"
#include "platform/module.h"
#include "platform/processor.h"

namespace pixkern::test {

struct KernelModule {
  std::string name;
  std::unique_ptr<platform::Module> module;
  flt::IFltProcessor* processor = nullptr;
};

// Ref first; the vector modules that run on this processor after it.
inline std::vector<KernelModule> LoadKernelModules() {
  std::vector<KernelModule> modules;
  const auto& cpu = platform::cpu::features();
  for (const char* name : {"pixkern_Ref", "pixkern_SSE2", "pixkern_AVX2"}) {
    if (std::string(name) == "pixkern_AVX2" && !(cpu.avx2 && cpu.fma)) continue;
    KernelModule m{name, platform::Module::load(platform::programFolder() / platform::moduleFileName(name)), nullptr};
    if (!m.module) continue;
    const auto get = reinterpret_cast<flt::GetProcessorFunction>(m.module->symbol(flt::kGetProcessorName));
    m.processor = get ? get() : nullptr;
    modules.push_back(std::move(m));
  }
  return modules;
}

// A test suite over the loaded modules, Ref first.
class ModulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { modules_ = new std::vector<KernelModule>(LoadKernelModules()); }
  static void TearDownTestSuite() {
    delete modules_;
    modules_ = nullptr;
  }
  static const std::vector<KernelModule>& Modules() { return *modules_; }
  static flt::IFltProcessor& Ref() { return *modules_->front().processor; }

 private:
  static inline std::vector<KernelModule>* modules_ = nullptr;
};

// size bytes whose last one is followed by an unreadable page.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t size) : size_(size) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    pages_ = (size + page_ - 1) / page_ + 1;
    base_ = static_cast<std::uint8_t*>(
        ::mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ::mprotect(base_ + (pages_ - 1) * page_, page_, PROT_NONE);
  }
  ~GuardedBytes() { ::munmap(base_, pages_ * page_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  std::uint8_t* data() const { return base_ + (pages_ - 1) * page_ - size_; }

 private:
  std::size_t size_, page_, pages_;
  std::uint8_t* base_;
};

}  // namespace pixkern::test
