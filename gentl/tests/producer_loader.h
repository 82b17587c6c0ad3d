#pragma once
// The producer as a consumer sees it: a fresh copy of tavren_u3vgentlk.cti
// loaded per test (so every test starts from the library's load) with its
// exports bound by name.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "gentl/gentl.h"
#include "platform/module.h"

namespace gentl_test {

using namespace GenTL;

inline std::filesystem::path OutputFolder() {
  if (const char* dir = std::getenv("QZ_OUTPUT_DIR")) return dir;
  return platform::programFolder();
}

struct Producer {
  std::filesystem::path folder;
  std::unique_ptr<platform::Module> module;
#define GENTL_TEST_POINTER(name, params) P##name name = nullptr;
#define GENTL_TEST_OPTIONAL_POINTER(name, group, params) P##name name = nullptr;
  GENTL_REQUIRED_FUNCTIONS(GENTL_TEST_POINTER)
  GENTL_OPTIONAL_FUNCTIONS(GENTL_TEST_OPTIONAL_POINTER)
#undef GENTL_TEST_POINTER
#undef GENTL_TEST_OPTIONAL_POINTER

  Producer() {
    static std::atomic<int> serial{0};
    folder = std::filesystem::temp_directory_path() /
             ("gentl_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(folder);
    auto file = folder / "tavren_u3vgentlk.cti";
    std::filesystem::copy_file(OutputFolder() / "tavren_u3vgentlk.cti", file);
    std::string error;
    module = platform::Module::load(file, &error);
    if (!module) throw std::runtime_error("load: " + error);
#define GENTL_TEST_BIND(name, ...) name = reinterpret_cast<P##name>(module->symbol(#name));
#define GENTL_TEST_BIND_OPTIONAL(name, group, ...) name = reinterpret_cast<P##name>(module->symbol(#name));
    GENTL_REQUIRED_FUNCTIONS(GENTL_TEST_BIND)
    GENTL_OPTIONAL_FUNCTIONS(GENTL_TEST_BIND_OPTIONAL)
#undef GENTL_TEST_BIND
#undef GENTL_TEST_BIND_OPTIONAL
  }
  ~Producer() {
    module.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // The calling thread's last error as (code, text).
  std::pair<GC_ERROR, std::string> LastError() {
    GC_ERROR code = 1;
    char text[1024] = {};
    size_t size = sizeof text;
    GC_ERROR r = GCGetLastError(&code, text, &size);
    if (r != GC_ERR_SUCCESS) return {r, "GCGetLastError failed"};
    return {code, text};
  }
};

}  // namespace gentl_test
