#pragma once
// Connects a board object to its kernel driver: the device, 50 pending
// notification requests turned into HookCallback calls, driver memory,
// register access and the process's driver references.

#include <atomic>
#include <memory>
#include <mutex>

#include "boardlayer/MalCore.h"

namespace platform {
class DeviceHandle;
struct Overlapped;
enum class IoStatus;
}  // namespace platform

// One notification as the driver fills it in.
struct tagMAL_NOTIFY_RECORD {
  uint32_t message;
  int32_t wParam;
  int32_t lParam;
};
static_assert(sizeof(tagMAL_NOTIFY_RECORD) == 12);

class BOARDEX_API CMalDriver : public CMalCore {
 public:
  static constexpr int kNotifyRequests = 50;
  static constexpr int kEvents = kNotifyRequests + 2;  // stop, wake-up, one per request
  // The value SetDebugMode compares its mode with.
  static constexpr long kDebugModeCode = 0x4D414C44;  // "MALD"

  CMalDriver();
  ~CMalDriver() override;

  unsigned long AddRef() override;
  unsigned long Release() override;
  tagMALRESULT QueryComponentVersion(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override;
  tagMALRESULT InitializeBaseClass(void* deviceName) override;
  tagMALRESULT ExitBaseClass() override;
  tagMALRESULT AllocateMemory(void** out, long size) override;
  tagMALRESULT FreeMemory(void* memory) override;
  int WaitEvents() override;
  void NoWaitEvents() override;

  static tagMALRESULT NetStart(const char* name);
  static tagMALRESULT NetStop(const char* name);

  virtual tagMALRESULT ReadRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                                    unsigned long* values);
  virtual tagMALRESULT WriteRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                                     unsigned long* values);
  tagMALRESULT SetDebugMode(long mode, long, long, void*);
  tagMALRESULT SetDebugModeEx(int on, int* previous);

  // Process-wide driver references.
  static std::atomic<int32_t> ms_lDriverRef;

 protected:
  int SetCallbackEvent(int i);
  tagMALRESULT QueryDriverInfo(uint64_t* version, uint64_t* info1, uint64_t* info2);
  // Reads or writes count 32-bit registers at address, address + 4, ... one
  // request each, logged as the mal* operation; 5 at the first failure.
  tagMALRESULT TransferRegisters(bool write, tagMAL_SPACE space, unsigned long address, unsigned long count,
                                 unsigned long* values, bool honourAccessSwitch);
  // The device's synchronous request; MAL_OK, or 3 when the device rejects
  // the request as an invalid parameter, else 5.
  tagMALRESULT DeviceRequest(uint32_t code, const void* input, size_t inputSize, void* output = nullptr,
                             size_t outputSize = 0);
  bool DeviceOpen() const { return static_cast<bool>(m_hDevice); }
  static tagMALRESULT ResultOf(platform::IoStatus status);

  const char* m_pcDriverFileName = nullptr;
  int32_t m_bServiceStart = 0;
  std::unique_ptr<platform::DeviceHandle> m_hDevice;
  std::atomic<int32_t> m_bAsyncRead{0};
  tagMAL_NOTIFY_RECORD* m_pNotifyRecords = nullptr;
  uint32_t m_dwBytesReturned = 0;
  platform::Event** m_phEvents = nullptr;
  platform::Overlapped* m_pOverlapped = nullptr;
  std::atomic<int32_t> m_bRegisterAccess{1};

 private:
  void CancelNotifyRequests();
};
