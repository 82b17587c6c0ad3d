// The PCI access layer: binding of Korvel64, the board's lifecycle, the
// command channel, register, memory, flash and configuration access, the DMA
// frame description, shading tables, and the single and shift request threads.
#include "pcicamera/communicationkorvel.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "entry/sdkframe.h"

#include "pcicamera/korveltrace.h"

namespace {

std::mutex g_folderLock;
std::filesystem::path g_folderForTests;

std::filesystem::path LibraryFile() {
  std::filesystem::path folder;
  {
    std::lock_guard lock(g_folderLock);
    folder = g_folderForTests;
  }
  // The library comes from beside the SDK library, as its loader looks there first.
  if (folder.empty()) folder = platform::modulePathOf(g_hModule).parent_path();
  return folder / platform::moduleFileName("Korvel64");
}

constexpr int32_t kNone = -1;
constexpr uint32_t kFrameMessage = 0x8102;

// Device read identifier of each SDK parameter; write identifiers are + 0x1000.
constexpr int32_t kReadId[ID_QZ650_SDKPRM_COUNT] = {
    0x000, 0x001, 0x002, 0x005, 0x007, 0x00A, 0x100, 0x102, 0x103, 0x104, 0x107, 0x108, 0x109, 0x10A, 0x10B,
    0x10C, 0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x201, 0x204, 0x301, 0x304, 0x401, 0x402, 0x403, 0x502, 0x504,
    kNone, 0x50A, 0x50B, 0x511, 0x520, 0x602, 0x702, 0x70B, 0x800, 0x801, 0xF03, 0xF05, 0xF06, kNone, 0xF08,
    0xF09, 0xF0A, 0xF0C, 0xF0D, 0xF18, 0xF19, 0xF30, 0xF31, 0xF32, 0xF33, 0xF40, 0xF41, 0xF42};

int32_t WriteId(int32_t sdkId) {
  switch (sdkId) {
    case 30:
      return 0x1505;
    case 43:
      return 0x1F07;
    case 0: case 2: case 3: case 17: case 26: case 27: case 38: case 52: case 53: case 54:
      return kNone;
    default:
      return kReadId[sdkId] + 0x1000;
  }
}

int32_t BulkFlag(int32_t mode, uint32_t length) {
  if (mode == 0) return length >= 8192 ? 1 : 0;
  return mode == 1 ? 1 : 0;
}

constexpr uint32_t kWindowBytes = 64u << 20;
constexpr uint32_t kChunkBytes = 0x400000;
constexpr uint32_t kWindowMask = 0xFF8FFFFF;

}  // namespace

void CCommunicationKorvel::SetLibraryFolderForTests(const std::filesystem::path& folder) {
  std::lock_guard lock(g_folderLock);
  g_folderForTests = folder;
}

CCommunicationKorvel::CCommunicationKorvel() = default;

CCommunicationKorvel::~CCommunicationKorvel() { Finalize(); }

void CCommunicationKorvel::SetReceiveThreadId(uint32_t threadId) { m_dwReceiveThreadId = threadId; }

tagCAM_ERROR CCommunicationKorvel::CheckKorvelError(uint32_t result, uint32_t errInfo) {
  if (result == 0) return kCAM_NO_ERROR;
  KORVEL_TRACE("CheckKorvelError", "CCommunicationKorvel::CheckKorvelError Err:0x%04X ErrInfo:0x%04X.\n", result,
               errInfo);
  if (result != kKorvelDriverError) return kCAM_WINAPI_ERROR;
  if (errInfo == 0xE0000007 || errInfo == 0xE0000008 || errInfo == 0xE0000009) return kCAM_COM_TIMEOUT;
  if (errInfo == 0xE000000D || errInfo == 0xE000000F) return kCAM_NO_ERROR;
  if (errInfo >= 0xE0000001 && errInfo <= 0xE0000013) return kCAM_API_INTERNAL_ERROR;
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::ConvertResponseStatus(uint32_t status) {
  if (status < 0x10000) return kCAM_NO_ERROR;
  switch (status >> 16) {
    case 1:
      return static_cast<tagCAM_ERROR>(104);
    case 2:
      return static_cast<tagCAM_ERROR>(106);
    case 3:
      return static_cast<tagCAM_ERROR>(107);
    default:
      return kCAM_API_INTERNAL_ERROR;
  }
}

int CCommunicationKorvel::LoadFunctionPointer(const platform::Module& library) {
  KORVEL_TRACE("LoadFunctionPointer", "CCommunicationKorvel::LoadFunctionPointer start.\n");
  KorvelFunctions f;
  bool bound = true;
  auto bind = [&](auto& slot, const char* name) {
    if (!bound) return;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.symbol(name));
    bound = slot != nullptr;
  };
  bind(f.DrvOpen, "Korvel_DrvOpen");
  bind(f.DrvClose, "Korvel_DrvClose");
  bind(f.CmdCtl, "Korvel_CmdCtl");
  bind(f.BufferMap, "Korvel_BufferMap");
  bind(f.BufferUnmap, "Korvel_BufferUnmap");
  bind(f.ImgDataDmaRead, "Korvel_ImgDataDmaRead");
  bind(f.ShdDataDmaWrite, "Korvel_ShdDataDmaWrite");
  bind(f.MemoryRead, "Korvel_MemoryRead");
  bind(f.MemoryWrite, "Korvel_MemoryWrite");
  bind(f.MemoryBufferRead, "Korvel_MemoryBufferRead");
  bind(f.MemoryBufferWrite, "Korvel_MemoryBufferWrite");
  bind(f.ExtInterruptWait, "Korvel_ExtInterruptWait");
  bind(f.ExtInterruptWaitCancel, "Korvel_ExtInterruptWaitCancel");
  bind(f.ExtInterruptMaskOpen, "Korvel_ExtInterruptMaskOpen");
  bind(f.AbnormalInterruptWait, "Korvel_AbnormalInterruptWait");
  bind(f.AbnormalInterruptWaitCancel, "Korvel_AbnormalInterruptWaitCancel");
  bind(f.Reset, "Korvel_Reset");
  bind(f.FlashMemoryRead, "Korvel_FlashMemoryRead");
  bind(f.FlashMemoryWrite, "Korvel_FlashMemoryWrite");
  bind(f.FpgaDownload, "Korvel_FpgaDownload");
  bind(f.ClearDMAST_INT, "Korvel_ClearDMAST_INT");
  bind(f.ReadConfig, "Korvel_ReadConfig");
  bind(f.SpiConfiguration, "Korvel_SpiConfiguration");
  bind(f.ReadFlashConfiguration, "Korvel_ReadFlashConfiguration");
  bind(f.WriteFlashConfiguration, "Korvel_WriteFlashConfiguration");
  if (!bound) {
    KORVEL_TRACE("LoadFunctionPointer", "CCommunicationKorvel::LoadFunctionPointer Error(GetProcAddress).\n");
    return 0;
  }
  m_fn = f;
  KORVEL_TRACE("LoadFunctionPointer", "CCommunicationKorvel::LoadFunctionPointer end.\n");
  return 1;
}

tagCAM_ERROR CCommunicationKorvel::Initialize(int32_t boardIndex, uint32_t dmaBufferSize) {
  KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize start.\n");
  if (m_hLibrary && m_hDriver != 0) {
    KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(Already initialize).\n");
    return kCAM_API_OBJECT_ALREADY_CREATED;
  }
  m_bUnitLost = false;
  // Any failure below leaves the object as it was constructed.
  auto fail = [&](tagCAM_ERROR code) {
    StopCaptureThreads();
    ReleaseAll();
    uint32_t info = 0;
    if (m_hDriver != 0 && m_fn.DrvClose) m_fn.DrvClose(m_hDriver, &info);
    m_hDriver = 0;
    m_fn = KorvelFunctions{};
    m_hLibrary.reset();
    return code;
  };
  try {
    std::string why;
    m_hLibrary = platform::Module::load(LibraryFile(), &why);
    if (!m_hLibrary) {
      KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(LoadLibrary Error:%d).\n", errno);
      return fail(kCAM_WINAPI_ERROR);
    }
    if (LoadFunctionPointer(*m_hLibrary) != 1) {
      KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(GetProcAddress Error:%d).\n", errno);
      return fail(kCAM_WINAPI_ERROR);
    }
    uint32_t info = 0;
    KorvelHandle handle = 0;
    const uint32_t opened = m_fn.DrvOpen(static_cast<uint32_t>(boardIndex + 1), &handle, &info);
    if (const tagCAM_ERROR code = CheckKorvelError(opened, info); code != kCAM_NO_ERROR) {
      KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(Korvel_DrvOpen).\n");
      return fail(code);
    }
    m_hDriver = handle;
    if (dmaBufferSize != 0) {
      m_pDmaBuffer = platform::allocateLargeBuffer(dmaBufferSize);
      if (!m_pDmaBuffer) return fail(kCAM_OUT_OF_MEMORY);
      const uint32_t mapped = m_fn.BufferMap(m_hDriver, kKorvelImageDma, 1, m_pDmaBuffer.get(), dmaBufferSize, &info);
      if (const tagCAM_ERROR code = CheckKorvelError(mapped, info); code != kCAM_NO_ERROR) {
        KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(Korvel_BufferMap).\n");
        m_pDmaBuffer.reset();
        return fail(code);
      }
      m_vecMappedBuffers.push_back(KorvelMappedBuffer{m_pDmaBuffer.get(), 1});
      for (int i = 0; i < 3; ++i) {
        m_vecFrameMemory.push_back(platform::allocateLargeBuffer(dmaBufferSize));
        if (!m_vecFrameMemory.back()) return fail(kCAM_OUT_OF_MEMORY);
        auto record = std::make_unique<KorvelFrameBuffer>();
        record->buffer = m_vecFrameMemory.back().get();
        m_vecFrameBuffers.push_back(std::move(record));
      }
      m_dwDmaBufferSize = dmaBufferSize;
    }
    m_pSendBuffer.reset(new uint8_t[kChannelBytes]());
    m_pReceiveBuffer.reset(new uint8_t[kChannelBytes]());

    m_hSglEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
    m_bSglThreadRun = 1;
    m_bSglThreadFinished = 0;
    m_bSglEnable = 1;
    try {
      m_hRequestFrameThread_Sgl = std::thread([this] { RequestCameraFrameThread_Sgl(); });
    } catch (const std::system_error&) {
      KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(_beginthreadex).\n");
      return fail(kCAM_WINAPI_ERROR);
    }
    m_hSftStartEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
    m_hSftNextEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
    m_bSftThreadRun = 1;
    m_bSftThreadFinished = 0;
    m_bSftEnable = 1;
    try {
      m_hRequestFrameThread_Sft = std::thread([this] { RequestCameraFrameThread_Sft(); });
    } catch (const std::system_error&) {
      KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(_beginthreadex).\n");
      return fail(kCAM_WINAPI_ERROR);
    }
    m_hTriggerEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
  } catch (const std::bad_alloc&) {
    KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(kCAM_OUT_OF_MEMORY).\n");
    return fail(kCAM_OUT_OF_MEMORY);
  } catch (...) {
    KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize Error(kCAM_API_INTERNAL_ERROR).\n");
    return fail(kCAM_API_INTERNAL_ERROR);
  }
  KORVEL_TRACE("Initialize", "CCommunicationKorvel::Initialize end.\n");
  return kCAM_NO_ERROR;
}

void CCommunicationKorvel::StopCaptureThreads() {
  DispatchCmdLvDmaCancel();
  StopTriggerThread();
  // A frame still awaited is cancelled, however often it takes: the wait may begin after a cancel.
  auto cancelUntil = [this](const std::atomic<int32_t>& finished) {
    while (finished == 0) {
      m_bCaptureCancel = 1;
      uint32_t info = 0;
      if (m_fn.ExtInterruptWaitCancel != nullptr) m_fn.ExtInterruptWaitCancel(m_hDriver, &info);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  if (m_hRequestFrameThread_Sgl.joinable()) {
    m_bSglEnable = 0;
    m_bSglThreadRun = 0;
    m_hSglEvent->set();
    cancelUntil(m_bSglThreadFinished);
    m_hRequestFrameThread_Sgl.join();
  }
  if (m_hRequestFrameThread_Sft.joinable()) {
    m_bSftEnable = 0;
    m_bSftThreadRun = 0;
    // A sequence waiting for its next frame ends too.
    m_bSftNext = 0;
    m_hSftNextEvent->set();
    m_hSftStartEvent->set();
    cancelUntil(m_bSftThreadFinished);
    m_hRequestFrameThread_Sft.join();
  }
}

void CCommunicationKorvel::ReleaseAll() {
  std::lock_guard lock(m_csAccess);
  if (m_hDriver != 0 && m_fn.BufferUnmap) {
    for (const auto& mapped : m_vecMappedBuffers) {
      uint32_t info = 0;
      m_fn.BufferUnmap(m_hDriver, kKorvelImageDma, mapped.id, &info);
    }
  }
  m_vecMappedBuffers.clear();
  m_vecFrameBuffers.clear();
  m_vecFrameMemory.clear();
  m_pDmaBuffer.reset();
  m_pSendBuffer.reset();
  m_pReceiveBuffer.reset();
  m_dwDmaBufferSize = 0;
  m_hSglEvent.reset();
  m_hSftStartEvent.reset();
  m_hSftNextEvent.reset();
  m_hTriggerEvent.reset();
}

tagCAM_ERROR CCommunicationKorvel::Finalize() {
  KORVEL_TRACE("Finalize", "CCommunicationKorvel::Finalize start.\n");
  StopCaptureThreads();
  ReleaseAll();
  if (m_hDriver != 0) {
    uint32_t info = 0;
    const uint32_t closed = m_fn.DrvClose(m_hDriver, &info);
    if (const tagCAM_ERROR code = CheckKorvelError(closed, info); code != kCAM_NO_ERROR) {
      // The handle stays, so that a later Finalize tries again.
      KORVEL_TRACE("Finalize", "CCommunicationKorvel::Finalize Error(Korvel_DrvClose).\n");
      return code;
    }
    m_hDriver = 0;
  }
  m_fn = KorvelFunctions{};
  m_hLibrary.reset();
  KORVEL_TRACE("Finalize", "CCommunicationKorvel::Finalize end.\n");
  return kCAM_NO_ERROR;
}

void CCommunicationKorvel::RequestCameraFrameThread_Sgl() {
  KORVEL_TRACE("RequestCameraFrameThread_Sgl", "CCommunicationKorvel::RequestCameraFrameThread_Sgl Start.\n");
  while (m_bSglThreadRun == 1) {
    m_hSglEvent->wait();
    m_hSglEvent->reset();
    if (m_bSglThreadRun != 1) break;
    if (m_bSglEnable == 0) continue;
    if (!CaptureStillFrame()) {
      StopDmaScan();
      SetCameraCommand(ID_QZ650_CMD_STL_STOP, 2000);
      SetUserOFlag(0);
      Post(kFrameMessage, 0, m_bCaptureCancel != 0 ? 3 : 1);
    }
  }
  KORVEL_TRACE("RequestCameraFrameThread_Sgl", "CCommunicationKorvel::RequestCameraFrameThread_Sgl end.");
  m_bSglThreadFinished = 1;
}

void CCommunicationKorvel::RequestCameraFrameThread_Sft() {
  KORVEL_TRACE("RequestCameraFrameThread_Sft", "CCommunicationKorvel::RequestCameraFrameThread_Sft Start.\n");
  while (m_bSftThreadRun == 1) {
    m_hSftStartEvent->wait();
    m_hSftStartEvent->reset();
    if (m_bSftThreadRun != 1) break;
    if (m_bSftEnable == 0) continue;
    RunShiftSequence();
  }
  KORVEL_TRACE("RequestCameraFrameThread_Sft", "CCommunicationKorvel::RequestCameraFrameThread_Sft end.");
  m_bSftThreadFinished = 1;
}

void CCommunicationKorvel::RunShiftSequence() {
  uint32_t count = 0;
  for (;;) {
    m_hSftNextEvent->wait();
    m_hSftNextEvent->reset();
    if (m_bSftNext == 0) {
      KORVEL_TRACE("RequestCameraFrameThread_Sft",
                   "CCommunicationKorvel::RequestCameraFrameThread_Sft SetCameraCommand( ID_QZ650_CMD_STL_STOP )\n");
      SetCameraCommand(ID_QZ650_CMD_STL_STOP, 2000);
      return;
    }
    if (!CaptureStillFrame(true, count % 9, count + 1)) {
      StopDmaScan();
      SetCameraCommand(ID_QZ650_CMD_STL_STOP, 2000);
      // A sequence that never gets developed leaves the output flag low too.
      SetUserOFlag(0);
      Post(kFrameMessage, 0, m_bCaptureCancel != 0 ? 3 : 1);
      return;
    }
    ++count;
  }
}

CCommunicationKorvel::LossNotice::~LossNotice() {
  if (due && link_.m_pfnUnitLost) link_.m_pfnUnitLost(link_.m_pUnitLostUser);
}

tagCAM_ERROR CCommunicationKorvel::CommandLocked(uint32_t timeoutMs, LossNotice& notice) {
  // A unit that let one command time out is not asked again: each would wait out its own.
  if (m_bUnitLost) return kCAM_COM_TIMEOUT;
  uint32_t info = 0;
  const uint32_t result = m_fn.CmdCtl(m_hDriver, &m_stCommand, &m_stResponse, timeoutMs, &info);
  const tagCAM_ERROR code = CheckKorvelError(result, info);
  if (code == kCAM_COM_TIMEOUT && !m_bUnitLost.exchange(true)) {
    KORVEL_TRACE("CmdCtl", "CCommunicationKorvel: the camera unit did not answer; it is taken as lost.\n");
    notice.due = true;
  }
  return code;
}

tagCAM_ERROR CCommunicationKorvel::SetCameraParam(uint32_t deviceParamId, const void* data, uint32_t length,
                                                  int32_t bulk) {
  if (m_bUnitLost) return kCAM_COM_TIMEOUT;
  LossNotice notice(*this);
  std::lock_guard lock(m_csAccess);
  KORVEL_TRACE("SetCameraParam", "CCommunicationKorvel::SetCameraParam start.\n");
  if (data == nullptr) {
    KORVEL_TRACE("SetCameraParam", "CCommunicationKorvel::SetCameraParam Error(InvalidArg)\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (m_fn.CmdCtl == nullptr || !m_pSendBuffer) {
    KORVEL_TRACE("SetCameraParam", "CCommunicationKorvel::SetCameraParam Error(m_pFuncCmdCtrl is NULL)\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  // The payload goes through the 64 KiB send buffer.
  if (length > kChannelBytes) {
    KORVEL_TRACE("SetCameraParam", "CCommunicationKorvel::SetCameraParam Error(Length:%u)\n", length);
    return kCAM_API_INTERNAL_ERROR;
  }
  const uint32_t rounded = (length + 3) & ~3u;
  m_stCommand = KorvelCommandBlock{deviceParamId, ID_QZ650_CMD_PARAM_WRITE, static_cast<uint32_t>(bulk),
                                   m_pSendBuffer.get(), rounded};
  m_stResponse = KorvelResponseBlock{0, 0, static_cast<uint32_t>(bulk), m_pReceiveBuffer.get(), 0};
  std::memset(m_pSendBuffer.get(), 0, rounded);
  std::memcpy(m_pSendBuffer.get(), data, length);
  KORVEL_TRACE("SetCameraParam", "CCommunicationKorvel::SetCameraParam CmdID:0x%04X ParamID:0x%04X\n",
               ID_QZ650_CMD_PARAM_WRITE, deviceParamId);
  if (const tagCAM_ERROR code = CommandLocked(2000, notice); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("SetCameraParam", "CCommunicationKorvel::SetCameraParam Error(Korvel_CmdCtrl).\n");
    return code;
  }
  const tagCAM_ERROR code = ConvertResponseStatus(m_stResponse.status);
  if (code != kCAM_NO_ERROR)
    KORVEL_TRACE("SetCameraParam", "CCommunicationKorvel::SetCameraParam Error:%d.\n", code);
  else
    KORVEL_TRACE("SetCameraParam", "CCommunicationKorvel::SetCameraParam end.\n");
  return code;
}

tagCAM_ERROR CCommunicationKorvel::GetCameraParam(uint32_t deviceParamId, void* buffer, uint32_t length,
                                                  int32_t bulk) {
  if (m_bUnitLost) return kCAM_COM_TIMEOUT;
  LossNotice notice(*this);
  std::lock_guard lock(m_csAccess);
  KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam start.\n");
  if (m_hDriver == 0) {
    KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam Error(m_hDriver is NULL)\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (buffer == nullptr) {
    KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam Error(InvalidArg)\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (m_fn.CmdCtl == nullptr || !m_pReceiveBuffer) {
    KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam Error(m_pFuncCmdCtrl is NULL)\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  // The reply comes through the 64 KiB receive buffer.
  if (length > kChannelBytes) {
    KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam Error(Length:%u)\n", length);
    return kCAM_API_INTERNAL_ERROR;
  }
  m_stCommand = KorvelCommandBlock{deviceParamId, ID_QZ650_CMD_PARAM_READ, static_cast<uint32_t>(bulk),
                                   m_pSendBuffer.get(), 0};
  m_stResponse = KorvelResponseBlock{0, 0, static_cast<uint32_t>(bulk), m_pReceiveBuffer.get(), (length + 3) & ~3u};
  std::memset(m_pReceiveBuffer.get(), 0, kChannelBytes);
  KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam CmdID:0x%04X ParamID:0x%04X\n",
               ID_QZ650_CMD_PARAM_READ, deviceParamId);
  if (const tagCAM_ERROR code = CommandLocked(2000, notice); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam Error(Korvel_CmdCtrl).\n");
    return code;
  }
  if (const tagCAM_ERROR code = ConvertResponseStatus(m_stResponse.status); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam Error:%d.\n", code);
    return code;
  }
  std::memcpy(buffer, m_pReceiveBuffer.get(), length);
  KORVEL_TRACE("GetCameraParam", "CCommunicationKorvel::GetCameraParam end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::SetCameraParam(ID_QZ650_SDKPRM sdkParamId, const void* data, uint32_t length,
                                                  int32_t mode) {
  if (sdkParamId < 0 || sdkParamId >= ID_QZ650_SDKPRM_COUNT || WriteId(sdkParamId) == kNone)
    return kCAM_API_INTERNAL_ERROR;
  return SetCameraParam(static_cast<uint32_t>(WriteId(sdkParamId)), data, length, BulkFlag(mode, length));
}

tagCAM_ERROR CCommunicationKorvel::GetCameraParam(ID_QZ650_SDKPRM sdkParamId, void* buffer, uint32_t length,
                                                  int32_t mode) {
  if (sdkParamId < 0 || sdkParamId >= ID_QZ650_SDKPRM_COUNT || kReadId[sdkParamId] == kNone)
    return kCAM_API_INTERNAL_ERROR;
  return GetCameraParam(static_cast<uint32_t>(kReadId[sdkParamId]), buffer, length, BulkFlag(mode, length));
}

tagCAM_ERROR CCommunicationKorvel::SetCameraCommand(uint32_t commandId, uint32_t timeoutMs) {
  if (m_bUnitLost) return kCAM_COM_TIMEOUT;
  LossNotice notice(*this);
  std::lock_guard lock(m_csAccess);
  KORVEL_TRACE("SetCameraCommand", "CCommunicationKorvel::SetCameraCommand(CmdID:0x%04X) start.\n", commandId);
  if (m_fn.CmdCtl == nullptr) {
    KORVEL_TRACE("SetCameraCommand", "CCommunicationKorvel::SetCameraCommand Error(m_pFuncCmdCtrl is NULL)\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  m_stCommand = KorvelCommandBlock{0, commandId, 0, m_pSendBuffer.get(), 0};
  m_stResponse = KorvelResponseBlock{0, 0, 0, m_pReceiveBuffer.get(), 0};
  if (const tagCAM_ERROR code = CommandLocked(timeoutMs, notice); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("SetCameraCommand", "CCommunicationKorvel::SetCameraCommand Error(Korvel_CmdCtrl).\n");
    return code;
  }
  if (const tagCAM_ERROR code = ConvertResponseStatus(m_stResponse.status); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("SetCameraCommand", "CCommunicationKorvel::SetCameraCommand Error:%d.\n", code);
    return code;
  }
  KORVEL_TRACE("SetCameraCommand", "CCommunicationKorvel::SetCameraCommand end.\n");
  return kCAM_NO_ERROR;
}

// The memory, flash and configuration operations: a start line, the library
// call, an end line and the converted result. Without the library bound they
// answer 6 and call nothing.
#define KORVEL_ACCESS(member, startText, endText, function, ...)                                          \
  do {                                                                                                    \
    KORVEL_TRACE(member, startText);                                                                      \
    if (m_fn.function == nullptr) {                                                                       \
      KORVEL_TRACE(member, "CCommunicationKorvel::" member " Error(m_hLibrary is NULL).\n");              \
      return kCAM_API_INTERNAL_ERROR;                                                                     \
    }                                                                                                     \
    uint32_t info = 0;                                                                                    \
    const uint32_t result = m_fn.function(m_hDriver, __VA_ARGS__, &info);                                 \
    KORVEL_TRACE(member, endText);                                                                        \
    return CheckKorvelError(result, info);                                                                \
  } while (0)

tagCAM_ERROR CCommunicationKorvel::ReadMemory(uint32_t space, uint32_t address, uint32_t* value) {
  KORVEL_ACCESS("ReadMemory", "CCommunicationKorvel::ReadMemory start.\n", "CCommunicationKorvel::ReadMemory end.\n",
                MemoryRead, space, address, value);
}

tagCAM_ERROR CCommunicationKorvel::WriteMemory(uint32_t space, uint32_t address, uint32_t value) {
  KORVEL_ACCESS("WriteMemory", "CCommunicationKorvel::WriteMemory start.\n",
                "CCommunicationKorvel::WriteMemory end.\n", MemoryWrite, space, address, value);
}

tagCAM_ERROR CCommunicationKorvel::ReadMemoryBuffer(uint32_t space, uint32_t address, void* buffer, uint32_t length) {
  KORVEL_ACCESS("ReadMemoryBuffer", "CCommunicationKorvel::ReadMemoryBuffer start.\n",
                "CCommunicationKorvel::ReadMemoryBuffer end.\n", MemoryBufferRead, space, address, buffer, length);
}

tagCAM_ERROR CCommunicationKorvel::WriteMemoryBuffer(uint32_t space, uint32_t address, const void* buffer,
                                                     uint32_t length) {
  KORVEL_ACCESS("WriteMemoryBuffer", "CCommunicationKorvel::WriteMemoryBuffer start.\n",
                "CCommunicationKorvel::WriteMemoryBuffer end.\n", MemoryBufferWrite, space, address, buffer, length);
}

tagCAM_ERROR CCommunicationKorvel::ReadFlashMemory(uint32_t selector, uint32_t block, void* buffer) {
  KORVEL_ACCESS("ReadFlashMemory", "CCommunicationKorvel::ReadFlashMemory start.\n",
                "CCommunicationKorvel::ReadFlashMemory end.\n", FlashMemoryRead, selector, block, buffer);
}

tagCAM_ERROR CCommunicationKorvel::WriteFlashMemory(uint32_t selector, uint32_t block, const void* buffer) {
  KORVEL_ACCESS("WriteFlashMemory", "CCommunicationKorvel::WriteFlashMemory start.\n",
                "CCommunicationKorvel::WriteFlashMemory end.\n", FlashMemoryWrite, selector, block, buffer);
}

tagCAM_ERROR CCommunicationKorvel::ReadConfigKorvel(uint32_t offset, uint32_t* value) {
  KORVEL_ACCESS("ReadConfig", "CCommunicationKorvel::ReadConfig start.\n", "CCommunicationKorvel::ReadConfig End.\n",
                ReadConfig, offset, value);
}

int32_t CCommunicationKorvel::SetDmaFrameInfo(const DmaFrameInfo* info) {
  KORVEL_TRACE("SetDmaFrameInfo", "CCommunicationKorvel::SetDmaFrameInfo start.\n");
  if (info == nullptr) return 0;
  // A frame larger than the DMA buffer would be transferred and copied past its end.
  const uint64_t transfer = 4096 + uint64_t{info->pitch} * info->height;
  const uint64_t packed = 4096 + uint64_t{info->width} * info->bytesPerPixel * info->height;
  if (transfer > m_dwDmaBufferSize || packed > m_dwDmaBufferSize) {
    KORVEL_TRACE("SetDmaFrameInfo", "CCommunicationKorvel::SetDmaFrameInfo Error(DMA buffer size %u).\n",
                 m_dwDmaBufferSize);
    return 0;
  }
  if (m_fn.MemoryWrite == nullptr) return 0;
  uint32_t errInfo = 0;
  const uint32_t size = ((info->height & 0xFFFF) << 16) | (info->width & 0xFFFF);
  if (CheckKorvelError(m_fn.MemoryWrite(m_hDriver, 1, 0x1000, size, &errInfo), errInfo) != kCAM_NO_ERROR) {
    KORVEL_TRACE("SetDmaFrameInfo", "CCommunicationKorvel::SetDmaFrameInfo Error(Korvel_MemoryWrite(0x1000)).\n");
    return 0;
  }
  const uint32_t pages = ((info->pitch >> 12) * info->height + 255) & ~255u;
  if (CheckKorvelError(m_fn.MemoryWrite(m_hDriver, 1, 0x1018, pages, &errInfo), errInfo) != kCAM_NO_ERROR) {
    KORVEL_TRACE("SetDmaFrameInfo", "CCommunicationKorvel::SetDmaFrameInfo Error(Korvel_MemoryWrite(0x1018)).\n");
    return 0;
  }
  // The live thread reads both under the same lock.
  std::lock_guard lock(m_csAccess);
  m_stDmaFrameInfo = *info;
  m_dwDmaTransferSize = static_cast<uint32_t>(transfer);
  KORVEL_TRACE("SetDmaFrameInfo", "CCommunicationKorvel::SetDmaFrameInfo end.\n");
  return 1;
}

int32_t CCommunicationKorvel::GetDmaFrameInfo(DmaFrameInfo* info) {
  KORVEL_TRACE("GetDmaFrameInfo", "CCommunicationKorvel::GetDmaFrameInfo start.\n");
  if (info == nullptr) return 0;
  *info = m_stDmaFrameInfo;
  KORVEL_TRACE("GetDmaFrameInfo", "CCommunicationKorvel::GetDmaFrameInfo end.\n");
  return 1;
}

tagCAM_ERROR CCommunicationKorvel::TransferShadingDataToCamera(const void* data, uint32_t width, uint32_t height,
                                                               uint32_t pitch, uint32_t tableIndex) {
  KORVEL_TRACE("TransferShadingDataToCamera", "CCommunicationKorvel::TransferShadingDataToCamera Start.\n");
  if (m_fn.MemoryWrite == nullptr) {
    KORVEL_TRACE("TransferShadingDataToCamera",
                 "CCommunicationKorvel::TransferShadingDataToCamera Error(m_hLibrary is NULL).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  const uint64_t bytes = uint64_t{height} * pitch;
  if (bytes > UINT32_MAX) return kCAM_API_INTERNAL_ERROR;
  uint32_t info = 0;
  const uint32_t writes[3][2] = {{0x1038, tableIndex},
                                 {0x1030, ((height & 0xFFFF) << 16) | (width & 0xFFFF)},
                                 {0x1040, ((static_cast<uint32_t>(bytes) >> 12) + 255) & ~255u}};
  static const char* const kErrors[3] = {
      "CCommunicationKorvel::TransferShadingDataToCamera Error(Korvel_MemoryWrite(0x1038)).\n",
      "CCommunicationKorvel::TransferShadingDataToCamera Error(Korvel_MemoryWrite(0x1030)).\n",
      "CCommunicationKorvel::TransferShadingDataToCamera Error(Korvel_MemoryWrite(0x1040)).\n"};
  for (int i = 0; i < 3; ++i) {
    const uint32_t result = m_fn.MemoryWrite(m_hDriver, 1, writes[i][0], writes[i][1], &info);
    if (const tagCAM_ERROR code = CheckKorvelError(result, info); code != kCAM_NO_ERROR) {
      KORVEL_TRACE("TransferShadingDataToCamera", "%s", kErrors[i]);
      return code;
    }
  }
  {
    std::lock_guard lock(m_csAccess);
    uint32_t result = m_fn.BufferMap(m_hDriver, kKorvelShadingDma, 0, const_cast<void*>(data),
                                     static_cast<uint32_t>(bytes), &info);
    if (const tagCAM_ERROR code = CheckKorvelError(result, info); code != kCAM_NO_ERROR) {
      KORVEL_TRACE("TransferShadingDataToCamera",
                   "CCommunicationKorvel::TransferShadingDataToCamera Error(Korvel_BufferMap).\n");
      return code;
    }
    result = m_fn.ShdDataDmaWrite(m_hDriver, static_cast<uint32_t>(bytes), &info);
    const uint32_t transferInfo = info;
    uint32_t unmapInfo = 0;
    m_fn.BufferUnmap(m_hDriver, kKorvelShadingDma, 0, &unmapInfo);
    if (const tagCAM_ERROR code = CheckKorvelError(result, transferInfo); code != kCAM_NO_ERROR) {
      KORVEL_TRACE("TransferShadingDataToCamera",
                   "CCommunicationKorvel::TransferShadingDataToCamera Error(Korvel_ShdDataDmaWrite).\n");
      return code;
    }
  }
  KORVEL_TRACE("TransferShadingDataToCamera", "CCommunicationKorvel::TransferShadingDataToCamera End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::SetUserOFlag(int32_t flag) {
  std::lock_guard lock(m_csAccess);
  if (m_fn.MemoryWrite == nullptr) {
    KORVEL_TRACE("SetUserOFlag", "CCommunicationKorvel::SetUserOFlag Error(m_hLibrary is NULL).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  uint32_t info = 0;
  const uint32_t result = m_fn.MemoryWrite(m_hDriver, 1, 0x1988, flag == 1 ? 1 : 0, &info);
  const tagCAM_ERROR code = CheckKorvelError(result, info);
  if (code != kCAM_NO_ERROR) KORVEL_TRACE("SetUserOFlag", "CCommunicationKorvel::SetUserOFlag Error(Korvel_MemoryWrite).\n");
  return code;
}

int32_t CCommunicationKorvel::GetShadingDataFromMemory(void* destination, uint32_t size, uint32_t tableIndex) {
  KORVEL_TRACE("GetShadingDataFromMemory", "CCommunicationKorvel::GetShadingDataFromMemory Start.\n");
  auto* out = static_cast<uint8_t*>(destination);
  std::vector<uint8_t> chunk;
  // Reads one part of a window in chunks of at most 4 MiB; a failed chunk fails the read-back.
  auto readPart = [&](uint32_t address, uint8_t* to, uint32_t bytes) {
    for (uint32_t done = 0; done < bytes;) {
      const uint32_t n = std::min(kChunkBytes, bytes - done);
      chunk.resize(n);
      if (ReadMemoryBuffer(2, address + done, chunk.data(), n) != kCAM_NO_ERROR) return false;
      std::memcpy(to + done, chunk.data(), n);
      done += n;
    }
    return true;
  };
  auto selectWindow = [&](uint32_t window) {
    uint32_t reg = 0;
    if (ReadMemoryBuffer(0, 0x50, &reg, 4) != kCAM_NO_ERROR) return false;
    reg = (reg & kWindowMask) | (window << 20);
    return WriteMemoryBuffer(0, 0x50, &reg, 4) == kCAM_NO_ERROR;
  };
  int32_t result = 0;
  try {
    const uint32_t enable = 1;
    uint32_t pages = 0;
    bool ok = (out != nullptr || size == 0) && WriteMemoryBuffer(1, 0x0008, &enable, 4) == kCAM_NO_ERROR &&
              ReadMemoryBuffer(1, 0x1040, &pages, 4) == kCAM_NO_ERROR;
    if (ok) {
      const uint64_t offset = uint64_t{tableIndex} * pages * 4096;
      const uint32_t window = static_cast<uint32_t>(offset / kWindowBytes);
      const uint32_t within = static_cast<uint32_t>(offset % kWindowBytes);
      // Three window bits: the read must stay inside the eight windows.
      ok = window < 8 && (within + uint64_t{size} <= kWindowBytes || window + 1 < 8) && selectWindow(window);
      if (ok && within + uint64_t{size} <= kWindowBytes) {
        ok = readPart(within, out, size);
      } else if (ok) {
        const uint32_t first = kWindowBytes - within;
        ok = readPart(within, out, first) && selectWindow(window + 1) && readPart(0, out + first, size - first);
      }
    }
    result = ok ? 1 : 0;
  } catch (const std::bad_alloc&) {
    result = 0;
  }
  if (result == 0) KORVEL_TRACE("GetShadingDataFromMemory", "CCommunicationKorvel::GetShadingDataFromMemory Error.\n");
  uint32_t reg = 0;
  if (ReadMemoryBuffer(0, 0x50, &reg, 4) == kCAM_NO_ERROR) {
    reg &= kWindowMask;
    WriteMemoryBuffer(0, 0x50, &reg, 4);
  }
  const uint32_t disable = 0;
  WriteMemoryBuffer(1, 0x0008, &disable, 4);
  KORVEL_TRACE("GetShadingDataFromMemory", "CCommunicationKorvel::GetShadingDataFromMemory End.\n");
  return result;
}
