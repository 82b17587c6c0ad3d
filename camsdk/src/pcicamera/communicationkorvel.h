#pragma once
// The PCI camera's link to its hardware: loads the PCI access library Korvel64,
// binds its 25 functions, opens the board, maps the DMA buffer, and carries
// parameter reads and writes, camera commands, register, memory, flash and
// configuration access, the DMA frame description and the shading tables.
// It owns the single and shift request threads, which live from Initialize
// to Finalize.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camsdk/camtypes.h"
#include "korvel/korvel_api.h"
#include "platform/events.h"
#include "platform/fair_lock.h"
#include "platform/large_buffer.h"
#include "platform/module.h"

class CHDRProcQZ;

// SDK parameter identifiers: rows of the 58-row table that names each
// parameter's device read and write identifiers.
enum ID_QZ650_SDKPRM : int32_t {
  ID_QZ650_SDKPRM_CAM_STS = 0,
  ID_QZ650_SDKPRM_CAM_ERR = 1,
  ID_QZ650_SDKPRM_CU_ID = 2,
  ID_QZ650_SDKPRM_PCI_ID = 3,
  ID_QZ650_SDKPRM_EEPROM_ADR = 4,
  ID_QZ650_SDKPRM_EEPROM_DATA = 5,
  ID_QZ650_SDKPRM_SNS = 6,
  ID_QZ650_SDKPRM_AE_AREA = 7,
  ID_QZ650_SDKPRM_AE_ADJ = 8,
  ID_QZ650_SDKPRM_AE_MOD = 9,
  ID_QZ650_SDKPRM_EXP_T2 = 10,
  ID_QZ650_SDKPRM_EXP_T = 11,
  ID_QZ650_SDKPRM_EXP_LMD = 12,
  ID_QZ650_SDKPRM_EXP_LIM = 13,
  ID_QZ650_SDKPRM_EXP_ROT = 14,
  ID_QZ650_SDKPRM_AE_HIST_AREA = 15,
  ID_QZ650_SDKPRM_HIS_COEF = 16,
  ID_QZ650_SDKPRM_AE_TGT = 18,
  ID_QZ650_SDKPRM_SFL2 = 19,
  ID_QZ650_SDKPRM_OT = 20,
  ID_QZ650_SDKPRM_WB_AREA = 21,
  ID_QZ650_SDKPRM_WB_GAIN = 22,
  ID_QZ650_SDKPRM_BB_AREA = 23,
  ID_QZ650_SDKPRM_BB_OFS = 24,
  ID_QZ650_SDKPRM_FCS_AREA = 25,
  ID_QZ650_SDKPRM_CPLX1 = 27,
  ID_QZ650_SDKPRM_IP_SHARP = 28,
  ID_QZ650_SDKPRM_IP_LUT = 29,
  ID_QZ650_SDKPRM_IP_CUSTOM_LUT = 30,
  ID_QZ650_SDKPRM_IP_CMONO = 31,
  ID_QZ650_SDKPRM_IP_CSPC = 32,
  ID_QZ650_SDKPRM_IP_NR = 33,
  ID_QZ650_SDKPRM_IP_SW = 34,
  ID_QZ650_SDKPRM_LV_MOD = 35,
  ID_QZ650_SDKPRM_SGL_MOD = 36,
  ID_QZ650_SDKPRM_RTG = 37,
  ID_QZ650_SDKPRM_TEMP = 38,
  ID_QZ650_SDKPRM_GAIN = 40,
  ID_QZ650_SDKPRM_TSEL = 46,
  ID_QZ650_SDKPRM_EXTTRG = 47,
  ID_QZ650_SDKPRM_ODLY = 48,
  ID_QZ650_SDKPRM_FWCPU_ADR = 49,
  ID_QZ650_SDKPRM_FWCPU_DATA = 50,
  ID_QZ650_SDKPRM_COUNT = 58,
};

// Camera commands of the command channel.
enum : uint32_t {
  ID_QZ650_CMD_PARAM_READ = 0x1003,
  ID_QZ650_CMD_PARAM_WRITE = 0x1004,
  ID_QZ650_CMD_CU_ON_REQ = 0x1008,
  ID_QZ650_CMD_CU_OFF_REQ = 0x1009,
  ID_QZ650_CMD_CU_ON_DEFAULT_REQ = 0x1014,
  ID_QZ650_CMD_LV_START = 0x1100,
  ID_QZ650_CMD_LV_STOP = 0x1101,
  ID_QZ650_CMD_STL_START = 0x1200,
  ID_QZ650_CMD_STL_STOP = 0x1201,
  ID_QZ650_CMD_STL_TRANSEND = 0x1205,
  ID_QZ650_CMD_TRG_START = 0x120D,
  ID_QZ650_CMD_TRG_STOP = 0x120E,
  ID_QZ650_CMD_WB_CALIB = 0x1212,
  ID_QZ650_CMD_BB_CALIB = 0x1213,
  ID_QZ650_CMD_UPD_ERASE_REQ = 0x1F00,
  ID_QZ650_CMD_UPD_START = 0x1F04,
  ID_QZ650_CMD_UPD_END = 0x1F05,
  ID_QZ650_CMD_UPD_START2 = 0x1F06,
  ID_QZ650_CMD_EASE_COMP = 0x1F07,
  ID_QZ650_CMD_UPD_FINISH2 = 0x1F08,
};

// SDK commands of InstructCamera.
enum ID_QZ650_SDKCMD : int32_t {
  ID_QZ650_SDKCMD_LV_START = 0,
  ID_QZ650_SDKCMD_LV_STOP = 1,
  ID_QZ650_SDKCMD_LV_PAUSE_ON = 2,
  ID_QZ650_SDKCMD_LV_PAUSE_OFF = 3,
  ID_QZ650_SDKCMD_SGL_START = 4,
  ID_QZ650_SDKCMD_SGL_CANCEL = 5,
  ID_QZ650_SDKCMD_SFT_START = 6,
  ID_QZ650_SDKCMD_SFT_CANCEL = 7,
  ID_QZ650_SDKCMD_SFT_NEXT = 8,
  ID_QZ650_SDKCMD_SFT_STOP = 9,
  ID_QZ650_SDKCMD_EXP_ONETIME_START = 10,
  ID_QZ650_SDKCMD_EXP_ONETIME_CANCEL = 11,
  ID_QZ650_SDKCMD_WB_CALC_START = 12,
  ID_QZ650_SDKCMD_BB_CALC_START = 13,
  ID_QZ650_SDKCMD_TRIGGER_START = 14,
  ID_QZ650_SDKCMD_TRIGGER_NEXT = 15,
  ID_QZ650_SDKCMD_TRIGGER_STOP = 16,
  ID_QZ650_SDKCMD_LV_DMA_CANCEL = 17,
};

// Registers of memory space 1.
inline constexpr uint32_t Korvel_REG_ADR_SHIFT_INDEX = 0x1010;
inline constexpr uint32_t Korvel_REG_ADR_SHADING_INDEX = 0x1038;

// The DMA frame description the camera object writes; this layer reads the
// first four words and carries the rest into every frame record.
struct DmaFrameInfo {
  uint32_t width;
  uint32_t height;
  uint32_t pitch;          // bytes per row, a multiple of 4096
  uint32_t bytesPerPixel;
  uint32_t bytesPerChannel;
  uint32_t regionLeft;
  uint32_t regionTop;
  uint32_t regionWidth;
  uint32_t regionHeight;
  uint32_t outputWidth;
  uint32_t outputHeight;
  uint32_t colorMode;
  uint32_t lvBinning;
  uint32_t lvImageType;
  uint32_t siaBinning;
  uint32_t siaImageType;
  uint32_t recBinning;
};
static_assert(sizeof(DmaFrameInfo) == 68);

// A frame handed to the camera's receive thread; given back by clearing inUse.
// Only the receive thread gives a posted record back (also for messages left
// in its queue when it ends): a stop does not, as a record still waiting
// there would be refilled by the next start while the receive thread reads it.
struct KorvelFrameBuffer {
  uint8_t* buffer = nullptr;  // 4096-byte header, then rows with no gap
  uint32_t reserved = 0;
  std::atomic<uint32_t> inUse{0};
  uint32_t frameNumber = 0;
  uint16_t frameWord = 0;
  DmaFrameInfo info{};
  uint32_t exposureTime = 0;
  uint32_t exposedStatus = 0;
  uint32_t focusValue = 0;
};

struct KorvelMappedBuffer {
  uint8_t* buffer = nullptr;
  uint32_t id = 0;
};

// The library's entry points, in binding order.
struct KorvelFunctions {
  decltype(&::Korvel_DrvOpen) DrvOpen = nullptr;
  decltype(&::Korvel_DrvClose) DrvClose = nullptr;
  decltype(&::Korvel_CmdCtl) CmdCtl = nullptr;
  decltype(&::Korvel_BufferMap) BufferMap = nullptr;
  decltype(&::Korvel_BufferUnmap) BufferUnmap = nullptr;
  decltype(&::Korvel_ImgDataDmaRead) ImgDataDmaRead = nullptr;
  decltype(&::Korvel_ShdDataDmaWrite) ShdDataDmaWrite = nullptr;
  decltype(&::Korvel_MemoryRead) MemoryRead = nullptr;
  decltype(&::Korvel_MemoryWrite) MemoryWrite = nullptr;
  decltype(&::Korvel_MemoryBufferRead) MemoryBufferRead = nullptr;
  decltype(&::Korvel_MemoryBufferWrite) MemoryBufferWrite = nullptr;
  decltype(&::Korvel_ExtInterruptWait) ExtInterruptWait = nullptr;
  decltype(&::Korvel_ExtInterruptWaitCancel) ExtInterruptWaitCancel = nullptr;
  decltype(&::Korvel_ExtInterruptMaskOpen) ExtInterruptMaskOpen = nullptr;
  decltype(&::Korvel_AbnormalInterruptWait) AbnormalInterruptWait = nullptr;
  decltype(&::Korvel_AbnormalInterruptWaitCancel) AbnormalInterruptWaitCancel = nullptr;
  decltype(&::Korvel_Reset) Reset = nullptr;
  decltype(&::Korvel_FlashMemoryRead) FlashMemoryRead = nullptr;
  decltype(&::Korvel_FlashMemoryWrite) FlashMemoryWrite = nullptr;
  decltype(&::Korvel_FpgaDownload) FpgaDownload = nullptr;
  decltype(&::Korvel_ClearDMAST_INT) ClearDMAST_INT = nullptr;
  decltype(&::Korvel_ReadConfig) ReadConfig = nullptr;
  decltype(&::Korvel_SpiConfiguration) SpiConfiguration = nullptr;
  decltype(&::Korvel_ReadFlashConfiguration) ReadFlashConfiguration = nullptr;
  decltype(&::Korvel_WriteFlashConfiguration) WriteFlashConfiguration = nullptr;
};

class CCommunicationKorvel {
 public:
  static constexpr uint32_t kChannelBytes = 0x10000;

  CCommunicationKorvel();
  virtual ~CCommunicationKorvel();
  CCommunicationKorvel(const CCommunicationKorvel&) = delete;
  CCommunicationKorvel& operator=(const CCommunicationKorvel&) = delete;

  virtual tagCAM_ERROR Initialize(int32_t boardIndex, uint32_t dmaBufferSize);
  virtual tagCAM_ERROR Finalize();
  virtual void SetReceiveThreadId(uint32_t threadId);
  virtual tagCAM_ERROR InstructCamera(int32_t sdkCommand);
  virtual tagCAM_ERROR SetCameraParam(uint32_t deviceParamId, const void* data, uint32_t length, int32_t bulk);
  virtual tagCAM_ERROR SetCameraParam(ID_QZ650_SDKPRM sdkParamId, const void* data, uint32_t length, int32_t mode);
  virtual tagCAM_ERROR GetCameraParam(uint32_t deviceParamId, void* buffer, uint32_t length, int32_t bulk);
  virtual tagCAM_ERROR GetCameraParam(ID_QZ650_SDKPRM sdkParamId, void* buffer, uint32_t length, int32_t mode);
  virtual tagCAM_ERROR SetCameraCommand(uint32_t commandId, uint32_t timeoutMs);
  virtual tagCAM_ERROR ReadMemory(uint32_t space, uint32_t address, uint32_t* value);
  virtual tagCAM_ERROR WriteMemory(uint32_t space, uint32_t address, uint32_t value);
  virtual tagCAM_ERROR ReadMemoryBuffer(uint32_t space, uint32_t address, void* buffer, uint32_t length);
  virtual tagCAM_ERROR WriteMemoryBuffer(uint32_t space, uint32_t address, const void* buffer, uint32_t length);
  virtual tagCAM_ERROR ReadFlashMemory(uint32_t selector, uint32_t block, void* buffer);
  virtual tagCAM_ERROR WriteFlashMemory(uint32_t selector, uint32_t block, const void* buffer);
  virtual tagCAM_ERROR ReadConfigKorvel(uint32_t offset, uint32_t* value);
  virtual int32_t SetDmaFrameInfo(const DmaFrameInfo* info);
  virtual int32_t GetDmaFrameInfo(DmaFrameInfo* info);
  virtual tagCAM_ERROR TransferShadingDataToCamera(const void* data, uint32_t width, uint32_t height, uint32_t pitch,
                                                   uint32_t tableIndex);
  virtual tagCAM_ERROR SetUserOFlag(int32_t flag);
  virtual int32_t GetShadingDataFromMemory(void* destination, uint32_t size, uint32_t tableIndex);

  // Library result and ErrInfo as a tagCAM_ERROR.
  static tagCAM_ERROR CheckKorvelError(uint32_t result, uint32_t errInfo);

  // The camera unit left a command unanswered for its whole time-out: it is
  // taken as lost, no command goes to it any more (each fails at once with
  // kCAM_COM_TIMEOUT), and the handler is called once, on the thread whose
  // command timed out, with no lock of the link held. Set before Initialize.
  using UnitLostHandler = void (*)(void* user);
  void SetUnitLostHandler(UnitLostHandler handler, void* user) {
    m_pfnUnitLost = handler;
    m_pUnitLostUser = user;
  }
  bool UnitLost() const { return m_bUnitLost.load(); }
  // The camera's response status as a tagCAM_ERROR.
  static tagCAM_ERROR ConvertResponseStatus(uint32_t status);

  void SetHdrProc(CHDRProcQZ* hdr) { m_pHdrProc = hdr; }
  // Live HDR: each live frame goes into the HDR controller's input of its exposure
  // ((frame number - 1) mod `count`; `rawInput` 1: 16-bit samples unchanged, else packed
  // 10-bit colour) and is passed on once every input has arrived. Set before the live start.
  void StartLiveHdr(int32_t count, int32_t rawInput);
  void StopLiveHdr() { m_bLiveHdr = 0; }
  // HDR still: each single frame goes into the HDR controller's input `index` (set before its start).
  void StartStillHdr(int32_t rawInput) {
    m_bHdrRawInput = rawInput;
    m_lStillHdrIndex = 0;
    m_bStillHdr = 1;
  }
  void SetStillHdrIndex(int32_t index) { m_lStillHdrIndex = index; }
  void StopStillHdr() { m_bStillHdr = 0; }
  // How long a calibration start waits for the camera to take it.
  void SetCalibrationTimeout(uint32_t ms) { m_dwCalibrationTimeoutMs = ms; }
  uint32_t DmaTransferSize() const { return m_dwDmaTransferSize; }
  bool SingleThreadRunning() const { return m_hRequestFrameThread_Sgl.joinable(); }
  bool LiveThreadRunning() const { return m_bLvThreadExists.load(); }
  bool ShiftThreadRunning() const { return m_hRequestFrameThread_Sft.joinable(); }
  bool TriggerThreadRunning() const { return m_bTriggerThreadExists.load(); }

  // Where Initialize looks for the library instead of beside the SDK (empty: beside it).
  static void SetLibraryFolderForTests(const std::filesystem::path& folder);

 private:
  int LoadFunctionPointer(const platform::Module& library);
  void ReleaseAll();
  void StopCaptureThreads();
  void RequestCameraFrameThread_Sgl();
  void RequestCameraFrameThread_Sft();
  void RequestCameraFrameThread_Lv();
  // One live frame: its interrupt, its DMA transfer and its completion record; false on a failure.
  bool ReceiveLiveFrame(bool first);
  // A live frame into its HDR input; false on a failed hand-over, *pass when the bracket is complete.
  bool TakeLiveHdrInput(const KorvelFrameBuffer* record, bool* pass);
  // A frame's pixels into the HDR input `index`, registered with the controller; false on a refusal.
  bool CopyHdrInput(const KorvelFrameBuffer* record, int32_t index, const char* thread);
  bool TakeStillHdrInput(const KorvelFrameBuffer* record);
  tagCAM_ERROR DispatchCmdLvStart();
  tagCAM_ERROR DispatchCmdLvStop();
  tagCAM_ERROR DispatchCmdLvPauseOn();
  tagCAM_ERROR DispatchCmdLvPauseOff();
  tagCAM_ERROR DispatchCmdLvDmaCancel();
  tagCAM_ERROR DispatchCmdCalcStart(bool white);
  tagCAM_ERROR DispatchCmdSglStart();
  tagCAM_ERROR DispatchCmdSglCancel();
  tagCAM_ERROR DispatchCmdSftStart();
  tagCAM_ERROR DispatchCmdSftCancel();
  tagCAM_ERROR DispatchCmdSftNext();
  tagCAM_ERROR DispatchCmdSftStop();
  tagCAM_ERROR DispatchCmdTriggerStart();
  tagCAM_ERROR DispatchCmdTriggerNext();
  tagCAM_ERROR DispatchCmdTriggerStop();
  void RequestCameraFrameThread_Trigger();
  // One trigger frame waited for and posted; false on a failure.
  bool ReceiveTriggerFrame(bool first);
  // Ends the trigger thread as the live thread is ended (Finalize and the stop).
  void StopTriggerThread();
  // One still frame taken and posted, a shift frame at its position with its number; false on a
  // failure or a cancellation.
  bool CaptureStillFrame(bool shift = false, uint32_t position = 0, uint32_t number = 0);
  // One shift sequence, from its first frame to its stop, cancellation or failure.
  void RunShiftSequence();
  // Waits, cancelling its interrupt wait every 10 ms, until the live thread has ended, then collects it.
  void WaitForLiveThread();
  tagCAM_ERROR WriteScanRegister(uint32_t request);
  tagCAM_ERROR StartDmaScan();
  tagCAM_ERROR StopDmaScan();
  const KorvelMappedBuffer* FindMappedBuffer(uint32_t id) const;
  static void CopyDmaFrame(KorvelFrameBuffer* record, const uint8_t* dma, const DmaFrameInfo& info);
  void ClearCalibrationRequests();
  bool Post(uint32_t message, uint64_t wParam, int64_t lParam);
  // Tells the camera of the unit's loss once the command that found it has let go of the access lock.
  struct LossNotice {
    explicit LossNotice(CCommunicationKorvel& link) : link_(link) {}
    ~LossNotice();
    LossNotice(const LossNotice&) = delete;
    LossNotice& operator=(const LossNotice&) = delete;
    CCommunicationKorvel& link_;
    bool due = false;
  };
  // The command of m_stCommand and m_stResponse, the caller holding the
  // access lock; a time-out marks the unit lost.
  tagCAM_ERROR CommandLocked(uint32_t timeoutMs, LossNotice& notice);
  bool Bound() const { return m_hLibrary != nullptr; }

  std::unique_ptr<platform::Module> m_hLibrary;
  KorvelHandle m_hDriver = 0;
  platform::FairLock m_csAccess;
  std::vector<KorvelMappedBuffer> m_vecMappedBuffers;
  std::vector<std::unique_ptr<KorvelFrameBuffer>> m_vecFrameBuffers;
  KorvelResponseBlock m_stResponse{};
  KorvelCommandBlock m_stCommand{};
  uint32_t m_dwDmaBufferSize = 0;
  std::thread m_hRequestFrameThread_Sgl;
  std::thread m_hRequestFrameThread_Sft;
  std::thread m_hRequestFrameThread_Lv;
  std::thread m_hRequestFrameThread_Trigger;
  std::mutex m_csTriggerThread;  // the trigger handlers
  std::atomic<bool> m_bTriggerThreadExists{false};
  std::atomic<int32_t> m_bTriggerThreadFinished{0};
  std::atomic<int32_t> m_bIsWaitingTrigger{0};  // armed: waiting for a trigger, its frame not yet delivered
  // Serializes the live handlers, which the API, receive and timer threads all call.
  std::mutex m_csLiveThread;
  std::atomic<bool> m_bLvThreadExists{false};
  std::atomic<int32_t> m_bLvThreadFinished{0};  // the thread's exit code 0x1000 has been set
  std::atomic<int32_t> m_bLvPauseRequest{0};
  std::atomic<int32_t> m_bLvPaused{0};
  std::atomic<int32_t> m_bExpOneTimeRequest{0};
  std::atomic<int32_t> m_bWbCalibRequest{0};
  std::atomic<int32_t> m_bBbCalibRequest{0};
  std::atomic<uint32_t> m_dwCalibrationTimeoutMs{10000};
  uint16_t m_ausWbGain[3] = {};
  uint16_t m_ausBbOffset[3] = {};
  std::atomic<int32_t> m_bRequestFrame{0};
  std::atomic<uint32_t> m_dwReceiveThreadId{0};
  std::atomic<int32_t> m_bSglThreadRun{0};
  std::atomic<int32_t> m_bSftThreadRun{0};
  std::atomic<int32_t> m_bSglThreadFinished{1}, m_bSftThreadFinished{1};  // the thread's last step is done
  std::atomic<int32_t> m_bSglEnable{0};
  std::atomic<int32_t> m_bSftEnable{0};
  std::atomic<int32_t> m_bCaptureCancel{0};
  std::atomic<int32_t> m_bSftNext{1};
  std::unique_ptr<platform::Event> m_hSglEvent;
  std::unique_ptr<platform::Event> m_hSftStartEvent;
  std::unique_ptr<platform::Event> m_hSftNextEvent;
  std::unique_ptr<platform::Event> m_hTriggerEvent;
  uint32_t m_dwDmaTransferSize = 0;
  DmaFrameInfo m_stDmaFrameInfo{};
  KorvelFunctions m_fn;
  CHDRProcQZ* m_pHdrProc = nullptr;
  std::atomic<int32_t> m_bLiveHdr{0};
  std::atomic<int32_t> m_bStillHdr{0};
  std::atomic<int32_t> m_lStillHdrIndex{0};
  int32_t m_lHdrExpCount = 0;
  int32_t m_bHdrRawInput = 0;
  uint32_t m_adwHdrFrameNumber[10] = {};
  uint32_t m_adwHdrArrived[10] = {};  // 0: not yet arrived
  // Megabytes each, given back to the system when the link closes.
  platform::LargeBuffer m_pDmaBuffer;
  std::vector<platform::LargeBuffer> m_vecFrameMemory;
  std::unique_ptr<uint8_t[]> m_pSendBuffer;
  std::unique_ptr<uint8_t[]> m_pReceiveBuffer;
  std::atomic<bool> m_bUnitLost{false};
  UnitLostHandler m_pfnUnitLost = nullptr;
  void* m_pUnitLostUser = nullptr;
};
