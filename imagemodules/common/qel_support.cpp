#include "qel_support.h"

#include "platform/module.h"
#include "platform/text.h"

namespace qel {

HRESULT WorkBuffer::allocate(std::uint64_t samples) {
  reset();
  void* object = nullptr;
  HRESULT hr = QelPixbase_CreateObject(CLSID_QelWorkBuffer, &object);
  if (hr != S_OK) return hr;
  buffer_ = static_cast<IQelBuffer*>(object);
  hr = buffer_->Allocate(samples);
  if (hr != S_OK || (samples && !buffer_->GetData())) {
    reset();
    return hr != S_OK ? hr : E_OUTOFMEMORY;
  }
  data_ = static_cast<std::int16_t*>(buffer_->GetData());
  size_ = samples;
  return S_OK;
}

void WorkBuffer::reset() {
  if (buffer_) buffer_->Release();
  buffer_ = nullptr;
  data_ = nullptr;
  size_ = 0;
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
