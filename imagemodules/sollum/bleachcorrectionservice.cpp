// The module's factory and its service.
#include "bleachcorrectioncmd.h"

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace qel::sollum {
namespace {

constexpr const wchar_t* kSource = L"bleachcorrectionservice";

class CBleachCorrectionService final : public QELSOLLUM::IBleachCorrectionService {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override { return count_.release(this); }
  HRESULT CreateCmdInstance(const Guid& iid, void** out) override {
    QEL_COVER(kSource);
    if (!out) {
      OutputDebugLog(L"CBleachCorrectionService::CreateCmdInstance()  CmdInstance memory is NULL");
      return E_INVALIDARG;
    }
    return guardedCreate(out, [&] {
      if (!isEqualGuid(iid, QELSOLLUM::IID_IBleachCorrectionCmd)) {
        *out = nullptr;
        OutputDebugLog(L"CBleachCorrectionService::CreateCmdInstance()  REFIID is NULL or invalid");
        return E_NOINTERFACE;
      }
      *out = static_cast<QELSOLLUM::IBleachCorrectionCmd*>(new CBleachCorrectionCmd());
      LogTraceV(L"CBleachCorrectionService::CreateCmdInstance(REFIID = IID_IBleachCorrectionCmd . ppv =%p)\n",
                static_cast<void*>(out));
      return S_OK;
    });
  }
  virtual ~CBleachCorrectionService() = default;

 private:
  RefCount count_;
};

}  // namespace
}  // namespace qel::sollum

QEL_EXPORT qel::HRESULT CreateBleachCorrectionServiceInstance(QELSOLLUM::IBleachCorrectionService** service,
                                                              const wchar_t* clientName,
                                                              const wchar_t* settingFilePath) {
  QEL_COVER(L"bleachcorrectionservice");
  return qel::createPlainService<qel::sollum::CBleachCorrectionService>(L"CreateBleachCorrectionServiceInstance",
                                                                        service, clientName, settingFilePath);
}
