// Simulated board: construction, settings, register store, simple slots and
// parameter access.
#include "boardlayer/CameraBoardQZSimulator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "board_thread.h"
#include "boardlayer/TestPattern.h"
#include "platform/events.h"
#include "platform/ini.h"
#include "platform/message_queue.h"
#include "platform/module.h"
#include "platform/named_event.h"
#include "version_info.h"

using namespace std::chrono_literals;

namespace {

std::mutex& settingsLock() {
  static std::mutex m;
  return m;
}
// Fixed storage with nothing to destroy: the capture threads of a camera left
// open at exit read it on every frame while static teardown runs. Empty when
// none was given or it is too long to keep.
std::array<char, 4096>& settingsOverride() {
  static std::array<char, 4096> p{};
  return p;
}

constexpr const char* kSection = "Simulator";

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int v : list) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace

void CCameraBoardQZSimulator::SetSettingsFile(const std::filesystem::path& file) {
  const std::string text = file.string();
  std::lock_guard lock(settingsLock());
  auto& kept = settingsOverride();
  kept.fill('\0');
  if (text.size() < kept.size()) std::memcpy(kept.data(), text.data(), text.size());
}

std::filesystem::path CCameraBoardQZSimulator::SettingsFile() {
  {
    std::lock_guard lock(settingsLock());
    if (settingsOverride()[0] != '\0') return std::filesystem::path(settingsOverride().data());
  }
  static int anchor;
  return platform::modulePathOf(&anchor).parent_path() / "Sencor.ini";
}

std::string CCameraBoardQZSimulator::Setting(const char* key, const char* defaultValue) {
  return platform::ini::getString(SettingsFile(), kSection, key, defaultValue);
}

int CCameraBoardQZSimulator::SettingInt(const char* key, int defaultValue) {
  return platform::ini::getInt(SettingsFile(), kSection, key, defaultValue);
}

void CCameraBoardQZSimulator::WriteSetting(const char* key, const std::string& value) {
  // The file is replaced atomically: the capture threads poll it.
  platform::ini::writeString(SettingsFile(), kSection, key, value);
}

// ---- register store ------------------------------------------------------------

std::vector<uint8_t> CCameraBoardQZSimulator::Register(uint16_t reg) {
  std::lock_guard lock(m_regLock);
  return m_registers[reg];
}

void CCameraBoardQZSimulator::SetRegister(uint16_t reg, std::vector<uint8_t> value) {
  std::lock_guard lock(m_regLock);
  m_registers[reg] = std::move(value);
}

uint8_t CCameraBoardQZSimulator::RegisterByte(uint16_t reg, size_t index) {
  std::lock_guard lock(m_regLock);
  const auto& r = m_registers[reg];
  return index < r.size() ? r[index] : 0;
}

uint16_t CCameraBoardQZSimulator::RegisterU16(uint16_t reg, size_t index) {
  return static_cast<uint16_t>(RegisterByte(reg, index) | RegisterByte(reg, index + 1) << 8);
}

uint32_t CCameraBoardQZSimulator::RegisterU32(uint16_t reg, size_t index) {
  return static_cast<uint32_t>(RegisterU16(reg, index)) | static_cast<uint32_t>(RegisterU16(reg, index + 2)) << 16;
}

void CCameraBoardQZSimulator::SetRegisterByte(uint16_t reg, size_t index, uint8_t value) {
  std::lock_guard lock(m_regLock);
  auto& r = m_registers[reg];
  if (r.size() <= index) r.resize(index + 1, 0);
  r[index] = value;
}

uint32_t CCameraBoardQZSimulator::ExposureMilliseconds(uint16_t reg) {
  const uint32_t numerator = static_cast<uint32_t>(RegisterByte(reg, 3)) << 8 | RegisterByte(reg, 2);
  const uint32_t denominator = static_cast<uint32_t>(RegisterByte(reg, 1)) << 8 | RegisterByte(reg, 0);
  if (denominator == 0) return 0;
  return static_cast<uint32_t>(static_cast<double>(numerator) / denominator * 1000.0);
}

// ---- construction ----------------------------------------------------------------

void CCameraBoardQZSimulator::WriteModelRegisters(const std::string& board) {
  struct Model {
    const char* name;
    int index;
    std::vector<uint8_t> r0000;
    const char* r0002;
    const char* r0005;
  };
  const Model models[] = {
      {"QZ610", 0, bytes({'c', 0}), "QZA610", "QZB610"},
      {"QZ470BW", 1, bytes({'c', 0}), "QZA470", "QZB470"},
      {"QZ620", 2, bytes({0xE1, 0}), "QZA620", "QZB620"},
      {"QZ630", 3, bytes({0xE1, 0}), "QZA630", "QZB630"},
  };
  for (const auto& m : models) {
    if (board.compare(0, std::strlen(m.name), m.name) != 0) continue;
    m_nModelIndex = m.index;
    SetRegister(0x0000, m.r0000);
    SetRegister(0x0002, text(m.r0002));
    SetRegister(0x0005, text(m.r0005));
    if (m.index == 3)
      for (uint16_t r : {0x0F02, 0x0604, 0x0704}) SetRegister(r, bytes({0}));
    return;
  }
}

void CCameraBoardQZSimulator::WriteCommonRegisters() {
  SetRegister(0x0003, text("1A12345"));
  SetRegister(0x0006, text("V01.01.01"));
  SetRegister(0x0007, text("1A12345"));
  SetRegister(0x0008, text("V01.02.01 V01.03.01 V01.04.01"));
  SetRegister(0x0009, text("V01.05.01 V01.06.01"));
  SetRegister(0x0100, bytes({1}));
  SetRegister(0x0101, bytes({0}));
  SetRegister(0x0104, text("22"));
  SetRegister(0x0105, text("dddd"));
  SetRegister(0x0108, bytes({1, 0, 1, 0}));
  SetRegister(0x0109, bytes({0}));
  SetRegister(0x010A, bytes({0, 0, 0, 0}));
  SetRegister(0x0203, bytes({0, 0, 0}));
  SetRegister(0x0303, bytes({0, 0, 0}));
  SetRegister(0x0304, std::vector<uint8_t>(6, 0));
  SetRegister(0x0402, bytes({'2', '2', 0}));
  SetRegister(0x0502, bytes({0x10}));
  SetRegister(0x0505, bytes({2}));
  SetRegister(0x0506, bytes({0, 0}));
  SetRegister(0x0509, bytes({0}));
  SetRegister(0x050A, bytes({0x4C, 0, 0x96, 0, 0x1D, 0}));
  SetRegister(0x050B, bytes({0}));
  SetRegister(0x0605, bytes({0, 0, 0, 0}));
  SetRegister(0x0606, bytes({0}));
  SetRegister(0x0705, bytes({0}));
  SetRegister(0x0800, bytes({0, 0}));
  SetRegister(0x0900, bytes({0, 0}));
  SetRegister(0x0901, bytes({0, 0, 0, 0}));
  SetRegister(0x0F01, bytes({0}));
  SetRegister(0x0F08, bytes({0}));
  SetRegister(0x0F0C, bytes({0, 0}));
  SetRegister(0x0F0D, bytes({0, 0, 0, 0}));
  SetRegister(0x0F0E, bytes({0, 0, 0, 0}));
  SetRegister(0x0F0F, bytes({0, 0, 0, 0}));
  const long shutters = SettingInt("ShutterCount", 0);
  WriteSetting("ShutterCount", std::to_string(shutters));
  const uint32_t s = static_cast<uint32_t>(shutters);
  SetRegister(0x0F21, bytes({static_cast<int>(s & 0xFF), static_cast<int>(s >> 8 & 0xFF),
                             static_cast<int>(s >> 16 & 0xFF), static_cast<int>(s >> 24)}));
  SetRegister(0x0F31, bytes({0, 0, 0, 0}));
  SetRegister(0x0F32, bytes({0}));
  SetRegister(0x0F33, bytes({0, 0, 0, 0}));
  SetRegister(0x0F34, bytes({0, 0, 0, 0}));
  WriteSetting("ExternalTrigger", "0");
  WriteSetting("Error", "0");
}

CCameraBoardQZSimulator::CCameraBoardQZSimulator()
    : m_commandLock(std::make_unique<boardlayer::TimedRecursiveLock>()) {
  // Its six settings writes wait for a lock held elsewhere once between them.
  const platform::ini::SettingsOperation settings("Simulated board");
  std::string board = Setting("Board", "QZ610");
  if (board.size() > 127) board.resize(127);
  WriteSetting("Board", board);
  WriteModelRegisters(board);
  WriteCommonRegisters();
  const bool cif3_640 = board.compare(0, 5, "QZ640") == 0;
  const bool cif3_810 = board.compare(0, 5, "QZ810") == 0;
  if (cif3_640 || cif3_810) {
    m_nModelIndex = cif3_640 ? 4 : 5;
    // Bit 0x1000 of the status word tells the camera that raw development is
    // available: the head with its development option (the default) sets it.
    // The head is off (bit 0x02 clear) until the camera powers it on.
    SetRegister(0x0000, bytes({0xE0, SettingInt("PWDExist", 1) == 1 ? 0x14 : 0x04, 0}));
    SetRegister(0x0002, text(cif3_640 ? "QZA640" : "QZV900"));
    SetRegister(0x0005, text("PCIF3"));
    if (cif3_810) {
      SetRegister(0x000E, text("R64"));
      SetRegister(0x000F, bytes({1}));
      // Where each sensor's image lies in its read-out, per binning: the full
      // areas and the 1216 x 912 crops (x, y, width, height each).
      auto words = [](std::initializer_list<int> values) {
        std::vector<uint8_t> out;
        for (int v : values) out.insert(out.end(), {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)});
        return out;
      };
      SetRegister(boardlayer::paramRow(96).readCode,
                  words({0, 0, 1360, 1024, 0, 0, 680, 512, 0, 0, 340, 256, 0, 0, 1360, 1024, 0, 0, 0, 0, 0, 0, 0, 0,
                         72, 56, 1216, 912, 36, 28, 608, 456, 18, 14, 304, 228, 72, 56, 1216, 912, 0, 0, 0, 0}));
      SetRegister(boardlayer::paramRow(167).readCode,
                  words({37, 13, 1360, 1024, 18, 6, 680, 512, 9, 3, 340, 256, 109, 69, 1216, 912, 54, 34, 608, 456,
                         27, 17, 304, 228}));
    }
    for (uint16_t r : {0x0003, 0x0006, 0x0008, 0x0009}) SetRegister(r, bytes({1}));
    SetRegister(0x000B, text("R81"));
    SetRegister(0x000C, text("PWD"));
    SetRegister(0x000D, bytes({1}));
    SetRegister(0x010B, bytes({1}));
    for (uint16_t r : {0x0F02, 0x0604, 0x0704}) SetRegister(r, bytes({0}));
    for (uint16_t r : {0x050C, 0x050D, 0x050E, 0x050F}) SetRegister(r, {});
    std::vector<uint8_t> pairs;
    for (int i = 0; i < 14; ++i) pairs.insert(pairs.end(), {1, 0});
    SetRegister(0x0520, pairs);
    for (uint16_t r : {0x0601, 0x0602, 0x0603}) SetRegister(r, bytes({0}));
    SetRegister(0x0608, bytes({0, 0, 0xB0, 0x04}));
    SetRegister(0x070B, bytes({0, 0, 0, 0}));
    SetRegister(0x070C, bytes({0}));
  }
  WriteSetting("LiveImage", Setting("LiveImage", "0"));
  WriteSetting("StillImage", Setting("StillImage", "2"));
  LoadBoardMemory();
  m_cif3Counter = 1;
  // Look-up tables start zeroed.
  for (auto& t : m_lutRaw) t.assign(8192, 0);
  for (auto& t : m_lut8) t.assign(8192, 0);
}

CCameraBoardQZSimulator::~CCameraBoardQZSimulator() {
  // A thread that stopped itself may still be on its way out of the board.
  m_departures.waitForOthers();
  Exit();
}

// ---- life cycle ------------------------------------------------------------------

tagMALRESULT CCameraBoardQZSimulator::Initialize(long, long* const) {
  // One start at a time, never beside an exit: a second one would replace running
  // threads. On one of the board's own threads the start under way is not waited for.
  std::unique_lock life(m_lifeLock, std::defer_lock);
  if (!boardlayer::takeTurn(OnBoardThread(), life)) return MAL_ERR_NOT_READY;
  // Running threads are never replaced: a second Initialize changes nothing.
  if (m_bInitialized) return MAL_OK;
  m_pcDriverFileName = "Mal.sys";
  m_bBoardActive = 1;
  m_lTimeOut1 = 500;
  m_lTimeOut2 = 500;
  m_eventA = std::make_unique<platform::Event>(platform::Event::Reset::Auto);
  m_eventB = std::make_unique<platform::Event>(platform::Event::Reset::Auto);
  m_bStopMessage = m_bStopCapture = m_bStopEcho = 0;
  ApplyRegisterSettings(true);  // before the threads, so the first poll finds them applied
  try {
    platform::Event ready(platform::Event::Reset::Manual);
    m_messageThread = std::make_unique<std::thread>([this, &ready] {
      EnterBoardThread();
      platform::createThreadQueue();
      m_messageThreadId = platform::currentThreadId();
      ready.set();
      MessageLoop();
      CloseThreadQueue();
      LeaveBoardThread();
    });
    ready.wait();
    ready.reset();
    m_echoThread = std::make_unique<std::thread>([this, &ready] {
      EnterBoardThread();
      platform::createThreadQueue();
      m_echoThreadId = platform::currentThreadId();
      ready.set();
      EchoLoop();
      platform::closeThreadQueue();
      LeaveBoardThread();
    });
    ready.wait();
    m_captureThread = std::make_unique<std::thread>([this] {
      EnterBoardThread();
      CaptureLoop();
      LeaveBoardThread();
    });
  } catch (const std::system_error&) {
    // Nothing is left running, so a later Initialize starts afresh.
    StopThreads();
    return MAL_ERR_NO_RESOURCE;
  }
  std::lock_guard lock(m_randomLock);
  m_bInitialized = true;
  return MAL_OK;
}

void CCameraBoardQZSimulator::StopThreads() {
  boardlayer::stopBoardThread(m_captureThread, {&m_bStopCapture, nullptr, nullptr, false, &m_departures});
  boardlayer::stopBoardThread(m_echoThread, {&m_bStopEcho, &m_echoThreadId, nullptr, false, &m_departures});
  boardlayer::stopBoardThread(m_messageThread,
                              {&m_bStopMessage, &m_messageThreadId, nullptr, false, &m_departures});
}

tagMALRESULT CCameraBoardQZSimulator::Exit() {
  // One exit at a time: a second caller finds the board exited.
  std::unique_lock life(m_lifeLock, std::defer_lock);
  if (!boardlayer::takeTurn(OnBoardThread(), life)) return MAL_OK;
  bool running = false;
  {
    // From here on no instruction starts the random trigger.
    std::lock_guard lock(m_randomLock);
    running = m_bInitialized.exchange(false);
  }
  // Whatever started it, the random trigger ends with the board.
  StopRandomTrigger();
  if (!running) return MAL_OK;
  if (m_eventA) m_eventA->pulse();
  if (m_eventB) m_eventB->pulse();
  // A capture under way ends as an abort ends it: the emulated head's
  // exposure waits (up to minutes) look at nothing else.
  AbortCapture();
  StopThreads();

  WriteSetting("ShutterCount", std::to_string(static_cast<long>(RegisterU32(0x0F21)) + 1));
  {
    std::lock_guard lock(m_regLock);
    m_registers.clear();
  }
  StoreBoardMemory();
  std::lock_guard lock(m_memoryLock);
  m_updateImage.clear();
  for (auto& f : m_flash) f.clear();
  m_updateMode = false;
  return MAL_OK;
}

bool CCameraBoardQZSimulator::Lock(Hold& hold) { return hold.acquire(m_commandLock.get(), 5000ms); }

// ---- simple slots ----------------------------------------------------------------

tagMALRESULT CCameraBoardQZSimulator::SetCallbackCondition(tagMAL_PERMITION, tagMAL_MESSAGE, uint64_t, int64_t) {
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::GetVersion(char* out) const {
  return boardlayer::formatLibraryVersion(out) ? MAL_OK : MAL_ERR_FAILED;
}

tagMALRESULT CCameraBoardQZSimulator::GetSysVersion(char* out) {
  if (!out) return MAL_ERR_INVALID_PARAM;
  std::memcpy(out, "2.3.14.1", 9);
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) {
  if (!status) return MAL_ERR_INVALID_PARAM;
  *status = CONFIG_CONFIGURED;
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::PrepareToScan(tagMAL_MESSAGE, unsigned long packet, long, long, long, long,
                                                    int) {
  m_bAsyncRead = 1;
  m_scanPacketBytes = packet;
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::StartScan(tagMAL_STARTSTOPMODES mode) {
  Hold hold;
  if (!Lock(hold)) return MAL_ERR_IO;
  Log("malStartScan(%p, %d)", static_cast<void*>(this), static_cast<int>(mode));
  // Not started, or exited: no capture thread takes the frame.
  if (!m_bInitialized) return MAL_ERR_NOT_READY;
  m_bScanStopped = 0;
  AddPendingFrame();
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::StopScan(tagMAL_STARTSTOPMODES) {
  Hold hold;
  if (!Lock(hold)) return MAL_ERR_IO;
  m_lPendingFrames = 0;
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::SetTimeOut(long ms) {
  if (ms > 30000 || ms < 0) return MAL_ERR_INVALID_PARAM;
  m_lTimeOut1 = static_cast<int32_t>(ms);
  m_lTimeOut2 = static_cast<int32_t>(ms);
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::GetTimeOut(long* ms) {
  if (!ms) return MAL_ERR_INVALID_PARAM;
  *ms = m_lTimeOut1;
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::AccessBoardMemory(bool write, tagMAL_SPACE space, unsigned long offset,
                                                        unsigned long count, unsigned long* values) {
  Log(write ? "malWriteRegister(%p,%d,%d,%d,%p)" : "malReadRegister(%p,%d,%d,%d,%p)", static_cast<void*>(this),
      static_cast<int>(space), static_cast<int>(offset), static_cast<int>(count), static_cast<void*>(values));
  const size_t base = offset + (space == 2 ? 0x1000 : 0);
  if (count && !values) return MAL_ERR_INVALID_PARAM;
  std::lock_guard lock(m_memoryLock);
  // Offsets stay inside the board memory.
  if (base > m_boardMemory.size() || count > (m_boardMemory.size() - base) / 4) return MAL_ERR_INVALID_PARAM;
  if (write && space == 0 && offset == kUpdateBlockOffset) m_lastBlockWriteBytes = size_t{count} * 4;
  for (unsigned long i = 0; i < count; ++i) {
    uint8_t* at = m_boardMemory.data() + base + 4 * i;
    uint32_t v = write ? static_cast<uint32_t>(values[i]) : 0u;
    if (write) {
      std::memcpy(at, &v, 4);
    } else {
      std::memcpy(&v, at, 4);
      values[i] = v;
    }
  }
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::ReadRegister(tagMAL_SPACE space, unsigned long offset, unsigned long count,
                                                   unsigned long* values) {
  return AccessBoardMemory(false, space, offset, count, values);
}

tagMALRESULT CCameraBoardQZSimulator::WriteRegister(tagMAL_SPACE space, unsigned long offset, unsigned long count,
                                                    unsigned long* values) {
  return AccessBoardMemory(true, space, offset, count, values);
}

#define SIM_LOCK_ONLY(signature)            \
  tagMALRESULT CCameraBoardQZSimulator::signature { \
    Hold hold;                              \
    return Lock(hold) ? MAL_OK : MAL_ERR_IO; \
  }
SIM_LOCK_ONLY(SetActiveExtent(tagMAL_AXIS, long, long))
SIM_LOCK_ONLY(SetSamplingMode(tagMAL_SAMPLINGMODE))
SIM_LOCK_ONLY(SetXYZSynchronous(tagMAL_SCANSYNCHRONOUSMODE))
SIM_LOCK_ONLY(SetNumberOfChannels(tagMAL_CHANNEL))
SIM_LOCK_ONLY(SetBitsPerSample(unsigned long))
#undef SIM_LOCK_ONLY

tagMALRESULT CCameraBoardQZSimulator::ReadData(void* buffer, void** data, unsigned long size) {
  Hold hold;
  if (!Lock(hold)) return MAL_ERR_IO;
  m_frameBufferBytes = size;
  m_pFrameBuffer = static_cast<uint8_t*>(buffer);
  m_bReadArmed = true;
  if (data) *data = buffer;
  return MAL_OK;
}

tagE_INTERNAL_VIRTUAL_LEVEL CCameraBoardQZSimulator::GetVirtualLevel() const { return VIRTUAL_SIMULATOR; }

int CCameraBoardQZSimulator::GetVirtualName(char* name, unsigned long size) const {
  return CopyVirtualName("CCameraBoardQZSimulator", name, size);
}

tagMALRESULT CCameraBoardQZSimulator::CompleteAsynchronous() { return MAL_OK; }
tagMALRESULT CCameraBoardQZSimulator::CompleteAsynchronousWithInterFactor(uint16_t) { return MAL_OK; }

// ---- parameters ------------------------------------------------------------------

void CCameraBoardQZSimulator::StoreLookUpTable(int id, const uint16_t* data, long length) {
  const size_t table = static_cast<size_t>(id - 55);
  const size_t keep = (m_nModelIndex >= 1 && m_nModelIndex <= 6) ? 8192 : 4096;
  const size_t copy = std::min<size_t>(keep, length > 0 ? static_cast<size_t>(length) : 0);
  std::vector<uint8_t> raw(8192, 0);
  if (data && copy) std::memcpy(raw.data(), data, copy);
  std::vector<uint8_t> table8(8192, 0);
  auto word = [&](size_t k) {
    uint16_t w;
    std::memcpy(&w, raw.data() + 2 * k, 2);
    return w;
  };
  for (size_t k = 0; k < 256; ++k) {
    uint16_t v = 0;
    if (m_nModelIndex == 1 || m_nModelIndex == 6)
      v = static_cast<uint16_t>(word(k * 16) >> 4);
    else if (m_nModelIndex >= 2 && m_nModelIndex <= 5)
      v = static_cast<uint16_t>(word(k * 16) >> 2);
    else
      v = static_cast<uint16_t>(word(k * 8) >> 2);
    table8[k] = static_cast<uint8_t>(v);
  }
  std::lock_guard lock(m_memoryLock);
  m_lutRaw[table] = std::move(raw);
  if (id == 56) {
    for (size_t k = 0; k < 256; ++k) m_lut8[4][k] = static_cast<uint8_t>(static_cast<int>(table8[k] * 1.1));
  }
  m_lut8[table] = std::move(table8);
}

tagMALRESULT CCameraBoardQZSimulator::WriteParameter(int id, const uint16_t* data, long length) {
  const auto& row = boardlayer::paramRow(id);
  if (boardlayer::isLookUpTable(id)) {
    std::lock_guard frames(LiveFrameLock());
    StoreLookUpTable(id, data, length);
    return MAL_OK;
  }
  const uint16_t word0 = (data && length >= 2) ? data[0] : 0;
  if (row.writeCode == 0x1000) {
    if (word0 == 10) {
      PostMessageThread(1724);
    } else if (word0 & 0x100) {
      {
        std::lock_guard lock(m_memoryLock);
        m_updateMode = true;
      }
      PostMessageThread(1726);
    } else {
      bool wasOn = false;
      {
        std::lock_guard lock(m_memoryLock);
        wasOn = m_updateMode;
        m_updateMode = false;
      }
      if (wasOn) {
        PostMessageThread(1727);
        EndUpdate();
      }
    }
    return MAL_OK;
  }
  if (row.writeCode == 0x1F20) {
    PostMessageThread(1725);
    return MAL_OK;
  }
  if (row.writeCode == 0x170C) return MAL_ERR_NOT_SUPPORTED;
  const uint16_t reg = boardlayer::writeRegisterOf(row);
  std::vector<uint8_t> value(length > 0 ? static_cast<size_t>(length) : 0, 0);
  if (data && !value.empty()) std::memcpy(value.data(), data, value.size());
  {
    // Live mode and sizes change between frames, never inside one.
    const bool liveMode = (reg >= 0x0600 && reg <= 0x0602) || reg == 0x0700 || reg == 0x0701;
    std::unique_lock<std::mutex> frames;
    if (liveMode) frames = std::unique_lock(LiveFrameLock());
    SetRegister(reg, value);
  }
  if (reg == kUpdateWriteAddress) {
    std::lock_guard lock(m_memoryLock);
    m_addressedBlocks = true;
  }
  auto w = [&](size_t i) -> uint16_t {
    return 2 * i + 1 < value.size() ? static_cast<uint16_t>(value[2 * i] | value[2 * i + 1] << 8) : 0;
  };
  if (reg == 0x0F0F) {
    const uint16_t mode = w(0);
    if (mode == 0) {
      SetRegisterByte(0x0901, 1, 0);
      SetRegisterByte(0x0901, 2, 0);
      m_bLinkBusy = 0;
      std::lock_guard lock(m_memoryLock);
      m_testPathMode = 0;
    } else if (mode >= 1 && mode <= 4) {
      std::lock_guard lock(m_memoryLock);
      m_testPathMode = mode;
    } else if (mode >= 5 && mode <= 7) {
      PostEchoThread(2224u + mode, 1, RegisterByte(0x0F0F, 3) * 256 + RegisterByte(0x0F0F, 2));
    } else if (mode == 256) {
      m_bLinkBusy = 1;
    }
  } else if (reg == 0x0F13) {
    std::lock_guard lock(m_memoryLock);
    m_flashReadAddress = static_cast<uint32_t>(w(0)) << 16 | (m_flashReadAddress & 0xFFFF);
    m_testPathMode = w(1);
  } else if (reg == 0x0F14) {
    std::lock_guard lock(m_memoryLock);
    m_flashReadAddress = (m_flashReadAddress & 0xFFFF0000u) | w(0);
  } else if (reg == 0x0F18) {
    std::lock_guard lock(m_memoryLock);
    m_romReadAddress = (static_cast<uint32_t>(w(1)) << 16 | w(0)) & 0xFFFFF;
  }
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::SetCameraParam(tagE_PRMID id, uint16_t* data, long length) {
  Hold hold;
  if (!Lock(hold)) return MAL_ERR_IO;
  if (m_silent) return SilentHeadAnswer(std::chrono::milliseconds(m_lTimeOut1.load()));
  Log("SetCameraParameter(%p, %ld, %ld)", static_cast<void*>(this), static_cast<long>(id), length);
  tagMALRESULT r = MAL_ERR_INVALID_PARAM;
  if (id >= 0 && id <= 175) {
    const auto& row = boardlayer::paramRow(id);
    if (row.writeCode != 0xFFFF && row.writeClass != 0xFFFF) r = WriteParameter(id, data, length);
  }
  m_bArmB = 0;
  return r;
}

tagMALRESULT CCameraBoardQZSimulator::SetCameraParam(tagE_PRMID id, uint16_t* data, long length, uint16_t address) {
  Hold hold;
  if (!Lock(hold)) return MAL_ERR_IO;
  if (m_silent) return SilentHeadAnswer(std::chrono::milliseconds(m_lTimeOut1.load()));
  Log("SetCameraParameter(%p, %ld, %ld, 0x%04X)", static_cast<void*>(this), static_cast<long>(id), length, address);
  m_bArmB = 0;
  if (id < 0 || id > 175 || boardlayer::isLookUpTable(id)) return MAL_ERR_INVALID_PARAM;
  const auto& row = boardlayer::paramRow(id);
  if (row.writeCode == 0xFFFF || row.writeClass == 0xFFFF) return MAL_ERR_INVALID_PARAM;
  std::vector<uint8_t> value(length > 0 ? static_cast<size_t>(length) : 0, 0);
  if (data && !value.empty()) std::memcpy(value.data(), data, value.size());
  SetRegister(boardlayer::writeRegisterOf(row), std::move(value));
  if (data && length >= 2) WritePixelDefects(address, data, length / 2);
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::SetCameraParam(unsigned long address, uint16_t*, long length) {
  Hold hold;
  if (!Lock(hold)) return MAL_ERR_IO;
  if (m_silent) return SilentHeadAnswer(std::chrono::milliseconds(m_lTimeOut1.load()));
  Log("SetCameraParameter(%p, %ld, %ld)", static_cast<void*>(this), static_cast<long>(address), length);
  if (length > 1) m_bArmB = 0;
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::SetCameraParam(unsigned long address, uint16_t* data, long length, uint16_t) {
  return SetCameraParam(address, data, length);
}

tagMALRESULT CCameraBoardQZSimulator::GetCameraParam(tagE_PRMID id, uint16_t* out, long* length) {
  Hold hold;
  if (!Lock(hold)) return MAL_ERR_IO;
  if (m_silent) return SilentHeadAnswer(std::chrono::milliseconds(m_lTimeOut1.load()));
  Log("GetCameraParameter(%p, %ld, %ld)", static_cast<void*>(this), static_cast<long>(id), length ? *length : 0L);
  m_bArmA = 0;
  if (id < 0 || id > 175 || !length) return MAL_ERR_INVALID_PARAM;
  const auto& row = boardlayer::paramRow(id);
  if (row.readCode == 0xFFFF || row.readClass == 0xFFFF) return MAL_ERR_INVALID_PARAM;
  if (*length < 0) return MAL_ERR_INVALID_PARAM;
  if (*length > 0 && !out) return MAL_ERR_INVALID_PARAM;
  if (boardlayer::isLookUpTable(id)) {
    *length = std::min(*length, 8192L);
    std::lock_guard lock(m_memoryLock);
    std::memcpy(out, m_lutRaw[id - 55].data(), static_cast<size_t>(*length / 2) * 2);
    return MAL_OK;
  }
  if (row.readCode == 0x0F14 || row.readCode == 0x0F19) {
    if (*length >= 2) out[0] = row.readCode == 0x0F14 ? FlashRead(out[0]) : RomRead(out[0]);
    return MAL_OK;
  }
  std::lock_guard lock(m_regLock);
  auto& reg = m_registers[row.readCode];
  // Reading more than the register holds grows it with zeros.
  if (reg.size() < static_cast<size_t>(*length)) reg.resize(static_cast<size_t>(*length), 0);
  std::memcpy(out, reg.data(), static_cast<size_t>(*length));
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::GetCameraParam(tagE_PRMID, uint16_t* out, long* length, uint16_t address) {
  if (m_silent) return SilentHeadAnswer(std::chrono::milliseconds(m_lTimeOut1.load()));
  if (out && length && *length > 0) ReadPixelDefects(address, out, *length);
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::SilentHeadAnswer(std::chrono::milliseconds wait) const {
  std::this_thread::sleep_for(wait);
  return MAL_ERR_TIMEOUT;
}
tagMALRESULT CCameraBoardQZSimulator::GetCameraParam(unsigned long, uint16_t*, long*) { return MAL_OK; }
tagMALRESULT CCameraBoardQZSimulator::GetCameraParam(unsigned long, uint16_t*, long*, uint16_t) { return MAL_OK; }

tagMALRESULT CCameraBoardQZSimulator::GetCameraError(long* error) {
  Hold hold;
  const bool locked = Lock(hold);
  uint16_t word = 0;
  long length = 2;
  if (locked && GetCameraParam(PRMID_CAMERA_ERROR, &word, &length) == MAL_OK && error) *error = word;
  uint16_t zero = 0;
  return SetCameraParam(PRMID_CAMERA_ERROR, &zero, 2);
}
