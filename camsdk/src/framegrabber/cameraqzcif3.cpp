// CCameraQZCIF3: object, head power, board-only start, names and versions,
// board notifications, the function-by-state table and the parameter and
// control overrides of the CIF3 family.
#include "framegrabber/cameraqzcif3.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <thread>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "processing/rawprocmgr.h"
#include "qelpixbase/qelpixbase.h"

namespace {

constexpr uint16_t kStatusPower = 0x0002;
constexpr uint16_t kStatusCardReady = 0x0020;
constexpr uint16_t kStatusHeadReady = 0x0040;
constexpr uint16_t kStatusUpdateError = 0x0200;
constexpr uint16_t kStatusExtendedProcessor = 0x1000;
constexpr uint16_t kStatusOn = kStatusPower | kStatusCardReady | kStatusHeadReady;
constexpr int kPowerPolls = 100;
constexpr uint64_t kDefaultPoolBlock = 0x7300000;  // 115 MiB
constexpr uint64_t kWorkPoolBlock = 0x14000;
constexpr qel::HRESULT kOutOfMemory = static_cast<qel::HRESULT>(0x8007000Eu);

int settingInt(const char* section, const char* key) {
  return platform::ini::getInt(sdkframe::settingsFile(), section, key, 0);
}

// Function-by-state table: each row lists the states (columns 0 to 10) in
// which its functions are allowed; a function in no row is never allowed.
struct FuncRow {
  std::initializer_list<int> states;
  std::initializer_list<int> functions;
};

std::array<uint16_t, 238> buildFuncTable() {
  static const FuncRow kRows[] = {
      {{1, 2, 4, 9, 10}, {1}},
      {{1, 2, 4, 5, 6, 7, 10}, {2, 161}},
      {{1, 2, 4, 5, 6, 7, 8, 10}, {3}},
      {{1, 2, 4, 10}, {4, 5, 7, 10, 15, 74, 138, 139, 140, 141, 142, 143}},
      {{1, 2, 4}, {6, 9, 32}},
      {{1, 2, 4, 5, 6, 10}, {8, 13, 14, 16, 70, 144, 145, 157, 158}},
      {{2, 4, 5, 6, 10}, {17, 18, 19, 20, 95, 96, 159}},
      {{0, 1, 2, 4, 5, 6, 10}, {21}},
      {{4, 5}, {22, 24, 26, 36, 39, 44, 168, 195, 199}},
      {{4, 5, 6},
       {23, 25, 27, 31, 37, 40, 41, 42, 43, 46, 47, 48, 104, 105, 106, 107, 108, 109, 111, 112, 113, 114, 115, 116,
        117, 119, 120, 121, 122, 123, 124, 125, 162, 163, 166, 167, 169, 173, 174, 196, 200, 201}},
      {{4}, {28, 207, 208}},
      {{5}, {29, 30}},
      {{1, 2, 4, 5, 6}, {33}},
      {{1, 2, 4, 6}, {34, 35}},
      {{6}, {38, 45}},
      {{4, 5, 6, 10},
       {49,  51,  53,  55,  57,  61,  72,  73,  75,  76,  77,  78,  79,  80,  81,  82,  83,  85,  86,  87,  88,
        89,  90,  91,  92,  93,  94,  97,  98,  99,  100, 101, 102, 103, 126, 127, 128, 129, 131, 132, 133, 134,
        135, 136, 137, 146, 147, 149, 150, 164, 165, 181, 182, 197, 198, 203, 204, 205, 206, 210, 212, 213, 229,
        230, 231, 237}},
      {{4, 5, 6, 7, 8, 10}, {50, 52, 54, 56, 58, 62, 64}},
      {{4, 5, 10}, {59, 63, 130, 209, 211, 217, 221, 236}},
      {{4, 5, 7, 8, 10}, {60, 222}},
      {{4, 5, 6, 8, 10}, {65}},
      {{4, 10}, {66, 148, 218, 223, 224, 225, 226, 227, 228, 232, 233, 234}},
      {{7}, {67, 68}},
      {{4, 7, 10}, {69}},
      {{1, 2, 4, 7, 8, 10}, {71}},
      {{5, 6}, {84, 110, 118}},
      {{2, 4, 10}, {151, 152, 153, 154}},
      {{1, 2, 3, 4, 5, 6, 7, 10}, {155, 156}},
      {{2, 4, 5, 6, 7, 10}, {160}},
      {{1}, {170, 171}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 10}, {172, 175}},
      {{4, 5, 6, 7, 10}, {176, 177, 178, 179, 180, 183, 184, 185, 186, 187, 214, 215, 216}},
      {{4, 5, 6, 8}, {202}},
      {{4, 8, 10}, {219}},
      {{4, 7, 8, 10}, {220}},
      {{10}, {235}},
  };
  std::array<uint16_t, 238> table{};
  for (const auto& row : kRows) {
    uint16_t mask = 0;
    for (int s : row.states) mask = static_cast<uint16_t>(mask | 1u << s);
    for (int f : row.functions) table[static_cast<size_t>(f)] = mask;
  }
  return table;
}

// Version rows: parameter, bytes, word, characters (0: a decimal number), status first.
struct VersionRowCIF3 {
  int parameter;
  long bytes;
  int word;
  int characters;
  bool statusFirst;
};
constexpr VersionRowCIF3 kVersionRows[18] = {
    {3, 2, 0, 0, false},  {6, 2, 0, 0, false},  {8, 2, 0, 0, true},   {8, 2, 0, 0, true},  {8, 2, 0, 0, false},
    {9, 2, 0, 0, true},   {5, 6, 0, 5, false},  {5, 4, 0, 4, false},  {5, 4, 0, 4, false}, {9, 4, 1, 0, true},
    {5, 4, 0, 4, false},  {12, 4, 0, 3, false}, {13, 2, 0, 0, false}, {2, 6, 0, 6, false}, {17, 2, 0, 0, false},
    {18, 2, 0, 0, false}, {14, 2, 0, 0, false}, {15, 2, 0, 0, false}};

}  // namespace

// ---- construction ----------------------------------------------------------------------------

CCameraQZCIF3::CCameraQZCIF3(uint32_t dmaTransferBufferSize) : CCameraQZ(dmaTransferBufferSize) {
  m_lSIAShiftBitsFor16 = 4;
  m_kSIAPreCaptureMode = 0;
  m_bSIAPixelShift = 0;
  m_pRawProcMgr.reset(new (std::nothrow) CRawProcMgr);
  m_pImageInfo.reset(new (std::nothrow) CImageInfo2);
  m_pFrameImageInfo = &m_kLvImageInfo;
  m_pLVInformation = m_abyLvInformation;
}

CCameraQZCIF3::~CCameraQZCIF3() {
  // Board and task threads stop before what they use goes.
  Exit();
  DropPools();
}

bool CCameraQZCIF3::HoldPool(qel::IQelBufferPool** slot, qel::IQelBufferPool* pool) {
  if (*slot) (*slot)->Release();
  *slot = pool;
  return pool != nullptr;
}

void CCameraQZCIF3::DropPools() {
  if (m_pBufferPool) {
    m_pBufferPool->Free();
    m_pBufferPool->Decommit();
    m_pBufferPool->Release();
    m_pBufferPool = nullptr;
  }
  if (m_pWorkBufferPool) {
    m_pWorkBufferPool->Decommit();
    m_pWorkBufferPool->Release();
    m_pWorkBufferPool = nullptr;
  }
}

void CCameraQZCIF3::GetTypeID(char* text, long size) {
  if (!text || size <= 0) return;
  std::snprintf(text, static_cast<size_t>(size), "%s", "CCameraQZ640");
}

// ---- life cycle ------------------------------------------------------------------------------

int CCameraQZCIF3::InitializeCamera(int32_t device, int32_t* reserved, int workBufferPool) {
  if (!CCameraQZ::InitializeCamera(device, reserved, workBufferPool)) return 0;
  qel::IQelBufferPool* pool = nullptr;
  // Live view and stills pass through the pool: a camera without one is refused.
  if (QelPixbase_CreateBufferPool(&pool) != qel::S_OK || !pool) {
    Exit();
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  HoldPool(&m_pBufferPool, pool);
  qel::HRESULT hr = qel::S_OK;
  if (workBufferPool) {
    hr = pool->AddBlock(kWorkPoolBlock, 0);
  } else {
    const int sizeMiB = settingInt("QZ640/QZ810", "AllocBufSize");
    const int count = settingInt("QZ640/QZ810", "AllocBufCount");
    const int threshold = settingInt("QZ640/QZ810", "AllocBufThreshold");
    if (sizeMiB > 0 && count > 0) {
      for (int i = 0; i < count && hr == qel::S_OK; ++i) hr = pool->AddBlock(static_cast<uint64_t>(sizeMiB) << 20, 0);
    } else {
      for (int i = 0; i < 3 && hr == qel::S_OK; ++i) hr = pool->AddBlock(kDefaultPoolBlock, 0);
    }
    if (hr == qel::S_OK && threshold != 0) hr = pool->SetThreshold(static_cast<uint32_t>(threshold));
    if (hr == qel::S_OK) hr = pool->Commit();
  }
  if (hr != qel::S_OK) {
    const tagCAM_ERROR error = hr == kOutOfMemory ? static_cast<tagCAM_ERROR>(187) : kCAM_API_INTERNAL_ERROR;
    Exit();
    DropPools();
    SetError(error);
    return 0;
  }
  if (!workBufferPool) return 1;
  qel::IQelBufferPool* work = nullptr;
  if (QelPixbase_CreateBufferPool(&work) != qel::S_OK || !work) return 0;
  HoldPool(&m_pWorkBufferPool, work);
  return 1;
}

int CCameraQZCIF3::InitCamera(int bSynchronized, void* param) {
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!m_appCallback.Callback()) {
    SetError(kCAM_NO_CALLBACK_FUNC);
    return 0;
  }
  if (!CheckState(ID_FNC_INITCAMERA)) return 0;
  const auto value = reinterpret_cast<uintptr_t>(param);
  if (value > 1) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  m_lInitializeParam = static_cast<int64_t>(value);
  if (m_pRawProcMgr && !m_pRawProcMgr->Initialize()) return 0;
  if (!m_pCCameraDriver) return 0;
  uint16_t zero = 0;
  if (!WriteCameraWords(1, &zero, 2)) return 0;
  if (m_lCurrentState == ID_CAMSTT_CAMPOWEROFF && !ControlCameraHeadPower(kCAM_POWER_ON)) return 0;
  int raw = 0;
  CheckRawDevelopAvailable(&raw);
  m_bRawDevelopAvailable = raw;
  const uint32_t timeout = m_dwTimeout;
  if (!StartTimeOutDetection(timeout, &CCameraQZ::PreMmTimerProcForInitCameraTimeOut, &m_nInitTimerId)) {
    SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
    return 0;
  }
  const int32_t previous = m_lCurrentState.exchange(ID_CAMSTT_CAMINIT);
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(53)); r != MAL_OK) {
    m_lCurrentState = previous;
    StopTimeOutDetection(m_nInitTimerId.exchange(0), timeout);
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZCIF3::DeleteCamera(int bSynchronized) {
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  // A delete from the camera's own callback would wait for its own thread.
  if (InsideOwnCallback()) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  // A random-trigger capture on a head known lost waits for nothing more: it
  // ends here as its stop ends it, and holds no delete.
  if (m_bHeadLost && m_lCurrentState == kRandomTriggerState) StopRandomTriggerCapture(1);
  if (!GetFuncEnable(ID_FNC_DELETECAMERA, m_lCurrentState)) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  StopSWTrigger(1, 0);
  // A head that answers nothing cannot be switched off: its board is released
  // as it is, also when the switch-off is what finds it silent.
  if (m_lCurrentState != ID_CAMSTT_CAMPOWEROFF && !m_bHeadLost) {
    if (!ControlCameraHeadPower(kCAM_POWER_OFF) && !m_bHeadLost) return 0;
  }
  Exit();
  return 1;
}

int CCameraQZCIF3::SetPowerState(int bSynchronized, tagCAM_POWER_STATE state) {
  if (!m_pCCameraDriver) {
    SetError(kCAM_API_INVALID_OBJECT);
    return 0;
  }
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!CheckState(ID_FNC_SETPOWERSTATE)) return 0;
  if (state == m_lPowerState) {
    SetError(static_cast<tagCAM_ERROR>(21));
    return 0;
  }
  if (!ControlCameraHeadPower(state)) return 0;
  m_lCurrentState = state == kCAM_POWER_OFF ? ID_CAMSTT_CAMPOWEROFF : ID_CAMSTT_CAMNONINIT;
  return 1;
}

bool CCameraQZCIF3::ReadStatus(uint16_t* word) {
  if (tagMALRESULT r = ReadStatusWord(word); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  return true;
}

bool CCameraQZCIF3::ReadCameraWords(int32_t parameter, uint16_t* words, long bytes) {
  long size = bytes;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(parameter), words, &size); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  return true;
}

int CCameraQZCIF3::ControlCameraHeadPower(unsigned long powerState) {
  int instruction = 0;
  if (powerState == kCAM_POWER_ON)
    instruction = settingInt("Debug", "DefaultEEPROMPowerON") != 0 ? 57 : 39;
  else if (powerState == kCAM_POWER_OFF)
    instruction = 41;
  else {
    SetError(static_cast<tagCAM_ERROR>(20));
    return 0;
  }
  if (!m_pCCameraDriver || !CheckFPGAConfigured()) return 0;
  uint16_t word = 0;
  if (!ReadStatus(&word)) return 0;
  if (!(word & kStatusCardReady)) {
    SetError(kCAM_IFCARD_ERROR);
    return 0;
  }
  if (powerState == kCAM_POWER_ON && (word & kStatusOn) == kStatusOn) {
    m_bCameraHeadPowerCallBack = 0;
    m_lPowerState = kCAM_POWER_ON;
    return 1;
  }
  // Cleared before the instruction: only this request's confirmation counts.
  m_bCameraHeadPowerCallBack = 0;
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(instruction)); r != MAL_OK) {
    OutputDebugLogA("CCameraQZCIF3::ControlCameraHeadPower()-InstructCamera Error\n");
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  bool confirmed = false;
  for (int i = 0; i < kPowerPolls && !confirmed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    confirmed = m_bCameraHeadPowerCallBack.load() != 0;
  }
  if (!confirmed) {
    OutputDebugLogA("CCameraQZCIF3::ControlCameraHeadPower()-Callback Error\n");
    SetError(kCAM_IFCARD_ERROR);
    return 0;
  }
  if (powerState == kCAM_POWER_ON) {
    if (!ReadStatus(&word)) return 0;
    if ((word & kStatusOn) != kStatusOn) {
      const bool card = (word & kStatusPower) && !(word & kStatusCardReady);
      SetError(card ? kCAM_IFCARD_ERROR : static_cast<tagCAM_ERROR>(144));
      OutputDebugLogFormatA("CCameraQZCIF3::ControlCameraHeadPower() End(Error-CameraStatus:%d)\n", word);
      return 0;
    }
  }
  m_bCameraHeadPowerCallBack = 0;
  m_lPowerState = static_cast<tagCAM_POWER_STATE>(powerState);
  return 1;
}

int CCameraQZCIF3::InitializeBoard(int32_t boardIndex, int32_t*) {
  if (!CreateCameraBoard(boardIndex)) {
    SetErrors(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1002));
    return 0;
  }
  if (InitCameraBoard(boardIndex) != 0 || InitMalTaskCore() != 0) {
    EndProbe();
    SetErrors(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1003));
    return 0;
  }
  CMalTaskCore::RegisterCallback(&CCameraQZ::DummyCallbackFunc, this);
  return 1;
}

int CCameraQZCIF3::GetCameraName(int32_t device, char* buffer, int32_t size) {
  if (CreateCameraBoard(device) != 1 || InitCameraBoard(device) != 0) {
    EndProbe();
    return 0;
  }
  InitMalTaskCore();
  char id[256] = {};
  if (GetVersion(1, kCAM_IFCARD_ID, id) != 1 || std::memcmp(id, "PCIF3", 6) != 0) {
    EndProbe();
    return 0;
  }
  if (!SetPowerState(1, kCAM_POWER_ON)) {
    DeleteCamera(1);
    EndProbe();
    return 0;
  }
  char head[256] = {};
  if (GetVersion(1, static_cast<tagCAM_DEVICE_ID>(13), head) != 1) {
    DeleteCamera(1);
    EndProbe();
    return 0;
  }
  char name[256] = {};
  const int result = GetCameraNameFromID(head, name, sizeof name);
  if (result == 1 && buffer && size > 0)
    std::snprintf(buffer, static_cast<size_t>(size), "%s%ld", name, static_cast<long>(device) + 1);
  DeleteCamera(1);
  EndProbe();
  return result;
}

int CCameraQZCIF3::NameFromHeadId(const char* headId, const char* modelHeadId, const char* prefix, char* name,
                                  long size) {
  if (!headId || !name || size <= 0 || std::strcmp(headId, modelHeadId) != 0) return 0;
  std::snprintf(name, static_cast<size_t>(size), "%s", prefix);
  return 1;
}

int CCameraQZCIF3::GetPCIBoardIDName(int32_t device, char* buffer, int32_t size) {
  if (CreateCameraBoard(device) != 1 || InitCameraBoard(device) != 0) {
    EndProbe();
    return 0;
  }
  InitMalTaskCore();
  char id[256] = {};
  const bool match = GetVersion(1, kCAM_IFCARD_ID, id) == 1 && std::memcmp(id, "PCIF3", 6) == 0;
  if (match && buffer && size > 0)
    std::snprintf(buffer, static_cast<size_t>(size), "PCIF3:%ld", static_cast<long>(device) + 1);
  EndProbe();
  return match ? 1 : 0;
}

int CCameraQZCIF3::GetVersionFromHW(tagCAM_DEVICE_ID device, char* text) {
  if (!m_pCCameraDriver || !text || !CheckFPGAConfigured()) return 0;
  text[0] = '\0';
  if (device < 0 || device > 17) return 1;  // devices without a row read nothing
  const VersionRowCIF3& row = kVersionRows[device];
  if (row.statusFirst) {
    uint16_t word = 0;
    if (!ReadStatus(&word)) return 0;
    if (word & kStatusUpdateError) {
      long code = 0;
      if (tagMALRESULT r = ReadHeadError(&code); r != MAL_OK) {
        ConvertCameraBoardFuncError(r);
        return 0;
      }
      OutputDebugLogFormatA("CCameraQZCIF3::GetVersionFromHW Camera Error = %d\n", static_cast<int>(code));
      tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_DETAIL_NONE;
      if (m_pCErrorConverter) m_pCErrorConverter->ConvertCameraError(static_cast<uint32_t>(code), &last, &detail);
      SetErrors(last, detail);
      if (last == static_cast<tagCAM_ERROR>(152)) return 0;
    }
  }
  uint16_t words[8] = {};
  if (!ReadCameraWords(row.parameter, words, row.bytes)) return 0;
  if (row.characters == 0) {
    std::sprintf(text, "%u", static_cast<unsigned>(words[row.word]));
  } else {
    std::memcpy(text, words + row.word, static_cast<size_t>(row.characters));
    text[row.characters] = '\0';
  }
  OutputDebugLogFormatA("ID:%s\n", text);
  return 1;
}

int CCameraQZCIF3::GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) {
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!CheckState(171)) return 0;
  if (!data) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = address + i;
    uint16_t words[2];
    std::memcpy(words, &at, 4);
    if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(136), words, 4); r != MAL_OK) {
      OutputDebugLogA("CPU ROMアドレスが設定できない!\n");
      ConvertCameraBoardFuncError(r);
      return 0;
    }
    uint16_t word = 0;
    long size = 2;
    if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(136), &word, &size, 2); r != MAL_OK) {
      OutputDebugLogFormatA("FLASH CPU ROMデータが読み出せない!: %d\n", static_cast<int>(r));
      ConvertCameraBoardFuncError(r);
      return 0;
    }
    data[i] = static_cast<uint8_t>(word & 0xFF);
    OutputDebugLogFormatA("CPU 0x%0X:0x%0X\n", data[i], word);
  }
  return 1;
}

int CCameraQZCIF3::GetFuncEnable(int32_t function, int32_t state) {
  static const std::array<uint16_t, 238> kTable = buildFuncTable();
  if (function < 0 || function > 237 || state < 0 || state > 10) return 0;
  if (state == ID_CAMSTT_IDLE && m_bSWTriggerEnabled.load()) state = 10;
  return (kTable[static_cast<size_t>(function)] >> state) & 1;
}

int CCameraQZCIF3::SetDetectAndSetPixelDefectsDone(int) {
  m_lCurrentState = 9;
  return 1;
}

// ---- board notifications and defaults ---------------------------------------------------------

int CCameraQZCIF3::EstEventFunc(int32_t, int64_t param, void*) {
  switch (param) {
    case CAM_UPDATE_MODE_CHANGE_COMPLETE:
      OutputDebugLogA("PCIF3 m_bUpdateModeChangeCallBack\n");
      m_bUpdateModeChangeCallBack = 1;
      break;
    case CAM_UPDATE_MODE_CLEAR_COMPLETE:
      OutputDebugLogA("PCIF3 m_bUpdateModeClearCallBack\n");
      m_bUpdateModeClearCallBack = 1;
      break;
    case CAM_QZ630_CAMERAHEAD_POWER_ON_COMPLETE:
      OutputDebugLogA("PCIF3 m_bCameraHeadPowerOnCallBack\n");
      m_bCameraHeadPowerCallBack = 1;
      break;
    case CAM_QZ630_CAMERAHEAD_POWER_OFF_COMPLETE:
      OutputDebugLogA("PCIF3 m_bCameraHeadPowerOffCallBack\n");
      m_bCameraHeadPowerCallBack = 1;
      break;
    case CAM_CU_UPDATE_MODE_CHANGE_COMPLETE:
      OutputDebugLogA("PCIF3 m_bUpdateModeChangeCallBack\n");
      m_bCUUpdateModeChangeCallBack = 1;
      break;
    default:
      break;
  }
  return 1;
}

long CCameraQZCIF3::SetCallbackConditions() {
  long sum = m_pCCameraDriver->SetCallbackCondition(MAL_PERMIT_DENY, MM_CAMERA_NOTIFY, 0, 0);
  sum += m_pCCameraDriver->SetCallbackCondition(MAL_PERMIT_DENY, MM_READDATA_COMPLETE, 0, 0);
  sum += m_pCCameraDriver->SetCallbackCondition(MAL_PERMIT_DENY, MM_CAMERA_NOTIFY2, 0, 0);
  return sum;
}

void CCameraQZCIF3::CompleteAsynchronous() {
  if (m_pCCameraDriver) m_pCCameraDriver->CompleteAsynchronous();
}

int CCameraQZCIF3::InitDefault() {
  if (settingInt("Debug", "TestPattern") == 1 && !SetDgbTestPattern(true)) return 0;
  ReadEEPROMNRData();
  return InitDefaultCIF3() ? 1 : 0;
}

int CCameraQZCIF3::CheckHWVersion() {
  m_lHWRevision = 1;
  if (m_pCBlackBalancer) m_pCBlackBalancer->SetRGBOffsetCorrection(static_cast<tagE_BB_CORRECTION>(0));
  return 1;
}

int CCameraQZCIF3::ReadEEPROMNRData() {
  if (!m_pCCameraDriver) return 1;
  m_pusEEPROMNRData.reset();
  if (!CheckFPGAConfigured()) return 0;
  std::unique_ptr<uint16_t[]> data(new (std::nothrow) uint16_t[1536]());
  if (!data) return 0;
  long size = 3072;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(10), data.get(), &size, 2560);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  m_pusEEPROMNRData = std::move(data);
  return 1;
}

int CCameraQZCIF3::CheckRawDevelopAvailable(int* out) {
  if (!out) return 0;
  *out = 0;
  if (settingInt("Debug", "DummyExtendImageProcessor") != 0) {
    *out = 1;
    return 1;
  }
  if (!m_pCCameraDriver) {
    SetError(static_cast<tagCAM_ERROR>(11));
    return 0;
  }
  uint16_t word = 0;
  if (!ReadStatus(&word)) return 0;
  if (!(word & kStatusExtendedProcessor)) {
    SetError(static_cast<tagCAM_ERROR>(175));
    return 0;
  }
  char text[256] = {};
  if (!GetVersion(1, static_cast<tagCAM_DEVICE_ID>(11), text)) return 0;
  if (std::memcmp(text, "PWD", 4) == 0) *out = 1;
  return 1;
}

int CCameraQZCIF3::SetSIAShiftCount(long n) {
  uint32_t value = static_cast<uint32_t>(n);
  return SetMemoryData(1, 0x2008, 1, &value);
}

int CCameraQZCIF3::GetDevelopModes(int* antiHalation, int* devNoiseReduction) {
  int ah = 0, nr = 0;
  if (m_bRawDevelopAvailable == 1 && m_pCImageProcesser) {
    tagCAM_IP_ANTI_HALATION_MODE mode{};
    m_pCImageProcesser->GetAntiHalationMode(1, &mode, nullptr, nullptr, nullptr);
    tagCAM_IP_DEV_NR_MODE nrMode{};
    m_pCImageProcesser->GetDevNoiseReductionMode(1, &nrMode);
    ah = mode != 0 ? 1 : 0;
    nr = nrMode != 0 ? 1 : 0;
  }
  if (antiHalation) *antiHalation = ah;
  if (devNoiseReduction) *devNoiseReduction = nr;
  return 1;
}

int CCameraQZCIF3::IsRegionOutside(const tagCAM_RECTANGLE_EX* region, const tagCAM_RECTANGLE_EX* bounds) {
  if (!region || !bounds) return 0;
  // As Windows rectangles: right and bottom exclusive.
  const bool disjoint = region->left >= bounds->right + 1 || bounds->left >= region->right + 1 ||
                        region->top >= bounds->bottom + 1 || bounds->top >= region->bottom + 1;
  const bool past = region->left < bounds->left || region->top < bounds->top || region->right > bounds->right ||
                    region->bottom > bounds->bottom;
  return disjoint || past ? 1 : 0;
}

int CCameraQZCIF3::IsNewAsymmetryCmdFirmware(unsigned long* flag) {
  if (!flag) return 0;
  *flag = 0;
  char text[256] = {};
  if (!GetVersionFromHW(static_cast<tagCAM_DEVICE_ID>(5), text)) return 0;
  const long v = std::atol(text);
  *flag = (v >= 202 && v <= 999) || (v >= 1113 && v <= 1999) || (v >= 2113 && v <= 2999) || (v >= 3113 && v <= 3999);
  return 1;
}

// ---- regions in live-ROI coordinates ---------------------------------------------------------

int CCameraQZCIF3::IsLVROIActive() { return m_pCROIController ? m_pCROIController->IsActive() : 0; }

int CCameraQZCIF3::ConvertRegionSetROI(tagCAM_RECTANGLE_EX* out, const tagCAM_RECTANGLE_EX* in) {
  if (!out) return 0;
  if (!IsLVROIActive() && in) {
    *out = *in;
    return 1;
  }
  tagCAM_RECTANGLE_EX roi{};
  if (!GetLVROI(1, &roi)) return 0;
  tagCAM_RECTANGLE_EX c = roi;
  if (in) c = {in->left + roi.left, in->top + roi.top, in->right + roi.left, in->bottom + roi.top};
  auto inside = [&](int32_t x, int32_t y) { return x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom; };
  if (!inside(c.left, c.top) || !inside(c.right, c.bottom) || !inside(c.left, c.bottom) || !inside(c.right, c.top))
    return 0;
  *out = c;
  return 1;
}

int CCameraQZCIF3::ConvertRegionGetROI(tagCAM_RECTANGLE_EX* out, const tagCAM_RECTANGLE_EX* in) {
  if (!out || !in) return 0;
  if (!IsLVROIActive()) {
    *out = *in;
    return 1;
  }
  tagCAM_RECTANGLE_EX roi{};
  // An active ROI that cannot be read hands the region back unchanged.
  if (!GetLVROI(1, &roi)) {
    *out = *in;
    return 0;
  }
  *out = {in->left - roi.left, in->top - roi.top, in->right - roi.left, in->bottom - roi.top};
  return 1;
}

template <class Part, class Setter>
int CCameraQZCIF3::SetRegionInROI(const tagCAM_RECTANGLE_EX* region, tagCAM_ERROR refusal, Setter setter) {
  tagCAM_RECTANGLE_EX converted{};
  if (!ConvertRegionSetROI(&converted, region)) {
    SetError(refusal);
    return 0;
  }
  return setter(&converted);
}

template <class Getter>
int CCameraQZCIF3::GetRegionInROI(tagCAM_RECTANGLE_EX* region, Getter getter) {
  if (!getter(region)) return 0;
  tagCAM_RECTANGLE_EX back{};
  ConvertRegionGetROI(&back, region);
  *region = back;
  return 1;
}

int CCameraQZCIF3::SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return SetRegionInROI<void>(region, static_cast<tagCAM_ERROR>(26), [&](tagCAM_RECTANGLE_EX* r) {
    return CCameraQZ::SetEXPAeRegion(bSynchronized, r);
  });
}

int CCameraQZCIF3::GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionInROI(region, [&](tagCAM_RECTANGLE_EX* r) { return CCameraQZ::GetEXPAeRegion(bSynchronized, r); });
}

int CCameraQZCIF3::SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return SetRegionInROI<void>(region, static_cast<tagCAM_ERROR>(46), [&](tagCAM_RECTANGLE_EX* r) {
    return CCameraQZ::SetFCSRegion(bSynchronized, r);
  });
}

int CCameraQZCIF3::GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionInROI(region, [&](tagCAM_RECTANGLE_EX* r) { return CCameraQZ::GetFCSRegion(bSynchronized, r); });
}

int CCameraQZCIF3::SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return SetRegionInROI<void>(region, static_cast<tagCAM_ERROR>(50), [&](tagCAM_RECTANGLE_EX* r) {
    return CCameraQZ::SetWBRegion(bSynchronized, r);
  });
}

int CCameraQZCIF3::GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionInROI(region, [&](tagCAM_RECTANGLE_EX* r) { return CCameraQZ::GetWBRegion(bSynchronized, r); });
}

int CCameraQZCIF3::SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return SetRegionInROI<void>(region, static_cast<tagCAM_ERROR>(56), [&](tagCAM_RECTANGLE_EX* r) {
    return CCameraQZ::SetBBRegion(bSynchronized, r);
  });
}

int CCameraQZCIF3::GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionInROI(region, [&](tagCAM_RECTANGLE_EX* r) { return CCameraQZ::GetBBRegion(bSynchronized, r); });
}

int CCameraQZCIF3::RenewLVROI() {
  if (!m_pCROIController) return 1;
  tagCAM_RECTANGLE_EX region{};
  int ah = 0, nr = 0;
  if (!m_pCROIController->GetLVROI(1, &region, nullptr)) {
    CopyPartError(m_pCROIController);
    return 0;
  }
  GetDevelopModes(&ah, &nr);
  const int partial = !ah && !nr && m_kLVBinningMode == 0;
  if (!m_pCROIController->SetLVROI(1, &region, partial)) {
    CopyPartError(m_pCROIController);
    return 0;
  }
  return 1;
}

// ---- exposure and image processing ------------------------------------------------------------

int CCameraQZCIF3::SetExposureRotation(int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* speeds) {
  if (!CheckState(202)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (count < 1 || count > 10) {
    SetError(static_cast<tagCAM_ERROR>(163));
    return 0;
  }
  if (!speeds && count >= 2) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCExposureController) return 1;
  if ((speeds && !m_pCExposureController->SetManualShutterSpeed2(bSynchronized, speeds, count)) ||
      !m_pCExposureController->SetRotationCount(bSynchronized, count)) {
    CopyPartError(m_pCExposureController);
    return 0;
  }
  return 1;
}

int CCameraQZCIF3::SetAntiHalationMode(int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE mode, int32_t asymmetry,
                                       int32_t saturation, int32_t strength) {
  if (!CheckState(209)) return 0;
  if (m_bRawDevelopAvailable != 1) return NotSupported();
  if (!m_pCImageProcesser) return 1;
  std::unique_lock lock(*m_hLVStopMutex);
  int ah = 0, nr = 0;
  GetDevelopModes(&ah, &nr);
  const bool change = (mode == 1) != (ah != 0);
  if (change) PauseLVMovie();
  int result = 1;
  if (!m_pCImageProcesser->SetAntiHalationMode(bSynchronized, mode, asymmetry, saturation, strength)) {
    CopyPartError(m_pCImageProcesser);
    result = 0;
  }
  if (change) {
    RenewLVROI();
    RestartLVMovie();
  }
  return result;
}

int CCameraQZCIF3::SetDevNoiseReductionMode(int bSynchronized, tagCAM_IP_DEV_NR_MODE mode) {
  if (!CheckState(211)) return 0;
  if (m_bRawDevelopAvailable != 1) return NotSupported();
  if (!m_pCImageProcesser) return 1;
  std::unique_lock lock(*m_hLVStopMutex);
  int ah = 0, nr = 0;
  GetDevelopModes(&ah, &nr);
  const bool change = !ah && ((mode != 0) != (nr != 0));
  if (change) PauseLVMovie();
  int result = 1;
  if (!m_pCImageProcesser->SetDevNoiseReductionMode(bSynchronized, mode)) {
    CopyPartError(m_pCImageProcesser);
    result = 0;
  }
  if (change) {
    RenewLVROI();
    RestartLVMovie();
  }
  return result;
}

int CCameraQZCIF3::Set8ColorAdjustmentMode(int bSynchronized, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t red,
                                           uint16_t green, uint16_t blue, uint32_t phy) {
  if (!CheckState(217)) return 0;
  if (!m_pCImageProcesser) return 1;
  std::unique_lock lock(*m_hLVStopMutex);
  if (m_pCImageProcesser->Set8ColorAdjustmentMode(bSynchronized, mode, red, green, blue, phy)) return 1;
  CopyPartError(m_pCImageProcesser);
  return 0;
}

// ---- external and random trigger ---------------------------------------------------------------

int CCameraQZCIF3::SetTriggerCondition(int, int, double delay, int polarity, int flag, int liveMode) {
  if (!m_pCCameraDriver) return 1;
  uint16_t word = 0;
  if (!ReadCameraWords(130, &word, 2)) return 0;
  word = static_cast<uint16_t>(polarity == 1 ? word & ~0x04 : word | 0x04);
  word = static_cast<uint16_t>(flag == 1 ? word | 0x08 : word & ~0x08);
  word = static_cast<uint16_t>(liveMode == 1 ? word | 0x10 : word & ~0x10);
  if (!(delay >= 0.0 && delay <= 2.0)) {
    SetError(kCAM_API_PARAM_OUT_OF_RANGE);
    return 0;
  }
  uint16_t delayWords[2] = {10000, static_cast<uint16_t>(delay * 10000.0)};
  return WriteCameraWords(131, delayWords, 4) && WriteCameraWords(130, &word, 2) ? 1 : 0;
}

int CCameraQZCIF3::GetTriggerCondition(int* enabled, int* bit1, double* delay, int* polarity, int* flag,
                                       int* liveMode) {
  if (!m_pCCameraDriver) return 1;
  uint16_t delayWords[2] = {};
  if (!ReadCameraWords(131, delayWords, 4)) return 0;
  if (delay) *delay = delayWords[0] && delayWords[1] ? static_cast<double>(delayWords[1]) / delayWords[0] : 0.0;
  uint16_t word = 0;
  if (!ReadCameraWords(130, &word, 2)) return 0;
  if (enabled) *enabled = !(word & 0x01);
  if (bit1) *bit1 = (word >> 1) & 1;
  if (polarity) *polarity = !(word & 0x04);
  if (flag) *flag = (word >> 3) & 1;
  if (liveMode) *liveMode = (word >> 4) & 1;
  return 1;
}

int CCameraQZCIF3::SetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX state) {
  if (!m_pCCameraDriver) return 1;
  if (state < 0 || state > 2) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  uint16_t word = 0;
  if (!ReadCameraWords(130, &word, 2)) return 0;
  word = static_cast<uint16_t>(word & ~0x60);
  if (state == 1) word |= 0x40;
  if (state == 2) word |= 0x60;
  return WriteCameraWords(130, &word, 2) ? 1 : 0;
}

int CCameraQZCIF3::GetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) {
  if (!m_pCCameraDriver) return 1;
  uint16_t word = 0;
  if (!ReadCameraWords(130, &word, 2)) return 0;
  const int bits = word & 0x60;
  if (state) *state = static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(!(word & 0x40) ? 0 : bits == 0x60 ? 2 : 1);
  return 1;
}

int CCameraQZCIF3::SetRandomTriggerCondition(int bSynchronized, int triggerType, int polarity) {
  return SetRandomTriggerConditionToCamera(bSynchronized, triggerType != 0 ? 1 : 0, polarity);
}

int CCameraQZCIF3::SetRandomTriggerConditionToCamera(int bSynchronized, long mode, long value) {
  if (!CheckState(201)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  uint16_t words[2] = {static_cast<uint16_t>(mode), static_cast<uint16_t>(value != 0 ? 1 : 0)};
  if (!WriteCameraWords(92, words, 4)) return 0;
  if (mode != 2) m_lRandomTriggerMode = mode;
  m_lRandomTriggerValue = value;
  return 1;
}

int CCameraQZCIF3::GetRandomTriggerCondition(int bSynchronized, int* mode, int* value) {
  if (!CheckState(202)) return 0;
  if (!HasAnOutput(mode, value)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!m_pCCameraDriver) {
    if (mode) *mode = static_cast<int>(m_lRandomTriggerMode.load());
    if (value) *value = static_cast<int>(m_lRandomTriggerValue.load());
    return 1;
  }
  uint16_t words[2] = {};
  if (!ReadCameraWords(92, words, 4)) return 0;
  if (mode) *mode = words[0] != 0;
  if (value) *value = words[1] != 0;
  return 1;
}
