// The module's factory and its service.
#include <filesystem>
#include <optional>
#include <string>

#include "imgcombinecmd.h"
#include "settingmoduleinfo.h"

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace qel::brevik {
namespace {

constexpr const wchar_t* kSource = L"imgcombineservice";

class CImgCombineService final : public QELBREVIK::IImgCombineService {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override { return count_.release(this); }
  HRESULT CreateCmdInstance(const Guid& iid, void** out) override;
  virtual ~CImgCombineService();

  HRESULT Initialize();

  std::optional<std::wstring> settingFilePath;
  std::optional<std::wstring> clientName;

 private:
  Held<ISettingModuleInfo> settings_;
  RefCount count_;
};

CImgCombineService::~CImgCombineService() {
  QEL_COVER(kSource);
  if (settings_ && settingFilePath) settings_->Save(settingFilePath->c_str());
}

HRESULT CImgCombineService::Initialize() {
  settings_.reset();
  if (!settingFilePath) return S_OK;
  QEL_COVER(kSource);
  Held<ISettingModuleInfo> settings(new CSettingModuleInfo());
  std::error_code ec;
  if (std::filesystem::exists(widePath(settingFilePath->c_str()), ec)) {
    if (const HRESULT hr = settings->Load(settingFilePath->c_str()); hr != S_OK) return hr;
    const wchar_t* owner = nullptr;
    if (clientName && settings->GetClientName(&owner) == S_OK && *clientName != owner) {
      QEL_COVER(kSource);
      return E_FAIL;
    }
  }
  if (clientName) settings->SetClientName(clientName->c_str());
  settings_.reset(settings.release());
  return S_OK;
}

HRESULT CImgCombineService::CreateCmdInstance(const Guid& iid, void** out) {
  QEL_COVER(kSource);
  if (!out) return E_INVALIDARG;
  return guardedCreate(out, [&] {
    if (isEqualGuid(iid, QELBREVIK::IID_I3x3ImageCombineCmd)) {
      QEL_COVER(kSource);
      *out = static_cast<QELBREVIK::I3x3ImageCombineCmd*>(new C3x3ImageCombineCmd());
      return S_OK;
    }
    if (isEqualGuid(iid, QELBREVIK::IID_IShift3CCDImageConvertCmd)) {
      QEL_COVER(kSource);
      *out = static_cast<QELBREVIK::IShift3CCDImageConvertCmd*>(new CShift3CCDImageConvertCmd());
      return S_OK;
    }
    *out = nullptr;
    if (isEqualGuid(iid, QELBREVIK::IID_IShiftSDZImageConvertCmd)) {
      QEL_COVER(kSource);
      return E_NOTIMPL;
    }
    QEL_COVER(kSource);
    return E_NOINTERFACE;
  });
}

}  // namespace
}  // namespace qel::brevik

QEL_EXPORT qel::HRESULT CreateImgCombineServiceInstance(QELBREVIK::IImgCombineService** service,
                                                        const wchar_t* clientName, const wchar_t* settingFilePath) {
  using namespace qel;
  QEL_COVER(L"imgcombineservice");
  if (!service) return E_INVALIDARG;
  *service = nullptr;
  return guardedCreate(reinterpret_cast<void**>(service), [&] {
    Held<brevik::CImgCombineService> created(new brevik::CImgCombineService());
    if (settingFilePath) created->settingFilePath = settingFilePath;
    if (clientName) created->clientName = clientName;
    if (const HRESULT hr = created->Initialize(); hr != S_OK) return hr;
    *service = created.release();
    return S_OK;
  });
}
