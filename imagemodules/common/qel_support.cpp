#include "qel_support.h"

#include "logkit/logkit.h"
#include "platform/module.h"
#include "platform/text.h"

namespace qel {

HRESULT queryWorkBuffInfo(const wchar_t* service, std::uint64_t* size, std::uint64_t* count) {
  if (!size || !count) {
    OutputDebugLog((std::wstring(service) + L"::QueryWorkBuffInfo()  InputParam is NULL").c_str());
    return E_INVALIDARG;
  }
  *size = 0x6400000;
  *count = 1;
  return S_OK;
}

HRESULT refuseFactoryOut(const wchar_t* factory) {
  OutputDebugLog((std::wstring(factory) + L"() Input Buffer is Null or invalid\n").c_str());
  return E_INVALIDARG;
}

void logFactoryNames(const wchar_t* factory, const wchar_t* clientName, const wchar_t* settingFilePath) {
  LogTraceV((std::wstring(factory) + L" (ClientName = %s . SettingFilePath = %s)\n").c_str(), clientName,
            settingFilePath);
}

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
