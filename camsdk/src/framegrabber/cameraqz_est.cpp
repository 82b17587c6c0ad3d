// CCameraQZ: the data store behind the board (the camera's EEPROM, the
// board's memory and registers, the head's debug registers, raw camera
// parameters, internal values) and the firmware update's step machine, which
// the board's update events drive packet by packet on the event thread.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"

namespace {

constexpr uint32_t kEepromLastWord = 0x3FFF;
constexpr long kEepromBytes = 0x8000;
constexpr uint32_t kMemoryLastAddress = 0xFFFFF;
constexpr uint32_t kRegisterAddresses = 4096;
constexpr uint32_t kUpdatePacketAddress = 0x41000;
constexpr uint16_t kStatusUpdateMode = 0x100;

enum : int32_t {
  ID_CAMPRM_EEPROM = 10,
  ID_CAMPRM_UPDATE_AREA = 119,
  ID_CAMPRM_UPDATE_PACKET_SIZE = 120,
  ID_CAMPRM_UPDATE_STATUS = 121,
  ID_CAMPRM_UPDATE_CHECKSUM = 122,
  ID_CAMINST_UPDATE_INIT = 30,
  ID_CAMINST_UPDATE_WRITE = 31,
  ID_CAMINST_UPDATE_RETRY = 32,
};

constexpr int32_t kDebugRegisterParameters[] = {109, 110, 111, 112, 113, 175};
constexpr int32_t kDebugKindWhilePoweredOff = 4;

constexpr int32_t kEventUpdateModeSet = 14;
constexpr int32_t kEventUpdateErased = 15;
constexpr int32_t kEventUpdateFailed = 16;
constexpr int32_t kEventUpdateProgress = kCAM_EST_PROGRESS_UPDATEEX;

constexpr tagCAM_ERROR kUpdateEraseError = static_cast<tagCAM_ERROR>(150);
constexpr tagCAM_ERROR kUpdatePacketError = static_cast<tagCAM_ERROR>(151);

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// ---- frame ------------------------------------------------------------------------------------

bool CCameraQZ::CheckEst(int bSynchronized, int32_t function) { return CheckStateThenSync(bSynchronized, function); }

long CCameraQZ::GetCameraType() {
  struct Row {
    const char* type;
    long value;
  };
  static constexpr Row kRows[] = {{"CCameraQZ610", 0}, {"CCameraQZ620", 2}, {"CCameraQZ630", 3},
                                  {"CCameraQZ410", 4}, {"CCameraQZ640", 5}, {"CCameraQZ810", 6}};
  char type[64] = {};
  GetTypeID(type, sizeof type - 1);
  for (const Row& row : kRows)
    if (std::strcmp(type, row.type) == 0) return row.value;
  return 1;
}

// ---- EEPROM, memory and debug registers -----------------------------------------------------

int CCameraQZ::SetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) {
  if (!CheckEst(bSynchronized, 151)) return 0;
  // The whole range must lie in the store, not only its start.
  if (address > kEepromLastWord || count > kEepromLastWord + 1 - address || (count && !data)) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  const tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_EEPROM), data,
                                                         static_cast<long>(count) * 2, static_cast<uint16_t>(address));
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::GetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) {
  if (!CheckEst(bSynchronized, 152)) return 0;
  if (address > kEepromLastWord || count > kEepromLastWord + 1 - address || (count && !data)) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  long size = static_cast<long>(count) * 2;
  const tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_EEPROM), data, &size,
                                                         static_cast<uint16_t>(address));
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::SetEepromDataAll(int bSynchronized, uint16_t* data) {
  if (!CheckEst(bSynchronized, 153)) return 0;
  if (!data) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  tagE_CONFIGSTATUS status{};
  if (tagMALRESULT r = m_pCCameraDriver->GetFPGAConfigurationStatus(&status); r != MAL_OK) {
    OutputDebugLogA("GetFPGAConfigurationStatus() error\n");
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  OutputDebugLogFormatA("GetFPGAConfigurationStatus() lConfigStatus:%ld\n", static_cast<long>(status));
  if (status != CONFIG_CONFIGURED) {
    SetError(kCAM_IFCARD_CONFIGURATION_NOT_COMPLETED);
    return 0;
  }
  OutputDebugLogFormatA("GetFPGAConfigurationStatus()2 lConfigStatus:%ld\n", static_cast<long>(status));
  const tagMALRESULT r =
      WriteHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_EEPROM), data, kEepromBytes);
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::GetEepromDataAll(int bSynchronized, uint16_t* data) {
  if (!CheckEst(bSynchronized, 154)) return 0;
  if (!data) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  long size = kEepromBytes;
  const tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_EEPROM), data, &size);
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

namespace {

// Address -> board space and offset: registers below 4096, memory above.
void memorySpaceOf(uint32_t address, tagMAL_SPACE* space, unsigned long* offset) {
  if (address < kRegisterAddresses) {
    *space = static_cast<tagMAL_SPACE>(2);
    *offset = address;
  } else {
    *space = static_cast<tagMAL_SPACE>(0);
    *offset = address - kRegisterAddresses;
  }
}

bool memoryRangeValid(uint32_t address, uint32_t count, const void* data) {
  return address <= kMemoryLastAddress && count <= kMemoryLastAddress + 1 - address && (count == 0 || data);
}

}  // namespace

int CCameraQZ::SetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) {
  if (!CheckEst(bSynchronized, 155)) return 0;
  if (!memoryRangeValid(address, count, data)) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  tagMAL_SPACE space{};
  unsigned long offset = 0;
  memorySpaceOf(address, &space, &offset);
  std::vector<unsigned long> words(data, data + count);
  const tagMALRESULT r = m_pCCameraDriver->WriteRegister(space, offset, count, words.data());
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::GetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) {
  if (!CheckEst(bSynchronized, 156)) return 0;
  if (!memoryRangeValid(address, count, data)) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  tagMAL_SPACE space{};
  unsigned long offset = 0;
  memorySpaceOf(address, &space, &offset);
  std::vector<unsigned long> words(count);
  const tagMALRESULT r = m_pCCameraDriver->ReadRegister(space, offset, count, words.data());
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<uint32_t>(words[i]);
  return 1;
}

int CCameraQZ::DebugRegisterAccess(int bSynchronized, int32_t function, tagCAM_DEBUG_REGISTER_EX kind,
                                   uint16_t address, uint16_t* value, bool write) {
  if (!CheckEst(bSynchronized, function)) return 0;
  if (kind < 0 || kind > 5) {
    SetError(static_cast<tagCAM_ERROR>(137));
    return 0;
  }
  if (kind != kDebugKindWhilePoweredOff && m_lCurrentState == ID_CAMSTT_CAMPOWEROFF) {
    SetError(static_cast<tagCAM_ERROR>(write ? 135 : 136));
    return 0;
  }
  if (!write && !value) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  const auto parameter = static_cast<tagE_PRMID>(kDebugRegisterParameters[kind]);
  long size = 2;
  const tagMALRESULT r = write ? WriteHeadParam(parameter, value, 2, address)
                               : ReadHeadParam(parameter, value, &size, address);
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::SetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX kind, uint16_t address, uint16_t value) {
  return DebugRegisterAccess(bSynchronized, 157, kind, address, &value, true);
}

int CCameraQZ::GetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX kind, uint16_t address, uint16_t* value) {
  return DebugRegisterAccess(bSynchronized, 158, kind, address, value, false);
}

// ---- raw camera parameters ------------------------------------------------------------------

namespace {

// The forwarders have no frame; without a board or a buffer they report
// the invalid object rather than touch nothing and claim success.
bool forwardable(CVirtualCamera* board, const void* data) { return board && data; }

}  // namespace

int CCameraQZ::SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length, uint16_t address) {
  if (!forwardable(m_pCCameraDriver, data)) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  const tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(parameterId), data, length, address);
  if (r == MAL_OK) return 1;
  ConvertCameraBoardFuncError(r);
  return 0;
}

int CCameraQZ::SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length) {
  if (!forwardable(m_pCCameraDriver, data)) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  const tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(parameterId), data, length);
  if (r == MAL_OK) return 1;
  ConvertCameraBoardFuncError(r);
  return 0;
}

int CCameraQZ::GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t address) {
  if (!forwardable(m_pCCameraDriver, data) || !length) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  long size = *length;
  const tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(parameterId), data, &size, address);
  *length = static_cast<int32_t>(size);
  if (r == MAL_OK) return 1;
  ConvertCameraBoardFuncError(r);
  return 0;
}

int CCameraQZ::GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length) {
  if (!forwardable(m_pCCameraDriver, data) || !length) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  long size = *length;
  const tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(parameterId), data, &size);
  *length = static_cast<int32_t>(size);
  if (r == MAL_OK) return 1;
  ConvertCameraBoardFuncError(r);
  return 0;
}

// ---- internal values --------------------------------------------------------------------------

int CCameraQZ::GetInternalParam(int32_t type, int32_t* value) {
  if (!HasAnOutput(value)) return 0;
  auto sflValue = [&](bool second) {
    unsigned long v = 0;
    if (m_pCExposureController) (second ? m_pCExposureController->GetSFL2AeValue(1, &v) : m_pCExposureController->GetSFLAeValue(1, &v));
    return static_cast<int32_t>(v);
  };
  switch (type) {
    case 1: *value = static_cast<int32_t>(m_lSIAExpectedCaptureTime.load()); break;
    case 2: *value = static_cast<int32_t>(GetCameraType()); break;
    case 3: *value = sflValue(false); break;
    case 4: {
      int32_t width = 0, height = 0;
      uint32_t fps = 0;
      if (m_pCVideoRecoder) m_pCVideoRecoder->GetImageSize(&width, &height);
      // Without a recording size there is no rate of the model's to give.
      if (width > 0 && GetRECFrameRate(width, m_lRECBinningMode, &fps) && fps != 0)
        *value = static_cast<int32_t>(fps);
      else
        *value = 60;
      break;
    }
    case 5: {
      const double now = GetHighTickCount();
      const long lag1 = static_cast<long>((now - m_dReadDataTime[0]) * 1000);
      const long lag2 = static_cast<long>((now - m_dReadDataTime[1]) * 1000);
      OutputDebugLogFormatA("Time-lag DMAI1->Disp.:%ld\n", lag1);
      OutputDebugLogFormatA("Time-lag DMAI2->Disp.:%ld\n", lag2);
      *value = static_cast<int32_t>(lag2);
      break;
    }
    case 6:
      if (m_pCCameraDriver) InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START));
      *value = sflValue(true);
      break;
    case 9: *value = sflValue(true); break;
    default: *value = 0; break;
  }
  return 1;
}

// ---- firmware update ------------------------------------------------------------------------

bool CCameraQZ::WaitFlag(const std::atomic<int32_t>& flag, int polls) {
  for (int i = 0; i < polls; ++i) {
    if (flag.load()) return true;
    sleepMs(10);
  }
  return flag.load() != 0;
}

uint16_t CCameraQZ::EncodeUpdateArea(tagCAM_EST_UPDATE_TARGET target) {
  switch (static_cast<int32_t>(target)) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 0;
    default: return 255;
  }
}

uint32_t CCameraQZ::CalcPacketCheckSum(long first, long last) const {
  if (last < first || first < 0) return 0;
  uint32_t sum = 0;
  const long end = std::min<long>(last, static_cast<long>(m_vUpdateImage.size()) - 1);
  for (long i = first; i <= end; ++i) sum += m_vUpdateImage[static_cast<size_t>(i)];
  return sum;
}

void CCameraQZ::CopyCAM_EST_UPDATE_DATA(const tagCAM_EST_UPDATE_DATA* source) {
  m_stUpdateData.dwKey = source->dwKey;
  m_stUpdateData.kTarget = source->kTarget;
  m_stUpdateData.dwSize = source->dwSize;
  // Three zero bytes follow: the last packet is written in whole words.
  m_vUpdateImage.assign(static_cast<size_t>(source->dwSize) + 3, 0);
  if (source->pbyData && source->dwSize) std::memcpy(m_vUpdateImage.data(), source->pbyData, source->dwSize);
  m_stUpdateData.pbyData = m_vUpdateImage.data();
}

void CCameraQZ::ReportUpdate(int32_t id, uint64_t wParam, tagCAM_ERROR error) {
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(id), wParam, error, nullptr, static_cast<CCameraCore*>(this), 1);
}

void CCameraQZ::FailUpdate(tagCAM_ERROR error) {
  uint16_t status = 0;
  if (ReadStatusWord(&status) != MAL_OK) status = 0;
  status = static_cast<uint16_t>(status & ~kStatusUpdateMode);
  WriteStatusWord(status);
  ReportUpdate(kEventUpdateFailed, 0, error);
}

bool CCameraQZ::ReadUpdateWord(int32_t parameter, uint32_t* value, long bytes) {
  uint16_t words[2] = {};
  long size = bytes;
  const tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(parameter), words, &size);
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  *value = bytes == 4 ? (static_cast<uint32_t>(words[1]) << 16 | words[0]) : words[0];
  return true;
}

int CCameraQZ::UpdateWritePacket(long first, long last) {
  const auto size = static_cast<uint16_t>(last - first + 1);
  const uint32_t words = size == 0 ? 0 : (size - 1u) / 4 + 1;
  OutputDebugLogFormatA("パケットサイズ→%d 書込みサイズ:%d\n", static_cast<int>(size), static_cast<int>(words));
  if (!m_pCCameraDriver || first < 0 || static_cast<size_t>(first) >= m_vUpdateImage.size()) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  uint32_t size32 = size;
  uint16_t sizeWords[2] = {static_cast<uint16_t>(size32 & 0xFFFF), static_cast<uint16_t>(size32 >> 16)};
  if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_UPDATE_PACKET_SIZE),
                                                        sizeWords, 4);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  std::vector<uint32_t> packet(words, 0);
  const size_t available = m_vUpdateImage.size() - static_cast<size_t>(first);
  std::memcpy(packet.data(), m_vUpdateImage.data() + first, std::min<size_t>(available, size_t{words} * 4));
  if (!SetMemoryData(1, kUpdatePacketAddress, words, packet.data())) return 0;
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_UPDATE_WRITE));
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::ExecUpdateStep(int32_t* step) {
  int result = 0;
  if (m_pCCameraDriver) {
    switch (m_eUpdateStep.load()) {
      case 1: result = UpdateStep1(); break;
      case 2: result = UpdateStep2(); break;
      case 3: result = UpdateStep3(); break;
      case 4: result = UpdateStep4(); break;
      default: FailUpdate(kCAM_NO_ERROR); break;
    }
  }
  if (step) *step = m_eUpdateStep;
  return result;
}

int CCameraQZ::UpdateStep1() {
  uint16_t status = 0;
  if (tagMALRESULT r = ReadStatusWord(&status); r != MAL_OK) {
    sleepMs(1800);
    ConvertCameraBoardFuncError(r);
    OutputDebugLogA(
        "カメラステータスがROMアップデートモードになっているか? カメラステータスの取得しようとしたが取得できない!\n");
    FailUpdate(LastErrorValue());
    return 0;
  }
  OutputDebugLogA("6秒待ち開始\n");
  sleepMs(6000);
  OutputDebugLogA("6秒待ち終了\n");
  if (!(status & kStatusUpdateMode)) {
    OutputDebugLogA("ROMアップデートモードになっていない!\n");
    FailUpdate(kCAM_NO_ERROR);
    return 0;
  }
  uint16_t area = EncodeUpdateArea(m_stUpdateData.kTarget);
  if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_UPDATE_AREA), &area, 2);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    OutputDebugLogA("ROMアップデート領域設定できない!\n");
    FailUpdate(LastErrorValue());
    return 0;
  }
  ReportUpdate(kEventUpdateModeSet, 0, kCAM_NO_ERROR);
  m_eUpdateStep = 2;
  m_lUpdateRetries = 0;
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_UPDATE_INIT));
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    OutputDebugLogA("ROMアップデート初期化要求できない!\n");
    FailUpdate(LastErrorValue());
    return 0;
  }
  return 1;
}

int CCameraQZ::UpdateStep2() {
  uint32_t status = 0;
  if (!ReadUpdateWord(ID_CAMPRM_UPDATE_STATUS, &status, 2)) {
    OutputDebugLogA("ROMアップデートステータス問い合わせできない!\n");
    FailUpdate(LastErrorValue());
    return 0;
  }
  if ((status & 0xFF) != 2) {
    OutputDebugLogFormatA("ROM消去できてない! ID_CAMPRM_UPDATE_STATUS:%lx\n", static_cast<unsigned long>(status));
    FailUpdate(kUpdateEraseError);
    return 0;
  }
  m_eUpdateStep = 3;
  ReportUpdate(kEventUpdateErased, 0, kCAM_NO_ERROR);
  const long total = static_cast<long>(m_stUpdateData.dwSize);
  m_lUpdateOffset = 0;
  m_lUpdatePacketSize = total / 100;
  OutputDebugLogFormatA("総データサイズ:%d パケットサイズ:%d\n", static_cast<int>(total),
                        static_cast<int>(m_lUpdatePacketSize));
  if (m_lUpdatePacketSize == 0) {
    m_lUpdatePacketSize = total;
    m_lUpdatePacketsLeft = 1;
    if (m_lUpdatePacketSize % 2) {
      ++m_lUpdatePacketSize;
      OutputDebugLogA("100未満で奇数→偶数に\n");
    }
  } else {
    if (m_lUpdatePacketSize % 2) {
      ++m_lUpdatePacketSize;
      OutputDebugLogA("100以上で奇数→偶数に\n");
    }
    m_lUpdatePacketsLeft = (total + m_lUpdatePacketSize - 1) / m_lUpdatePacketSize;
  }
  if (!UpdateWritePacket(0, m_lUpdatePacketSize - 1)) {
    OutputDebugLogA("1パケット分書き込みできてない!\n");
    FailUpdate(LastErrorValue());
    return 0;
  }
  return 1;
}

int CCameraQZ::UpdateStep3() {
  uint32_t status = 0;
  if (!ReadUpdateWord(ID_CAMPRM_UPDATE_STATUS, &status, 2)) {
    OutputDebugLogA("アップデート書込完了待ちステップでROMアップデートステータス問い合わせできない!\n");
    FailUpdate(LastErrorValue());
    return 0;
  }
  OutputDebugLogFormatA("ID_CAMPRM_UPDATE_STATUS:%x\n", static_cast<unsigned>(status));
  const uint32_t low = status & 0xFF;
  auto retry = [&](const char* trace) {
    if (m_lUpdateRetries++ >= 3) {
      FailUpdate(kUpdatePacketError);
      return 0;
    }
    OutputDebugLogA(trace);
    if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_UPDATE_RETRY));
        r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      FailUpdate(LastErrorValue());
      return 0;
    }
    return 1;
  };
  if (low == 6) return retry("ROM書込エラーでROMアップデートリトライ開始要求\n");
  if (low != 4) {
    FailUpdate(kUpdatePacketError);
    return 0;
  }
  uint32_t cameraSum = 0;
  if (!ReadUpdateWord(ID_CAMPRM_UPDATE_CHECKSUM, &cameraSum, 4)) {
    FailUpdate(LastErrorValue());
    return 0;
  }
  if (cameraSum != CalcPacketCheckSum(m_lUpdateOffset, m_lUpdateOffset + m_lUpdatePacketSize - 1))
    return retry("チェックサムエラーでROMアップデートリトライ開始要求\n");

  tagCAM_ERROR warning = kCAM_NO_ERROR;
  if (m_lUpdateRetries != 0) {
    OutputDebugLogFormatA("リトライ後書込に成功したパケットのとき 回数:%d\n", static_cast<int>(m_lUpdateRetries));
    warning = kUpdatePacketError;
  }
  m_lUpdateRetries = 0;
  const long total = static_cast<long>(m_stUpdateData.dwSize);
  long percent = total > 0 ? static_cast<long>(static_cast<double>(m_lUpdateOffset) / total * 100) : 0;
  if (percent < 2) percent = 1;
  if (percent > 98) percent = 99;
  OutputDebugLogFormatA("kCAM_EST_PROGRESS_UPDATEEX=%ld[%%]\n", percent);
  ReportUpdate(kEventUpdateProgress, static_cast<uint64_t>(percent), warning);
  if (--m_lUpdatePacketsLeft < 1) {
    OutputDebugLogA("全てのパケットを書き込んだとき\n");
    uint16_t word = 0;
    if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
      OutputDebugLogA("全てのパケットを書き込んだときのカメラステータスの取得に失敗\n");
      ConvertCameraBoardFuncError(r);
      FailUpdate(LastErrorValue());
      return 0;
    }
    if (const long r = UpdateAllPacketEnd(); r != 0) {
      OutputDebugLogA("ファームに全パケット書込完了を伝えられない\n");
      ConvertCameraBoardFuncError(static_cast<int32_t>(r));
      FailUpdate(LastErrorValue());
      return 0;
    }
    m_eUpdateStep = 4;
    if (UpdateEnd() == 1) return 1;
    OutputDebugLogA("ファームに全パケット書込完了後に標準動作モードへ移行できない\n");
    m_eUpdateStep = 3;
    return 0;
  }
  OutputDebugLogA("書込むパケット残りがあるとき\n");
  m_lUpdateOffset += m_lUpdatePacketSize;
  if (m_lUpdatePacketsLeft == 1 && total % m_lUpdatePacketSize != 0) {
    m_lUpdatePacketSize = total % m_lUpdatePacketSize;
    if (m_lUpdatePacketSize % 2) {
      ++m_lUpdatePacketSize;
      OutputDebugLogFormatA("最終パケット奇数→偶数に:%d\n", static_cast<int>(m_lUpdatePacketSize));
    }
  }
  long last = m_lUpdateOffset + m_lUpdatePacketSize - 1;
  if (total % 2 == 0 && last >= total) last = total;
  if (!UpdateWritePacket(m_lUpdateOffset, last)) {
    FailUpdate(LastErrorValue());
    return 0;
  }
  m_eUpdateStep = 3;
  return 1;
}

int CCameraQZ::UpdateStep4() {
  uint16_t status = 0;
  if (tagMALRESULT r = ReadStatusWord(&status); r != MAL_OK) {
    OutputDebugLogA("アップデート完了待ちステップのカメラステータスの取得に失敗\n");
    ConvertCameraBoardFuncError(r);
    FailUpdate(LastErrorValue());
    return 0;
  }
  if (status & kStatusUpdateMode) {
    OutputDebugLogA("標準動作モードに設定したのにアップデートモードのままになっている\n");
    FailUpdate(kCAM_NO_ERROR);
    return 0;
  }
  m_eUpdateStep = 0;
  OutputDebugLogA("アプリへアップデート進捗 100% 通知する kCAM_EST_PROGRESS_UPDATEEX=100[%]\n");
  ReportUpdate(kEventUpdateProgress, 100, kCAM_NO_ERROR);
  return 1;
}
