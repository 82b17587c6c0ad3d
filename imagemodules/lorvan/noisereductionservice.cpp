// The module's factory and its service.
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "noisereductioncmd.h"
#include "noisereductionparam.h"
#include "settingmoduleinfo.h"

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace qel::lorvan {
namespace {

constexpr const wchar_t* kSource = L"noisereductionservice";

class CNoiseReductionService final : public QELLORVAN::INoiseReductionService {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override { return count_.release(this); }
  HRESULT CreateCmdInstance(const Guid& iid, void** out) override;
  HRESULT QueryWorkBuffInfo(std::uint64_t* size, std::uint64_t* count) override;
  virtual ~CNoiseReductionService();

  HRESULT Initialize();

  std::optional<std::wstring> settingFilePath;
  std::optional<std::wstring> clientName;

 private:
  std::vector<std::unique_ptr<CNoiseReductionParam>> params_;
  std::vector<CNoiseReductionParam*> paramPointers_;
  std::unique_ptr<CSettingModuleInfo> settings_;
  RefCount count_;
};

CNoiseReductionService::~CNoiseReductionService() {
  QEL_COVER(kSource);
  if (settings_ && settingFilePath) settings_->WriteSettingFile(settingFilePath->c_str());
}

HRESULT CNoiseReductionService::Initialize() {
  QEL_COVER(kSource);
  if (!settingFilePath) return S_OK;
  static const int marker = 0;
  std::wstring myName = moduleNameOf(&marker);
  if (myName.size() > 260) myName.resize(260);
  settings_ = std::make_unique<CSettingModuleInfo>(myName);

  std::error_code ec;
  if (std::filesystem::exists(widePath(settingFilePath->c_str()), ec)) {
    if (const HRESULT hr = settings_->ReadSettingFile(settingFilePath->c_str()); hr != S_OK) {
      settings_.reset();
      return hr;
    }
  }
  std::uint32_t n = 0;
  if (settings_->GetTotalCount(&n) == S_OK && n > 0) {
    QEL_COVER(kSource);
    for (std::uint32_t j = 0; j < n; ++j) params_.push_back(std::make_unique<CNoiseReductionParam>());
    for (const auto& p : params_) paramPointers_.push_back(p.get());
    for (std::uint32_t j = 0; j < n; ++j) {
      const wchar_t* name = nullptr;
      HRESULT hr = settings_->GetParamFileName(&name, j);
      if (hr == S_OK) hr = params_[j]->ReadParameterFile(name);
      if (hr != S_OK) return hr;
    }
  }
  if (!clientName) {
    settings_.reset();
    OutputDebugLog(L"CreateNoiseReductionServiceInstance() ClientName is NULL\n");
    return E_INVALIDARG;
  }
  if (const HRESULT hr = settings_->CheckClientName(clientName->c_str()); hr != S_OK) {
    OutputDebugLog(L"CreateNoiseReductionServiceInstance() ClientName is invalid\n");
    settings_.reset();
    return hr;
  }
  settings_->SetClientName(clientName->c_str());
  return S_OK;
}

HRESULT CNoiseReductionService::CreateCmdInstance(const Guid& iid, void** out) {
  QEL_COVER(kSource);
  if (!out) {
    OutputDebugLog(L"CNoiseReductionService::CreateCmdInstance()  CmdInstance memory is NULL");
    return E_INVALIDARG;
  }
  try {
    if (isEqualGuid(iid, QELLORVAN::IID_INoiseReductionCmd)) {
      QEL_COVER(kSource);
      *out = static_cast<QELLORVAN::INoiseReductionCmd*>(new CNoiseReductionCmd());
      LogTraceV(L"CNoiseReductionService::CreateCmdInstance(REFIID = IID_INoiseReductionCmd . ppv =%p)\n",
                static_cast<void*>(out));
      return S_OK;
    }
    if (isEqualGuid(iid, QELLORVAN::IID_ICustomNoiseReductionCmd)) {
      std::uint32_t n = 0;
      if (settings_ && settings_->GetTotalCount(&n) == S_OK && n > 0) {
        QEL_COVER(kSource);
        *out = static_cast<QELLORVAN::ICustomNoiseReductionCmd*>(
            new CCustomNoiseReductionCmd(paramPointers_.data(), static_cast<std::uint32_t>(paramPointers_.size())));
        LogTraceV(L"CNoiseReductionService::CreateCmdInstance(REFIID = IID_ICustomNoiseReductionCmd . ppv =%p)\n",
                  static_cast<void*>(out));
        return S_OK;
      }
      QEL_COVER(kSource);
      *out = nullptr;
      LogTraceV(L"CNoiseReductionService::CreateCmdInstance( ParameterFile does not exist. )\n");
      return E_FAIL;
    }
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  } catch (...) {
    *out = nullptr;
    return E_UNEXPECTED;
  }
  *out = nullptr;
  OutputDebugLog(L"CNoiseReductionService::CreateCmdInstance()  REFIID is NULL or invalid");
  return E_NOINTERFACE;
}

HRESULT CNoiseReductionService::QueryWorkBuffInfo(std::uint64_t* size, std::uint64_t* count) {
  QEL_COVER(kSource);
  return queryWorkBuffInfo(L"CNoiseReductionService", size, count);
}

}  // namespace
}  // namespace qel::lorvan

QEL_EXPORT qel::HRESULT CreateNoiseReductionServiceInstance(QELLORVAN::INoiseReductionService** service,
                                                            const wchar_t* clientName,
                                                            const wchar_t* settingFilePath) {
  using namespace qel;
  QEL_COVER(L"noisereductionservice");
  if (!service) {
    OutputDebugLog(L"CreateNoiseReductionServiceInstance() Input Buffer is Null or invalid\n");
    return E_INVALIDARG;
  }
  *service = nullptr;
  try {
    HRESULT pending = E_FAIL;
    Held<lorvan::CNoiseReductionService> created(new lorvan::CNoiseReductionService());
    if (settingFilePath) {
      created->settingFilePath = settingFilePath;
      pending = S_OK;
    }
    if (clientName) {
      created->clientName = clientName;
      pending = S_OK;
    }
    pending = created->Initialize();
    if (pending == S_OK) {
      LogTraceV(L"CreateNoiseReductionServiceInstance (ClientName = %s . SettingFilePath = %s)\n", clientName,
                settingFilePath);
      *service = created.release();
      return S_OK;
    }
    created.reset();  // the destructor still writes the settings file
    return pending == E_INVALIDARG ? E_INVALIDARG : E_UNEXPECTED;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
