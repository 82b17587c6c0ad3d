#include "qel_support.h"

#include "platform/module.h"
#include "platform/text.h"

namespace qel {

std::wstring toWide(const std::string& utf8) {
  auto w = platform::utf8ToWide(utf8);
  return w ? *w : std::wstring(utf8.begin(), utf8.end());
}

std::string toUtf8(const std::wstring& wide) {
  auto s = platform::wideToUtf8(wide);
  return s ? *s : std::string();
}

std::filesystem::path widePath(const wchar_t* text) { return text ? std::filesystem::path(toUtf8(text)) : std::filesystem::path(); }

std::wstring moduleNameOf(const void* addressInModule) {
  return toWide(platform::moduleBaseName(platform::modulePathOf(addressInModule)));
}

}  // namespace qel
