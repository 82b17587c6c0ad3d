#pragma once
// A board that plays the camera head in memory: register store, settings in
// the [Simulator] section of Sencor.ini beside the library, instructions and
// notifications, live and still frames from test patterns or files, serial
// link echoes, firmware-update emulation and the board memory file.
// [Simulator] Silent=1 plays a head that stopped answering (hung, or its
// cable pulled): while it is set, every parameter access waits out the
// board's time-out and an instruction its notification wait, both failing
// with MAL_ERR_TIMEOUT, and no frame or notification comes.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CommandLock.h"
#include "boardlayer/VirtualCamera.h"
#include "platform/events.h"

namespace platform {
class NamedEvent;
}
class CTestPattern;
class CImageInfo;

class BOARDEX_API CCameraBoardQZSimulator : public CVirtualCamera {
 public:
  static constexpr size_t kBoardMemoryBytes = 1 << 20;
  static constexpr size_t kUpdateImageBytes = 2 << 20;
  // Update blocks are taken from here in the board memory.
  static constexpr unsigned long kUpdateBlockOffset = 0x40000;
  // The register of a CIF3 head's block write address (camera parameter 124).
  static constexpr uint16_t kUpdateWriteAddress = 0x0F40;

  CCameraBoardQZSimulator();
  ~CCameraBoardQZSimulator() override;

  tagMALRESULT Initialize(long useBoardNumber, long* const board) override;
  tagMALRESULT Exit() override;
  tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) override;
  tagMALRESULT SetCallbackCondition(tagMAL_PERMITION, tagMAL_MESSAGE, uint64_t, int64_t) override;

  tagMALRESULT GetVersion(char* text) const override;
  tagMALRESULT GetSysVersion(char* text) override;
  tagMALRESULT InstructCamera(tagE_INSID instruction) override;
  tagMALRESULT SetCameraParam(unsigned long address, uint16_t* data, long length, uint16_t offset) override;
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length, uint16_t offset) override;
  tagMALRESULT SetCameraParam(unsigned long address, uint16_t* data, long length) override;
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override;
  tagMALRESULT GetCameraParam(unsigned long address, uint16_t* data, long* length, uint16_t offset) override;
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length, uint16_t offset) override;
  tagMALRESULT GetCameraParam(unsigned long address, uint16_t* data, long* length) override;
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length) override;
  tagMALRESULT GetCameraError(long* error) override;
  tagMALRESULT GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) override;
  tagMALRESULT PrepareToScan(tagMAL_MESSAGE, unsigned long, long, long, long, long, int) override;
  tagMALRESULT StartScan(tagMAL_STARTSTOPMODES mode) override;
  tagMALRESULT SetTimeOut(long ms) override;
  tagMALRESULT GetTimeOut(long* ms) override;
  tagMALRESULT ReadRegister(tagMAL_SPACE space, unsigned long offset, unsigned long count,
                            unsigned long* values) override;
  tagMALRESULT WriteRegister(tagMAL_SPACE space, unsigned long offset, unsigned long count,
                             unsigned long* values) override;
  tagMALRESULT SetActiveExtent(tagMAL_AXIS, long, long) override;
  tagMALRESULT SetSamplingMode(tagMAL_SAMPLINGMODE) override;
  tagMALRESULT SetXYZSynchronous(tagMAL_SCANSYNCHRONOUSMODE) override;
  tagMALRESULT SetNumberOfChannels(tagMAL_CHANNEL) override;
  tagMALRESULT SetBitsPerSample(unsigned long) override;
  tagMALRESULT ReadData(void* buffer, void** data, unsigned long size) override;
  tagMALRESULT StopScan(tagMAL_STARTSTOPMODES mode) override;
  tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const override;
  int GetVirtualName(char* name, unsigned long size) const override;
  tagMALRESULT CompleteAsynchronous() override;
  tagMALRESULT CompleteAsynchronousWithInterFactor(uint16_t factor) override;
  // The camera's link threads: the head's link notifications go to them as
  // thread messages, as a real board sends them (0: as callbacks).
  void SetUplinkReceiveThreadID(unsigned int thread) override { m_dwUplinkReceiveThreadId = thread; }
  void SetDownlinkSendThreadID(unsigned int thread) override { m_dwDownlinkSendThreadId = thread; }

  // Hooks the emulated board fills with real timing.
  virtual void InitializeQZBoard() {}
  virtual void WaitSIAExposureTime(uint16_t) {}
  virtual void WaitLVExposureTime(uint16_t) {}
  // The head's echo comes back after the delay it was given, in real time.
  virtual void WaitLnkEchoBackTimer(unsigned long ms);

  int EchoBackMessageStop();

  // The settings file: Sencor.ini beside the library unless set otherwise
  // (tests point it elsewhere). Process-wide.
  static void SetSettingsFile(const std::filesystem::path& file);
  static std::filesystem::path SettingsFile();
  static constexpr const char* kRandomTriggerEventName = "QZRandomTriggerInputEvent";
  // The name of the random trigger's event (tests use names of their own). Process-wide.
  static void SetRandomTriggerEventName(const std::string& name);
  static std::string RandomTriggerEventName();

  // Register store access (thread-safe); registers read as zero beyond their bytes.
  std::vector<uint8_t> Register(uint16_t reg);
  void SetRegister(uint16_t reg, std::vector<uint8_t> bytes);
  uint8_t RegisterByte(uint16_t reg, size_t index);
  uint16_t RegisterU16(uint16_t reg, size_t index = 0);
  uint32_t RegisterU32(uint16_t reg, size_t index = 0);
  void SetRegisterByte(uint16_t reg, size_t index, uint8_t value);
  uint16_t DetectRegID(uint16_t reg) const { return m_nModelIndex == 6 ? static_cast<uint16_t>(reg + 0x2000) : reg; }
  bool IsTorvikDremin() const { return m_nModelIndex >= 4 && m_nModelIndex <= 6; }
  void SetAbort(bool on) {
    if (on) m_abortCount.fetch_add(1);
    m_bAbort = on ? 1 : 0;
  }
  int32_t PendingFrames() const { return m_lPendingFrames.load(); }

 protected:
  // Exposure in milliseconds from a fraction register (bytes 3-2 over bytes 1-0).
  uint32_t ExposureMilliseconds(uint16_t reg);
  // A production also counts as aborted when an abort came after it began,
  // even if the next start has already cleared the flag.
  bool Aborted() const { return m_bAbort.load() == 1 || m_abortCount.load() != m_passAbortCount.load(); }
  // Held while a live frame is produced and while what it reads of the live
  // mode and the tables is written (one for the process).
  static std::mutex& LiveFrameLock();

  std::atomic<int32_t> m_bAbort{0};
  std::atomic<uint32_t> m_abortCount{0};
  std::atomic<uint32_t> m_passAbortCount{0};  // m_abortCount when the current production began

 private:
  friend class SimulatorCapture;
  using Hold = boardlayer::CommandHold;
  bool Lock(Hold& hold);

  std::string Setting(const char* key, const char* defaultValue);
  int SettingInt(const char* key, int defaultValue);
  void WriteSetting(const char* key, const std::string& value);
  void ApplyRegisterSettings(bool force);
  std::string m_appliedTemperature, m_appliedOb;  // the capture thread's, after Initialize
  void WriteModelRegisters(const std::string& board);
  void WriteCommonRegisters();
  void SendWord(uint16_t word, bool secondChannel = false);
  // A silent head: the wait of an exchange it never answers, then its time-out.
  tagMALRESULT SilentHeadAnswer(std::chrono::milliseconds wait) const;
  void PostMessageThread(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
  void PostEchoThread(uint32_t message, uint64_t wParam, int64_t lParam);
  // A link notification: to the registered link thread, else as the event.
  void DeliverLink(tagMAL_MESSAGE event, const std::atomic<uint32_t>& thread, uint32_t threadMessage);
  void AddPendingFrame();
  void StartStill(int variant, bool go);

  // Threads.
  void MessageLoop();
  void EchoLoop();
  void CaptureLoop();
  // The random trigger thread and the event that ends it, one pair a start.
  struct RandomTriggerRun {
    platform::Event exit{platform::Event::Reset::Manual};
    std::thread thread;
  };
  void RandomTriggerLoop(platform::Event& exit);
  // With m_randomLock held: the triggers that came so far, each taken when
  // the trigger is armed at that point of the order.
  void TakeRandomTriggers();
  // True when the random trigger thread ran and has now ended.
  bool StopRandomTrigger();
  // Ends the capture under way and what is pending: its waits end at once.
  void AbortCapture();
  void StopThreads();
  void MessageAction(uint32_t message, uint64_t wParam, int64_t lParam);

  // Parameters.
  tagMALRESULT WriteParameter(int id, const uint16_t* data, long length);
  void StoreLookUpTable(int id, const uint16_t* data, long length);
  void WritePixelDefects(uint16_t address, const uint16_t* words, long count);
  void ReadPixelDefects(uint16_t address, uint16_t* out, long length);

  // Capture pass pieces (SimulatorFrames.cpp).
  void CapturePass(CTestPattern& pattern, CImageInfo& info, std::vector<uint8_t>& scratch);
  void PollSettings();
  // [Simulator] Silent: 1 the head answers nothing from now on, 2 it falls silent with its next frame.
  void PollSilence();
  void ReadFrameSettings();
  void UpdateSimulatedValues();
  void ProduceLive(CTestPattern& pattern, CImageInfo& info, std::vector<uint8_t>& scratch);
  // The QZ810's monochrome sensor: its read-out as 16-bit samples, two a transfer unit.
  void ProduceMonoReadout(CTestPattern& pattern, CImageInfo& info, std::vector<uint8_t>& scratch);
  // Its still: the same read-out at the still binning; false when the frame does not fit.
  bool ProduceMonoStill(CTestPattern& pattern, CImageInfo& info, std::vector<uint8_t>& scratch);
  // The full image's x, y, width and height in the monochrome read-out at a binning.
  void MonoImageArea(int binning, uint16_t area[4]);
  // Grey levels (each pixel's first byte) as samples shifted by 6 inside the
  // area of a read-out of units x lines; the rest 0.
  void PlaceMonoImage(uint8_t* frame, size_t units, size_t lines, const uint8_t* image, const uint16_t area[4],
                      size_t pixelBytes);
  // Transfer units (two samples each) and lines of a 16-bit QZ810 still.
  void StillReadoutShape(int binning, size_t& units, size_t& lines);
  void ProduceStill(CTestPattern& pattern, CImageInfo& info, std::vector<uint8_t>& scratch);
  bool LiveSize(int& width, int& height);
  bool StillSize(int& width, int& height);
  int StillTransfers();
  void DrawSource(CTestPattern& pattern, int kind, const std::string& path, bool bayer, uint8_t* buffer, int width,
                  int height, int parts, int part, bool advance);
  void ApplyFrameEffects(CTestPattern& pattern, uint8_t* image, int width, int height);
  void Mosaic(uint8_t* image, int width, int height, int pixelBytes);
  void FocusValue(const uint8_t* image, int width, int height, int pixelBytes);
  void FrameMarker(uint8_t* image, int width, int height, int pixelBytes);
  size_t OutputFormat(uint8_t* source, uint8_t* destination, int width, int height, int pixelBytes, bool live);
  void FillImageInfo(CImageInfo& info, uint8_t* frame, int width, int height, bool live, int partNumber,
                     int partCount);
  bool WaitPartTransfer();
  void WaitStillGo();
  bool TakeArmedRead();
  uint8_t* FrameTarget(size_t bytes);
  size_t FrameBytes(int width, int height, int pixelBytes) const;
  // The lines of the transfer a live image of that size is sent in.
  int TransferLines(int width, int height, int pixelBytes) const;

  // Firmware update (SimulatorUpdate.cpp).
  void UpdateErase();
  void UpdateWriteBlock(bool retry);
  void UpdateStep();
  void EndUpdate();
  void StepCountdown(int32_t& countdown, bool writeErrors);
  uint16_t FlashRead(uint16_t word);
  uint16_t RomRead(uint16_t word);
  tagMALRESULT AccessBoardMemory(bool write, tagMAL_SPACE space, unsigned long offset, unsigned long count,
                                 unsigned long* values);
  void LoadBoardMemory();
  void StoreBoardMemory();

  // Register store.
  std::recursive_mutex m_regLock;
  std::map<uint16_t, std::vector<uint8_t>> m_registers;

  std::unique_ptr<boardlayer::TimedRecursiveLock> m_commandLock;
  std::atomic<int32_t> m_lTimeOut1{500}, m_lTimeOut2{500};
  std::atomic<bool> m_silent{false};  // [Simulator] Silent, polled with the other settings
  std::atomic<bool> m_silentAfterFrame{false};  // Silent=2: silent from the next frame on
  // Set, under m_randomLock, once the threads run; an exit clears it first:
  // a board not running refuses instructions.
  std::atomic<bool> m_bInitialized{false};
  std::mutex m_lifeLock;  // Initialize and Exit, whoever calls them: one at a time

  std::unique_ptr<platform::Event> m_eventA, m_eventB;
  std::atomic<int32_t> m_bArmA{0}, m_bArmB{0};
  std::unique_ptr<platform::NamedEvent> m_randomTrigger;

  std::unique_ptr<std::thread> m_messageThread, m_captureThread, m_echoThread;
  std::atomic<uint32_t> m_messageThreadId{0}, m_echoThreadId{0};
  std::atomic<uint32_t> m_dwUplinkReceiveThreadId{0}, m_dwDownlinkSendThreadId{0};
  std::atomic<int32_t> m_bStopMessage{0}, m_bStopCapture{0}, m_bStopEcho{0}, m_bEchoStop{0};
  // The random trigger between instructions 62 and 63 (or the exit), and
  // whether it takes the next trigger; both under m_randomLock, which also
  // orders each trigger against the re-arms (instructions 21 to 23).
  std::mutex m_randomLock;
  std::unique_ptr<RandomTriggerRun> m_randomRun;
  bool m_randomArmed = false;

  // Capture control.
  std::atomic<int32_t> m_lPendingFrames{0};
  std::atomic<int32_t> m_nCaptureKind{0};
  std::atomic<int32_t> m_bStillVariant{0};
  std::atomic<int32_t> m_bPartAck{0};
  std::atomic<int32_t> m_bStillGo{0};
  std::atomic<int32_t> m_bLinkBusy{0};
  std::atomic<uint8_t*> m_pFrameBuffer{nullptr};
  std::atomic<size_t> m_frameBufferBytes{0};  // 0: the caller did not say
  // A read armed and not yet filled by a live frame: each read takes one
  // live transfer, as the board's DMA does.
  std::atomic<bool> m_bReadArmed{false};
  std::atomic<unsigned long> m_scanPacketBytes{0};  // the transfer the camera prepared
  std::atomic<uint32_t> m_frameMarker{0};
  std::atomic<int32_t> m_cif3Counter{1};
  bool m_liveToggle = false;
  bool m_fileToggle = false;

  // Sources from the settings (the capture thread alone reads and writes them).
  int m_liveKind = 0, m_stillKind = 2, m_stillBayerKind = 2;
  std::string m_livePath, m_stillPath, m_stillBayerPath;
  int m_exposureRange = 1;
  bool m_effect = true, m_noise = true;
  int m_focusTest = 0, m_focusValue = 0, m_mosaic = 0;
  bool m_haveLastLive = false;
  uint8_t m_last601 = 0, m_last602 = 0, m_last604 = 0;
  int m_lastWidth = 0, m_lastHeight = 0;
  uint32_t m_imageNumber = 0;
  int m_stillWidth = 0, m_stillHeight = 0, m_liveWidth = 0, m_liveHeight = 0;

  // Board memory and firmware update.
  std::mutex m_memoryLock;
  std::vector<uint8_t> m_boardMemory;
  std::vector<uint8_t> m_updateImage;
  size_t m_updateFill = 0;
  std::vector<uint8_t> m_flash[4];
  uint32_t m_flashReadAddress = 0;
  uint32_t m_romReadAddress = 0;
  int m_testPathMode = 0;
  uint64_t m_eraseTick = 0, m_writeTick = 0, m_retryTick = 0;
  int32_t m_writeErrors = 0, m_checksumErrors = 0;
  bool m_updateMode = false;
  // A CIF3 head names each block by its write address (register 0x0F40) and
  // gives no block length: its block is what it last wrote at 0x40000.
  bool m_addressedBlocks = false;
  size_t m_lastBlockWriteBytes = 0;

  // Look-up tables: raw copies per parameter 55..58 and 8-bit tables (+ brightened 56).
  std::vector<uint8_t> m_lutRaw[4];
  std::vector<uint8_t> m_lut8[5];
};

class BOARDEX_API CCameraBoardQZEmulator : public CCameraBoardQZSimulator {
 public:
  CCameraBoardQZEmulator() = default;
  // Stops the threads while the emulator's waits are still the ones they call.
  ~CCameraBoardQZEmulator() override;
  tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const override;
  int GetVirtualName(char* name, unsigned long size) const override;
  void InitializeQZBoard() override;
  void WaitSIAExposureTime(uint16_t multiplier) override;
  void WaitLVExposureTime(uint16_t multiplier) override;
  void WaitLnkEchoBackTimer(unsigned long ms) override;
};
