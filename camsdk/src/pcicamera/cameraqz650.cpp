// The PCI camera object: connection, enumeration names, error state,
// callbacks, versions, permissions and direct access.
#include "pcicamera/cameraqz650.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "entry/sdkframe.h"
#include "pcicamera/permissionsqz650.h"
#include "pcicamera/qz650trace.h"
#include "platform/ini.h"
#include "platform/installed_drivers.h"
#include "platform/regular_file.h"
#include "platform/version_info.h"
#include "processing/hdrprocqz.h"
#include "processing/rawprocmgr.h"
#include "recording/videorecoder.h"

namespace {

using qz650::Trace;

// Writes "<prefix><n + 1>" bounded by the caller's size.
void WriteName(char* buffer, int32_t size, const char* prefix, int32_t index) {
  if (size <= 0) return;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s%d", prefix, index + 1);
}

bool FileVersionText(const std::filesystem::path& file, char* text) {
  const auto version = platform::readFileVersion(file.string());
  if (!version) return false;
  const auto numbers = platform::parseFileVersion(*version);
  if (!numbers) return false;
  std::snprintf(text, 256, "%d.%d.%d.%d", static_cast<int>((*numbers)[0]), static_cast<int>((*numbers)[1]),
                static_cast<int>((*numbers)[2]), static_cast<int>((*numbers)[3]));
  return true;
}

}  // namespace

CCameraQZ650::CCameraQZ650() : m_abyEepromData(kEepromBytes, 0), m_ausLevelLut(kCurveEntries, 0) {
  for (auto& curve : m_ausContrastLut) curve.assign(kCurveEntries, 0);
  for (auto& curve : m_ausEdgeLut) curve.assign(kCurveEntries, 0);
  const auto file = sdkframe::settingsFile();
  // A path that does not fit in 260 characters is left empty: every setting then takes its default.
  if (file.string().size() < 260) m_szIniFilePath = file;
}

CCameraQZ650::~CCameraQZ650() {
  // Normally DeleteCamera has ended them; an object deleted without it still leaves nothing running.
  WaitForUpdateThread();
  StopThreadsAndTimers();
  if (m_pCommunication) m_pCommunication->Finalize();
  ReleaseAll();
}

int CCameraQZ650::SettingInt(const char* key, int defaultValue) const {
  if (m_szIniFilePath.empty()) return defaultValue;
  return platform::ini::getInt(m_szIniFilePath, "QZ650", key, defaultValue);
}

int CCameraQZ650::Fail(tagCAM_ERROR error) {
  SetErrorPair(error, kCAM_DETAIL_NONE);
  return 0;
}

int CCameraQZ650::CheckFuncEnable(int32_t functionId, int32_t state) {
  const auto table = PermissionTableQZ650();
  const SimPermissionRow* row = FindPermission(table.data(), table.size(), functionId);
  if (row != nullptr && state >= 0 && state <= 11 && (row->states >> state & 1u) != 0) return 1;
  Trace("CCameraQZ650::CheckFuncEnable", "CCameraQZ650::CheckFuncEnable State Error\n");
  return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
}

int32_t CCameraQZ650::ClaimStart(int32_t functionId, int32_t to, int32_t* from) {
  std::lock_guard frames(m_csFrame);
  const int32_t state = m_kCurrentState;
  if (!CheckFuncEnable(functionId, state)) return -1;
  const int32_t taken = to == ID_CAMERA_STATE_LV && state == ID_CAMERA_STATE_HDR_IDLE ? ID_CAMERA_STATE_HDR_LV : to;
  m_kCurrentState = taken;
  // No frame goes into an earlier capture's buffer before this start has stored its own.
  if (taken == ID_CAMERA_STATE_SIA || taken == ID_CAMERA_STATE_RANDOM_TRIGGER) m_pSiaAppBuffer = nullptr;
  if (taken == ID_CAMERA_STATE_LV || taken == ID_CAMERA_STATE_HDR_LV) m_bLvBufferReady = 0;
  if (taken == ID_CAMERA_STATE_SIA) {
    // With the claim: a stop that sees this still's state asks this still to stop.
    m_bSiaInternalStop = 0;
    if (m_hSiaDoneEvent) m_hSiaDoneEvent->reset();
  }
  *from = state;
  return taken;
}

void CCameraQZ650::ReturnStart(int32_t taken, int32_t from) {
  std::lock_guard frames(m_csFrame);
  if (m_kCurrentState != taken) return;
  m_kCurrentState = from;
  // The refused caller's buffer is not kept.
  if (taken == ID_CAMERA_STATE_SIA || taken == ID_CAMERA_STATE_RANDOM_TRIGGER) m_pSiaAppBuffer = nullptr;
}

tagCAM_ERROR CCameraQZ650::ConvertCameraError(uint16_t cameraError) {
  switch (cameraError) {
    case 0: return kCAM_NO_ERROR;
    case 0x1000: return static_cast<tagCAM_ERROR>(155);
    case 0x2000: return static_cast<tagCAM_ERROR>(114);
    case 0x2001: return static_cast<tagCAM_ERROR>(116);
    case 0x2002: return static_cast<tagCAM_ERROR>(115);
    case 0x2020: return static_cast<tagCAM_ERROR>(224);
    case 0x2021: return static_cast<tagCAM_ERROR>(225);
    default:
      if (cameraError >= 0x2010 && cameraError <= 0x201F) return static_cast<tagCAM_ERROR>(110);
      return kCAM_API_INTERNAL_ERROR;
  }
}

int CCameraQZ650::ReadStatus(CCommunicationKorvel& link, uint16_t* status) {
  uint32_t word = 0;
  const tagCAM_ERROR read = link.GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &word, 4, 0);
  if (read != kCAM_NO_ERROR) return Fail(read);
  *status = static_cast<uint16_t>(word & 0xFFFF);
  return 1;
}

// ---- connection ----------------------------------------------------------------------------

int CCameraQZ650::Connect(const char* operation, int32_t deviceIndex, uint32_t dmaBufferSize) {
  const std::string member = std::string("CCameraQZ650::") + operation;
  m_kCurrentState = ID_CAMERA_STATE_CONNECTED;
  std::unique_ptr<CCommunicationKorvel> link;
  try {
    link = std::make_unique<CCommunicationKorvel>();
  } catch (const std::bad_alloc&) {
    return Fail(kCAM_OUT_OF_MEMORY);
  }
  link->SetUnitLostHandler(&CCameraQZ650::OnUnitLost, this);
  if (const tagCAM_ERROR opened = link->Initialize(deviceIndex, dmaBufferSize); opened != kCAM_NO_ERROR) {
    Trace(member.c_str(), "%s Error(Not Connected.)\n", member.c_str());
    link->Finalize();
    return Fail(opened);
  }
  uint16_t status = 0;
  if (!ReadStatus(*link, &status)) {
    link->Finalize();
    return 0;
  }
  if (status == 0 || status > 2) {
    Trace(member.c_str(), "%s Error( Anomaly camera status )\n", member.c_str());
    link->Finalize();
    return Fail(kCAM_API_LIB_INITIALIZE_ERROR);
  }
  const uint32_t clear = 0;
  if (const tagCAM_ERROR written = link->SetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &clear, 4, 0);
      written != kCAM_NO_ERROR) {
    link->Finalize();
    return Fail(written);
  }
  m_pCommunication = std::move(link);
  Trace(member.c_str(), "%s End.\n", member.c_str());
  return 1;
}

int CCameraQZ650::InitializeCamera(int32_t deviceIndex, int32_t*, int) {
  Trace("CCameraQZ650::InitializeCamera", "CCameraQZ650::InitializeCamera Start.\n");
  if (m_pCommunication) {
    Trace("CCameraQZ650::InitializeCamera",
          "CCameraQZ650::InitializeCamera Error(Already Created CCommunicationKorvel)\n");
    return Fail(kCAM_API_OBJECT_ALREADY_CREATED);
  }
  return Connect("InitializeCamera", deviceIndex, kDmaBufferSize);
}

int CCameraQZ650::InitializeBoard(int32_t boardIndex, int32_t*) {
  Trace("CCameraQZ650::InitializeBoard", "CCameraQZ650::InitializeBoard Start.\n");
  // A board left open by an earlier call goes first.
  if (m_pCommunication) {
    m_pCommunication->Finalize();
    m_pCommunication.reset();
  }
  return Connect("InitializeBoard", boardIndex, 0);
}

tagCAM_ERROR CCameraQZ650::ProbeBoard(CCommunicationKorvel& link, const std::string& member, int32_t deviceIndex,
                                      uint16_t* status, char* board) {
  if (const tagCAM_ERROR opened = link.Initialize(deviceIndex, 0); opened != kCAM_NO_ERROR) {
    Trace(member.c_str(), "%s Error(Not Connected.)\n", member.c_str());
    return opened;
  }
  uint32_t word = 0;
  if (const tagCAM_ERROR read = link.GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &word, 4, 0); read != kCAM_NO_ERROR)
    return read;
  *status = static_cast<uint16_t>(word & 0xFFFF);
  if (*status == 0 || *status > 2) {
    Trace(member.c_str(), "%s Error( Anomaly camera status )\n", member.c_str());
    return kCAM_API_LIB_INITIALIZE_ERROR;
  }
  const uint32_t clear = 0;
  if (const tagCAM_ERROR w = link.SetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &clear, 4, 0); w != kCAM_NO_ERROR) return w;
  return link.GetCameraParam(ID_QZ650_SDKPRM_PCI_ID, board, 60, 0);
}

int CCameraQZ650::GetCameraNameOf(const char* className, const char* unit, const char* prefix, int32_t deviceIndex,
                                  char* buffer, int32_t size) {
  const std::string member = std::string(className) + "::GetCameraName";
  Trace(member.c_str(), "%s Start.\n", member.c_str());
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::unique_ptr<CCommunicationKorvel> link;
  try {
    link = std::make_unique<CCommunicationKorvel>();
  } catch (const std::bad_alloc&) {
    return Fail(kCAM_OUT_OF_MEMORY);
  }
  // Every failure after the open leaves the unit off as it was found.
  auto fail = [&](tagCAM_ERROR error) {
    uint32_t word = 0;
    if (link->GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, &word, 4, 0) == kCAM_NO_ERROR && (word & 0xFFFF) == 2)
      link->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000);
    link->Finalize();
    return Fail(error);
  };
  uint16_t status = 0;
  char board[60] = {};
  if (const tagCAM_ERROR probed = ProbeBoard(*link, member, deviceIndex, &status, board); probed != kCAM_NO_ERROR)
    return fail(probed);
  if (std::memcmp(board, "PSYS", 4) != 0) {
    Trace(member.c_str(), "%s Error(PCI ID).\n", member.c_str());
    return fail(static_cast<tagCAM_ERROR>(125));
  }
  if (status != 2) {
    const uint32_t on = SettingInt("DefaultEepromOn", 0) != 0 ? ID_QZ650_CMD_CU_ON_DEFAULT_REQ : ID_QZ650_CMD_CU_ON_REQ;
    if (const tagCAM_ERROR c = link->SetCameraCommand(on, 10000); c != kCAM_NO_ERROR) return fail(c);
  }
  char record[32] = {};
  if (const tagCAM_ERROR read = link->GetCameraParam(ID_QZ650_SDKPRM_CU_ID, record, 32, 0); read != kCAM_NO_ERROR)
    return fail(read);
  if (const tagCAM_ERROR c = link->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000); c != kCAM_NO_ERROR)
    return fail(c);
  if (std::memcmp(record, unit, 6) != 0) {
    Trace(member.c_str(), "%s Error(CU ID).\n", member.c_str());
    return fail(static_cast<tagCAM_ERROR>(114));
  }
  link->Finalize();
  WriteName(buffer, size, prefix, deviceIndex);
  Trace(member.c_str(), "%s End.\n", member.c_str());
  return 1;
}

int CCameraQZ650::GetCameraName(int32_t deviceIndex, char* buffer, int32_t size) {
  return GetCameraNameOf("CCameraQZ650", "R73590", "QZ650:", deviceIndex, buffer, size);
}

int CCameraQZM650::GetCameraName(int32_t deviceIndex, char* buffer, int32_t size) {
  return GetCameraNameOf("CCameraQZM650", "QZU900", "QZM650:", deviceIndex, buffer, size);
}

int CCameraQZM650::GetPCIBoardIDName(int32_t, char*, int32_t) { return Fail(kCAM_API_CAMERA_NOT_FOUND); }

int CCameraQZ650::GetPCIBoardIDName(int32_t boardIndex, char* buffer, int32_t size) {
  Trace("CCameraQZ650::GetPCIBoardIDName", "CCameraQZ650::GetPCIBoardIDName Start.\n");
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::unique_ptr<CCommunicationKorvel> link;
  try {
    link = std::make_unique<CCommunicationKorvel>();
  } catch (const std::bad_alloc&) {
    return Fail(kCAM_OUT_OF_MEMORY);
  }
  auto fail = [&](tagCAM_ERROR error) {
    link->Finalize();
    return Fail(error);
  };
  uint16_t status = 0;
  char board[60] = {};
  if (const tagCAM_ERROR probed = ProbeBoard(*link, "CCameraQZ650::GetPCIBoardIDName", boardIndex, &status, board);
      probed != kCAM_NO_ERROR)
    return fail(probed);
  if (std::memcmp(board, "PSYS", 5) != 0) {
    Trace("CCameraQZ650::GetPCIBoardIDName", "CCameraQZ650::GetPCIBoardIDName Error(PCI ID).\n");
    return fail(kCAM_API_INTERNAL_ERROR);
  }
  link->Finalize();
  char prefix[6] = "PSYS:";
  WriteName(buffer, size, prefix, boardIndex);
  Trace("CCameraQZ650::GetPCIBoardIDName", "CCameraQZ650::GetPCIBoardIDName End.\n");
  return 1;
}

tagCAM_ERROR CCameraQZ650::IsFatalError() {
  for (int32_t device = 0; device < GetConnectCountMax(); ++device) {
    CCommunicationKorvel probe;
    CCommunicationKorvel* link = nullptr;
    const tagCAM_ERROR opened = probe.Initialize(device, 0);
    if (opened == kCAM_NO_ERROR) link = &probe;
    else if (opened == kCAM_API_OBJECT_ALREADY_CREATED && m_pCommunication) link = m_pCommunication.get();
    if (link == nullptr) continue;
    uint32_t word = 0;
    tagCAM_ERROR converted = kCAM_NO_ERROR;
    if (link->GetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &word, 4, 0) == kCAM_NO_ERROR)
      converted = ConvertCameraError(static_cast<uint16_t>(word & 0xFFFF));
    probe.Finalize();
    if (converted == 224 || converted == 225) {
      Trace("CCameraQZ650::IsFatalError", "CCameraQZ650::IsFatalError : %d\n", converted);
      return converted;
    }
  }
  return kCAM_NO_ERROR;
}

int CCameraQZ650::DeleteCamera(int bSynchronized) {
  Trace("CCameraQZ650::DeleteCamera", "CCameraQZ650::DeleteCamera Start.\n");
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(0, m_kCurrentState)) return 0;
  // The camera's own threads end here: never from inside one of its callbacks.
  if (InsideOwnCallback()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  // An update under way uses the link to its end.
  WaitForUpdateThread();
  AwaitLossReport();
  // The monitor, the start-up thread (still running after a start-up time-out) and the receive thread.
  StopThreadsAndTimers();
  if (m_pCommunication) {
    uint16_t status = 0;
    // A unit that cannot be asked (silent, or its board gone) is not powered
    // off: its link is closed as it is, and the camera can be made anew.
    if (ReadStatus(*m_pCommunication, &status) && status == 2) {
      if (const tagCAM_ERROR off = m_pCommunication->SetCameraCommand(ID_QZ650_CMD_CU_OFF_REQ, 2000);
          off != kCAM_NO_ERROR)
        return Fail(off);
    }
    m_pCommunication->Finalize();
    m_pCommunication.reset();
  }
  ReleaseAll();
  m_kCurrentState = ID_CAMERA_STATE_CONNECTED;
  Trace("CCameraQZ650::DeleteCamera", "CCameraQZ650::DeleteCamera End.\n");
  return 1;
}

// ---- error state, callbacks, versions ---------------------------------------------------------------

int CCameraQZ650::SetLastError(int bSynchronized, tagCAM_ERROR error, void*) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(1, m_kCurrentState)) return 0;
  if (static_cast<uint32_t>(error) > 225) return Fail(kCAM_API_INVALID_PARAM);
  SetErrorPair(error, kCAM_DETAIL_NONE);
  return 1;
}

int CCameraQZ650::GetLastError(int bSynchronized, tagCAM_ERROR* error) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(2, m_kCurrentState)) return 0;
  if (error == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_pCommunication) {
    uint32_t word = 0;
    // A failed read leaves the last error as it was.
    if (m_pCommunication->GetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &word, 4, 0) != kCAM_NO_ERROR) return 0;
    if (const tagCAM_ERROR converted = ConvertCameraError(static_cast<uint16_t>(word & 0xFFFF)); converted != 0) {
      *error = converted;
      return 1;
    }
  }
  *error = LastErrorValue();
  return 1;
}

int CCameraQZ650::GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(2, m_kCurrentState)) return 0;
  if (error == nullptr || detail == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  const tagCAM_ERROR kept = DetailErrorValue();
  if (!GetLastError(bSynchronized, error)) return 0;
  *detail = kept;
  return 1;
}

int CCameraQZ650::OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) {
  if (!CheckFuncEnable(4, m_kCurrentState)) return 0;
  if (m_callback.Callback() == nullptr) return Fail(kCAM_NO_CALLBACK_FUNC);
  if (static_cast<uint32_t>(id) > 21) return Fail(static_cast<tagCAM_ERROR>(15));
  const auto e = static_cast<uint32_t>(error);
  if (!(e < 226 || (e >= 10000 && e <= 10003))) return Fail(static_cast<tagCAM_ERROR>(16));
  m_callback.Call(this, CallbackNotice{id, wParam, lParam, error});
  return 1;
}

int CCameraQZ650::RegisterCallback(CAM_CALLBACK callback, void* userData) {
  if (!CheckFuncEnable(5, m_kCurrentState)) return 0;
  if (callback == nullptr) return Fail(static_cast<tagCAM_ERROR>(17));
  m_callback.Set(callback, userData);
  return 1;
}

int CCameraQZ650::GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) {
  if (!CheckFuncEnable(6, m_kCurrentState)) return 0;
  if (callback == nullptr || userData == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *callback = m_callback.Callback();
  *userData = m_callback.UserData();
  return 1;
}

int CCameraQZ650::GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) {
  Trace("CCameraQZ650::GetVersion", "CCameraQZ650::GetVersion Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(7, m_kCurrentState)) return 0;
  const int32_t type = device;
  if (type < 0 || type > 20 || type == 3 || type == 4 || type == 8 || type == 16 || type == 17)
    return Fail(static_cast<tagCAM_ERROR>(137));
  if (text == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (type == 7) {
    if (!FileVersionText(platform::modulePathOf(g_hModule), text)) return Fail(kCAM_WINAPI_ERROR);
    return 1;
  }
  if (type == 10) {
    if (!FileVersionText(platform::systemFolder() / "Drivers" / "Korvel64.sys", text)) return Fail(kCAM_WINAPI_ERROR);
    return 1;
  }
  if (!m_pCommunication) return Fail(kCAM_API_INTERNAL_ERROR);
  if (type == 20) {
    uint32_t config = 0;
    if (const tagCAM_ERROR r = m_pCommunication->ReadConfigKorvel(0x70, &config); r != kCAM_NO_ERROR) return Fail(r);
    std::snprintf(text, 256, "%X", config);
    return 1;
  }
  const bool unit = type == 0 || type == 13 || type == 14 || type == 15;
  uint8_t record[72] = {};
  if (unit) {
    uint16_t status = 0;
    if (!ReadStatus(*m_pCommunication, &status)) return 0;
    if (status == 1) return Fail(static_cast<tagCAM_ERROR>(132));
    if (const tagCAM_ERROR r = m_pCommunication->GetCameraParam(ID_QZ650_SDKPRM_CU_ID, record, 32, 0); r != 0)
      return Fail(r);
  } else if (const tagCAM_ERROR r = m_pCommunication->GetCameraParam(ID_QZ650_SDKPRM_PCI_ID, record, 72, 0); r != 0) {
    return Fail(r);
  }
  auto u16 = [&](int at) { return static_cast<int>(record[at] | record[at + 1] << 8); };
  auto u32 = [&](int at) {
    uint32_t v = 0;
    std::memcpy(&v, record + at, 4);
    return static_cast<int>(v);
  };
  // Record texts are not terminated in the record: the copy is.
  auto bytes = [&](int at, int n) {
    std::memcpy(text, record + at, static_cast<std::size_t>(n));
    text[n] = '\0';
  };
  switch (type) {
    case 0: std::snprintf(text, 256, "%d", u16(16)); break;
    case 13: bytes(0, 6); break;
    case 14: bytes(20, 8); break;
    case 15: std::snprintf(text, 256, "%d", u16(28)); break;
    case 1: std::snprintf(text, 256, "%d", u32(8)); break;
    case 2: std::snprintf(text, 256, "%d", u32(32)); break;
    case 5: std::snprintf(text, 256, "%d", u32(56)); break;
    case 6: bytes(0, 8); break;
    case 9: std::snprintf(text, 256, "%d", u32(68)); break;
    case 11: bytes(36, 8); break;
    case 12: std::snprintf(text, 256, "%d", u32(44)); break;
    case 18: bytes(12, 8); break;
    case 19: std::snprintf(text, 256, "%d", u16(20)); break;
    default: return Fail(static_cast<tagCAM_ERROR>(137));
  }
  Trace("CCameraQZ650::GetVersion", "CCameraQZ650::GetVersion End.\n");
  return 1;
}

int CCameraQZ650::SetTimeout(int bSynchronized, uint32_t timeout) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(8, m_kCurrentState)) return 0;
  m_lTimeout = timeout;
  return 1;
}

int CCameraQZ650::GetTimeout(int bSynchronized, uint32_t* timeout) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(9, m_kCurrentState)) return 0;
  if (timeout == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *timeout = m_lTimeout;
  return 1;
}

// ---- direct access ----------------------------------------------------------------------------

int CCameraQZ650::SetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(186, m_kCurrentState)) return 0;
  if (data == nullptr || count == 0) return Fail(kCAM_API_INVALID_PARAM);
  const tagCAM_ERROR r = m_pCommunication->WriteMemoryBuffer(1, address, data, count);
  return r == kCAM_NO_ERROR ? 1 : Fail(r);
}

int CCameraQZ650::GetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(187, m_kCurrentState)) return 0;
  if (data == nullptr || count == 0) return Fail(kCAM_API_INVALID_PARAM);
  const tagCAM_ERROR r = m_pCommunication->ReadMemoryBuffer(1, address, data, count);
  return r == kCAM_NO_ERROR ? 1 : Fail(r);
}

int CCameraQZ650::SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length, uint16_t) {
  return SetCameraParam(parameterId, data, length);
}

int CCameraQZ650::SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length) {
  if (!CheckFuncEnable(188, m_kCurrentState)) return 0;
  if (data == nullptr || length <= 0) return Fail(kCAM_API_INVALID_PARAM);
  const tagCAM_ERROR r = m_pCommunication->SetCameraParam(parameterId, data, static_cast<uint32_t>(length),
                                                         length >= 8192 ? 1 : 0);
  return r == kCAM_NO_ERROR ? 1 : Fail(r);
}

int CCameraQZ650::GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t) {
  return GetCameraParam(parameterId, data, length);
}

int CCameraQZ650::GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length) {
  if (!CheckFuncEnable(189, m_kCurrentState)) return 0;
  if (data == nullptr || length == nullptr || *length < 0) return Fail(kCAM_API_INVALID_PARAM);
  const tagCAM_ERROR r = m_pCommunication->GetCameraParam(parameterId, data, static_cast<uint32_t>(*length),
                                                         *length >= 8192 ? 1 : 0);
  return r == kCAM_NO_ERROR ? 1 : Fail(r);
}

int CCameraQZ650::SetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t, uint16_t value) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(188, m_kCurrentState)) return 0;
  if (reg != 1 && reg != 4) return Fail(kCAM_API_INVALID_PARAM);
  const uint16_t words[2] = {static_cast<uint16_t>(reg == 4 ? value : 0), static_cast<uint16_t>(reg == 1 ? value : 0)};
  const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_TSEL, words, 4, 0);
  return r == kCAM_NO_ERROR ? 1 : Fail(r);
}

int CCameraQZ650::GetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t, uint16_t* value) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(189, m_kCurrentState)) return 0;
  if (value == nullptr || (reg != 1 && reg != 4)) return Fail(kCAM_API_INVALID_PARAM);
  uint16_t words[2] = {};
  const tagCAM_ERROR r = m_pCommunication->GetCameraParam(ID_QZ650_SDKPRM_TSEL, words, 4, 0);
  if (r != kCAM_NO_ERROR) return Fail(r);
  *value = reg == 1 ? words[1] : words[0];
  return 1;
}

int CCameraQZ650::ReadEeprom(void* out, uint32_t bytes, uint32_t wordAddress) {
  auto* to = static_cast<uint8_t*>(out);
  uint8_t block[4096];
  for (uint32_t i = 0; i * 4096 < bytes; ++i) {
    const uint32_t n = std::min<uint32_t>(4096, bytes - i * 4096);
    const uint32_t address[2] = {wordAddress + 2048 * i, (n + 1) / 2};
    if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_EEPROM_ADR, address, 8, 0); r != 0)
      return Fail(r);
    if (const tagCAM_ERROR r = m_pCommunication->GetCameraParam(ID_QZ650_SDKPRM_EEPROM_DATA, block, (n + 3) & ~3u, 0);
        r != 0)
      return Fail(r);
    std::memcpy(to + 4096 * i, block, n);
  }
  return 1;
}

int CCameraQZ650::WriteEeprom(const void* data, uint32_t bytes, uint32_t wordAddress) {
  const auto* from = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i * 4096 < bytes; ++i) {
    const uint32_t n = std::min<uint32_t>(4096, bytes - i * 4096);
    const uint32_t address[2] = {wordAddress + 2048 * i, (n + 1) / 2};
    if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_EEPROM_ADR, address, 8, 0); r != 0)
      return Fail(r);
    uint8_t block[4096] = {};
    std::memcpy(block, from + 4096 * i, n);
    if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_EEPROM_DATA, block, (n + 3) & ~3u, 0);
        r != 0)
      return Fail(r);
  }
  return 1;
}

int CCameraQZ650::ReadAllEeprom() {
  std::fill(m_abyEepromData.begin(), m_abyEepromData.end(), 0);
  const int ok = ReadEeprom(m_abyEepromData.data(), kEepromBytes, 0);
  if (ok && SettingInt("OutputEepromData", 0) != 0 && !m_szIniFilePath.empty()) {
    platform::writeRegularFile(m_szIniFilePath.parent_path() / "EepromData_QZ650.dat", m_abyEepromData.data(),
                               kEepromBytes);
  }
  return ok;
}

int CCameraQZ650::SetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(182, m_kCurrentState)) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return WriteEeprom(data, count * 2, address);
}

int CCameraQZ650::GetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(183, m_kCurrentState)) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return ReadEeprom(data, count * 2, address);
}

int CCameraQZ650::SetEepromDataAll(int bSynchronized, uint16_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(184, m_kCurrentState)) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return WriteEeprom(data, kEepromBytes, 0);
}

int CCameraQZ650::GetEepromDataAll(int bSynchronized, uint16_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(185, m_kCurrentState)) return 0;
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return ReadEeprom(data, kEepromBytes, 0);
}

int CCameraQZ650::SetInstructCamera(int, int32_t instruction) {
  if (!m_pCommunication) return Fail(kCAM_API_INTERNAL_ERROR);
  const tagCAM_ERROR r = m_pCommunication->SetCameraCommand(static_cast<uint32_t>(instruction), 2000);
  return r == kCAM_NO_ERROR ? 1 : Fail(r);
}

int CCameraQZ650::GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (data == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_pCommunication) return Fail(kCAM_API_INTERNAL_ERROR);
  uint8_t block[4096];
  for (uint32_t offset = 0; offset < count; offset += 4096) {
    const uint32_t n = std::min<uint32_t>(4096, count - offset);
    const uint32_t request[2] = {address + offset, (n + 3) & ~3u};
    if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_FWCPU_ADR, request, 8, 0); r != 0)
      return Fail(r);
    if (const tagCAM_ERROR r = m_pCommunication->GetCameraParam(ID_QZ650_SDKPRM_FWCPU_DATA, block, request[1], 0);
        r != 0)
      return Fail(r);
    std::memcpy(data + offset, block, n);
  }
  return 1;
}

int CCameraQZ650::GetInternalParam(int32_t type, int32_t* value) {
  if (type != 2 || value == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *value = 9;
  return 1;
}

void CCameraQZ650::ExpandToneCurve(uint16_t* destination, const uint8_t* source, int segments, int points) {
  for (int s = 0; s < segments; ++s) {
    float k[4];
    std::memcpy(k, source + s * 16, sizeof k);
    for (int x = 0; x < points; ++x) {
      const float fx = static_cast<float>(x);
      float v = ((k[0] * fx) * fx) * fx;
      v += (k[1] * fx) * fx;
      v += k[2] * fx;
      v += k[3];
      const double rounded = static_cast<double>(v) + 0.5;
      uint16_t out;
      if (rounded >= 16383.0) out = 16383;
      else if (rounded < 0.0) out = 0;
      else out = static_cast<uint16_t>(static_cast<int32_t>(rounded));
      destination[s * points + x] = out;
    }
  }
}
