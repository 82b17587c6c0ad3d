#include "qzbridge/pexo_api.h"

#include <cstdio>

#include "platform/module.h"
#include "platform/text.h"

namespace qzbridge {

PexoApi::PexoApi(std::filesystem::path library) : library_(std::move(library)) {}

PexoApi::~PexoApi() = default;

PexoApi& PexoApi::instance() {
  // Released at process exit, after every camera object is gone.
  static PexoApi api(pexoLibraryPath());
  return api;
}

std::filesystem::path pexoLibraryPath() {
  const auto folder = platform::programFolder();
  if (folder.empty()) return {};
  return folder / platform::moduleFileName("pexo");
}

bool PexoApi::ensureLoaded(std::string* error) {
  std::call_once(once_, [this] { load(); });
  if (!loaded_ && error) *error = lastError_;
  return loaded_;
}

void PexoApi::load() {
  if (library_.empty()) {
    lastError_ = "cannot resolve executable directory: the program's path is unknown";
    return;
  }
  const std::string path = library_.string();
  std::string why;
  module_ = platform::Module::load(library_, &why);
  if (!module_) {
    // The loader's text starts with the path itself; it is said once.
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    lastError_ = "cannot load " + path + ": " + why;
    return;
  }
#define QZ_PEXO_BIND(name)                                                 \
  name = reinterpret_cast<name##_t>(module_->symbol(#name));               \
  if (!name) {                                                             \
    lastError_ = "pexo.dll is missing export " #name;                      \
    return;                                                                \
  }
  QZ_PEXO_ENTRY_POINTS(QZ_PEXO_BIND)
#undef QZ_PEXO_BIND
  loaded_ = true;
}

std::u16string utf8ToWide(std::string_view utf8) {
  auto wide = platform::utf8ToUtf16(utf8);
  return wide ? std::move(*wide) : std::u16string();
}

std::string wideToUtf8(std::u16string_view wide) {
  auto utf8 = platform::utf16ToUtf8(wide);
  return utf8 ? std::move(*utf8) : std::string();
}

std::string pexoResultText(PexoResult code) {
  struct Name {
    PexoResult code;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {PEXO_E_PENDING, "E_PENDING"},         {PEXO_E_NOTIMPL, "E_NOTIMPL"},
      {PEXO_E_POINTER, "E_POINTER"},         {PEXO_E_FAIL, "E_FAIL"},
      {PEXO_E_UNEXPECTED, "E_UNEXPECTED"},   {PEXO_E_WRONG_THREAD, "E_WRONG_THREAD"},
      {PEXO_E_TIMEOUT, "E_TIMEOUT"},         {PEXO_E_ACCESSDENIED, "E_ACCESSDENIED"},
      {PEXO_E_OUTOFMEMORY, "E_OUTOFMEMORY"}, {PEXO_E_GEN_FAILURE, "E_GEN_FAILURE"},
      {PEXO_E_INVALIDARG, "E_INVALIDARG"},   {PEXO_E_BUSY, "E_BUSY"},
      {PEXO_E_CANCELLED, "E_CANCELLED"},     {PEXO_E_UNREACH, "E_UNREACH"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "(0x%08X)", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  for (const auto& n : kNames) {
    if (n.code == code) return std::string(n.name) + " " + hex;
  }
  return hex;
}

bool reportSdkFailure(std::string_view label, PexoResult code, std::string* err) {
  if (err) *err = std::string(label) + " failed: " + pexoResultText(code);
  return false;
}

}  // namespace qzbridge
