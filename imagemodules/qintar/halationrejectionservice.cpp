// The module's factory and its service.
#include "halationrejectioncmd.h"

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace qel::qintar {
namespace {

constexpr const wchar_t* kSource = L"halationrejectionservice";

class CHalationRejectionService final : public QELQINTAR::IHalationRejectionService {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override { return count_.release(this); }
  HRESULT CreateCmdInstance(const Guid& iid, void** out) override {
    QEL_COVER(kSource);
    if (!out) return E_INVALIDARG;
    return guardedCreate(out, [&] {
      if (isEqualGuid(iid, QELQINTAR::IID_IHalationRejectionCmd)) {
        *out = static_cast<QELQINTAR::IHalationRejectionCmd*>(new CHalationRejectionCmd());
        LogTraceV(L"CHalationRejectionService::CreateCmdInstance(REFIID = IID_IHalationRejectionCmd . ppv =%p)\n",
                  static_cast<void*>(out));
        return S_OK;
      }
      if (isEqualGuid(iid, QELQINTAR::IID_ICustomHalationRejectionCmd)) {
        *out = static_cast<QELQINTAR::ICustomHalationRejectionCmd*>(new CCustomHalationRejectionCmd());
        LogTraceV(
            L"CHalationRejectionService::CreateCmdInstance(REFIID = IID_ICustomHalationRejectionCmd . ppv =%p)\n",
            static_cast<void*>(out));
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    });
  }
  HRESULT QueryWorkBuffInfo(std::uint64_t* size, std::uint64_t* count) override {
    QEL_COVER(kSource);
    return queryWorkBuffInfo(L"CHalationRejectionService", size, count);
  }
  virtual ~CHalationRejectionService() = default;

 private:
  RefCount count_;
};

}  // namespace
}  // namespace qel::qintar

QEL_EXPORT qel::HRESULT CreateHalationRejectionServiceInstance(QELQINTAR::IHalationRejectionService** service,
                                                               const wchar_t* clientName,
                                                               const wchar_t* settingFilePath) {
  QEL_COVER(L"api");
  return qel::createPlainService<qel::qintar::CHalationRejectionService>(L"CreateHalationRejectionServiceInstance",
                                                                          service, clientName, settingFilePath);
}
