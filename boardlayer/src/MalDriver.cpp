#include "boardlayer/MalDriver.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <span>
#include <vector>

#include "board_thread.h"
#include "platform/device_io.h"
#include "platform/events.h"
#include "version_info.h"

namespace {
constexpr uint32_t kIoAllocate = 0x80002054;
constexpr uint32_t kIoFree = 0x80002058;
constexpr uint32_t kIoNotify = 0x8000205C;
constexpr uint32_t kIoDriverInfo = 0x80002190;
constexpr uint32_t kIoReadRegister = 0x800020F8;
constexpr uint32_t kIoWriteRegister = 0x800020FC;
// The driver answers its register and memory requests at once; one kept
// longer is a board that hangs, and fails as an I/O error instead of holding the caller.
constexpr std::chrono::milliseconds kRequestTimeout{2000};
}  // namespace

std::atomic<int32_t> CMalDriver::ms_lDriverRef{0};

CMalDriver::CMalDriver() = default;

CMalDriver::~CMalDriver() {
  CMalDriver::NoWaitEvents();
  m_hDevice.reset();
  delete[] m_pOverlapped;
  m_pOverlapped = nullptr;
  delete[] m_pNotifyRecords;
  m_pNotifyRecords = nullptr;
}

tagMALRESULT CMalDriver::ResultOf(platform::IoStatus status) {
  switch (status) {
    case platform::IoStatus::Success:
      return MAL_OK;
    case platform::IoStatus::InvalidParameter:
      return MAL_ERR_INVALID_PARAM;
    default:
      return MAL_ERR_IO;
  }
}

tagMALRESULT CMalDriver::DeviceRequest(uint32_t code, const void* input, size_t inputSize, void* output,
                                       size_t outputSize) {
  if (!m_hDevice) return MAL_ERR_IO;
  size_t returned = 0;
  const auto status = m_hDevice->ioControl(code, input, inputSize, output, outputSize, kRequestTimeout, &returned);
  m_dwBytesReturned = static_cast<uint32_t>(returned);
  return ResultOf(status);
}

unsigned long CMalDriver::AddRef() {
  if (m_stOSVerInfo.dwMajorVersion == 4 && ms_lDriverRef == 0 && m_bServiceStart) {
    if (NetStart(m_pcDriverFileName) != MAL_OK) return 1;
  }
  return static_cast<unsigned long>(static_cast<uint32_t>(ms_lDriverRef.fetch_add(1) + 1));
}

unsigned long CMalDriver::Release() {
  ms_lDriverRef.fetch_sub(1);
  return static_cast<unsigned long>(static_cast<uint32_t>(ms_lDriverRef.load()));
}

// Driver services are started through the service manager only on the
// oldest system, which never applies here.
tagMALRESULT CMalDriver::NetStart(const char*) { return MAL_ERR_FAILED; }
tagMALRESULT CMalDriver::NetStop(const char*) { return MAL_ERR_FAILED; }

tagMALRESULT CMalDriver::InitializeBaseClass(void* deviceName) {
  if (!deviceName) return MAL_ERR_FAILED;
  m_hDevice = platform::DeviceHandle::open(static_cast<const char*>(deviceName));
  if (!m_hDevice) return MAL_ERR_FAILED;
  m_phEvents = new (std::nothrow) platform::Event*[kEvents]();
  m_pOverlapped = new (std::nothrow) platform::Overlapped[kEvents];
  m_pNotifyRecords = new (std::nothrow) tagMAL_NOTIFY_RECORD[kNotifyRequests]();
  if (!m_phEvents || !m_pOverlapped || !m_pNotifyRecords) return MAL_ERR_NO_RESOURCE;
  for (int i = 0; i < kEvents; ++i) {
    m_phEvents[i] = new (std::nothrow) platform::Event(platform::Event::Reset::Manual);
    if (!m_phEvents[i]) return MAL_ERR_NO_RESOURCE;
    m_pOverlapped[i].event = m_phEvents[i];
  }
  for (int i = 0; i < kNotifyRequests; ++i)
    if (!SetCallbackEvent(i)) return MAL_ERR_NO_RESOURCE;
  return InitializeMalCore(1, 1, 0, 0, this);
}

tagMALRESULT CMalDriver::ExitBaseClass() {
  NoWaitEvents();
  m_hDevice.reset();
  return ExitMalCore();
}

int CMalDriver::SetCallbackEvent(int i) {
  if (!m_hDevice || !m_pOverlapped) return 0;
  const auto status = m_hDevice->ioControl(kIoNotify, nullptr, 0, &m_pNotifyRecords[i], sizeof(tagMAL_NOTIFY_RECORD),
                                           m_pOverlapped[i + 2]);
  return status == platform::IoStatus::Pending ? 1 : 0;
}

int CMalDriver::WaitEvents() {
  if (!m_phEvents) return 1;
  std::span<platform::Event* const> events(m_phEvents, kEvents);
  while (!m_bStopThreads) {
    auto hit = platform::waitAny(events, platform::kInfinite);
    if (!hit) break;
    const size_t index = *hit;
    m_phEvents[index]->reset();
    if (index == 0) break;
    if (index == 1) continue;
    const int i = static_cast<int>(index) - 2;
    // Only a request that really completed carries a record (not a cancelled one).
    if (m_pOverlapped[index].request &&
        m_pOverlapped[index].request->status() == platform::IoStatus::Success) {
      const tagMAL_NOTIFY_RECORD r = m_pNotifyRecords[i];
      HookCallback(static_cast<tagMAL_MESSAGE>(r.message), static_cast<uint64_t>(static_cast<int64_t>(r.wParam)),
                   static_cast<int64_t>(r.lParam));
      // An exit from inside the callback freed the events and closed the device.
      if (boardlayer::stoppedItself()) break;
    } else {
      continue;  // the device is going away
    }
    SetCallbackEvent(i);
  }
  return 1;
}

void CMalDriver::CancelNotifyRequests() {
  if (!m_pOverlapped) return;
  // Pending requests point at the events and records: end them before those go.
  for (int i = 0; i < kEvents; ++i)
    if (m_pOverlapped[i].request) m_pOverlapped[i].request->cancel();
}

void CMalDriver::NoWaitEvents() {
  // The loop waits on the driver's events: the stop event wakes it.
  if (m_phEvents)
    boardlayer::stopBoardThread(m_hWaitEventsThread,
                                {&m_bStopThreads, &m_dwWaitEventsThreadId, m_phEvents[0], true, &m_departures});
  if (m_phEvents) {
    CancelNotifyRequests();
    for (int i = 0; i < kEvents; ++i) {
      delete m_phEvents[i];
      m_phEvents[i] = nullptr;
      if (m_pOverlapped) m_pOverlapped[i].event = nullptr;
    }
    delete[] m_phEvents;
    m_phEvents = nullptr;
  }
}

tagMALRESULT CMalDriver::AllocateMemory(void** out, long size) {
  if (!out) return MAL_ERR_INVALID_PARAM;
  *out = nullptr;
  const uint32_t bytes = static_cast<uint32_t>(size);
  uint64_t address = 0;
  if (DeviceRequest(kIoAllocate, &bytes, sizeof bytes, &address, sizeof address) != MAL_OK || address == 0)
    return MAL_ERR_NO_RESOURCE;
  *out = reinterpret_cast<void*>(address);
  return MAL_OK;
}

tagMALRESULT CMalDriver::FreeMemory(void* memory) {
  if (!m_hDevice) return MAL_ERR_NOT_READY;
  const uint64_t address = reinterpret_cast<uint64_t>(memory);
  return DeviceRequest(kIoFree, &address, sizeof address) == MAL_OK ? MAL_OK : MAL_ERR_IO;
}

tagMALRESULT CMalDriver::QueryDriverInfo(uint64_t* version, uint64_t* info1, uint64_t* info2) {
  if (!version || !info1 || !info2) return MAL_ERR_INVALID_PARAM;
  *version = *info1 = *info2 = 0;
  const char* file = m_stOSVerInfo.dwMajorVersion == 4 ? "Mal.sys" : "MalIo.sys";
  m_pcDriverFileName = file;
  const std::string path = std::string("drivers/") + file;
  if (tagMALRESULT r = QueryFileVersion(path.c_str(), version); r != MAL_OK) return r;
  uint64_t info[2] = {};
  if (DeviceRequest(kIoDriverInfo, nullptr, 0, info, sizeof info) != MAL_OK) return MAL_ERR_IO;
  *info1 = info[0];
  *info2 = info[1];
  return MAL_OK;
}

tagMALRESULT CMalDriver::QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
  if (!a || !b || !c || !d || !e) return MAL_ERR_INVALID_PARAM;
  *a = *b = *c = *d = *e = 0;
  if (QueryFileVersion("MalDriver.dll", a) != MAL_OK) return MAL_ERR_FAILED;
  if (QueryDriverInfo(b, c, e) != MAL_OK) return MAL_ERR_FAILED;
  return MAL_OK;
}

tagMALRESULT CMalDriver::TransferRegisters(bool write, tagMAL_SPACE space, unsigned long address, unsigned long count,
                                           unsigned long* values, bool honourAccessSwitch) {
  Log(write ? "malWriteRegister(%p,%d,%d,%d,%p)" : "malReadRegister(%p,%d,%d,%d,%p)", static_cast<void*>(this),
      static_cast<int>(space), static_cast<int>(address), static_cast<int>(count), static_cast<void*>(values));
  if (honourAccessSwitch && !m_bRegisterAccess) return MAL_ERR_NOT_SUPPORTED;
  if (count && !values) return MAL_ERR_INVALID_PARAM;
  for (unsigned long i = 0; i < count; ++i) {
    // Space, address and, for a write, the value: one register per request.
    const uint32_t in[3] = {static_cast<uint32_t>(space), static_cast<uint32_t>(address + 4 * i),
                            write ? static_cast<uint32_t>(values[i]) : 0u};
    uint32_t value = 0;
    const tagMALRESULT r = write ? DeviceRequest(kIoWriteRegister, in, sizeof in)
                                 : DeviceRequest(kIoReadRegister, in, 2 * sizeof(uint32_t), &value, sizeof value);
    if (r != MAL_OK) return MAL_ERR_IO;
    if (!write) values[i] = value;
  }
  return MAL_OK;
}

tagMALRESULT CMalDriver::ReadRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                                      unsigned long* values) {
  return TransferRegisters(false, space, address, count, values, true);
}

tagMALRESULT CMalDriver::WriteRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                                       unsigned long* values) {
  return TransferRegisters(true, space, address, count, values, true);
}

tagMALRESULT CMalDriver::SetDebugMode(long mode, long a, long b, void* p) {
  Log("malSetDebugMode(%p,%d,%d,%d,%p)", static_cast<void*>(this), static_cast<int>(mode), static_cast<int>(a),
      static_cast<int>(b), p);
  m_bRegisterAccess = 0;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  if (mode == kDebugModeCode && utc.tm_year + 1900 <= 2004) m_bRegisterAccess = 1;
  return MAL_OK;
}

tagMALRESULT CMalDriver::SetDebugModeEx(int on, int* previous) {
  if (previous) *previous = m_bRegisterAccess;
  m_bRegisterAccess = on;
  return MAL_OK;
}
