#pragma once
// Run-time binding of the second vendor's camera SDK ("pexo"): the library is
// loaded by absolute path from the bridge program's own folder, once per
// process, and its 21 entry points are looked up by name. A missing library or
// entry point makes the SDK unavailable for the rest of the process.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pexo/pexo.h"

namespace platform {
class Module;
}

namespace qzbridge {

// The entry points in binding order; the first one missing is the one reported.
#define QZ_PEXO_ENTRY_POINTS(X)                                                                    \
  X(Pexo_EnumV2) X(Pexo_Open) X(Pexo_Close) X(Pexo_Version) X(Pexo_StartPullModeWithCallback)     \
  X(Pexo_Stop) X(Pexo_PullImageV4) X(Pexo_Snap) X(Pexo_put_eSize) X(Pexo_get_Size)                 \
  X(Pexo_get_FinalSize) X(Pexo_get_FwVersion) X(Pexo_put_Option) X(Pexo_get_Option)                \
  X(Pexo_put_AutoExpoEnable) X(Pexo_put_ExpoTime) X(Pexo_put_ExpoAGain) X(Pexo_get_ExpoAGainRange) \
  X(Pexo_AwbInit) X(Pexo_put_WhiteBalanceGain) X(Pexo_put_Roi)

class PexoApi {
 public:
  // A binding of exactly this library file, loaded at the first ensureLoaded.
  explicit PexoApi(std::filesystem::path library);
  ~PexoApi();
  PexoApi(const PexoApi&) = delete;
  PexoApi& operator=(const PexoApi&) = delete;

  // The process-wide binding of the library beside the program. Does not load it.
  static PexoApi& instance();

  // Loads and binds once (concurrent callers wait for the first); later calls
  // answer at once with the same outcome. False: *error gets why.
  bool ensureLoaded(std::string* error = nullptr);

  const std::filesystem::path& libraryPath() const { return library_; }

  // Callable after ensureLoaded returned true.
#define QZ_PEXO_SLOT(name) name##_t name = nullptr;
  QZ_PEXO_ENTRY_POINTS(QZ_PEXO_SLOT)
#undef QZ_PEXO_SLOT

 private:
  void load();

  std::filesystem::path library_;
  std::once_flag once_;
  std::unique_ptr<platform::Module> module_;  // kept after a failed binding, until exit
  bool loaded_ = false;
  std::string lastError_;
};

// Path of the SDK library the process-wide binding loads: beside the program.
std::filesystem::path pexoLibraryPath();

// Strict conversions; empty on empty or invalid input.
std::u16string utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::u16string_view wide);

// "E_NOTIMPL (0x80004001)"; codes without a name give only "(0x........)".
std::string pexoResultText(PexoResult code);

// *err = label + " failed: " + pexoResultText(code) when err is given; always false.
bool reportSdkFailure(std::string_view label, PexoResult code, std::string* err);

}  // namespace qzbridge
