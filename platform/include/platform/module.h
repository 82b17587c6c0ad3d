#pragma once
// Run-time module loading. A module is named by its base name ("Sencor64",
// "pexo"); the platform maps it to its file name and, as the system expects,
// looks beside the calling module first.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// "Sencor64" -> "libSencor64.so" (here) / "Sencor64.dll" (Windows).
QZ_PLATFORM_API std::string moduleFileName(std::string_view baseName);

// "libSencor64.so" -> "Sencor64": the base name of a module file, without folder.
QZ_PLATFORM_API std::string moduleBaseName(const std::filesystem::path& file);

// Full path of the module (program or shared library) that contains the address.
// Empty when it cannot be told.
QZ_PLATFORM_API std::filesystem::path modulePathOf(const void* addressInModule);

// A module's instance handle: the address the module is loaded at (its
// HMODULE on Windows). Null when the address lies in no module.
using ModuleHandle = const void*;
QZ_PLATFORM_API ModuleHandle moduleHandleOf(const void* addressInModule);

// Loader error numbers, as Windows numbers them.
inline constexpr std::uint32_t kModuleNotFound = 126;    // ERROR_MOD_NOT_FOUND
inline constexpr std::uint32_t kSymbolNotFound = 127;    // ERROR_PROC_NOT_FOUND
inline constexpr std::uint32_t kBadModuleFormat = 193;   // ERROR_BAD_EXE_FORMAT

// Folder of the running program.
QZ_PLATFORM_API std::filesystem::path programFolder();

// A loaded module; unloads when the last owner lets go.
class QZ_PLATFORM_API Module {
 public:
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // Loads exactly this file (no search path). Null with a reason when it fails.
  static std::unique_ptr<Module> load(const std::filesystem::path& file, std::string* error = nullptr);
  // The same, with the failure also as the number Windows' loader gives it
  // (kModuleNotFound for a missing file, kBadModuleFormat for one that cannot
  // be loaded), for callers whose texts carry that number.
  static std::unique_ptr<Module> load(const std::filesystem::path& file, std::string* error,
                                      std::uint32_t* errorCode);

  // The module of that file name when the process has it loaded already
  // (GetModuleHandle); null otherwise. It is never loaded by this call.
  static std::unique_ptr<Module> loaded(const std::string& fileName);

  // Address of an exported symbol, or null.
  void* symbol(const char* name) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  Module(void* handle, std::filesystem::path path);
  void* handle_;
  std::filesystem::path path_;
};

}  // namespace platform
