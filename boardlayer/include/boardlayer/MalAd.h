#pragma once
// The acquisition side of the board's driver: channels, sample format and
// clock, the active region, frame transfers in packets of whole lines, and a
// line-scan mode whose worker masks, averages and sums line readings.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "boardlayer/MalDriver.h"

class BOARDEX_API CMalAd : public CMalDriver {
 public:
  static constexpr int kReadBlocks = 20;

  CMalAd();
  ~CMalAd() override;

  tagMALRESULT Initialize(long useBoardNumber, long* const board) override;
  tagMALRESULT Exit() override;
  tagMALRESULT Reset() override;
  tagMALRESULT SetDefaultState() override;
  tagMALRESULT SetCallbackCondition(tagMAL_PERMITION permission, tagMAL_MESSAGE message, uint64_t wParam,
                                    int64_t lParam) override;
  tagMALRESULT QueryComponentVersion(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override;
  tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) override;

  tagMALRESULT SetNumberOfChannels(tagMAL_CHANNEL channels);
  tagMALRESULT SetBitsPerSample(unsigned long bits);
  tagMALRESULT GetNumberOfChannels(tagMAL_CHANNEL* channels);
  tagMALRESULT QueryNumberOfChannels(tagMAL_CHANNEL* channels);
  tagMALRESULT QuerySamplingClock(unsigned long* hz);
  tagMALRESULT AssignChannels(long count, tagMAL_CHANNEL* const list);
  tagMALRESULT SetSamplingClock(tagMAL_CLOCKSOURCE source, unsigned long hz);
  tagMALRESULT SetSamplingMode(tagMAL_SAMPLINGMODE mode);
  tagMALRESULT SetXYZSynchronous(tagMAL_SCANSYNCHRONOUSMODE mode);
  tagMALRESULT SetLowPassFilter(tagMAL_CHANNEL channel, unsigned long hz);
  tagMALRESULT SetAmplifierGain(tagMAL_CHANNEL channel, long gain);
  tagMALRESULT SetAmplifierOffset(tagMAL_CHANNEL channel, long offset);
  tagMALRESULT SetBlackLevel(tagMAL_CHANNEL channel, long level);
  tagMALRESULT SetActiveExtent(tagMAL_AXIS axis, long length, long offset);
  tagMALRESULT GetActiveExtent(tagMAL_AXIS axis, long* length, long* offset);
  tagMALRESULT GetActiveRegionIndirect(tagMAL_ACTIVEREGION* region);
  tagMALRESULT SetActiveRegionIndirect(tagMAL_ACTIVEREGION* region);
  tagMALRESULT PrepareToScan(tagMAL_MESSAGE message, unsigned long packetSize, long asynchronous, long fourth,
                             long reallocate, long packets, int seventh);
  tagMALRESULT StartScan(tagMAL_STARTSTOPMODES mode);
  tagMALRESULT StopScan(tagMAL_STARTSTOPMODES mode);
  tagMALRESULT ReadData(void* buffer, void** data, unsigned long size);
  tagMALRESULT ReadDataForLineScan(void* buffer);
  tagMALRESULT GetPacketInfo(tagMAL_PACKETINFO* info);
  tagMALRESULT ScheduleForActivation();
  tagMALRESULT SetMarkingCondition(int, unsigned long);
  tagMALRESULT SetLineKalmanForLineScan(long count, int maskMode);
  tagMALRESULT SetLinesSequentialForLineScan(long count);
  tagMALRESULT SetSequentialInputChannel(long count, long* const masks);

  // Cancels the transfer the last ReadData started and waits until it has
  // ended, so that its buffer may go.
  void CancelLastRead();
  // The line-scan worker writes no more into this buffer (one given to
  // ReadData as the output), so that it may go.
  void ForgetOutput(const void* buffer);
  // Ends every wait of a call on another thread (a synchronous read, a
  // command's hand-shake) with MAL_ERR_NOT_READY, and every such wait begun
  // later, until the next Initialize. Exit starts with it.
  void EndWaits();
  // How long a synchronous ReadData waits for its frame (30 s; tests shorten it).
  void SetSyncReadWait(std::chrono::milliseconds wait) { m_syncReadWait = wait.count(); }

  // Bytes one transfer moves: packet size x packets per transfer.
  size_t TransferSize() const { return static_cast<size_t>(m_ulPacketSize) * m_ulPacketsPerTransfer; }
  // Bytes a read writes into the caller's buffer: a transfer, or in line
  // scan what the worker writes into the output packets of a scan.
  size_t ReadTargetSize() const;

 protected:
  // Steps of PrepareToScan from the reset of the transfer state on; lines is
  // the line count of a packet, setupLines what the setup record carries.
  tagMALRESULT PrepareTransfer(unsigned long packetSize, long asynchronous, long fourth, long reallocate,
                               long packets, int seventh, uint32_t lines, uint32_t setupLines, bool boardReadModes);
  uint32_t BytesPerLine() const { return m_ulBytesPerSample * m_ulSamplesPerPixel * m_stActiveRegion.xLength; }
  void CancelReads();
  static void CancelRead(platform::Overlapped& block);

  // True when the event came within the time-out; false after the time-out
  // or when EndWaits ended the wait (ended tells which).
  bool WaitOrEnd(platform::Event& event, std::chrono::milliseconds timeout, bool* ended);

  std::unique_ptr<platform::Event> m_hCompleteEvent;
  std::unique_ptr<platform::Event> m_hEndWaits;  // manual reset: set from EndWaits to the next Initialize
  uint16_t* m_pDriverBuffer = nullptr;
  tagMAL_ACTIVEREGION m_stActiveRegion{1024, 768, 15, 15};
  int32_t m_lChannels = 0;
  uint32_t m_ulPacketInterrupt = 0;
  uint32_t m_ulPacketsPerTransfer = 0;
  uint32_t m_ulPacketSize = 0;
  uint32_t m_ulBytesPerSample = 0;
  uint32_t m_ulLinesPerPacket = 0;
  uint32_t m_ulSamplesPerPixel = 0;
  std::atomic<int32_t> m_bScanStopped{0};
  std::atomic<int64_t> m_syncReadWait{30000};  // milliseconds
  uint32_t m_ulBitsPerSample = 12;
  int32_t m_lClockSource = 16;
  int32_t m_nOverlappedIndex = 0;
  platform::Event** m_phReadEvents = nullptr;
  platform::Overlapped* m_pReadOverlapped = nullptr;

  // Line scan.
  int32_t m_bLineScan = 0;
  int32_t m_lLinesSequential = 0;
  int32_t m_lKalmanCount = 0;
  int32_t m_bSequentialOn = 0;
  int32_t m_bKalmanOn = 0;
  int32_t m_bMaskMode = 0;
  int32_t m_nReadMode = 0;
  uint32_t m_ulSamplesPerLine = 0;
  uint32_t m_ulLinesPerProcessedPacket = 0;
  uint32_t m_ulOutputSlots = 0;
  uint32_t m_ulCurrentSlot = 0;
  std::atomic<int32_t> m_lCountdown{0};
  int32_t m_bToggle = 0;
  int32_t m_bReadPending = 0;
  uint16_t* m_pAccumulation = nullptr;  // two halves
  size_t m_ulHalfWords = 0;
  uint16_t* m_pCurrentHalf = nullptr;
  uint16_t* m_pInput = nullptr;
  uint16_t* m_pOutputBase = nullptr;
  // The output base, and the worker's packet written into it; the worker's
  // buffers, halves and counts as a prepare or stop changes them.
  std::mutex m_outputLock;
  uint32_t* m_pKalman = nullptr;
  uint16_t* m_pMask = nullptr;
  // What the worker's buffers were sized for at the last line-scan prepare:
  // a count or extent set later takes effect at the next prepare.
  std::atomic<int32_t> m_lScanGroups{1};
  std::atomic<int32_t> m_lScanReadings{1};
  int32_t m_bScanMaskMode = 0;
  uint32_t m_ulScanSamplesPerPixel = 0;
  uint32_t m_ulScanXLength = 0;
  // The masks of the last SetSequentialInputChannel, from which the mask is
  // made again for the counts a prepare uses.
  std::vector<long> m_masks;
  bool m_bMasksGiven = false;
  int m_nAccumulationRead = -1;  // the read block that fills the accumulation buffer
  std::unique_ptr<std::thread> m_hCalcThread;
  std::atomic<uint32_t> m_dwCalcThreadId{0};
  std::unique_ptr<platform::Event> m_hCalcReadyEvent;
  std::atomic<int32_t> m_bCalcStop{0};
  std::mutex m_adLifeLock;  // Initialize and Exit, whoever calls them: one at a time
  bool m_bAdInitialized = false;  // from a whole Initialize to the Exit

 private:
  tagMALRESULT SetChannelMode(uint32_t mode);
  tagMALRESULT Amplifier(tagMAL_CHANNEL channel, uint32_t kind, long value, uint32_t gainWord);
  tagMALRESULT UpdateLineScanWorker();
  void StopCalcThread();
  void FreeLineScanBuffers();
  // A mask of groups rows of the given pixels made from the masks given, or null.
  uint16_t* NewMask(long groups, uint32_t samplesPerPixel, uint32_t xLength) const;
  // Cancels the read into the accumulation buffer and waits until it has
  // ended, so that the buffer may go.
  void EndAccumulationRead();
  static void PreCalcDataThread(CMalAd* object);
  int CalcDataThread();
 protected:
  void ProcessPacket();
};
