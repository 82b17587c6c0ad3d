// The module's factory and its service.
#include <new>

#include "halationrejectioncmd.h"

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace qel::qintar {
namespace {

constexpr const wchar_t* kSource = L"halationrejectionservice";

class CHalationRejectionService final : public QELQINTAR::IHalationRejectionService {
 public:
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override {
    const auto left = count_.release();
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateCmdInstance(const Guid& iid, void** out) override {
    QEL_COVER(kSource);
    if (!out) return E_INVALIDARG;
    try {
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
    } catch (const std::bad_alloc&) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    } catch (...) {
      *out = nullptr;
      return E_UNEXPECTED;
    }
    *out = nullptr;
    return E_NOINTERFACE;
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
  using namespace qel;
  QEL_COVER(L"api");
  if (!service) {
    OutputDebugLog(L"CreateHalationRejectionServiceInstance() Input Buffer is Null or invalid\n");
    return E_INVALIDARG;
  }
  *service = nullptr;
  try {
    *service = new qintar::CHalationRejectionService();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
  LogTraceV(L"CreateHalationRejectionServiceInstance (ClientName = %s . SettingFilePath = %s)\n", clientName,
            settingFilePath);
  return S_OK;
}
