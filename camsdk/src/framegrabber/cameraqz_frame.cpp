// CCameraQZ: the frame of every operation, the general operations, the
// enumeration probes and the camera status operations.
#include <cstdio>
#include <cstring>
#include <string>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"
#include "platform/module.h"
#include "platform/version_info.h"

namespace {

bool acceptedError(int32_t e) { return (e >= 0 && e <= 225) || (e >= 10000 && e <= 10003); }

// Device -> board camera parameter of the serial number.
int serialParameter(tagCAM_DEVICE_ID device) {
  if (device == kCAM_CAMERA_HEAD) return 4;
  if (device == kCAM_IFCARD) return 7;
  return -1;
}

struct VersionRow {
  int parameter;
  long bytes;
  int wordOffset;
  int characters;
};

// Hardware version texts by device id; 18 to 21 read nothing and answer an empty text.
bool versionRow(tagCAM_DEVICE_ID device, VersionRow* row) {
  static constexpr VersionRow kRows[] = {
      {3, 10, 0, 9}, {6, 10, 0, 9}, {8, 20, 5, 9}, {8, 30, 10, 9}, {8, 10, 0, 9}, {9, 10, 0, 9}, {5, 6, 0, 6},
      {5, 6, 0, 6},  {5, 6, 0, 6},  {9, 20, 5, 9}, {5, 6, 0, 6},   {12, 3, 0, 3}, {13, 2, 0, 2}, {2, 6, 0, 6},
      {17, 2, 0, 2}, {18, 2, 0, 2}, {14, 2, 0, 2}, {15, 2, 0, 2},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},
      {0, 0, 0, 0}};
  if (device < 0 || device > 21) return false;
  *row = kRows[device];
  return true;
}

}  // namespace

// ---- the frame ----------------------------------------------------------------------------

bool CCameraQZ::CheckState(int32_t function) {
  if (GetFuncEnable(function, m_lCurrentState)) return true;
  SetError(kCAM_API_CALLED_IN_INVALID_STATE);
  return false;
}

int CCameraQZ::ChangeIPLUTMode(tagE_IP_LUT_MODE mode, int flag) {
  if (!m_pCImageProcesser) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  if (m_pCImageProcesser->SetLUTMode(mode, flag)) return 1;
  tagCAM_ERROR last = kCAM_API_INTERNAL_ERROR, detail = kCAM_DETAIL_NONE;
  m_pCImageProcesser->GetDetailError(&last, &detail);
  if (last == kCAM_API_INVALID_PARAM)
    SetError(kCAM_API_INTERNAL_ERROR);
  else
    SetErrors(last, detail);
  return 0;
}

bool CCameraQZ::CheckSyncThenState(int bSynchronized, int32_t function) {
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return false;
  }
  return CheckState(function);
}

void CCameraQZ::ConvertCameraBoardFuncError(int32_t result) {
  tagCAM_ERROR last = LastErrorValue(), detail = DetailErrorValue();
  if (m_pCErrorConverter) {
    m_pCErrorConverter->ConvertCameraBoardFuncError(result, &last, &detail);
  } else {
    CErrorConverterQZ converter(nullptr, nullptr);
    converter.ConvertCameraBoardFuncError(result, &last, &detail);
  }
  SetErrorPair(last, detail);
}

bool CCameraQZ::CheckFPGAConfigured() {
  tagE_CONFIGSTATUS status{};
  if (tagMALRESULT r = m_pCCameraDriver->GetFPGAConfigurationStatus(&status); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  if (status != CONFIG_CONFIGURED) {
    SetError(kCAM_IFCARD_CONFIGURATION_NOT_COMPLETED);
    return false;
  }
  return true;
}

tagMALRESULT CCameraQZ::ReadStatusWord(uint16_t* word) {
  if (!m_pCCameraDriver) return MAL_ERR_FAILED;
  long size = 2;
  return ReadHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_CAMERA_STATUS), word, &size);
}

tagMALRESULT CCameraQZ::WriteStatusWord(uint16_t word) {
  if (!m_pCCameraDriver) return MAL_ERR_FAILED;
  return WriteHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_CAMERA_STATUS), &word, 2);
}

// ---- error pair and callback -----------------------------------------------------------------

int CCameraQZ::SetLastError(int bSynchronized, tagCAM_ERROR error, void*) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_SETLASTERROR)) return 0;
  if (!acceptedError(error)) {
    SetError(static_cast<tagCAM_ERROR>(16));
    return 0;
  }
  SetError(error);
  return 1;
}

int CCameraQZ::GetLastError(int bSynchronized, tagCAM_ERROR* error) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETLASTERROR)) {
    if (error) *error = LastErrorValue();
    return 0;
  }
  if (error) *error = LastErrorValue();
  return 1;
}

int CCameraQZ::GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  const bool ok = CheckSyncThenState(bSynchronized, ID_FNC_GETDETAILERROR);
  if (error) *error = LastErrorValue();
  if (detail) *detail = DetailErrorValue();
  return ok ? 1 : 0;
}

int CCameraQZ::RegisterCallback(CAM_CALLBACK callback, void* userData) {
  if (!CheckState(ID_FNC_REGISTERCALLBACK)) return 0;
  if (!callback) {
    SetError(static_cast<tagCAM_ERROR>(17));
    return 0;
  }
  m_appCallback.Set(callback, userData);
  return 1;
}

int CCameraQZ::GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) {
  if (!CheckState(ID_FNC_GETREGISTEREDCALLBACK)) return 0;
  if (!HasAnOutput(callback, userData)) return 0;
  if (callback) *callback = m_appCallback.Callback();
  if (userData) *userData = m_appCallback.UserData();
  return 1;
}

int CCameraQZ::OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) {
  if (!CheckState(ID_FNC_ONREGISTEREDCALLBACK)) return 0;
  if (!m_appCallback.Callback()) {
    SetError(kCAM_NO_CALLBACK_FUNC);
    return 0;
  }
  if (id < 0 || id > kCAM_CALLBACK_ID_LAST) {
    SetError(static_cast<tagCAM_ERROR>(15));
    return 0;
  }
  if (!acceptedError(error)) {
    SetError(static_cast<tagCAM_ERROR>(16));
    return 0;
  }
  // The lParam travels with its own report.
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(id), wParam, error, reinterpret_cast<void*>(lParam),
                     static_cast<CCameraCore*>(this), 1);
  return 1;
}

// ---- general operations -----------------------------------------------------------------------

int CCameraQZ::GetDllVersion(char* text) {
  const auto fileVersion = platform::readFileVersion(platform::modulePathOf(g_hModule).string());
  if (!fileVersion) return 0;
  const auto numbers = platform::parseFileVersion(*fileVersion);
  if (!numbers) return 0;
  std::sprintf(text, "%d.%d.%d.%d", static_cast<int>((*numbers)[0]), static_cast<int>((*numbers)[1]),
               static_cast<int>((*numbers)[2]), static_cast<int>((*numbers)[3]));
  return 1;
}

int CCameraQZ::GetVersionFromHW(tagCAM_DEVICE_ID device, char* text) {
  if (!m_pCCameraDriver) return 1;
  VersionRow row{};
  if (!versionRow(device, &row)) {
    SetError(kCAM_EST_INVALID_DEVICE_ID);
    return 0;
  }
  if (!CheckFPGAConfigured()) return 0;
  if (row.bytes == 0) {
    text[0] = '\0';
    return 1;
  }
  uint16_t words[16] = {};
  long size = row.bytes;
  if (tagMALRESULT r = ReadHeadParam(row.parameter, words, &size); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  std::memcpy(text, reinterpret_cast<const char*>(words + row.wordOffset), static_cast<size_t>(row.characters));
  text[row.characters] = '\0';
  OutputDebugLogFormatA("ID:%s\n", text);
  return 1;
}

int CCameraQZ::GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETVERSION)) return 0;
  if (text == nullptr) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!CheckDeviceID(device)) {
    SetError(kCAM_EST_INVALID_DEVICE_ID);
    return 0;
  }
  if (m_lCurrentState == ID_CAMSTT_CAMPOWEROFF && device == kCAM_CAMERA_HEAD) {
    SetError(static_cast<tagCAM_ERROR>(132));
    return 0;
  }
  if (device == kCAM_DLL_SENCOR || device == kCAM_DLL_BOARDEX || device == kCAM_SYS_MALAD) {
    bool ok = false;
    if (device == kCAM_DLL_SENCOR) {
      ok = GetDllVersion(text) != 0;
    } else if (m_pCCameraDriver) {
      ok = (device == kCAM_DLL_BOARDEX ? m_pCCameraDriver->GetVersion(text) : m_pCCameraDriver->GetSysVersion(text)) ==
           MAL_OK;
    }
    if (!ok) SetError(kCAM_WINAPI_ERROR);
    return ok ? 1 : 0;
  }
  return GetVersionFromHW(device, text);
}

int CCameraQZ::SetTimeout(int bSynchronized, uint32_t timeout) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_SETTIMEOUT)) return 0;
  m_dwTimeout = timeout;
  if (m_pCWhiteBalancer) m_pCWhiteBalancer->SetTimeout(timeout);
  if (m_pCBlackBalancer) m_pCBlackBalancer->SetTimeout(timeout);
  return 1;
}

int CCameraQZ::GetTimeout(int bSynchronized, uint32_t* timeout) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETTIMEOUT)) return 0;
  if (!HasAnOutput(timeout)) return 0;
  if (timeout) *timeout = m_dwTimeout;
  return 1;
}

int CCameraQZ::SetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, const char* serial) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_SETSERIALNUMBER)) return 0;
  const int parameter = serialParameter(device);
  if (parameter < 0) {
    SetError(kCAM_EST_INVALID_DEVICE_ID);
    return 0;
  }
  if (m_lCurrentState == ID_CAMSTT_CAMPOWEROFF && device == kCAM_CAMERA_HEAD) {
    SetError(static_cast<tagCAM_ERROR>(133));
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  uint16_t block[4] = {};
  if (serial) std::memcpy(block, serial, strnlen(serial, 7));
  if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(parameter), block, 8); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETSERIALNUMBER)) return 0;
  if (serial == nullptr) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  const int parameter = serialParameter(device);
  if (parameter < 0) {
    SetError(kCAM_EST_INVALID_DEVICE_ID);
    return 0;
  }
  if (m_lCurrentState == ID_CAMSTT_CAMPOWEROFF && device == kCAM_CAMERA_HEAD) {
    SetError(static_cast<tagCAM_ERROR>(134));
    return 0;
  }
  if (!m_pCCameraDriver) {
    std::strcpy(serial, "STUB");
    return 1;
  }
  if (!CheckFPGAConfigured()) return 0;
  uint16_t block[4] = {};
  long size = 8;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(parameter), block, &size); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(block);
  for (int i = 0; i < 7; ++i) serial[i] = bytes[i] >= 0x80 ? '\0' : static_cast<char>(bytes[i]);
  serial[7] = '\0';
  return 1;
}

int CCameraQZ::GetVirtualCameraName(int bSynchronized, char* name, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) {
  if (!CheckState(ID_FNC_GETVIRTUALCAMERANAME)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!HasAnOutput(name)) return 0;
  if (!m_pCCameraDriver || !m_pCCameraDriver->GetVirtualName(name, size)) {
    SetError(kCAM_API_PARAM_OUT_OF_RANGE);
    return 0;
  }
  const int value = m_pCCameraDriver->GetVirtualLevel();
  if (level) *level = static_cast<tagCAM_VIRTUAL_LEVEL>(value >= 1 && value <= 5 ? value : 0);
  return 1;
}

int CCameraQZ::SetCCDTargetTemperature(int bSynchronized, int32_t temperature) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_SETCCDTARGETTEMPERATURE)) return 0;
  if (temperature < -15 || temperature > 15) {
    SetError(static_cast<tagCAM_ERROR>(141));
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  uint16_t word = static_cast<uint8_t>(static_cast<int8_t>(temperature));
  if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_CCD_TARGET_TEMPERATURE),
                                                        &word, 2);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::GetCCDTargetTemperature(int bSynchronized, int32_t* temperature) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETCCDTARGETTEMPERATURE)) return 0;
  if (!HasAnOutput(temperature)) return 0;
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  uint16_t word = 0;
  long size = 2;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_CCD_TARGET_TEMPERATURE),
                                                        &word, &size);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  if (temperature) *temperature = static_cast<int8_t>(word & 0xFF);
  return 1;
}

int CCameraQZ::SetInstructCamera(int, int32_t instruction) {
  OutputDebugLogFormatA("SetInstructCamera:%x\n", static_cast<unsigned>(instruction));
  if (m_pCCameraDriver) InstructHead(static_cast<tagE_INSID>(instruction));
  return 1;
}

int CCameraQZ::InitializeBoard(int32_t, int32_t*) { return 0; }
tagCAM_ERROR CCameraQZ::IsFatalError() { return kCAM_NO_ERROR; }
int32_t CCameraQZ::GetConnectCountMax() { return 5; }
int CCameraQZ::EstEventFunc(int32_t, int64_t, void*) { return 1; }
int CCameraQZ::GetSIAActualImageInfo(int, void*) { return NotSupported(); }
void CCameraQZ::CompleteAsynchronous() {}
int CCameraQZ::GetCameraNameFromID(const char*, char*, long) { return 0; }

// ---- enumeration probes -----------------------------------------------------------------------

void CCameraQZ::EndProbe() {
  ExitBaseClass();
  DeleteCameraBoard();
}

int CCameraQZ::GetCameraName(int32_t device, char* buffer, int32_t size) {
  OutputDebugLogA("CCameraQZ::GetCameraName() Start\n");
  auto end = [&](const char* trace) {
    EndProbe();
    OutputDebugLogA(trace);
    return 0;
  };
  if (CreateCameraBoard(device) != 1) return end("CCameraQZ::GetCameraName() End( Error-CreateCameraBoard )\n");
  if (InitCameraBoard(device) != 0) return end("CCameraQZ::GetCameraName() End( Error-InitCameraBoard )\n");
  InitMalTaskCore();
  tagCAM_CONNECT_STATUS status = kCAM_NOT_CONNECTED_CAMERA;
  if (GetCameraConnectionStatus(1, &status) != 1)
    return end("CCameraQZ::GetCameraName() End( Error-GetCameraConnectionStatus )\n");
  if (status != kCAM_CONNECTED_CAMERA) return end("CCameraQZ::GetCameraName() End( Error-Not Connect Camera )\n");
  char id[256] = {};
  if (GetVersion(1, kCAM_IFCARD_ID, id) != 1) return end("CCameraQZ::GetCameraName() End( Error-GetVersion(BoardID) )\n");
  char name[256] = {};
  const int result = GetCameraNameFromID(id, name, sizeof name);
  if (result == 1 && buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s%ld", name, static_cast<long>(device) + 1);
  EndProbe();
  OutputDebugLogA(result == 1 ? "CCameraQZ::GetCameraName() End( Success )\n"
                              : "CCameraQZ::GetCameraName() End( Error-GetCameraNameFromID )\n");
  return result;
}

int CCameraQZ::GetPCIBoardIDName(int32_t device, char* buffer, int32_t size) {
  OutputDebugLogA("CCameraQZ::GetPCIBoardIDName() Start\n");
  auto end = [&](const char* trace) {
    EndProbe();
    OutputDebugLogA(trace);
    return 0;
  };
  if (CreateCameraBoard(device) != 1) return end("CCameraQZ::GetPCIBoardIDName() End( Error-CreateCameraBoard )\n");
  if (InitCameraBoard(device) != 0) return end("CCameraQZ::GetPCIBoardIDName() End( Error-InitCameraBoard )\n");
  InitMalTaskCore();
  char id[256] = {};
  if (GetVersion(1, kCAM_IFCARD_ID, id) != 1)
    return end("CCameraQZ::GetPCIBoardIDName() End( Error-GetVersion(BoardID) )\n");
  char name[256] = {};
  const int result = GetCameraNameFromID(id, name, sizeof name);
  if (result == 1 && buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s%ld", name, static_cast<long>(device) + 1);
  EndProbe();
  OutputDebugLogA(result == 1 ? "CCameraQZ::GetPCIBoardIDName() End( Success )\n"
                              : "CCameraQZ::GetPCIBoardIDName() End( Error-GetCameraNameFromID )\n");
  return result;
}

// ---- camera status ------------------------------------------------------------------------------

double CCameraQZ::ConvertCCDHwTempToAppTemp(uint16_t raw) {
  int32_t count = ((raw >> 8) << 4) | (raw & 0xF);
  if (raw & 0x8000) count |= ~0xFFF;  // sign of the 12-bit count
  return count * 0.0625;
}

int CCameraQZ::SetPowerState(int bSynchronized, tagCAM_POWER_STATE state) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_SETPOWERSTATE)) return 0;
  uint16_t word = 0;
  if (state == kCAM_POWER_ON) {
    word = kStatusWritePowerOn;
  } else if (state == kCAM_POWER_OFF) {
    word = kStatusWritePowerOff;
  } else {
    SetError(static_cast<tagCAM_ERROR>(20));
    return 0;
  }
  if (state == m_lPowerState) {
    SetError(static_cast<tagCAM_ERROR>(21));
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  if (tagMALRESULT r = WriteStatusWord(word); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  m_lPowerState = state;
  m_lCurrentState = state == kCAM_POWER_ON ? ID_CAMSTT_CAMNONINIT : ID_CAMSTT_CAMPOWEROFF;
  return 1;
}

int CCameraQZ::GetPowerState(int bSynchronized, tagCAM_POWER_STATE* state) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETPOWERSTATE)) return 0;
  if (!HasAnOutput(state)) return 0;
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  uint16_t word = 0;
  if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  if (state) *state = (word & kStatusPowered) ? kCAM_POWER_ON : kCAM_POWER_OFF;
  return 1;
}

int CCameraQZ::GetCCDTemperature(int bSynchronized, double* temperature) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETCCDTEMPERATURE)) return 0;
  if (!HasAnOutput(temperature)) return 0;
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  uint16_t raw = 0;
  if (!ReadCameraWord(ID_CAMPRM_CCD_TEMPERATURE, &raw, 0xFFFF)) return 0;
  *temperature = ConvertCCDHwTempToAppTemp(raw);
  return 1;
}

int CCameraQZ::GetOutSideTemperature(int bSynchronized, double* temperature) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETOUTSIDETEMPERATURE)) return 0;
  if (!HasAnOutput(temperature)) return 0;
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured()) return 0;
  uint16_t raw = 0;
  if (!ReadCameraWord(ID_CAMPRM_OUTSIDE_TEMPERATURE, &raw, 0xFFFF)) return 0;
  *temperature = ConvertCCDHwTempToAppTemp(raw);
  return 1;
}

int CCameraQZ::GetCameraConnectionStatus(int bSynchronized, tagCAM_CONNECT_STATUS* status) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETCAMERACONNECTIONSTATUS)) return 0;
  if (!m_pCCameraDriver) {
    if (status) *status = kCAM_CONNECTED_CAMERA;
    return 1;
  }
  if (!CheckFPGAConfigured()) return 0;
  uint16_t word = 0;
  if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  if (status) *status = (word & kStatusConnected) ? kCAM_CONNECTED_CAMERA : kCAM_NOT_CONNECTED_CAMERA;
  return 1;
}

int CCameraQZ::SetExternalTriggerCondition(int bSynchronized, int inputEnable, int inputPolarity,
                                           double outputOpenDelay, int outputEnable, int outputPolarity,
                                           tagCAM_EXT_TRG_LIVE_MODE liveMode) {
  if (!CheckState(ID_FNC_SETEXTERNALTRIGGERCONDITION)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (static_cast<uint32_t>(liveMode) > 1) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  return SetTriggerCondition(inputEnable, inputPolarity, outputOpenDelay, outputEnable, outputPolarity,
                             liveMode != 0 ? 1 : 0);
}

int CCameraQZ::GetExternalTriggerCondition(int bSynchronized, int* inputEnable, int* inputPolarity,
                                           double* outputOpenDelay, int* outputEnable, int* outputPolarity,
                                           tagCAM_EXT_TRG_LIVE_MODE* liveMode) {
  if (!CheckState(ID_FNC_GETEXTERNALTRIGGERCONDITION)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!liveMode) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  int live = 0;
  if (GetTriggerCondition(inputEnable, inputPolarity, outputOpenDelay, outputEnable, outputPolarity, &live) != 1)
    return 0;
  *liveMode = static_cast<tagCAM_EXT_TRG_LIVE_MODE>(live != 0 ? 1 : 0);
  return 1;
}

int CCameraQZ::SetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) {
  if (!CheckState(ID_FNC_SETEXTERNALTRIGGERSTATE)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  return SetTriggerState(state);
}

int CCameraQZ::GetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) {
  if (!CheckState(ID_FNC_GETEXTERNALTRIGGERSTATE)) return 0;
  if (!HasAnOutput(state)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  return GetTriggerState(state);
}
