#include "boardlayer/MalAd.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "board_thread.h"
#include "platform/device_io.h"
#include "platform/events.h"
#include "platform/message_queue.h"

using namespace std::chrono_literals;

namespace {
constexpr uint32_t kIoChannelMode = 0x80002010;
constexpr uint32_t kIoClockDivider = 0x80002014;
constexpr uint32_t kIoClockSelect = 0x80002018;
constexpr uint32_t kIoSamplingMode = 0x8000201C;
constexpr uint32_t kIoStartScan = 0x80002024;
constexpr uint32_t kIoReadFrame = 0x80002028;
constexpr uint32_t kIoStopScan = 0x8000202C;
constexpr uint32_t kIoXyzSync = 0x90002034;
constexpr uint32_t kIoActiveExtent = 0x80002038;
constexpr uint32_t kIoBlanking = 0x80002040;
constexpr uint32_t kIoLowPass = 0x80002048;
constexpr uint32_t kIoAmplifier = 0x8000204C;
constexpr uint32_t kIoAssignChannel = 0x80002118;
constexpr uint32_t kIoScanSetup = 0x80002140;
constexpr uint32_t kIoCallbackCondition = 0x80002194;

#pragma pack(push, 1)
struct ScanSetup {
  uint8_t byte0;
  uint8_t byte1;
  uint16_t zero;
  uint32_t packetsPerTransfer;
  uint32_t packetSize;
  uint32_t lines;
};
struct ReadFrameRequest {
  uint32_t size;
  uint32_t zero;
  uint64_t buffer;
  uint32_t reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(ScanSetup) == 16);
static_assert(sizeof(ReadFrameRequest) == 24);
}  // namespace

CMalAd::CMalAd() : m_hEndWaits(std::make_unique<platform::Event>(platform::Event::Reset::Manual)) {}

CMalAd::~CMalAd() {
  StopCalcThread();
  CancelReads();
  if (m_phReadEvents) {
    for (int i = 0; i < kReadBlocks; ++i) delete m_phReadEvents[i];
    delete[] m_phReadEvents;
  }
  delete[] m_pReadOverlapped;
  if (m_pDriverBuffer && DeviceOpen()) FreeMemory(m_pDriverBuffer);
  FreeLineScanBuffers();
}

void CMalAd::CancelRead(platform::Overlapped& block) {
  if (!block.request) return;
  block.request->cancel();
  // A completion already under way is waited out: afterwards nothing writes the buffer.
  platform::DeviceHandle::result(block, nullptr, true);
}

void CMalAd::CancelReads() {
  if (!m_pReadOverlapped) return;
  for (int i = 0; i < kReadBlocks; ++i) CancelRead(m_pReadOverlapped[i]);
}

void CMalAd::CancelLastRead() {
  if (m_pReadOverlapped) CancelRead(m_pReadOverlapped[m_nOverlappedIndex]);
}

void CMalAd::ForgetOutput(const void* buffer) {
  std::lock_guard lock(m_outputLock);
  if (m_pOutputBase == buffer) m_pOutputBase = nullptr;
}

void CMalAd::EndWaits() { m_hEndWaits->set(); }

bool CMalAd::WaitOrEnd(platform::Event& event, std::chrono::milliseconds timeout, bool* ended) {
  platform::Event* const events[] = {&event, m_hEndWaits.get()};
  const auto hit = platform::waitAny(events, timeout);
  if (ended) *ended = hit == 1u;
  return hit == 0u;
}

size_t CMalAd::ReadTargetSize() const {
  if (m_bLineScan != 1) return TransferSize();
  // The worker's output packets: each starts half a packet size of 16-bit
  // words after the one before, is cleared for a packet size of bytes and
  // takes one 16-bit word per sample of its lines, whatever the sample size
  // (8-bit samples take twice their packet).
  const size_t slots = std::max<uint32_t>(m_ulOutputSlots, 1);
  const size_t stride = static_cast<size_t>(m_ulPacketSize / 2) * sizeof(uint16_t);
  const size_t words = static_cast<size_t>(m_ulLinesPerProcessedPacket) * m_ulSamplesPerLine;
  return (slots - 1) * stride + std::max<size_t>(m_ulPacketSize, words * sizeof(uint16_t));
}

void CMalAd::EndAccumulationRead() {
  if (m_nAccumulationRead >= 0 && m_pReadOverlapped) CancelRead(m_pReadOverlapped[m_nAccumulationRead]);
  m_nAccumulationRead = -1;
}

void CMalAd::FreeLineScanBuffers() {
  delete[] m_pMask;
  m_pMask = nullptr;
  delete[] m_pAccumulation;
  m_pAccumulation = nullptr;
  m_pCurrentHalf = m_pInput = nullptr;
  delete[] m_pKalman;
  m_pKalman = nullptr;
}

tagMALRESULT CMalAd::Initialize(long useBoardNumber, long* const board) {
  // Serialised with itself and with Exit: both replace the threads and blocks the other uses.
  std::unique_lock life(m_adLifeLock, std::defer_lock);
  if (!boardlayer::takeTurn(OnBoardThread(), life)) return MAL_ERR_NOT_READY;
  // A running object keeps its device, threads and read blocks.
  if (m_bAdInitialized) return MAL_OK;
  char name[64];
  const auto& os = m_stOSVerInfo;
  if (os.dwMajorVersion == 4) {
    std::snprintf(name, sizeof name, "\\\\.\\AdTest0");
  } else if (os.dwMajorVersion < 4 || (os.dwMajorVersion == 5 && os.dwMinorVersion > 1)) {
    return MAL_ERR_INVALID_PARAM;
  } else {
    std::snprintf(name, sizeof name, "\\\\.\\MalAd%ld", useBoardNumber && board ? *board : 0L);
  }
  m_hEndWaits->reset();
  if (tagMALRESULT r = InitializeBaseClass(name); r != MAL_OK) return r;
  Log("malInitialize(%p, %d, %p)", static_cast<void*>(this), static_cast<int>(useBoardNumber),
      static_cast<void*>(board));
  m_phReadEvents = new (std::nothrow) platform::Event*[kReadBlocks]();
  m_pReadOverlapped = new (std::nothrow) platform::Overlapped[kReadBlocks];
  if (!m_phReadEvents || !m_pReadOverlapped) return MAL_ERR_NO_RESOURCE;
  for (int i = 0; i < kReadBlocks; ++i) {
    m_phReadEvents[i] = new (std::nothrow) platform::Event(platform::Event::Reset::Manual);
    if (!m_phReadEvents[i]) return MAL_ERR_NO_RESOURCE;
    m_pReadOverlapped[i].event = m_phReadEvents[i];
  }
  m_hCompleteEvent.reset(new (std::nothrow) platform::Event(platform::Event::Reset::Manual));
  if (!m_hCompleteEvent) return MAL_ERR_NO_RESOURCE;
  m_bAdInitialized = true;
  return MAL_OK;
}

tagMALRESULT CMalAd::Exit() {
  // One exit at a time: a second caller finds the worker stopped and the reads ended.
  std::unique_lock life(m_adLifeLock, std::defer_lock);
  if (!boardlayer::takeTurn(OnBoardThread(), life)) return MAL_OK;
  m_bAdInitialized = false;
  Log("malExit(%p)", static_cast<void*>(this));
  EndWaits();
  StopCalcThread();
  CancelReads();
  if (m_pDriverBuffer) {
    FreeMemory(m_pDriverBuffer);
    m_pDriverBuffer = nullptr;
  }
  return ExitBaseClass();
}

tagMALRESULT CMalAd::Reset() {
  Log("malReset(%p)", static_cast<void*>(this));
  return MAL_OK;
}

tagMALRESULT CMalAd::SetDefaultState() {
  Log("malSetDefaultState(%p)", static_cast<void*>(this));
  return MAL_OK;
}

tagMALRESULT CMalAd::SetCallbackCondition(tagMAL_PERMITION permission, tagMAL_MESSAGE message, uint64_t wParam,
                                          int64_t lParam) {
  Log("malSetCallbackCondition(%p,%d,%d,%lld,%lld)", static_cast<void*>(this), static_cast<int>(permission),
      static_cast<int>(message), static_cast<long long>(wParam), static_cast<long long>(lParam));
#pragma pack(push, 1)
  struct {
    uint32_t permission, message;
    uint64_t wParam;
    int64_t lParam;
  } in{static_cast<uint32_t>(permission), static_cast<uint32_t>(message), wParam, lParam};
#pragma pack(pop)
  return DeviceRequest(kIoCallbackCondition, &in, sizeof in) == MAL_OK ? MAL_OK : MAL_ERR_IO;
}

tagMALRESULT CMalAd::QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
  Log("malQueryComponentVersion(%p, %p, %p, %p, %p, %p)", static_cast<void*>(this), static_cast<void*>(a),
      static_cast<void*>(b), static_cast<void*>(c), static_cast<void*>(d), static_cast<void*>(e));
  if (!a || !b || !c || !d || !e) return MAL_ERR_INVALID_PARAM;
  *a = *b = *c = *d = *e = 0;
  if (QueryFileVersion("MalAd.dll", a) != MAL_OK) return MAL_ERR_FAILED;
  if (QueryDriverInfo(b, c, e) != MAL_OK) return MAL_ERR_FAILED;
  return MAL_OK;
}

tagMALRESULT CMalAd::HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) {
  if (message == MM_READDATA_COMPLETE) {
    if (m_bLineScan == 0) {
      if (!m_bAsyncRead) {
        if (m_hCompleteEvent) m_hCompleteEvent->set();
        return MAL_OK;
      }
      if (m_bScanStopped == 1) return MAL_OK;
    } else if (m_bLineScan == 1) {
      if (m_bScanStopped) return MAL_OK;
      if (m_lCountdown.fetch_sub(1) - 1 <= 0) {
        if (const uint32_t worker = m_dwCalcThreadId)
          platform::postThreadMessage(worker, message, wParam, lParam);
        // A packet of the prepared scan, whatever the counts are now.
        m_lCountdown = m_lScanGroups * m_lScanReadings;
      }
      return MAL_OK;
    } else {
      return MAL_ERR_NOT_SUPPORTED;
    }
  }
  return CallbackFunc(message, wParam, lParam, nullptr, this);
}

// ---- channels, samples, clock ----------------------------------------------

tagMALRESULT CMalAd::SetChannelMode(uint32_t mode) {
  return DeviceRequest(kIoChannelMode, &mode, sizeof mode) == MAL_OK ? MAL_OK : MAL_ERR_IO;
}

tagMALRESULT CMalAd::SetNumberOfChannels(tagMAL_CHANNEL n) {
  Log("malSetNumberOfChannels(%p, %d)", static_cast<void*>(this), static_cast<int>(n));
  uint32_t mode = 0;
  switch (n) {
    case 1:
      mode = (m_ulBitsPerSample == 8 || m_ulBitsPerSample == 0) ? 0 : 1;
      break;
    case 2:
    case 4:
    case 6:
      if (m_ulBitsPerSample == 8) return MAL_ERR_NOT_SUPPORTED;
      mode = n == 2 ? 2 : n == 4 ? 4 : 8;
      break;
    default:
      return MAL_ERR_NOT_SUPPORTED;
  }
  if (tagMALRESULT r = SetChannelMode(mode); r != MAL_OK) return r;
  m_lChannels = n;
  return MAL_OK;
}

tagMALRESULT CMalAd::SetBitsPerSample(unsigned long bits) {
  Log("malSetBitsPerSample(%p, %d)", static_cast<void*>(this), static_cast<int>(bits));
  uint32_t mode = 0;
  if (bits == 8) {
    if (m_lChannels > 1) return MAL_ERR_NOT_SUPPORTED;
    mode = 0;
    m_lChannels = 1;
  } else if (bits == 12) {
    switch (m_lChannels) {
      case 1: mode = 1; break;
      case 2: mode = 2; break;
      case 4: mode = 4; break;
      case 6: mode = 8; break;
      default:
        m_lChannels = 0;
        return MAL_ERR_FAILED;
    }
  } else {
    return MAL_ERR_NOT_SUPPORTED;
  }
  if (tagMALRESULT r = SetChannelMode(mode); r != MAL_OK) return r;
  m_ulBitsPerSample = static_cast<uint32_t>(bits);
  return MAL_OK;
}

tagMALRESULT CMalAd::GetNumberOfChannels(tagMAL_CHANNEL* channels) {
  Log("malGetNumberOfChannels(%p, %p)", static_cast<void*>(this), static_cast<void*>(channels));
  if (!channels) return MAL_ERR_INVALID_PARAM;
  *channels = static_cast<tagMAL_CHANNEL>(m_lChannels);
  return MAL_OK;
}

tagMALRESULT CMalAd::QueryNumberOfChannels(tagMAL_CHANNEL* channels) {
  Log("malQueryNumberOfChannels(%p, %p)", static_cast<void*>(this), static_cast<void*>(channels));
  if (!channels) return MAL_ERR_INVALID_PARAM;
  *channels = MAL_CHANNEL_6;
  return MAL_OK;
}

tagMALRESULT CMalAd::QuerySamplingClock(unsigned long* hz) {
  Log("malQuerySamplingClock(%p, %p)", static_cast<void*>(this), static_cast<void*>(hz));
  if (!hz) return MAL_ERR_INVALID_PARAM;
  *hz = 20000000;
  return MAL_OK;
}

tagMALRESULT CMalAd::AssignChannels(long count, tagMAL_CHANNEL* const list) {
  Log("malAssignChannels(%p, %d, %p)", static_cast<void*>(this), static_cast<int>(count),
      static_cast<void*>(list));
  if (count == 2) {
    if (!list) return MAL_ERR_INVALID_PARAM;
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t in[2] = {i + 1, static_cast<uint32_t>(list[i])};
      if (DeviceRequest(kIoAssignChannel, in, sizeof in) != MAL_OK) return MAL_ERR_IO;
    }
    return MAL_OK;
  }
  if (count == 0) {
    const uint32_t in[2] = {0, 0};
    return DeviceRequest(kIoAssignChannel, in, sizeof in) == MAL_OK ? MAL_OK : MAL_ERR_IO;
  }
  return MAL_ERR_NOT_SUPPORTED;
}

tagMALRESULT CMalAd::SetSamplingClock(tagMAL_CLOCKSOURCE source, unsigned long hz) {
  Log("malSetSamplingClock(%p, %d, %d)", static_cast<void*>(this), static_cast<int>(source), static_cast<int>(hz));
  uint32_t select = 0;
  if (source == MAL_CLOCK_INTERNAL) {
    if (hz == 0) return MAL_ERR_INVALID_PARAM;
    if (hz > 20000000) return MAL_ERR_NOT_SUPPORTED;
    uint32_t divider = 0;
    if (hz == 20000000) {
      divider = 2048;
    } else if (hz > 10000000) {
      return MAL_ERR_NOT_SUPPORTED;
    } else {
      divider = static_cast<uint32_t>(10000000 / hz - 1);
      if (divider > 2048) return MAL_ERR_NOT_SUPPORTED;
    }
    if (DeviceRequest(kIoClockDivider, &divider, sizeof divider) != MAL_OK) return MAL_ERR_IO;
    select = 64;
  } else if (source == MAL_CLOCK_EXTERNAL2) {
    select = 448;
  } else if (source == MAL_CLOCK_EXTERNAL4) {
    select = 384;
  } else {
    return MAL_ERR_INVALID_PARAM;
  }
  if (DeviceRequest(kIoClockSelect, &select, sizeof select) != MAL_OK) return MAL_ERR_IO;
  m_lClockSource = source;
  return MAL_OK;
}

tagMALRESULT CMalAd::SetSamplingMode(tagMAL_SAMPLINGMODE mode) {
  Log("malSetSamplingMode(%p, %d)", static_cast<void*>(this), static_cast<int>(mode));
  const uint32_t in = static_cast<uint32_t>(mode);
  return DeviceRequest(kIoSamplingMode, &in, sizeof in) == MAL_OK ? MAL_OK : MAL_ERR_NOT_SUPPORTED;
}

tagMALRESULT CMalAd::SetXYZSynchronous(tagMAL_SCANSYNCHRONOUSMODE mode) {
  Log("malSetXYZSynchronous(%p,%d)", static_cast<void*>(this), static_cast<int>(mode));
  const uint32_t in = static_cast<uint32_t>(mode);
  return DeviceRequest(kIoXyzSync, &in, sizeof in) == MAL_OK ? MAL_OK : MAL_ERR_IO;
}

tagMALRESULT CMalAd::SetLowPassFilter(tagMAL_CHANNEL channel, unsigned long hz) {
  Log("malSetLowPassFilter(%p, %d, %d)", static_cast<void*>(this), static_cast<int>(channel), static_cast<int>(hz));
  if (hz < 5000 || hz > 20000000) return MAL_ERR_INVALID_PARAM;
  const uint32_t in[2] = {static_cast<uint32_t>(channel), static_cast<uint32_t>(hz)};
  return DeviceRequest(kIoLowPass, in, sizeof in) == MAL_OK ? MAL_OK : MAL_ERR_INVALID_PARAM;
}

tagMALRESULT CMalAd::Amplifier(tagMAL_CHANNEL channel, uint32_t kind, long value, uint32_t gainWord) {
  const uint32_t in[4] = {static_cast<uint32_t>(channel), kind, static_cast<uint32_t>(value), gainWord};
  return DeviceRequest(kIoAmplifier, in, sizeof in) == MAL_OK ? MAL_OK : MAL_ERR_IO;
}

tagMALRESULT CMalAd::SetAmplifierGain(tagMAL_CHANNEL channel, long gain) {
  Log("malSetAmplifierGain(%p, %d, %d)", static_cast<void*>(this), static_cast<int>(channel), static_cast<int>(gain));
  if (gain == 0) return MAL_ERR_INVALID_PARAM;
  const double decibels = 20.0 * 100.0 * std::log10(static_cast<double>(gain) / 10.0) + 0.5;
  return Amplifier(channel, 0, gain, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(decibels))));
}

tagMALRESULT CMalAd::SetAmplifierOffset(tagMAL_CHANNEL channel, long offset) {
  Log("malSetAmplifierOffset(%p, %d, %d)", static_cast<void*>(this), static_cast<int>(channel),
      static_cast<int>(offset));
  return Amplifier(channel, 1, offset, 0);
}

tagMALRESULT CMalAd::SetBlackLevel(tagMAL_CHANNEL channel, long level) {
  Log("malSetBlackLevel(%p, %d, %d)", static_cast<void*>(this), static_cast<int>(channel), static_cast<int>(level));
  return Amplifier(channel, 2, level, 0);
}

// ---- active region ---------------------------------------------------------

tagMALRESULT CMalAd::SetActiveExtent(tagMAL_AXIS axis, long length, long offset) {
  Log("malSetActiveExtent(%p, %d, %d, %d)", static_cast<void*>(this), static_cast<int>(axis),
      static_cast<int>(length), static_cast<int>(offset));
  tagMAL_ACTIVEREGION region = m_stActiveRegion;
  if (axis == MAL_AXIS_X) {
    region.xLength = static_cast<uint32_t>(length);
    region.xOffset = static_cast<uint32_t>(offset);
  } else if (axis == MAL_AXIS_Y) {
    region.yLength = static_cast<uint32_t>(length);
    region.yOffset = static_cast<uint32_t>(offset);
  } else {
    return MAL_ERR_NOT_SUPPORTED;
  }
  return SetActiveRegionIndirect(&region);
}

tagMALRESULT CMalAd::GetActiveExtent(tagMAL_AXIS axis, long* length, long* offset) {
  Log("malGetActiveExtent(%p, %d, %p, %p)", static_cast<void*>(this), static_cast<int>(axis),
      static_cast<void*>(length), static_cast<void*>(offset));
  if (!length || !offset) return MAL_ERR_INVALID_PARAM;
  if (axis == MAL_AXIS_X) {
    *length = m_stActiveRegion.xLength;
    *offset = m_stActiveRegion.xOffset;
  } else if (axis == MAL_AXIS_Y) {
    *length = m_stActiveRegion.yLength;
    *offset = m_stActiveRegion.yOffset;
  } else {
    return MAL_ERR_NOT_SUPPORTED;
  }
  return MAL_OK;
}

tagMALRESULT CMalAd::GetActiveRegionIndirect(tagMAL_ACTIVEREGION* region) {
  if (!region) return MAL_ERR_INVALID_PARAM;
  *region = m_stActiveRegion;
  return MAL_OK;
}

tagMALRESULT CMalAd::SetActiveRegionIndirect(tagMAL_ACTIVEREGION* region) {
  if (!region) return MAL_ERR_INVALID_PARAM;
  if (m_lChannels == 0 || m_ulBitsPerSample == 0) return MAL_ERR_NOT_READY;
  const tagMAL_ACTIVEREGION r = *region;
  if (r.xLength > 4095 || r.yLength > 4096) return MAL_ERR_NOT_SUPPORTED;
  const uint32_t bytesPerSample = m_ulBitsPerSample == 8 ? 1 : 2;
  uint32_t samplesPerPixel = 0;
  switch (m_lChannels) {
    case 1: samplesPerPixel = 1; break;
    case 2: samplesPerPixel = 2; break;
    case 3:
    case 4: samplesPerPixel = 4; break;
    case 5:
    case 6: samplesPerPixel = 6; break;
    default: return MAL_ERR_NOT_SUPPORTED;
  }
  const uint32_t extent = ((r.yLength - 1) << 16) + (samplesPerPixel * bytesPerSample * r.xLength / 4 - 1);
  if (DeviceRequest(kIoActiveExtent, &extent, sizeof extent) != MAL_OK) return MAL_ERR_FAILED;
  if (m_lClockSource == MAL_CLOCK_INTERNAL) {
    if (r.xLength + r.xOffset < 6 || r.yLength + r.yOffset < 6) return MAL_ERR_NOT_SUPPORTED;
    const uint32_t words[8] = {2, r.yLength + r.yOffset + 2, 2, r.xLength + r.xOffset + 10,
                               r.yOffset - 4, r.yLength - 2, r.xOffset - 4, r.xLength - 2};
    if (DeviceRequest(kIoBlanking, words, sizeof words) != MAL_OK) return MAL_ERR_IO;
  } else if (m_lClockSource == MAL_CLOCK_EXTERNAL2) {
    const uint32_t words[8] = {r.yOffset - 4, r.yLength - 2, r.xOffset - 4, extent,
                               r.yOffset - 4, r.yLength - 2, r.xOffset - 4, r.xLength - 2};
    if (DeviceRequest(kIoBlanking, words, sizeof words) != MAL_OK) return MAL_ERR_IO;
  }
  m_ulBytesPerSample = bytesPerSample;
  m_ulSamplesPerPixel = samplesPerPixel;
  m_stActiveRegion = r;
  return MAL_OK;
}

// ---- scans and reads -------------------------------------------------------

tagMALRESULT CMalAd::PrepareToScan(tagMAL_MESSAGE message, unsigned long packetSize, long asynchronous, long fourth,
                                   long reallocate, long packets, int seventh) {
  Log("malPrepareToScan(%p, %d, %d, %d, %d, %d, %d, %d)", static_cast<void*>(this), static_cast<int>(message),
      static_cast<int>(packetSize), static_cast<int>(asynchronous), static_cast<int>(fourth),
      static_cast<int>(reallocate), static_cast<int>(packets), seventh);
  if (m_stActiveRegion.xLength == 0 || m_stActiveRegion.yLength == 0) return MAL_ERR_NOT_READY;
  const uint32_t bytesPerLine = BytesPerLine();
  if (bytesPerLine == 0) return MAL_ERR_NOT_READY;  // no channel format yet
  const uint32_t lines = static_cast<uint32_t>(packetSize / bytesPerLine);
  if (lines == 0) return MAL_ERR_INVALID_PARAM;
  if (static_cast<unsigned long>(lines) * bytesPerLine != packetSize) return MAL_ERR_NOT_SUPPORTED;
  if (lines - 1 > 4095 || packetSize > 262144) {
    // Outside what the driver takes: reported in the log, refused.
    Log("bps = %d, ulPacketSize = %d", static_cast<int>(lines - 1), static_cast<int>(packetSize));
    return MAL_ERR_NOT_SUPPORTED;
  }
  return PrepareTransfer(packetSize, asynchronous, fourth, reallocate, packets, seventh, lines, lines - 1, false);
}

tagMALRESULT CMalAd::PrepareTransfer(unsigned long packetSize, long asynchronous, long fourth, long reallocate,
                                     long packets, int seventh, uint32_t lines, uint32_t setupLines,
                                     bool boardReadModes) {
  // A read still filling the accumulation buffer ends first: the buffer goes.
  EndAccumulationRead();
  std::unique_lock worker(m_outputLock);
  m_bToggle = 0;
  m_bReadPending = 0;
  m_pCurrentHalf = m_pInput = m_pAccumulation;
  m_lCountdown = m_lLinesSequential * m_lKalmanCount;
  ScanSetup setup{};
  if (m_bLineScan == 1) {
    if (boardReadModes)
      m_nReadMode = packets == 1 ? 0 : (seventh == 1 ? 2 : 1);
    else
      m_nReadMode = packets == 1 ? 0 : 2;
    m_ulLinesPerProcessedPacket = lines;
    delete[] m_pAccumulation;
    m_pAccumulation = nullptr;
    // The counts and extent the buffers are sized for are the worker's
    // until the next prepare, and the mask is made for them.
    m_lScanGroups = std::max<int32_t>(m_lLinesSequential, 1);
    m_lScanReadings = std::max<int32_t>(m_lKalmanCount, 1);
    m_bScanMaskMode = m_bMaskMode;
    m_ulScanSamplesPerPixel = m_ulSamplesPerPixel;
    m_ulScanXLength = m_stActiveRegion.xLength;
    m_lCountdown = m_lScanGroups * m_lScanReadings;
    m_ulSamplesPerLine = m_ulSamplesPerPixel * m_stActiveRegion.xLength;
    delete[] m_pKalman;
    m_pKalman = new (std::nothrow) uint32_t[m_ulSamplesPerLine]();
    m_ulOutputSlots = static_cast<uint32_t>(std::max<long>(packets, 1));
    m_ulCurrentSlot = 0;
    const long groups = static_cast<long>(m_lScanGroups) * m_lScanReadings;
    m_ulHalfWords = static_cast<size_t>(lines) * static_cast<size_t>(groups) * m_ulSamplesPerLine;
    m_pAccumulation = new (std::nothrow) uint16_t[2 * m_ulHalfWords]();
    if (!m_pKalman || !m_pAccumulation) return MAL_ERR_NO_RESOURCE;
    m_pCurrentHalf = m_pInput = m_pAccumulation;
    if (m_bMasksGiven) {
      uint16_t* mask = NewMask(m_lScanGroups, m_ulScanSamplesPerPixel, m_ulScanXLength);
      if (!mask) return MAL_ERR_NO_RESOURCE;
      delete[] m_pMask;
      m_pMask = mask;
    }
    setup.byte0 = fourth ? 1 : 0;
    setup.byte1 = 1;
    m_ulPacketInterrupt = 1;
    const long perTransfer = 2L * m_lLinesSequential * m_lKalmanCount;
    m_ulPacketsPerTransfer = perTransfer > 0 ? static_cast<uint32_t>(perTransfer) : 1;
  } else if (m_bLineScan == 0) {
    delete[] m_pAccumulation;
    m_pAccumulation = m_pCurrentHalf = m_pInput = nullptr;
    delete[] m_pMask;
    m_pMask = nullptr;
    m_bMasksGiven = false;
    setup.byte0 = fourth ? 1 : 0;
    setup.byte1 = seventh ? 1 : 0;
    m_ulPacketInterrupt = setup.byte1;
    m_ulPacketsPerTransfer = packets > 0 ? static_cast<uint32_t>(packets) : 1;
  } else {
    return MAL_ERR_NOT_SUPPORTED;
  }
  m_ulPacketSize = static_cast<uint32_t>(packetSize);
  worker.unlock();
  m_ulLinesPerPacket = lines;
  setup.packetsPerTransfer = m_ulPacketsPerTransfer;
  setup.packetSize = m_ulPacketSize;
  setup.lines = setupLines;
  if (DeviceRequest(kIoScanSetup, &setup, sizeof setup) != MAL_OK) return MAL_ERR_IO;
  m_bAsyncRead = asynchronous ? 1 : 0;
  if (reallocate) {
    if (m_pDriverBuffer) {
      if (FreeMemory(m_pDriverBuffer) != MAL_OK) return MAL_ERR_IO;
      m_pDriverBuffer = nullptr;
    }
    // Sized for the whole transfer, which is what the driver writes into it.
    void* memory = nullptr;
    if (AllocateMemory(&memory, static_cast<long>(TransferSize())) != MAL_OK || !memory) return MAL_ERR_NO_RESOURCE;
    m_pDriverBuffer = static_cast<uint16_t*>(memory);
  }
  return MAL_OK;
}

tagMALRESULT CMalAd::StartScan(tagMAL_STARTSTOPMODES mode) {
  Log("malStartScan(%p, %d)", static_cast<void*>(this), static_cast<int>(mode));
  if (mode == 0) return MAL_ERR_NOT_SUPPORTED;
  m_bScanStopped = 0;
  const uint32_t in = static_cast<uint32_t>(mode);
  return DeviceRequest(kIoStartScan, &in, sizeof in) == MAL_OK ? MAL_OK : MAL_ERR_IO;
}

tagMALRESULT CMalAd::StopScan(tagMAL_STARTSTOPMODES mode) {
  Log("malStopScan(%p, %d)", static_cast<void*>(this), static_cast<int>(mode));
  {
    std::lock_guard worker(m_outputLock);
    m_bToggle = 0;
    m_bReadPending = 0;
    m_pCurrentHalf = m_pInput = m_pAccumulation;
    m_lCountdown = m_lScanGroups * m_lScanReadings;
    if (m_pAccumulation) std::fill(m_pAccumulation, m_pAccumulation + 2 * m_ulHalfWords, uint16_t{0});
  }
  const uint32_t in = static_cast<uint32_t>(mode);
  if (DeviceRequest(kIoStopScan, &in, sizeof in) != MAL_OK) return MAL_ERR_IO;
  m_bScanStopped = 1;
  return MAL_OK;
}

tagMALRESULT CMalAd::ReadData(void* buffer, void** data, unsigned long size) {
  Log("malReadData(%p, %p, %p, %d)", static_cast<void*>(this), buffer, static_cast<void*>(data),
      static_cast<int>(size));
  if (!m_hDevice || !m_pReadOverlapped) return MAL_ERR_NOT_READY;
  // A size given (0: not given, the buffer holds what the read writes) is
  // never written past: a smaller buffer is refused before the device sees it.
  if (buffer && size != 0 && reinterpret_cast<uintptr_t>(buffer) != size && size < ReadTargetSize())
    return MAL_ERR_INVALID_PARAM;
  m_nOverlappedIndex = (m_nOverlappedIndex + 1) % kReadBlocks;
  platform::Overlapped& block = m_pReadOverlapped[m_nOverlappedIndex];
  if (m_nAccumulationRead == m_nOverlappedIndex) EndAccumulationRead();
  if (block.request) block.request->cancel();  // a block is reused only after twenty reads
  const size_t transfer = TransferSize();
  auto readInto = [&](void* target) {
    const ReadFrameRequest in{static_cast<uint32_t>(transfer), 0, reinterpret_cast<uint64_t>(target), {0, 0}};
    return m_hDevice->ioControl(kIoReadFrame, &in, sizeof in, nullptr, 0, block);
  };
  platform::IoStatus status = platform::IoStatus::Pending;
  if (!buffer) {
    if (!m_pDriverBuffer) return MAL_ERR_NOT_READY;
    status = readInto(m_pDriverBuffer);
    if (data) *data = m_pDriverBuffer;
  } else {
    if (reinterpret_cast<uintptr_t>(buffer) == size) {
      status = readInto(buffer);
    } else if (m_bLineScan == 0) {
      status = m_hDevice->read(buffer, transfer, block);
    } else if (m_bLineScan == 1) {
      bool start = false;
      {
        std::lock_guard lock(m_outputLock);
        m_pOutputBase = static_cast<uint16_t*>(buffer);
        if (m_nReadMode >= 0 && m_nReadMode <= 2 && !m_bReadPending && m_pAccumulation) {
          m_bToggle = 0;
          m_pCurrentHalf = m_pInput = m_pAccumulation;
          m_bReadPending = 1;
          start = true;
        }
      }
      if (start) {
        m_nAccumulationRead = m_nOverlappedIndex;
        status = m_hDevice->read(m_pAccumulation, std::min(transfer, 4 * m_ulHalfWords), block);
      }
    } else {
      return MAL_ERR_NOT_SUPPORTED;
    }
    if (data) *data = buffer;
  }
  if (status != platform::IoStatus::Pending) return MAL_ERR_FAILED;
  if (m_bAsyncRead) return MAL_OK;
  bool ended = false;
  const bool arrived = WaitOrEnd(*m_hCompleteEvent, std::chrono::milliseconds(m_syncReadWait.load()), &ended);
  m_hCompleteEvent->reset();
  if (ended) {
    // The board is exiting: the transfer ends here, so the caller may free its buffer.
    CancelRead(block);
    return MAL_ERR_NOT_READY;
  }
  return arrived ? MAL_OK : MAL_ERR_TIMEOUT;
}

tagMALRESULT CMalAd::ReadDataForLineScan(void* buffer) {
  Log("malReadData(%p, %p)", static_cast<void*>(this), buffer);
  if (!m_hDevice || !m_pReadOverlapped) return MAL_ERR_NOT_READY;
  platform::Overlapped& block = m_pReadOverlapped[m_nOverlappedIndex];
  if (block.request) block.request->cancel();
  const auto status = m_hDevice->read(buffer, TransferSize(), block);
  return status == platform::IoStatus::Success ? MAL_OK : MAL_ERR_FAILED;
}

tagMALRESULT CMalAd::GetPacketInfo(tagMAL_PACKETINFO* info) {
  if (!info) return MAL_ERR_INVALID_PARAM;
  *info = {m_ulPacketInterrupt, m_ulPacketsPerTransfer, m_ulPacketSize,
           m_ulBytesPerSample, m_ulLinesPerPacket,     m_ulSamplesPerPixel};
  return MAL_OK;
}

tagMALRESULT CMalAd::ScheduleForActivation() { return MAL_OK; }
tagMALRESULT CMalAd::SetMarkingCondition(int, unsigned long) { return MAL_OK; }

// ---- line scan -------------------------------------------------------------

// The counts a scan counts its packets by are those of its prepare
// (PrepareTransfer, StopScan): the set-up only records them.
tagMALRESULT CMalAd::SetLineKalmanForLineScan(long count, int maskMode) {
  Log("malSetLineKalman(%p,%d)", static_cast<void*>(this), static_cast<int>(count));
  m_bMaskMode = maskMode;
  m_lKalmanCount = static_cast<int32_t>(count);
  if (count > 0) {
    m_bLineScan = 1;
    m_bKalmanOn = 1;
    if (m_lLinesSequential <= 0) {
      m_lLinesSequential = 1;
      m_bSequentialOn = 0;
    }
  } else if (m_lLinesSequential <= 0) {
    m_bLineScan = 0;
  } else if (m_bSequentialOn) {
    m_bLineScan = 1;
    m_bKalmanOn = 0;
    m_lKalmanCount = 1;
  } else {
    m_lLinesSequential = 0;
    m_bLineScan = 0;
  }
  return UpdateLineScanWorker();
}

tagMALRESULT CMalAd::SetLinesSequentialForLineScan(long count) {
  Log("malSetLinesSequential(%p,%d)", static_cast<void*>(this), static_cast<int>(count));
  m_lLinesSequential = static_cast<int32_t>(count);
  if (count > 0) {
    m_bLineScan = 1;
    m_bSequentialOn = 1;
    if (m_lKalmanCount <= 0) {
      m_lKalmanCount = 1;
      m_bKalmanOn = 0;
    }
  } else if (m_lKalmanCount <= 0) {
    m_bLineScan = 0;
  } else if (m_bKalmanOn) {
    m_bLineScan = 1;
    m_bSequentialOn = 0;
    m_lLinesSequential = 1;
  } else {
    m_lKalmanCount = 0;
    m_bLineScan = 0;
  }
  return UpdateLineScanWorker();
}

tagMALRESULT CMalAd::UpdateLineScanWorker() {
  if (m_bLineScan == 0) {
    // The worker is out, and the read into the accumulation buffer ended, before the buffers go.
    StopCalcThread();
    EndAccumulationRead();
    delete[] m_pMask;
    m_pMask = nullptr;
    m_bMasksGiven = false;
    delete[] m_pAccumulation;
    m_pAccumulation = m_pCurrentHalf = m_pInput = nullptr;
    return MAL_OK;
  }
  if (m_hCalcThread) return MAL_OK;
  m_bCalcStop = 0;
  m_hCalcReadyEvent = std::make_unique<platform::Event>(platform::Event::Reset::Auto);
  try {
    m_hCalcThread = std::make_unique<std::thread>(&CMalAd::PreCalcDataThread, this);
  } catch (const std::system_error&) {
    return MAL_ERR_NO_RESOURCE;
  }
  m_hCalcReadyEvent->wait(5000ms);
  return MAL_OK;
}

void CMalAd::StopCalcThread() {
  if (!m_hCalcThread) return;
  boardlayer::stopBoardThread(m_hCalcThread, {&m_bCalcStop, &m_dwCalcThreadId, nullptr, false, &m_departures});
  m_hCalcReadyEvent.reset();
}

tagMALRESULT CMalAd::SetSequentialInputChannel(long count, long* const masks) {
  Log("malCreateMaskArrangement(%p,%d,%p)", static_cast<void*>(this), static_cast<int>(count),
      static_cast<void*>(masks));
  if (count < 0 || (count > 0 && !masks)) return MAL_ERR_INVALID_PARAM;
  // A sample belongs to the last mask that names it.
  for (uint32_t j = 0; j < m_ulSamplesPerPixel; ++j) {
    const long bit = 1L << j;
    long owner = -1;
    for (long m = 0; m < count; ++m)
      if (masks[m] & bit) owner = m;
    for (long m = 0; m < owner; ++m) masks[m] &= ~bit;
  }
  std::lock_guard worker(m_outputLock);
  m_masks.assign(masks, masks + count);
  m_bMasksGiven = true;
  // A prepared line scan keeps the counts and extent of its prepare; the
  // next prepare makes the mask again for its own.
  const bool prepared = m_pAccumulation != nullptr;
  uint16_t* mask = prepared ? NewMask(m_lScanGroups, m_ulScanSamplesPerPixel, m_ulScanXLength)
                            : NewMask(std::max<int32_t>(m_lLinesSequential, 0), m_ulSamplesPerPixel,
                                      m_stActiveRegion.xLength);
  if (!mask) return MAL_ERR_NO_RESOURCE;
  delete[] m_pMask;
  m_pMask = mask;
  return MAL_OK;
}

uint16_t* CMalAd::NewMask(long groups, uint32_t samplesPerPixel, uint32_t xLength) const {
  const size_t samplesPerLine = static_cast<size_t>(samplesPerPixel) * xLength;
  auto* made = new (std::nothrow) uint16_t[static_cast<size_t>(groups) * samplesPerLine + 1]();
  if (!made) return nullptr;
  const long count = static_cast<long>(m_masks.size());
  for (long g = 0; g < groups; ++g) {
    // Groups beyond the masks given select nothing rather than read past them.
    const long mask = g < count ? m_masks[static_cast<size_t>(g)] : 0;
    uint16_t* row = made + static_cast<size_t>(g) * samplesPerLine;
    for (uint32_t px = 0; px < xLength; ++px)
      for (uint32_t j = 0; j < samplesPerPixel; ++j)
        row[px * samplesPerPixel + j] = (mask & (1L << j)) ? 0xFFFF : 0;
  }
  return made;
}

void CMalAd::PreCalcDataThread(CMalAd* object) {
  object->EnterBoardThread();
  platform::createThreadQueue();
  object->m_dwCalcThreadId = platform::currentThreadId();
  object->m_hCalcReadyEvent->set();
  object->CalcDataThread();
  platform::closeThreadQueue();
  object->LeaveBoardThread();
}

int CMalAd::CalcDataThread() {
  while (!m_bCalcStop) {
    auto m = platform::getThreadMessage(200ms);
    if (!m) continue;
    if (m->message == WM_MAL_QUIT) break;
    if (m->message != MM_READDATA_COMPLETE) continue;
    ProcessPacket();
    CallbackFunc(MM_READDATA_COMPLETE, m->wParam, m->lParam, nullptr, this);
    if (boardlayer::stoppedItself()) break;
  }
  return 1;
}

void CMalAd::ProcessPacket() {
  std::lock_guard lock(m_outputLock);
  const uint32_t spl = m_ulSamplesPerLine;
  if (!m_pOutputBase || !m_pInput || spl == 0) return;
  // The counts the buffers were sized for, not those set since.
  const long groups = m_lScanGroups;
  const long readings = m_lScanReadings;
  uint16_t* out = m_pOutputBase + static_cast<size_t>(m_ulCurrentSlot) * (m_ulPacketSize / 2);
  std::memset(out, 0, m_ulPacketSize);
  uint16_t* in = m_pInput;
  auto maskAt = [&](long g, uint32_t k) -> uint16_t { return m_pMask ? m_pMask[g * spl + k] : 0xFFFF; };
  for (uint32_t line = 0; line < m_ulLinesPerProcessedPacket; ++line) {
    for (long g = 0; g < groups; ++g) {
      if (m_bScanMaskMode) {
        for (long r = 0; r < readings; ++r, in += spl) {
          for (uint32_t k = 0; k < spl; ++k) {
            const uint32_t sum = out[k] + (in[k] & maskAt(g, k));
            out[k] = static_cast<uint16_t>(std::min<uint32_t>(sum, 4095));
            in[k] = 0;
          }
        }
      } else {
        for (long r = 0; r < readings; ++r, in += spl)
          for (uint32_t k = 0; k < spl; ++k)
            if (maskAt(g, k)) m_pKalman[k] += in[k] & maskAt(g, k);
        for (uint32_t k = 0; k < spl; ++k) {
          out[k] = static_cast<uint16_t>(out[k] + m_pKalman[k] / static_cast<uint32_t>(readings));
          m_pKalman[k] = 0;
        }
      }
    }
    out += spl;
  }
  m_ulCurrentSlot = m_ulOutputSlots ? (m_ulCurrentSlot + 1) % m_ulOutputSlots : 0;
  m_pCurrentHalf = m_pCurrentHalf == m_pAccumulation ? m_pAccumulation + m_ulHalfWords : m_pAccumulation;
  m_pInput = m_pCurrentHalf;
}
