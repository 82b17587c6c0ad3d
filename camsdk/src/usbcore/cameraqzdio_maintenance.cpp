// CCameraQZDIO: direct access to data kept in the camera (EEPROM areas, RAM,
// flash and processor memory, logs, pixel-defect lists, single properties,
// vendor commands), the status lamp and filter, and the firmware update.
#include <cstring>
#include <new>
#include <vector>

#include "usbcore/cameraqzdio.h"
#include "wirelink/core_protocol.h"

namespace {

constexpr uint32_t kEepromChunkBytes = 512;
constexpr uint32_t kEepromAreaBytes = 512;
constexpr uint32_t kAdjustmentArea = 0x80000000u;
constexpr uint32_t kCrashLogExtra = 32;

}  // namespace

// --- EEPROM ---

// Transfers `bytes` in chunks of at most 512 from the low 16 bits of the word
// address; bit 31 selects the adjustment area.
int CCameraQZDIO::TransferEeprom(bool write, uint32_t address, uint64_t bytes, uint16_t* data) {
  const bool adjustment = (address & kAdjustmentArea) != 0;
  const uint32_t command = write ? (adjustment ? core::CORE_CMD_ID_ADJ_SET : core::CORE_CMD_ID_PARAM_SET)
                                 : (adjustment ? core::CORE_CMD_ID_ADJ_GET : core::CORE_CMD_ID_PARAM_GET);
  uint32_t word = address & 0xFFFF;
  auto* cursor = reinterpret_cast<uint8_t*>(data);
  uint64_t remaining = bytes;
  while (remaining > 0) {
    const auto chunk = static_cast<uint32_t>(remaining < kEepromChunkBytes ? remaining : kEepromChunkBytes);
    const uint32_t params[4] = {word, chunk / 2, 0, 0};
    uint32_t moved = chunk;
    bool ok = false;
    if (write) {
      ok = SetData(command, params, cursor, chunk, nullptr) == 0;
    } else {
      uint32_t response[4] = {};
      ok = GetData(command, params, cursor, chunk, &moved, response) == 0;
      // A chunk that brings nothing would never end the loop.
      ok = ok && moved != 0 && moved <= chunk;
    }
    if (!ok) {
      TraceFormat("CCameraQZDIO::%sEepromData Error(address:%u)\n", write ? "Set" : "Get", word);
      return Fail(kCAM_API_INTERNAL_ERROR);
    }
    cursor += moved;
    word += moved / 2;
    remaining -= moved;
  }
  return 1;
}

int CCameraQZDIO::SetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(182, GetState())) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return TransferEeprom(true, address, uint64_t{count} * 2, data);
}

int CCameraQZDIO::GetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(183, GetState())) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return TransferEeprom(false, address, uint64_t{count} * 2, data);
}

int CCameraQZDIO::SetEepromDataAll(int bSynchronized, uint16_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(184, GetState())) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return TransferEeprom(true, 0, kEepromAreaBytes, data);
}

int CCameraQZDIO::GetEepromDataAll(int bSynchronized, uint16_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(185, GetState())) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return TransferEeprom(false, 0, kEepromAreaBytes, data);
}

// --- memory ---

int CCameraQZDIO::SetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(186, GetState())) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t params[4] = {address, count, 0, 0};
  if (SetData(core::CORE_CMD_ID_MEMORY_WRITE, params, data, count, nullptr) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(187, GetState())) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t params[4] = {address, count, 0, 0};
  uint32_t received = 0, response[4] = {};
  if (GetData(core::CORE_CMD_ID_MEMORY_READ, params, data, count, &received,
                             response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

// The range [address, address + count) must lie in [first, end); 64-bit so
// that no sum wraps.
static bool InRange(uint32_t address, uint32_t count, uint64_t first, uint64_t end) {
  return address >= first && uint64_t{address} + count <= end;
}

int CCameraQZDIO::GetFWMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (data == nullptr || !InRange(address, count, 0x40000000u, 0x50000000u)) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t params[4] = {address, count, 0, 0};
  uint32_t received = 0, response[4] = {};
  if (GetData(core::CORE_CMD_ID_FLASH_READ, params, data, count, &received, response) !=
      0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (data == nullptr || address % 4 != 0 || count % 4 != 0 || !InRange(address, count, 0x9B000000u, 0xA0000000u))
    return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t params[4] = {address, count, 0, 0};
  uint32_t received = 0, response[4] = {};
  if (GetData(core::CORE_CMD_ID_REG_READ, params, data, count, &received, response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

// --- properties, commands, internal parameters ---

int CCameraQZDIO::SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length, uint16_t) {
  return SetCameraParam(parameterId, data, length);
}

int CCameraQZDIO::SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length) {
  if (!CheckFuncEnable(188, GetState())) return 0;
  if (data == nullptr || length != 4) return Fail(kCAM_API_INVALID_PARAM);
  // Four 32-bit values lie behind the pointer.
  uint32_t values[4];
  std::memcpy(values, data, sizeof values);
  if (SetProperty(parameterId, values, 4) != 0) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t) {
  return GetCameraParam(parameterId, data, length);
}

int CCameraQZDIO::GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length) {
  if (!CheckFuncEnable(189, GetState())) return 0;
  if (data == nullptr || length == nullptr || *length <= 0) return Fail(kCAM_API_INVALID_PARAM);
  std::vector<uint32_t> values;
  try {
    values.resize(static_cast<std::size_t>(*length));
  } catch (const std::bad_alloc&) {
    return Fail(kCAM_API_INVALID_PARAM);
  }
  if (GetProperty(parameterId, values.data(), static_cast<uint32_t>(*length)) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  for (std::size_t i = 0; i < values.size(); ++i) data[i] = static_cast<uint16_t>(values[i]);
  return 1;
}

int CCameraQZDIO::GetInternalParam(int32_t type, int32_t* value) {
  if (type != 2 || value == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *value = 12;
  return 1;
}

int CCameraQZDIO::SetInstructCamera(int, int32_t instruction) {
  if (Execute(static_cast<uint32_t>(instruction), nullptr, nullptr) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::SetCameraData(int, uint32_t id, const uint32_t* selector, const void* data, uint32_t size,
                                uint32_t* result) {
  if (SetData(id, selector, data, size, result) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetCameraData(int, uint32_t id, const uint32_t* selector, void* data, uint32_t* size,
                                uint32_t* result) {
  if (GetData(id, selector, data, size != nullptr ? *size : 0, size, result) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

// --- lamp and filter ---

int CCameraQZDIO::SetDevicePartsState(int bSynchronized, tagCAM_DEVICE_PARTS_STATE part, uint32_t state) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(19, GetState())) return 0;
  if (part != 0 || state > 2) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t params[4] = {0, 0, state, 0};
  if (Execute(core::CORE_CMD_ID_LED_CMD, params, nullptr) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetDevicePartsState(int bSynchronized, tagCAM_DEVICE_PARTS_STATE part, uint32_t* state) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(20, GetState())) return 0;
  if (state == nullptr || (part != 0 && part != 1)) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t lampQuery[4] = {0, 1, 0, 0};
  uint32_t response[4] = {};
  const uint32_t result =
      part == 0 ? Execute(core::CORE_CMD_ID_LED_CMD, lampQuery, response)
                : Execute(core::CORE_CMD_ID_IRCF_GET_STATE, nullptr, response);
  if (result != 0) return Fail(kCAM_API_INTERNAL_ERROR);
  *state = response[0];
  return 1;
}

// --- logs ---

int CCameraQZDIO::GetLogData(int bSynchronized, tagCAM_OUTPUT_LOG_ID log, void* buffer, uint32_t* size) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(21, GetState())) return 0;
  if (size == nullptr || (log != 0 && log != 1)) return Fail(kCAM_API_INVALID_PARAM);
  const bool crash = log == 1;
  const uint32_t zero[4] = {0, 0, 0, 0};
  uint32_t response[4] = {};
  if (SetData(crash ? core::CORE_CMD_ID_NMI_LOG_CMD : core::CORE_CMD_ID_LOG_GET_SIZE, zero,
                             nullptr, 0, response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  const uint32_t cameraSize = response[0];
  const uint32_t extra = crash ? kCrashLogExtra : 0;
  const uint64_t reported = cameraSize == 0 ? 0 : uint64_t{cameraSize} + extra;
  if (reported > UINT32_MAX) return Fail(kCAM_API_INTERNAL_ERROR);
  *size = static_cast<uint32_t>(reported);
  if (buffer == nullptr) return 1;
  if (reported != uint64_t{cameraSize} + extra) {
    Trace("The log size is incorrect.\n");
    return Fail(kCAM_API_INVALID_PARAM);
  }
  const uint32_t readParams[4] = {*size, 0, 0, 0};
  uint32_t received = 0;
  if (GetData(crash ? core::CORE_CMD_ID_NMI_LOG_GET : core::CORE_CMD_ID_LOG_GET,
                             crash ? nullptr : readParams, buffer, *size, &received, response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  if (crash) {
    const uint32_t done[4] = {1, 0, 0, 0};
    if (SetData(core::CORE_CMD_ID_NMI_LOG_CMD, done, nullptr, 0, nullptr) != 0)
      return Fail(kCAM_API_INTERNAL_ERROR);
  }
  return 1;
}

// --- pixel defects ---

int CCameraQZDIO::SetPixelDefectData(int, uint32_t value1, uint32_t value2, uint32_t count, const void* data) {
  if (count != 0 && data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  const uint64_t bytes = uint64_t{count} * 4;
  if (bytes > UINT32_MAX) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t info[4] = {value1, value2, count, 0};
  if (SetData(core::CORE_CMD_ID_PDC_SET_INFO, info, nullptr, 0, nullptr) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  if (count == 0) return 1;
  const uint32_t params[4] = {value1, value2, 0, count};
  if (SetData(core::CORE_CMD_ID_PDC_SET_DATA, params, data, static_cast<uint32_t>(bytes),
                             nullptr) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetPixelDefectData(int, uint32_t value1, uint32_t value2, uint32_t* count, void* data) {
  if (count == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t response[4] = {};
  if (data == nullptr) {
    const uint32_t params[4] = {value1, value2, 0, 0};
    if (GetData(core::CORE_CMD_ID_PDC_GET_INFO, params, nullptr, 0, nullptr, response) !=
        0)
      return Fail(kCAM_API_INTERNAL_ERROR);
    *count = response[0];
    return 1;
  }
  const uint64_t bytes = uint64_t{*count} * 4;
  if (bytes > UINT32_MAX) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t params[4] = {value1, value2, 0, *count};
  uint32_t received = 0;
  if (GetData(core::CORE_CMD_ID_PDC_GET_DATA, params, data, static_cast<uint32_t>(bytes),
                             &received, response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

// --- firmware update ---

int CCameraQZDIO::Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) {
  Trace("CCameraQZDIO::Update Start.\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t previous = GetState();
  if (!CheckFuncEnable(190, previous)) return 0;
  if (data == nullptr || data->kTarget != 0 || data->dwSize == 0 || data->pbyData == nullptr)
    return Fail(kCAM_API_INVALID_PARAM);
  if (callback_.Callback() == nullptr) return Fail(kCAM_NO_CALLBACK_FUNC);
  // The last update thread is joined here: never from itself.
  if (updateThread_.isCurrent()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (ClaimState({previous}, DIO_STATE_UPDATE) < 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  updateThread_.wait();
  updateData_ = data;
  {
    std::lock_guard lock(updateLock_);
    updateRunning_ = true;
  }
  if (!updateThread_.tryStart([this] { UpdateThread(this); })) {
    {
      std::lock_guard lock(updateLock_);
      updateRunning_ = false;
    }
    ClaimState({DIO_STATE_UPDATE}, previous);
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  Trace("CCameraQZDIO::Update End.\n");
  return 1;
}

void CCameraQZDIO::UpdateThread(CCameraQZDIO* self) { self->UpdateMain(); }

void CCameraQZDIO::UpdateMain() {
  // Whatever way the steps end, the camera's end report may go out after them.
  struct Ended {
    CCameraQZDIO& camera;
    ~Ended() {
      {
        std::lock_guard lock(camera.updateLock_);
        camera.updateRunning_ = false;
      }
      camera.updateEnded_.notify_all();
    }
  } ended{*this};
  const auto progress = static_cast<tagCAM_CALLBACK_ID>(kDIO_UPDATE_PROGRESS);
  const tagCAM_EST_UPDATE_DATA* data = updateData_;
  auto step = [&](uint32_t result, uint64_t percent) {
    if (result != 0) {
      // The camera keeps its firmware: it may be used on.
      ClaimState({DIO_STATE_UPDATE}, DIO_STATE_IDLE);
      return false;
    }
    Callback(progress, percent, 0, kCAM_NO_ERROR);
    return true;
  };
  Callback(progress, 1, 0, kCAM_NO_ERROR);
  if (!step(Execute(core::CORE_CMD_ID_FIRMUP_START, nullptr, nullptr), 33)) return;
  if (!step(SetData(core::CORE_CMD_ID_FIRMUP_SEND, nullptr, data->pbyData, data->dwSize,
                                   nullptr),
            66))
    return;
  if (Execute(core::CORE_CMD_ID_FIRMUP_WRITE, nullptr, nullptr) != 0) {
    ClaimState({DIO_STATE_UPDATE}, DIO_STATE_IDLE);
    return;
  }
  // The camera must be opened again; its end-of-writing event follows.
  Callback(progress, 99, 0, kCAM_NO_ERROR);
  ClaimState({DIO_STATE_UPDATE}, DIO_STATE_ERROR);
}
