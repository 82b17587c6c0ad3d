#pragma once
// The PCI frame-grabber board: frames through the A/D device, and a 16-bit
// command channel to the camera head for instructions, parameters and the
// head's notification words.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "boardlayer/CommandLock.h"
#include "boardlayer/VirtualCamera.h"

class BOARDEX_API CCameraBoardQZ510 : public CVirtualCamera {
 public:
  explicit CCameraBoardQZ510(int modelIndex);
  ~CCameraBoardQZ510() override;

  tagMALRESULT Initialize(long useBoardNumber, long* const board) override;
  tagMALRESULT Exit() override;
  tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) override;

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
  tagMALRESULT PrepareToScan(tagMAL_MESSAGE message, unsigned long packetSize, long asynchronous, long fourth,
                             long reallocate, long packets, int seventh) override;
  tagMALRESULT StartScan(tagMAL_STARTSTOPMODES mode) override;
  tagMALRESULT SetTimeOut(long ms) override;
  tagMALRESULT GetTimeOut(long* ms) override;
  tagMALRESULT ReadRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                            unsigned long* values) override;
  tagMALRESULT WriteRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                             unsigned long* values) override;
  tagMALRESULT SetActiveExtent(tagMAL_AXIS axis, long length, long offset) override;
  tagMALRESULT SetSamplingMode(tagMAL_SAMPLINGMODE mode) override;
  tagMALRESULT SetXYZSynchronous(tagMAL_SCANSYNCHRONOUSMODE mode) override;
  tagMALRESULT SetNumberOfChannels(tagMAL_CHANNEL channels) override;
  tagMALRESULT SetBitsPerSample(unsigned long bits) override;
  tagMALRESULT ReadData(void* buffer, void** data, unsigned long size) override;
  tagMALRESULT StopScan(tagMAL_STARTSTOPMODES mode) override;
  tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const override;
  int GetVirtualName(char* name, unsigned long size) const override;
  tagMALRESULT CompleteAsynchronous() override;
  tagMALRESULT CompleteAsynchronousWithInterFactor(uint16_t factor) override;
  void SetUplinkReceiveThreadID(unsigned int thread) override;
  void SetDownlinkSendThreadID(unsigned int thread) override;

  using CMalCore::QueryFileVersion;
  // Copies the FileVersion text of the file's version information.
  tagMALRESULT QueryFileVersion(const char* path, char* text);
  // True between a successful Initialize and Exit.
  bool IsInitialized() const { return m_bInitialized; }
  // The calls of the flat C interface inside the board.
  boardlayer::CallGate& Calls() { return m_calls; }
  // Exits and releases of the flat C interface take their turn here, one at a time.
  std::mutex& ExitTurn() { return m_exitTurn; }
  // A release asked for on one of the board's own threads while an exit was
  // under way: that exit frees the board when it is done.
  std::atomic<bool>& ReleaseAfterExit() { return m_releaseAfterExit; }

 private:
  using CommandLock = boardlayer::CommandHold;
  bool LockCommand(CommandLock& lock);
  void RaiseEvent(tagMAL_MESSAGE message);
  tagMALRESULT GetDllVersion(char* text) const;
  tagMALRESULT ResetNotificationDoneStatus();
  tagMALRESULT WaitForNotificationDone(long limitMicroseconds);
  static void WaitHighResolutionTime(long microseconds);
  bool IsRxNDNWaitInstruction(uint16_t word) const;
  tagMALRESULT CheckFWSendStatus();
  tagMALRESULT GetData(unsigned long address, uint16_t readWord, uint16_t* data, long* length, uint16_t offset);
  tagMALRESULT SetCameraParamSub(tagE_PRMID id, uint16_t* data, long length);
  tagMALRESULT WriteWords(unsigned long address, uint16_t writeWord, const uint16_t* data, long length,
                          uint16_t offset, bool discardOnTimeOut);
  tagMALRESULT SetStatus(uint32_t index, uint32_t value);
  tagMALRESULT ReadStatus(uint32_t index, uint32_t* value);
  tagMALRESULT ReadNotifyWord(uint32_t code, uint16_t* word);
  static void PreTranslateMessageProc(CCameraBoardQZ510* board);
  int TranslateMessageProc();
  void StopMessageThread();
  tagMALRESULT ExitLocked();

  std::unique_ptr<platform::Event> m_hReplyEvent;
  std::atomic<int32_t> m_bReplyWait{0};
  std::unique_ptr<platform::Event> m_hSendEvent;
  std::atomic<int32_t> m_bSendWait{0};
  std::atomic<int32_t> m_lReplyTimeOut{500};
  std::atomic<int32_t> m_lSendTimeOut{500};
  int32_t m_lInitResult = 0;
  std::unique_ptr<boardlayer::TimedRecursiveLock> m_hCommandMutex;
  std::unique_ptr<std::thread> m_hMessageThread;
  std::atomic<uint32_t> m_dwMessageThreadId{0};
  std::atomic<int32_t> m_bMessageStop{0};
  std::atomic<uint32_t> m_dwUplinkReceiveThreadId{0};
  std::atomic<uint32_t> m_dwDownlinkSendThreadId{0};
  bool m_bInitialized = false;
  bool m_bHoldsDriverRef = false;
  boardlayer::CallGate m_calls;
  std::mutex m_exitTurn;
  std::mutex m_lifeLock;  // Initialize and Exit, whoever calls them: one at a time
  std::atomic<bool> m_releaseAfterExit{false};
};
