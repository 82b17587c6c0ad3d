// The PCI camera's firmware update: the camera's own firmware written chunk by
// chunk through update parameters, or the PCI board's flash programmed and
// read back; on its own thread, reporting progress through the callback.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"

namespace {

using qz650::Trace;

constexpr auto kUpdArea = static_cast<ID_QZ650_SDKPRM>(51);
constexpr auto kUpdInfo = static_cast<ID_QZ650_SDKPRM>(52);
constexpr auto kUpdSts = static_cast<ID_QZ650_SDKPRM>(53);
constexpr auto kUpdSum = static_cast<ID_QZ650_SDKPRM>(54);
constexpr auto kUpdAdr = static_cast<ID_QZ650_SDKPRM>(55);
constexpr auto kUpdDat = static_cast<ID_QZ650_SDKPRM>(56);
constexpr auto kUpdBlk = static_cast<ID_QZ650_SDKPRM>(57);

constexpr uint32_t kCommandMs = 2000;
constexpr uint32_t kEraseMs = 60000;
constexpr uint64_t kFlashBlockBytes = 1u << 18;
constexpr uint32_t kFlashSelector = 3;
constexpr std::size_t kInfoBytes = 88;
constexpr std::size_t kPciIdBytes = 72;
constexpr auto kFinalError = static_cast<tagCAM_ERROR>(155);
constexpr auto kNoRequest = static_cast<tagCAM_ERROR>(153);
constexpr auto kFailedReport = static_cast<tagCAM_CALLBACK_ID>(16);

bool SecondScheme(int32_t kind) { return kind == 7 || kind == 8; }

uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Entering update mode only settles after a second.
void WaitForUpdateMode() { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); }

}  // namespace

int CCameraQZ650::Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) {
  Trace("CCameraQZ650::Update", "CCameraQZ650::Update Start.\n");
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (data == nullptr) return Fail(kNoRequest);
  if (data->pbyData == nullptr && data->dwSize != 0) return Fail(kCAM_API_INVALID_PARAM);
  // The update's own callbacks may not wait for it.
  if (m_hUpdateThread.isCurrent()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  std::lock_guard lock(m_csUpdate);
  // The running update reads the stored copy: a second one waits for nothing and is refused.
  if (m_bUpdateRunning != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (!m_pCommunication) return Fail(kCAM_API_INTERNAL_ERROR);
  uint16_t status = 0;
  if (!ReadStatus(*m_pCommunication, &status)) return 0;
  const int32_t kind = data->kTarget;
  if (status != (SecondScheme(kind) ? 2 : 1)) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  // The last update's thread has made its final report; it is collected here, never from itself.
  m_hUpdateThread.wait();
  try {
    m_vecUpdateData.assign(data->pbyData, data->pbyData + data->dwSize);
  } catch (const std::bad_alloc&) {
    return Fail(kCAM_OUT_OF_MEMORY);
  }
  m_stUpdateData = tagCAM_EST_UPDATE_DATA{data->dwKey, data->kTarget, data->dwSize, m_vecUpdateData.data()};
  m_bUpdateRunning = 1;
  try {
    m_hUpdateThread.start([this] { UpdateThreadProc(); });
  } catch (...) {
    m_bUpdateRunning = 0;
    std::vector<uint8_t>().swap(m_vecUpdateData);
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  Trace("CCameraQZ650::Update", "CCameraQZ650::Update End.\n");
  return 1;
}

void CCameraQZ650::WaitForUpdateThread() {
  // Deletes from inside the update's callbacks are refused before they get here.
  if (m_hUpdateThread.isCurrent()) return;
  std::lock_guard lock(m_csUpdate);
  m_hUpdateThread.wait();
}

void CCameraQZ650::ReportUpdateProgress(uint64_t percent) {
  m_callback.Call(this, CallbackNotice{kCAM_EST_PROGRESS_UPDATEEX, percent, 0, kCAM_NO_ERROR});
}

void CCameraQZ650::UpdateThreadProc() {
  const tagCAM_EST_UPDATE_DATA& request = m_stUpdateData;
  int result = 0;
  switch (static_cast<int32_t>(request.kTarget)) {
    case 0: case 4: case 5: case 7: case 8:
      result = Update_ViaFW(request);
      break;
    case 1: case 2:
      result = Update_PDIP5(request);
      break;
    default:
      break;
  }
  // The copy goes before the final report: nothing of this update is held once the application hears of its end.
  std::vector<uint8_t>().swap(m_vecUpdateData);
  m_stUpdateData.pbyData = nullptr;
  m_bUpdateRunning = 0;
  if (result == 1)
    m_callback.Call(this, CallbackNotice{kCAM_EST_PROGRESS_UPDATEEX, 100, 0, kCAM_NO_ERROR});
  else
    m_callback.Call(this, CallbackNotice{kFailedReport, 100, 0, kFinalError});
}

int CCameraQZ650::Update_ViaFW(const tagCAM_EST_UPDATE_DATA& request) {
  const char* member = "CCameraQZ650::Update_ViaFW";
  Trace(member, "CCameraQZ650::Update_ViaFW start.\n");
  ReportUpdateProgress(1);
  CCommunicationKorvel& link = *m_pCommunication;
  const int32_t kind = request.kTarget;
  const bool second = SecondScheme(kind);
  bool updateMode = false;
  std::vector<uint8_t> staging;
  auto fail = [&](tagCAM_ERROR code) {
    Fail(code);
    if (updateMode) link.SetCameraCommand(ID_QZ650_CMD_UPD_END, kCommandMs);
    Trace(member, "CCameraQZ650::Update_ViaFW end.\n");
    return 0;
  };
  auto traced = [&](tagCAM_ERROR code, const char* step) {
    Trace(member, "CCameraQZ650::Update_ViaFW Error( %s ).\n", step);
    return fail(code);
  };

  if (const tagCAM_ERROR r = link.SetCameraCommand(second ? ID_QZ650_CMD_UPD_START2 : ID_QZ650_CMD_UPD_START,
                                                   kCommandMs);
      r != kCAM_NO_ERROR)
    return fail(r);
  uint32_t word = 0;
  if (const tagCAM_ERROR r = link.GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &word, 4, 0); r != kCAM_NO_ERROR)
    return fail(r);
  if ((word & 0xFFFF) != (second ? 7u : 8u)) return fail(kCAM_API_INTERNAL_ERROR);
  updateMode = true;
  WaitForUpdateMode();

  uint8_t info[kInfoBytes] = {};
  if (const tagCAM_ERROR r = link.GetCameraParam(kUpdInfo, info, kInfoBytes, 0); r != kCAM_NO_ERROR) return fail(r);
  const uint32_t areaValue = kind == 0 ? 1 : kind == 4 ? 4 : kind == 5 ? 5 : kind == 7 ? 6 : 7;
  if (const tagCAM_ERROR r = link.SetCameraParam(kUpdArea, &areaValue, 4, 0); r != kCAM_NO_ERROR) return fail(r);

  uint32_t first = 1, last = 17, start = 0xFFF00000, chunk = 4096;
  if (kind != 0) {
    const std::size_t n = kind == 4 ? 0 : kind == 5 ? 1 : kind == 7 ? 2 : 3;
    const uint8_t* entry = info + 8 + 16 * n;
    const uint16_t count = U16(entry + 2);
    first = U16(entry);
    start = U32(entry + 4);
    chunk = U32(entry + 12);
    // An area without blocks or chunks cannot be written (and would divide the progress by zero).
    if (count == 0 || chunk == 0) return traced(kCAM_API_INTERNAL_ERROR, "UPD_INFO");
    last = first + count - 1u;
    if (kind == 8) {
      if (const tagCAM_ERROR r = link.SetCameraCommand(ID_QZ650_CMD_EASE_COMP, kCommandMs); r != kCAM_NO_ERROR)
        return traced(r, "EASE_COMP");
    }
  }

  uint32_t reported = 0;
  for (uint32_t block = first; block <= last; ++block) {
    if (const tagCAM_ERROR r = link.SetCameraParam(kUpdBlk, &block, 4, 0); r != kCAM_NO_ERROR)
      return traced(r, "UPD_BLK");
    if (const tagCAM_ERROR r = link.SetCameraCommand(ID_QZ650_CMD_UPD_ERASE_REQ, kEraseMs); r != kCAM_NO_ERROR)
      return traced(r, "UPD_ERASE_REQ");
    const uint32_t p = (block - first) * 10 / (last - first + 1);
    if (p > reported) {
      reported = p;
      ReportUpdateProgress(p + 10);
    }
  }
  if (const tagCAM_ERROR r = link.GetCameraParam(kUpdSts, &word, 4, 0); r != kCAM_NO_ERROR) return fail(r);
  if ((word & 0xFFFF) != 2) return fail(kCAM_API_INTERNAL_ERROR);

  const uint64_t chunks = request.dwSize / chunk + (request.dwSize % chunk != 0 ? 1 : 0);
  try {
    staging.assign(chunks * chunk, 0xFF);
  } catch (const std::bad_alloc&) {
    return fail(kCAM_OUT_OF_MEMORY);
  } catch (const std::length_error&) {
    return fail(kCAM_OUT_OF_MEMORY);
  }
  if (request.dwSize != 0) std::memcpy(staging.data(), request.pbyData, request.dwSize);

  reported = 0;
  for (uint64_t i = 0; i < chunks; ++i) {
    const uint32_t address = start + static_cast<uint32_t>(i * chunk);
    if (const tagCAM_ERROR r = link.SetCameraParam(kUpdAdr, &address, 4, 0); r != kCAM_NO_ERROR)
      return traced(r, "UPD_ADR");
    const uint8_t* bytes = staging.data() + i * chunk;
    if (const tagCAM_ERROR r = link.SetCameraParam(kUpdDat, bytes, chunk, 0); r != kCAM_NO_ERROR)
      return traced(r, "UPD_DAT");
    if (const tagCAM_ERROR r = link.GetCameraParam(kUpdSts, &word, 4, 0); r != kCAM_NO_ERROR)
      return traced(r, "UPD_STS");
    if ((word & 0xFFFF) != 4) {
      Trace(member, "CCameraQZ650::Update_ViaFW Error( UPD_STS Value:%d).\n", static_cast<int>(word & 0xFFFF));
      return fail(kCAM_API_INTERNAL_ERROR);
    }
    uint32_t cameraSum = 0;
    if (const tagCAM_ERROR r = link.GetCameraParam(kUpdSum, &cameraSum, 4, 0); r != kCAM_NO_ERROR) {
      Trace(member, "CCameraQZ650::Update_ViaFW Error( UPD_SUM).\n");
      return fail(r);
    }
    uint32_t sum = 0;
    for (uint32_t b = 0; b < chunk; ++b) sum += bytes[b];
    if (sum != cameraSum) {
      Trace(member, "CCameraQZ650::Update_ViaFW Error( UPD_SUM Value:%d %d ).\n", static_cast<int>(sum),
            static_cast<int>(cameraSum));
      return fail(kCAM_API_INTERNAL_ERROR);
    }
    const auto q = static_cast<uint32_t>(i * 70 / chunks);
    if (q > reported) {
      reported = q;
      ReportUpdateProgress(q + 20);
    }
  }
  if (kind == 8) {
    if (const tagCAM_ERROR r = link.SetCameraCommand(ID_QZ650_CMD_UPD_FINISH2, kCommandMs); r != kCAM_NO_ERROR)
      return fail(r);
  }
  if (const tagCAM_ERROR r = link.SetCameraCommand(ID_QZ650_CMD_UPD_END, kCommandMs); r != kCAM_NO_ERROR)
    return fail(r);
  uint16_t status = 0;
  if (!ReadStatus(link, &status)) return 0;
  if (status != (second ? 2 : 1)) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  ReportUpdateProgress(99);
  Trace(member, "CCameraQZ650::Update_ViaFW end.\n");
  return 1;
}

int CCameraQZ650::Update_PDIP5(const tagCAM_EST_UPDATE_DATA& request) {
  const char* member = "CCameraQZ650::Update_PDIP5";
  Trace(member, "CCameraQZ650::Update_PDIP5 Start.\n");
  ReportUpdateProgress(1);
  CCommunicationKorvel& link = *m_pCommunication;
  const int32_t kind = request.kTarget;
  uint8_t pciId[kPciIdBytes] = {};
  if (const tagCAM_ERROR r = link.GetCameraParam(ID_QZ650_SDKPRM_PCI_ID, pciId, kPciIdBytes, 0);
      r != kCAM_NO_ERROR) {
    Trace(member, "CCameraQZ650::Update_PDIP5 Error( GetCameraParam( ID_QZ650_SDKPRM_PCI_ID ):%d ).\n", r);
    return Fail(r);
  }
  const bool newer = U32(pciId + 68) >= 77;
  std::vector<uint8_t> staging, readBack;

  // Every step after the identification ends here; its result is the procedure's.
  auto run = [&]() -> int {
    auto traced = [&](tagCAM_ERROR code, const char* step) {
      Trace(member, "CCameraQZ650::Update_PDIP5 Error( %s ).\n", step);
      Fail(code);
      uint32_t word = 0;
      if (link.GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &word, 4, 0) == kCAM_NO_ERROR && (word & 0xFFFF) == 8)
        link.SetCameraCommand(ID_QZ650_CMD_UPD_END, kCommandMs);
      return 0;
    };
    if (const tagCAM_ERROR r = link.SetCameraCommand(ID_QZ650_CMD_UPD_START, kCommandMs); r != kCAM_NO_ERROR)
      return traced(r, "UPD_PCI");
    uint32_t word = 0;
    if (const tagCAM_ERROR r = link.GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &word, 4, 0); r != kCAM_NO_ERROR)
      return traced(r, "CAM_STS");
    if ((word & 0xFFFF) != 8) return traced(kCAM_API_INTERNAL_ERROR, "Abnormal state");
    WaitForUpdateMode();
    uint8_t info[kInfoBytes] = {};
    if (const tagCAM_ERROR r = link.GetCameraParam(kUpdInfo, info, kInfoBytes, 0); r != kCAM_NO_ERROR)
      return traced(r, "UPD_INFO");
    if (newer) {
      const uint32_t areaValue = kind == 1 ? 2 : 3;
      if (const tagCAM_ERROR r = link.SetCameraParam(kUpdArea, &areaValue, 4, 0); r != kCAM_NO_ERROR)
        return traced(r, "UPD_AREA");
    }
    const uint32_t first = U16(info + (kind == 1 ? 0 : 4));
    const uint32_t count = U16(info + (kind == 1 ? 2 : 6));
    // An area without blocks has nothing to take; data longer than the area does not fit in it.
    if (count == 0) return traced(kCAM_API_INTERNAL_ERROR, "UPD_INFO");
    const uint64_t bytes = count * kFlashBlockBytes;
    if (request.dwSize > bytes) return traced(kCAM_API_INVALID_PARAM, "UPD_SIZE");
    if (kind == 2 && newer) {
      if (const tagCAM_ERROR r = link.SetCameraCommand(ID_QZ650_CMD_EASE_COMP, kCommandMs); r != kCAM_NO_ERROR)
        return traced(r, "EASE_COMP");
    }
    try {
      staging.assign(bytes, 0xFF);
      readBack.assign(bytes, 0xFF);
    } catch (const std::bad_alloc&) {
      return traced(kCAM_OUT_OF_MEMORY, "Memory");
    }
    if (request.dwSize != 0) std::memcpy(staging.data(), request.pbyData, request.dwSize);
    uint32_t reported = 0;
    for (uint32_t b = first; b < first + count; ++b) {
      if (const tagCAM_ERROR r =
              link.WriteFlashMemory(kFlashSelector, b, staging.data() + (b - first) * kFlashBlockBytes);
          r != kCAM_NO_ERROR)
        return traced(r, "Korvel_FlashMemoryWrite");
      const uint32_t m = (b - first) * 70 / count;
      if (m > reported) {
        reported = m;
        ReportUpdateProgress(m);
      }
    }
    ReportUpdateProgress(70);
    reported = 0;
    for (uint32_t b = first; b < first + count; ++b) {
      if (const tagCAM_ERROR r =
              link.ReadFlashMemory(kFlashSelector, b, readBack.data() + (b - first) * kFlashBlockBytes);
          r != kCAM_NO_ERROR)
        return traced(r, "Korvel_FlashMemoryRead");
      const uint32_t o = (b - first) * 20 / count;
      if (o > reported) {
        reported = o;
        ReportUpdateProgress(o + 70);
      }
    }
    if (kind == 2 && newer) {
      if (const tagCAM_ERROR r = link.SetCameraCommand(ID_QZ650_CMD_UPD_FINISH2, kCommandMs); r != kCAM_NO_ERROR)
        return traced(r, "EASE_COMP");
    }
    if (const tagCAM_ERROR r = link.SetCameraCommand(ID_QZ650_CMD_UPD_END, kCommandMs); r != kCAM_NO_ERROR)
      return traced(r, "UPD_END");
    return staging == readBack ? 1 : 0;
  };
  const int result = run();
  std::vector<uint8_t>().swap(staging);
  std::vector<uint8_t>().swap(readBack);
  ReportUpdateProgress(99);
  Trace(member, "CCameraQZ650::Update_PDIP5 End.\n");
  return result;
}
