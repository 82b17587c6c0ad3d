// The Korvel64 stand-in: up to four PCI boards, each with a camera unit, served
// through the 25 Korvel_* functions, and the control surface tests steer them by.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <strings.h>
#include <thread>
#include <vector>

#include "korvel/korvel_api.h"
#include "korvel/korvel_standin.h"
#include "dma_engine.h"
#include "korvel_update.h"
#include "platform/ini.h"
#include "platform/large_buffer.h"
#include "platform/module.h"

namespace korvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

const char kSelf = 0;

// Results of a refused call (Windows system error codes, as the driver returns them).
constexpr std::uint32_t kInvalidHandle = 6;
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kTimeoutInfo = 0xE0000007;
constexpr std::uint32_t kGeneralFailure = 31;
constexpr std::size_t kLogLimit = 200000;

constexpr std::uint32_t kRegScan = 0x1008;
constexpr std::uint32_t kRegShiftIndex = 0x1010;
constexpr std::uint32_t kRegShadingSize = 0x1030;
constexpr std::uint32_t kRegShadingIndex = 0x1038;
constexpr std::uint32_t kRegShadingPages = 0x1040;
constexpr std::uint32_t kRegWindow = 0x50;

constexpr std::uint32_t kCmdUnitOn = 0x1008;
constexpr std::uint32_t kCmdUnitOff = 0x1009;
constexpr std::uint32_t kCmdUnitOnDefault = 0x1014;
constexpr std::uint32_t kCmdParamRead = 0x1003;
constexpr std::uint32_t kCmdParamWrite = 0x1004;
constexpr std::uint32_t kCmdLiveStart = 0x1100;
constexpr std::uint32_t kCmdLiveStop = 0x1101;
constexpr std::uint32_t kCmdStillStart = 0x1200;
constexpr std::uint32_t kCmdStillStop = 0x1201;
constexpr std::uint32_t kCmdTriggerStart = 0x120D;
constexpr std::uint32_t kCmdTriggerStop = 0x120E;
constexpr std::uint32_t kCmdWbCalib = 0x1212;
constexpr std::uint32_t kCmdBbCalib = 0x1213;
// Frames the camera's one-time AE and calibrations take.
constexpr std::uint32_t kResultFrames = 3;

void put16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putText(Bytes& b, std::size_t at, std::size_t size, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), std::min(size, text.size()));
}

// Identity tone curves (128 segments of v = x + 128 s) and two vertical-line entries.
Bytes defaultEeprom() {
  Bytes e(kEepromBytes, 0);
  for (int mode = 0; mode < 4; ++mode) {
    for (std::uint32_t base : {0xB000u, 0xB800u}) {
      for (int s = 0; s < 128; ++s) {
        const float segment[4] = {0.0f, 0.0f, 1.0f, static_cast<float>(128 * s)};
        std::memcpy(e.data() + base + mode * 0x1000 + s * 16, segment, sizeof segment);
      }
    }
  }
  put16(e, 0xA000, 2);
  put16(e, 0xA020, 10);
  put16(e, 0xA022, 100);
  put16(e, 0xA024, 0x8000 | 11);
  put16(e, 0xA026, 200);
  return e;
}

// A shading table the board holds: megabytes, given back to the system when
// the board drops it, so that a camera's start-ups leave no heap pages behind.
struct Table {
  platform::LargeBuffer bytes;
  std::size_t size = 0;
  const std::uint8_t* data() const { return bytes.get(); }
};

struct Board {
  BoardSetup setup;
  std::uint16_t status = 1;
  std::uint16_t error = 0;
  std::map<std::uint32_t, Bytes> params;
  Bytes eeprom = defaultEeprom();
  std::uint32_t eepromWord = 0;
  std::map<std::uint32_t, std::uint32_t> space1;
  std::uint32_t window = 0;  // space-0 register 0x50
  std::array<std::shared_ptr<const Table>, kShadingTables> tables{};
  std::map<std::uint32_t, Bytes> flash;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<void*, std::uint32_t>> mapped;
  std::uint32_t frameCounter = 0;
  bool maskOpen = false;
  std::chrono::steady_clock::time_point scanStarted{};
  bool scanning = false;
  std::uint64_t cancelGeneration = 0;
  int waiting = 0;
  bool live = false;  // between the unit's live start and stop commands: status 6
  bool still = false;  // between the still start and stop commands: frames in the still mode
  // Results the camera works out over its next frames: ready from that frame counter on.
  std::optional<std::uint32_t> oneTimeDoneAt, wbDoneAt, bbDoneAt;
  bool wbReported = false, bbReported = false;
  std::uint32_t focusOverride = 0;
  UpdateUnit update;
  // Trigger capture: triggers fired and not yet taken, and when the periodic input fires next.
  bool triggerMode = false;
  int pendingTriggers = 0;
  std::chrono::steady_clock::time_point nextTrigger{};
};

Bytes unitRecord(const BoardSetup& s) {
  Bytes r(32, 0);
  putText(r, 0, 6, s.unit);
  putText(r, 8, 8, "SN650001");
  put16(r, 16, 102);
  putText(r, 20, 8, "CU000001");
  put16(r, 28, 3);
  return r;
}

Bytes boardRecord(const BoardSetup& s) {
  Bytes r(72, 0);
  putText(r, 0, 8, s.name);
  put32(r, 8, 110);
  putText(r, 12, 8, "PB000001");
  put16(r, 20, 2);
  put32(r, 32, 120);
  putText(r, 36, 8, "FPGA0001");
  put32(r, 44, 130);
  put32(r, 56, 140);
  put32(r, 68, 150);
  return r;
}

struct Fault {
  int skip;
  std::uint32_t result;
  std::uint32_t errInfo;
  int count;
};

struct StatusFault {
  std::uint32_t command;
  std::int64_t param;
  std::uint32_t status;
  int count;
};

class Library final : public IKorvelControl {
 public:
  Library() { Reset(); }

  // --- control surface ---
  void Reset() override {
    std::lock_guard lock(mutex_);
    for (auto& b : boards_) b.reset();
    faults_.clear();
    statusFaults_.clear();
    log_.clear();
    handles_.clear();
  }
  void PresentBoard(int index, const BoardSetup& setup) override {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= kBoards) return;
    auto board = std::make_unique<Board>();
    board->setup = setup;
    board->status = setup.status;
    board->error = setup.error;
    board->params[0xF31] = DefaultUpdateInfo();
    boards_[index] = std::move(board);
  }
  void RemoveBoard(int index) override {
    std::lock_guard lock(mutex_);
    if (index >= 0 && index < kBoards) boards_[index].reset();
  }
  void SetStatus(int index, std::uint16_t status) override {
    std::lock_guard lock(mutex_);
    if (Board* b = board(index)) b->status = status;
    frameReady_.notify_all();
  }
  void SetError(int index, std::uint16_t error) override {
    std::lock_guard lock(mutex_);
    if (Board* b = board(index)) b->error = error;
  }
  std::uint16_t Status(int index) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    return b ? b->status : 0;
  }
  std::uint16_t Error(int index) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    return b ? b->error : 0;
  }
  void InjectResult(const std::string& function, int skip, std::uint32_t result, std::uint32_t errInfo,
                    int count) override {
    std::lock_guard lock(mutex_);
    faults_[function] = Fault{skip, result, errInfo, count};
  }
  void InjectStatus(std::uint32_t commandId, std::int64_t paramId, std::uint32_t status, int count) override {
    std::lock_guard lock(mutex_);
    statusFaults_.push_back(StatusFault{commandId, paramId, status, count});
  }
  Bytes Parameter(int index, std::uint32_t id) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    if (!b) return {};
    auto it = b->params.find(id);
    return it == b->params.end() ? Bytes{} : it->second;
  }
  void SetParameter(int index, std::uint32_t id, const Bytes& bytes) override {
    std::lock_guard lock(mutex_);
    if (Board* b = board(index)) b->params[id] = bytes;
  }
  std::uint32_t Register(int index, std::uint32_t space, std::uint32_t address) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    if (!b) return 0;
    if (space == 0) return address == kRegWindow ? b->window : 0;
    auto it = b->space1.find(address);
    return it == b->space1.end() ? 0 : it->second;
  }
  Bytes ShadingTable(int index, int table) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    if (!b || table < 0 || table >= kShadingTables || !b->tables[table]) return {};
    const Table& t = *b->tables[table];
    return Bytes(t.data(), t.data() + t.size);
  }
  bool SameTableMemory(int index, int a, int c) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    if (!b || a < 0 || c < 0 || a >= kShadingTables || c >= kShadingTables) return false;
    return b->tables[a] && b->tables[a] == b->tables[c];
  }
  Bytes FlashBlock(int index, std::uint32_t block) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    if (!b) return {};
    auto it = b->flash.find(block);
    return it == b->flash.end() ? Bytes(kFlashBlockBytes, 0xFF) : it->second;
  }
  Bytes Eeprom(int index) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    return b ? b->eeprom : Bytes{};
  }
  void SetEeprom(int index, std::uint32_t offset, const Bytes& bytes) override {
    std::lock_guard lock(mutex_);
    Board* b = board(index);
    if (!b || offset >= kEepromBytes) return;
    std::memcpy(b->eeprom.data() + offset, bytes.data(), std::min<std::size_t>(bytes.size(), kEepromBytes - offset));
  }
  std::vector<Call> CallLog() const override {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void ClearCallLog() override {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  void KeepCallLog() {
    std::lock_guard lock(mutex_);
    keepLog_ = true;
  }
  int OpenHandles() const override {
    std::lock_guard lock(mutex_);
    return static_cast<int>(handles_.size());
  }
  void SetFocusValue(int index, std::uint32_t value) override {
    std::lock_guard lock(mutex_);
    if (Board* b = board(index)) b->focusOverride = value;
  }
  std::vector<std::uint32_t> ErasedBlocks(int index) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    return b ? b->update.erased : std::vector<std::uint32_t>{};
  }
  Bytes FirmwareAt(int index, std::uint32_t address) const override {
    std::lock_guard lock(mutex_);
    const Board* b = board(index);
    if (!b) return {};
    auto it = b->update.memory.find(address);
    return it == b->update.memory.end() ? Bytes{} : it->second;
  }
  void SetUpdateFaults(int index, int wrongSumChunk, bool flashReadDiffers) override {
    std::lock_guard lock(mutex_);
    if (Board* b = board(index)) {
      b->update.wrongSumChunk = wrongSumChunk;
      b->update.flashReadDiffers = flashReadDiffers;
    }
  }
  void SetSilent(int index, bool silent) override {
    std::lock_guard lock(mutex_);
    if (Board* b = board(index)) b->setup.silent = silent;
    frameReady_.notify_all();
  }
  void FireTrigger(int index) override {
    std::lock_guard lock(mutex_);
    if (Board* b = board(index); b && b->triggerMode) ++b->pendingTriggers;
    frameReady_.notify_all();
  }
  int MappedBuffers() const override {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& b : boards_)
      if (b) n += static_cast<int>(b->mapped.size());
    return n;
  }

  // Presents the boards of "Korvel64.ini" beside the library.
  void loadSettings() {
    // An object of this file: an exported function's address may be another copy's.
    const auto self = platform::modulePathOf(&kSelf);
    if (self.empty()) return;
    // Read once: a file of many sections must not cost a reading per key.
    const platform::ini::Document file(self.parent_path() / "Korvel64.ini");
    std::array<bool, kBoards> seen{};
    for (const std::string& section : file.sections()) {
      int i = -1;
      for (int n = 0; n < kBoards; ++n)
        if (strcasecmp(section.c_str(), ("Board" + std::to_string(n)).c_str()) == 0) i = n;
      // The first section of a name wins, so a repeated one adds nothing.
      if (i < 0 || seen[static_cast<std::size_t>(i)]) continue;
      seen[static_cast<std::size_t>(i)] = true;
      BoardSetup s;
      s.name = file.getString(section, "Name", s.name);
      s.unit = file.getString(section, "Unit", s.unit);
      s.status = static_cast<std::uint16_t>(file.getInt(section, "Status", s.status));
      s.error = static_cast<std::uint16_t>(file.getInt(section, "Error", s.error));
      s.powerOn = file.getInt(section, "PowerOn", 1) != 0;
      s.powerOnMs = file.getInt(section, "PowerOnMs", 0);
      s.stall = file.getInt(section, "Stall", 0) != 0;
      s.dmaReadFails = file.getInt(section, "DmaReadFails", 0) != 0;
      s.blackCalibrationFails = file.getInt(section, "BlackCalibrationFails", 0) != 0;
      s.oneTimeAeFails = file.getInt(section, "OneTimeAeFails", 0) != 0;
      s.triggerIntervalMs = file.getInt(section, "TriggerIntervalMs", 0);
      // A board of the settings file delivers each frame at its exposure time unless told otherwise.
      s.frameIntervalMs = std::max(file.getInt(section, "FrameIntervalMs", 0), 0);
      s.silentFile = file.getString(section, "SilentFile", "");
      PresentBoard(i, s);
    }
  }

  // --- the library's functions ---

  // Logs the call; an injected fault answers instead of the function.
  std::optional<std::uint32_t> enter(const char* function, std::vector<std::uint64_t> args, std::uint32_t* errInfo,
                                     Bytes sent = {}) {
    if (keepLog_) {
      // A long live run would fill memory: the oldest half goes.
      if (log_.size() >= kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
      log_.push_back(Call{function, std::move(args), std::move(sent)});
    }
    if (errInfo) *errInfo = 0;
    auto it = faults_.find(function);
    if (it == faults_.end()) return std::nullopt;
    Fault& f = it->second;
    if (f.skip > 0) {
      --f.skip;
      return std::nullopt;
    }
    if (f.count <= 0) return std::nullopt;
    --f.count;
    if (errInfo) *errInfo = f.errInfo;
    return f.result;
  }

  Board* board(int index) { return index >= 0 && index < kBoards ? boards_[index].get() : nullptr; }
  static bool unitSilent(const Board& b) {
    if (b.setup.silent) return true;
    std::error_code ec;
    return !b.setup.silentFile.empty() && std::filesystem::exists(b.setup.silentFile, ec);
  }
  const Board* board(int index) const { return index >= 0 && index < kBoards ? boards_[index].get() : nullptr; }
  Board* byHandle(KorvelHandle h) {
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : board(it->second);
  }

  std::uint32_t drvOpen(std::uint32_t number, KorvelHandle* handle, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_DrvOpen", {number}, errInfo)) return *r;
    if (!handle) return kInvalidParameter;
    if (!board(static_cast<int>(number) - 1)) return kFileNotFound;
    const KorvelHandle h = nextHandle_++;
    handles_[h] = static_cast<int>(number) - 1;
    *handle = h;
    return 0;
  }

  std::uint32_t drvClose(KorvelHandle h, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_DrvClose", {}, errInfo)) return *r;
    auto it = handles_.find(h);
    if (it == handles_.end()) return kInvalidHandle;
    const int index = it->second;
    handles_.erase(it);
    // The last handle of a board takes its mappings with it.
    const bool more = std::any_of(handles_.begin(), handles_.end(), [&](const auto& e) { return e.second == index; });
    if (!more && board(index)) board(index)->mapped.clear();
    return 0;
  }

  std::uint32_t cmdCtl(KorvelHandle h, KorvelCommandBlock* command, KorvelResponseBlock* response,
                       std::uint32_t timeoutMs, std::uint32_t* errInfo) {
    std::unique_lock lock(mutex_);
    if (!command || !response) return enter("Korvel_CmdCtl", {}, errInfo).value_or(kInvalidParameter);
    Bytes sent;
    if (command->buffer && command->length)
      sent.assign(static_cast<const std::uint8_t*>(command->buffer),
                  static_cast<const std::uint8_t*>(command->buffer) + command->length);
    if (auto r = enter("Korvel_CmdCtl",
                       {command->paramId, command->commandId, command->bulk, command->length, response->length,
                        timeoutMs},
                       errInfo, sent))
      return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    if (unitSilent(*b)) {
      // Nothing comes back: the driver gives up at the caller's time-out.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      if (errInfo) *errInfo = kTimeoutInfo;
      return kKorvelDriverError;
    }
    for (auto it = statusFaults_.begin(); it != statusFaults_.end(); ++it) {
      if (it->command == command->commandId && (it->param < 0 || it->param == command->paramId) && it->count > 0) {
        response->status = it->status;
        if (--it->count == 0) statusFaults_.erase(it);
        return 0;
      }
    }
    response->status = 0;
    if (UpdateCommand(b->update, command->commandId, b->status)) return 0;
    switch (command->commandId) {
      case kCmdParamWrite:
        writeParam(*b, command->paramId, sent);
        return 0;
      case kCmdParamRead: {
        const Bytes value = readParam(*b, command->paramId, response->length);
        if (response->buffer) {
          std::memset(response->buffer, 0, response->length);
          if (!value.empty())
            std::memcpy(response->buffer, value.data(), std::min<std::size_t>(value.size(), response->length));
        }
        return 0;
      }
      case kCmdUnitOn:
      case kCmdUnitOnDefault: {
        if (!b->setup.powerOn) return 0;
        const int ms = b->setup.powerOnMs;
        if (ms > 0) {
          // The unit takes its time; the caller's time-out ends the wait first when shorter.
          lock.unlock();
          std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms, timeoutMs)));
          lock.lock();
          b = byHandle(h);
          if (!b) return kInvalidHandle;
          if (static_cast<std::uint32_t>(ms) > timeoutMs) {
            if (errInfo) *errInfo = kTimeoutInfo;
            return kKorvelDriverError;
          }
        }
        b->status = 2;
        return 0;
      }
      case kCmdUnitOff:
        b->status = 1;
        return 0;
      case kCmdLiveStart:
        b->live = true;
        return 0;
      case kCmdLiveStop:
        b->live = false;
        return 0;
      case kCmdStillStart:
        b->still = true;
        return 0;
      case kCmdStillStop:
        b->still = false;
        return 0;
      case kCmdTriggerStart:
        b->triggerMode = true;
        b->pendingTriggers = 0;
        b->nextTrigger = std::chrono::steady_clock::now() + std::chrono::milliseconds(b->setup.triggerIntervalMs);
        return 0;
      case kCmdTriggerStop:
        b->triggerMode = false;
        return 0;
      case kCmdWbCalib:
        b->wbDoneAt = b->frameCounter + kResultFrames;
        b->wbReported = false;
        return 0;
      case kCmdBbCalib:
        b->bbDoneAt = b->frameCounter + kResultFrames;
        b->bbReported = false;
        return 0;
      default:
        return 0;
    }
  }

  void writeParam(Board& b, std::uint32_t id, const Bytes& data) {
    auto u32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      if (data.size() >= at + 4) std::memcpy(&v, data.data() + at, 4);
      return v;
    };
    if (UpdateWrite(b.update, id, data)) return;
    switch (id) {
      case 0x1001:
        b.error = static_cast<std::uint16_t>(u32(0));
        return;
      case 0x1007:
        b.eepromWord = u32(0);
        return;
      case 0x100A: {
        const std::size_t at = std::size_t{b.eepromWord} * 2;
        if (at < kEepromBytes && !data.empty())
          std::memcpy(b.eeprom.data() + at, data.data(), std::min<std::size_t>(data.size(), kEepromBytes - at));
        return;
      }
      case 0x1104:
        // A one-time AE ends a few frames after it is asked for.
        b.oneTimeDoneAt.reset();
        if (u32(0) == 7 || u32(0) == 10) b.oneTimeDoneAt = b.frameCounter + kResultFrames;
        b.params[0x104] = data;
        return;
      default:
        // Write identifiers are the read identifier + 0x1000; the write-only ones keep their own.
        b.params[(id == 0x1505 || id == 0x1F07) ? id : id - 0x1000] = data;
    }
  }

  Bytes readParam(Board& b, std::uint32_t id, std::uint32_t length) {
    if (auto update = UpdateRead(b.update, id)) return *update;
    Bytes v;
    switch (id) {
      case 0x000:
        v.assign(4, 0);
        put16(v, 0, b.status == 2 && b.live ? 6 : b.status);
        return v;
      case 0x107: {
        // The exposure times in use: the AE's own in AE modes, the table in manual exposure.
        v.assign(40, 0);
        for (std::size_t i = 0; i < 10; ++i) put32(v, i * 4, exposureEntry(b, i));
        if (param32(b, 0x0104, 1) != 0) put32(v, 0, aeExposure(b));
        return v;
      }
      case 0x800:
        v.assign(8, 0);
        put16(v, 0, 2534);  // 25.34 degrees
        return v;
      case 0x001:
        v.assign(4, 0);
        put16(v, 0, b.error);
        return v;
      case 0x002:
        return unitRecord(b.setup);
      case 0x005:
        return boardRecord(b.setup);
      case 0x403:
        return completionRecord(b);
      case 0x00A: {
        const std::size_t at = std::size_t{b.eepromWord} * 2;
        if (at >= kEepromBytes) return {};
        return Bytes(b.eeprom.begin() + static_cast<std::ptrdiff_t>(at),
                     b.eeprom.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(kEepromBytes, at + length)));
      }
      default: {
        auto it = b.params.find(id);
        return it == b.params.end() ? Bytes{} : it->second;
      }
    }
  }

  std::uint32_t bufferMap(KorvelHandle h, std::uint32_t kind, std::uint32_t id, void* buffer, std::uint32_t size,
                          std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_BufferMap", {kind, id, size}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    if (!buffer || (kind != kKorvelImageDma && kind != kKorvelShadingDma)) return kInvalidParameter;
    b->mapped[{kind, id}] = {buffer, size};
    return 0;
  }

  std::uint32_t bufferUnmap(KorvelHandle h, std::uint32_t kind, std::uint32_t id, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_BufferUnmap", {kind, id}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    return b->mapped.erase({kind, id}) ? 0 : kInvalidParameter;
  }

  std::uint32_t imgDataDmaRead(KorvelHandle h, std::uint32_t id, std::uint32_t size, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_ImgDataDmaRead", {id, size}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    auto it = b->mapped.find({kKorvelImageDma, id});
    if (it == b->mapped.end()) return kInvalidParameter;
    if (b->setup.dmaReadFails) return kGeneralFailure;
    // Never past the mapped buffer: a longer transfer is cut at its end.
    auto* out = static_cast<std::uint8_t*>(it->second.first);
    const std::uint32_t n = std::min(size, it->second.second);
    const std::uint32_t counter = b->frameCounter++;
    // The board's engine fills the buffer; the board's state stays as it is under our lock meanwhile.
    dma_.Transfer([&] {
      std::memset(out, 0, std::min<std::uint32_t>(n, 4096));
      if (n >= 4) std::memcpy(out, &counter, 4);
      if (n > 4096) drawFrame(*b, counter, out + 4096, n - 4096);
    });
    return 0;
  }

  std::uint32_t param32(const Board& b, std::uint32_t id, std::uint32_t fallback) const {
    auto it = b.params.find(id);
    if (it == b.params.end() || it->second.size() < 4) return fallback;
    std::uint32_t v;
    std::memcpy(&v, it->second.data(), 4);
    return v;
  }
  std::uint16_t param16(const Board& b, std::uint32_t id, std::size_t word, std::uint16_t fallback) const {
    auto it = b.params.find(id);
    if (it == b.params.end() || it->second.size() < word * 2 + 2) return fallback;
    std::uint16_t v;
    std::memcpy(&v, it->second.data() + word * 2, 2);
    return v;
  }

  // Entry i of the exposure table (microseconds), 20 ms when none was written.
  std::uint32_t exposureEntry(const Board& b, std::size_t i) const {
    auto it = b.params.find(0x0108);
    if (it == b.params.end() || it->second.size() < i * 4 + 4) return i == 0 ? 20000 : 0;
    std::uint32_t v;
    std::memcpy(&v, it->second.data() + i * 4, 4);
    return v;
  }
  // The AE's exposure: 10 ms at its own target (bit 16) or at target 128, in proportion to
  // the target, a third of a stop per adjustment step.
  std::uint32_t aeExposure(const Board& b) const {
    const std::uint32_t word = param32(b, 0x010F, 0x10000);
    const double target = (word & 0x10000) != 0 ? 128.0 : std::max<double>(word & 0xFFFF, 1);
    const auto adjustment = static_cast<std::int32_t>(param32(b, 0x0103, 0));
    const double us = 10000.0 * target / 128.0 * std::exp2(adjustment / 3.0);
    return static_cast<std::uint32_t>(std::clamp(us, 39.0, 60000000.0));
  }
  // The exposure of frame `counter`: in manual exposure the table, cycled per frame over the rotation count.
  std::uint32_t frameExposure(const Board& b, std::uint32_t counter) const {
    if (param32(b, 0x0104, 1) != 0) return aeExposure(b);
    const std::uint32_t count = std::clamp<std::uint32_t>(param16(b, 0x010B, 0, 1), 1, 10);
    return exposureEntry(b, counter % count);
  }
  // Brightness of frame `counter`: exposure against 20 ms (manual) or 10 ms (AE), sensitivity
  // doubling per step, the ISO gain up to twice.
  double brightness(const Board& b, std::uint32_t counter) const {
    const bool manual = param32(b, 0x0104, 1) == 0;
    double level = std::min(frameExposure(b, counter) / (manual ? 20000.0 : 10000.0), 4.0);
    level *= std::ldexp(1.0, static_cast<int>(param32(b, 0x0100, 1)) - 1);
    level *= 1.0 + std::min<std::uint32_t>(param32(b, 0x0F03, 0) & 0xFFFF, 480) / 480.0;
    return level;
  }
  // Mean 14-bit level of channel c of the picture before gains and offsets.
  static double baseMean(int c) { return 1024.0 + 24.0 * 255.5 + 512.0 * c; }

  // The completion record of the last frame: exposed status, one-time AE, exposure time,
  // white and black calibration results, focus value, frame word, black result.
  Bytes completionRecord(Board& b) {
    Bytes v(36, 0);
    const std::uint32_t counter = b.frameCounter == 0 ? 0 : b.frameCounter - 1;
    std::uint16_t exposed = 1;
    if (b.oneTimeDoneAt && b.frameCounter >= *b.oneTimeDoneAt) {
      put16(v, 2, 1);
      if (b.setup.oneTimeAeFails) exposed = 2;
    }
    put16(v, 0, exposed);
    put32(v, 4, frameExposure(b, counter));
    if (b.wbDoneAt && b.frameCounter >= *b.wbDoneAt) {
      // Gains that make the evaluated picture neutral, green kept; the camera applies them itself.
      Bytes gains(8, 0);
      for (int c = 0; c < 3; ++c)
        put16(gains, c * 2, static_cast<std::uint16_t>(std::lround(128.0 * baseMean(1) / baseMean(c))));
      put16(v, 8, 1);
      std::memcpy(v.data() + 10, gains.data(), 6);
      if (!b.wbReported) b.params[0x0204] = gains;
      b.wbReported = true;
    }
    if (b.bbDoneAt && b.frameCounter >= *b.bbDoneAt) {
      put16(v, 16, 1);
      if (b.setup.blackCalibrationFails) {
        put16(v, 32, 2);
      } else {
        // Offsets that take the darkest level of each channel to 0.
        Bytes offsets(8, 0);
        const double level = brightness(b, counter);
        for (int c = 0; c < 3; ++c) {
          const double darkest = (1024.0 + 512.0 * c) * level * param16(b, 0x0204, c, 128) / 128.0;
          put16(offsets, c * 2, static_cast<std::uint16_t>(std::min(darkest, 4095.0)));
        }
        std::memcpy(v.data() + 18, offsets.data(), 6);
        if (!b.bbReported) b.params[0x0304] = offsets;
      }
      b.bbReported = true;
    }
    // The picture's sharpness: its band steps, larger the brighter it is.
    const double contrast = 2400.0 * brightness(b, counter) * param16(b, 0x0204, 1, 128) / 128.0;
    put32(v, 24, b.focusOverride != 0 ? b.focusOverride : static_cast<std::uint32_t>(contrast) + counter % 7);
    put16(v, 28, static_cast<std::uint16_t>(b.frameCounter));
    return v;
  }

  // The live picture: diagonal bands moving with the frame counter, in 14-bit
  // levels per colour, laid out as the live-view mode asks.
  void drawFrame(const Board& b, std::uint32_t counter, std::uint8_t* pixels, std::uint32_t bytes) const {
    auto reg = b.space1.find(0x1000);
    if (reg == b.space1.end()) return;
    const std::uint32_t width = reg->second & 0xFFFF, height = reg->second >> 16;
    // Still frames come in the still mode, whose numbers mean the same formats up to 15.
    const std::uint32_t mode = b.still || b.triggerMode ? param32(b, 0x0702, 0) : param32(b, 0x0602, 0);
    enum Kind { kBgrx, kPacked10, kGrey8, kGrey16, kRaw } kind;
    switch (mode) {
      case 0: case 8: kind = kBgrx; break;
      case 1: case 9: kind = kPacked10; break;
      case 2: case 4: case 10: case 12: kind = kGrey8; break;
      case 3: case 5: case 11: case 13: kind = kGrey16; break;
      default: kind = kRaw; break;
    }
    const std::uint32_t bpp = kind == kBgrx || kind == kPacked10 ? 4 : kind == kGrey8 ? 1 : 2;
    const std::uint32_t pitch = (width * bpp + 4095) / 4096 * 4096;
    const double level = brightness(b, counter);
    std::uint32_t shiftX = 0, shiftY = 0;
    if (b.still) {
      auto index = b.space1.find(kRegShiftIndex);
      const std::uint32_t position = index == b.space1.end() ? 0 : index->second % 9;
      shiftX = position % 3;
      shiftY = position / 3;
    }
    std::int64_t scale[3], offset[3];
    for (int c = 0; c < 3; ++c) {
      scale[c] = static_cast<std::int64_t>(level * param16(b, 0x0204, c, 128) * 2);  // 1/256 units
      offset[c] = static_cast<std::int16_t>(param16(b, 0x0304, c, 0));
    }
    auto value = [&](int c, std::uint32_t band) -> std::uint32_t {
      const std::int64_t base = 1024 + static_cast<std::int64_t>(band) * 24 + c * 512;
      const std::int64_t v = base * scale[c] / 256 - offset[c];
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 16383));
    };
    // The bands move along x + y, so every row is a stretch of a strip made once a frame
    // (raw frames: one strip per row parity and offset parity, for the mosaic's sites).
    const std::uint32_t span = width + 512;
    const auto pixel = [&](std::uint8_t* at, std::uint32_t band, int site) {
      switch (kind) {
        case kBgrx:
          for (int c = 0; c < 3; ++c) at[2 - c] = static_cast<std::uint8_t>(value(c, band) >> 6);
          at[3] = 0;
          break;
        case kPacked10: {
          const std::uint32_t v = value(0, band) >> 4 | (value(1, band) >> 4) << 10 | (value(2, band) >> 4) << 20;
          std::memcpy(at, &v, 4);
          break;
        }
        case kGrey8:
          *at = static_cast<std::uint8_t>(value(1, band) >> 6);
          break;
        case kGrey16: {
          const auto v = static_cast<std::uint16_t>(value(1, band) >> 2);
          std::memcpy(at, &v, 2);
          break;
        }
        case kRaw: {
          const auto v = static_cast<std::uint16_t>(value(site, band));
          std::memcpy(at, &v, 2);
          break;
        }
      }
    };
    const int stripCount = kind == kRaw ? 4 : 1;
    std::vector<std::uint8_t> strips[4];
    for (int s = 0; s < stripCount; ++s) {
      strips[s].resize(std::size_t{span} * bpp);
      const std::uint32_t rowParity = s / 2, offsetParity = s & 1;
      for (std::uint32_t j = 0; j < span; ++j) {
        // RGGB: red on even rows and columns, blue on odd ones.
        const std::uint32_t xParity = (j - offsetParity) & 1;
        const int site = rowParity == 0 ? (xParity == 0 ? 0 : 1) : (xParity == 0 ? 1 : 2);
        pixel(&strips[s][std::size_t{j} * bpp], j % 512, site);
      }
    }
    for (std::uint32_t y = 0; y < height && std::uint64_t{y} * pitch + std::uint64_t{width} * bpp <= bytes; ++y) {
      // A still's shift index (0..8) moves the sensor by up to two pixels each way across a raw
      // picture, as the pixel-shift stage does.
      const std::uint32_t along = kind == kRaw ? y + shiftX + shiftY : y;
      const std::uint32_t offset = (along + counter * 16) % 512;
      const auto& strip = strips[kind == kRaw ? (y & 1) * 2 + (offset & 1) : 0];
      std::memcpy(pixels + std::size_t{y} * pitch, strip.data() + std::size_t{offset} * bpp, std::size_t{width} * bpp);
    }
  }

  std::uint32_t shdDataDmaWrite(KorvelHandle h, std::uint32_t size, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_ShdDataDmaWrite", {size}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    auto it = b->mapped.find({kKorvelShadingDma, 0});
    const std::uint32_t table = b->space1[kRegShadingIndex];
    if (it == b->mapped.end() || table >= kShadingTables) return kInvalidParameter;
    const auto* in = static_cast<const std::uint8_t*>(it->second.first);
    const std::size_t n = std::min(size, it->second.second);
    // Equal tables share one copy: a start-up sends the same table forty times,
    // compared where it lies before anything is copied.
    for (const auto& t : b->tables) {
      if (t && t->size == n && std::memcmp(t->data(), in, n) == 0) {
        b->tables[table] = t;
        return 0;
      }
    }
    auto copy = std::make_shared<Table>();
    copy->bytes = platform::allocateLargeBuffer(n);
    if (n != 0 && !copy->bytes) return kGeneralFailure;
    if (n != 0) std::memcpy(copy->bytes.get(), in, n);
    copy->size = n;
    b->tables[table] = std::move(copy);
    return 0;
  }

  std::uint32_t memoryRead(KorvelHandle h, std::uint32_t space, std::uint32_t address, std::uint32_t* value,
                           std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_MemoryRead", {space, address}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    if (!value) return kInvalidParameter;
    return readWord(*b, space, address, value);
  }

  std::uint32_t readWord(Board& b, std::uint32_t space, std::uint32_t address, std::uint32_t* value) {
    if (space == 0) {
      *value = address == kRegWindow ? b.window : 0;
      return 0;
    }
    if (space == 1) {
      *value = b.space1[address];
      return 0;
    }
    return kInvalidParameter;
  }

  std::uint32_t writeWord(Board& b, std::uint32_t space, std::uint32_t address, std::uint32_t value) {
    if (space == 0) {
      if (address == kRegWindow) b.window = value;
      return 0;
    }
    if (space != 1) return kInvalidParameter;
    b.space1[address] = value;
    if (address == kRegScan && value == 1) {
      b.scanning = true;
      b.scanStarted = std::chrono::steady_clock::now();
      frameReady_.notify_all();
    } else if (address == kRegScan && value == 2) {
      b.scanning = false;
    }
    return 0;
  }

  std::uint32_t memoryWrite(KorvelHandle h, std::uint32_t space, std::uint32_t address, std::uint32_t value,
                            std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_MemoryWrite", {space, address, value}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    return writeWord(*b, space, address, value);
  }

  // Space 2: the 64 MiB window (bits 20 to 22 of register 0x50) onto the camera's memory, where the
  // shading tables lie one after another, each of the pages register 0x1040 gives.
  std::uint32_t windowRead(const Board& b, std::uint32_t address, std::uint8_t* out, std::uint32_t length) const {
    if (std::uint64_t{address} + length > kWindowBytes) return kInvalidParameter;
    auto pages = b.space1.find(kRegShadingPages);
    const std::uint64_t tableBytes = pages == b.space1.end() ? 0 : std::uint64_t{pages->second} * 4096;
    std::memset(out, 0, length);
    if (tableBytes == 0) return 0;
    const std::uint64_t start = std::uint64_t{(b.window >> 20) & 7} * kWindowBytes + address;
    for (std::uint64_t done = 0; done < length;) {
      const std::uint64_t at = start + done;
      const std::uint64_t table = at / tableBytes;
      const std::uint64_t within = at % tableBytes;
      const std::uint64_t n = std::min<std::uint64_t>(length - done, tableBytes - within);
      if (table < kShadingTables && b.tables[table] && within < b.tables[table]->size)
        std::memcpy(out + done, b.tables[table]->data() + within,
                    std::min<std::uint64_t>(n, b.tables[table]->size - within));
      done += n;
    }
    return 0;
  }

  std::uint32_t memoryBufferRead(KorvelHandle h, std::uint32_t space, std::uint32_t address, void* buffer,
                                 std::uint32_t length, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_MemoryBufferRead", {space, address, length}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    if (!buffer || length % 4 != 0) return kInvalidParameter;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (space == 2) return windowRead(*b, address, out, length);
    for (std::uint32_t i = 0; i < length; i += 4) {
      std::uint32_t v = 0;
      if (const auto r = readWord(*b, space, address + i, &v)) return r;
      std::memcpy(out + i, &v, 4);
    }
    return 0;
  }

  std::uint32_t memoryBufferWrite(KorvelHandle h, std::uint32_t space, std::uint32_t address, const void* buffer,
                                  std::uint32_t length, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (auto r = enter("Korvel_MemoryBufferWrite", {space, address, length}, errInfo,
                       in ? Bytes(in, in + length) : Bytes{}))
      return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    if (!buffer || length % 4 != 0 || space == 2) return kInvalidParameter;
    for (std::uint32_t i = 0; i < length; i += 4) {
      std::uint32_t v = 0;
      std::memcpy(&v, in + i, 4);
      if (const auto r = writeWord(*b, space, address + i, v)) return r;
    }
    return 0;
  }

  // A frame interrupt comes a frame interval after the scan started, while the unit is on and the mask open.
  std::uint32_t extInterruptWait(KorvelHandle h, std::uint32_t* info, std::uint32_t* errInfo) {
    std::unique_lock lock(mutex_);
    if (auto r = enter("Korvel_ExtInterruptWait", {}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    if (info) *info = 0;
    const std::uint64_t generation = b->cancelGeneration;
    ++b->waiting;
    for (;;) {
      b = byHandle(h);
      if (!b) return kInvalidHandle;
      if (b->cancelGeneration != generation) {
        --b->waiting;
        return kKorvelWaitCancelled;
      }
      if (b->scanning && b->maskOpen && b->status == 2 && !b->setup.stall && !unitSilent(*b)) {
        // A set interval is the board's; otherwise a frame takes its exposure time, as the
        // camera's sensor does: never faster.
        auto due = b->scanStarted + (b->setup.frameIntervalMs > 0
                                         ? std::chrono::microseconds(std::int64_t{b->setup.frameIntervalMs} * 1000)
                                         : std::chrono::microseconds(frameExposure(*b, b->frameCounter)));
        const auto now = std::chrono::steady_clock::now();
        // In trigger capture a frame waits for the trigger input.
        const bool periodic = b->setup.triggerIntervalMs > 0;
        if (b->triggerMode && b->pendingTriggers == 0) {
          if (!periodic) {
            frameReady_.wait(lock);
            continue;
          }
          due = std::max(due, b->nextTrigger);
        }
        if (now >= due) {
          if (b->triggerMode) {
            if (b->pendingTriggers > 0)
              --b->pendingTriggers;
            else
              b->nextTrigger = now + std::chrono::milliseconds(b->setup.triggerIntervalMs);
          }
          b->maskOpen = false;
          --b->waiting;
          if (info) *info = 1;
          return 0;
        }
        frameReady_.wait_until(lock, due);
      } else {
        frameReady_.wait(lock);
      }
    }
  }

  std::uint32_t extInterruptWaitCancel(KorvelHandle h, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_ExtInterruptWaitCancel", {}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    // Only a wait in progress is cancelled.
    if (b->waiting > 0) ++b->cancelGeneration;
    frameReady_.notify_all();
    return 0;
  }

  std::uint32_t extInterruptMaskOpen(KorvelHandle h, std::uint32_t mask, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_ExtInterruptMaskOpen", {mask}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    b->maskOpen = mask != 0;
    frameReady_.notify_all();
    return 0;
  }

  std::uint32_t flash(KorvelHandle h, bool write, std::uint32_t selector, std::uint32_t block, void* buffer,
                      std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter(write ? "Korvel_FlashMemoryWrite" : "Korvel_FlashMemoryRead", {selector, block}, errInfo))
      return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    if (!buffer || selector != kFlashSelector || block >= kFlashBlocks) return kInvalidParameter;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (write) {
      b->flash[block] = Bytes(bytes, bytes + kFlashBlockBytes);
    } else {
      auto it = b->flash.find(block);
      if (it == b->flash.end())
        std::memset(bytes, 0xFF, kFlashBlockBytes);
      else
        std::memcpy(bytes, it->second.data(), kFlashBlockBytes);
      if (b->update.flashReadDiffers) bytes[kFlashBlockBytes / 2] ^= 0x5A;
    }
    return 0;
  }

  std::uint32_t readConfig(KorvelHandle h, std::uint32_t offset, std::uint32_t* value, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter("Korvel_ReadConfig", {offset}, errInfo)) return *r;
    Board* b = byHandle(h);
    if (!b) return kInvalidHandle;
    if (!value) return kInvalidParameter;
    *value = offset == 0x70 ? b->setup.configWord : 0;
    return 0;
  }

  // The functions the camera only binds, and the DMA interrupt clear.
  std::uint32_t plain(const char* function, KorvelHandle h, std::uint32_t* errInfo) {
    std::lock_guard lock(mutex_);
    if (auto r = enter(function, {}, errInfo)) return *r;
    return byHandle(h) ? 0 : kInvalidHandle;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable frameReady_;
  std::array<std::unique_ptr<Board>, kBoards> boards_;
  DmaEngine dma_;
  std::map<std::string, Fault, std::less<>> faults_;
  std::vector<StatusFault> statusFaults_;
  std::vector<Call> log_;
  // Only a test that holds the control surface reads the log: an application's
  // run keeps none, so that every camera it opens and deletes leaves nothing here.
  bool keepLog_ = false;
  std::map<KorvelHandle, int> handles_;
  KorvelHandle nextHandle_ = 0x4B0001;
};

Library* g_library = nullptr;

Library& library() {
  static Library* const instance = [] {
    g_library = new Library;
    g_library->loadSettings();
    return g_library;
  }();
  return *instance;
}

// Unloaded with no board open, the boards go; a process ending with a camera
// open keeps them, since its request threads may still be calling in.
__attribute__((destructor)) void releaseLibrary() {
  if (g_library != nullptr && g_library->OpenHandles() == 0) {
    delete g_library;
    g_library = nullptr;
  }
}

// Read the settings file when the library is loaded, not at the first call.
[[maybe_unused]] const bool g_loaded = (library(), true);

}  // namespace
}  // namespace korvel

using korvel::library;

extern "C" __attribute__((visibility("default"))) korvel::IKorvelControl* KorvelStandin_Control() {
  library().KeepCallLog();
  return &library();
}

KORVEL_API std::uint32_t Korvel_DrvOpen(std::uint32_t deviceNumber, KorvelHandle* handle, std::uint32_t* errInfo) {
  return library().drvOpen(deviceNumber, handle, errInfo);
}
KORVEL_API std::uint32_t Korvel_DrvClose(KorvelHandle handle, std::uint32_t* errInfo) {
  return library().drvClose(handle, errInfo);
}
KORVEL_API std::uint32_t Korvel_CmdCtl(KorvelHandle handle, KorvelCommandBlock* command, KorvelResponseBlock* response,
                                       std::uint32_t timeoutMs, std::uint32_t* errInfo) {
  return library().cmdCtl(handle, command, response, timeoutMs, errInfo);
}
KORVEL_API std::uint32_t Korvel_BufferMap(KorvelHandle handle, std::uint32_t kind, std::uint32_t id, void* buffer,
                                          std::uint32_t size, std::uint32_t* errInfo) {
  return library().bufferMap(handle, kind, id, buffer, size, errInfo);
}
KORVEL_API std::uint32_t Korvel_BufferUnmap(KorvelHandle handle, std::uint32_t kind, std::uint32_t id,
                                            std::uint32_t* errInfo) {
  return library().bufferUnmap(handle, kind, id, errInfo);
}
KORVEL_API std::uint32_t Korvel_ImgDataDmaRead(KorvelHandle handle, std::uint32_t id, std::uint32_t size,
                                               std::uint32_t* errInfo) {
  return library().imgDataDmaRead(handle, id, size, errInfo);
}
KORVEL_API std::uint32_t Korvel_ShdDataDmaWrite(KorvelHandle handle, std::uint32_t size, std::uint32_t* errInfo) {
  return library().shdDataDmaWrite(handle, size, errInfo);
}
KORVEL_API std::uint32_t Korvel_MemoryRead(KorvelHandle handle, std::uint32_t space, std::uint32_t address,
                                           std::uint32_t* value, std::uint32_t* errInfo) {
  return library().memoryRead(handle, space, address, value, errInfo);
}
KORVEL_API std::uint32_t Korvel_MemoryWrite(KorvelHandle handle, std::uint32_t space, std::uint32_t address,
                                            std::uint32_t value, std::uint32_t* errInfo) {
  return library().memoryWrite(handle, space, address, value, errInfo);
}
KORVEL_API std::uint32_t Korvel_MemoryBufferRead(KorvelHandle handle, std::uint32_t space, std::uint32_t address,
                                                 void* buffer, std::uint32_t length, std::uint32_t* errInfo) {
  return library().memoryBufferRead(handle, space, address, buffer, length, errInfo);
}
KORVEL_API std::uint32_t Korvel_MemoryBufferWrite(KorvelHandle handle, std::uint32_t space, std::uint32_t address,
                                                  const void* buffer, std::uint32_t length, std::uint32_t* errInfo) {
  return library().memoryBufferWrite(handle, space, address, buffer, length, errInfo);
}
KORVEL_API std::uint32_t Korvel_ExtInterruptWait(KorvelHandle handle, std::uint32_t* info, std::uint32_t* errInfo) {
  return library().extInterruptWait(handle, info, errInfo);
}
KORVEL_API std::uint32_t Korvel_ExtInterruptWaitCancel(KorvelHandle handle, std::uint32_t* errInfo) {
  return library().extInterruptWaitCancel(handle, errInfo);
}
KORVEL_API std::uint32_t Korvel_ExtInterruptMaskOpen(KorvelHandle handle, std::uint32_t mask, std::uint32_t* errInfo) {
  return library().extInterruptMaskOpen(handle, mask, errInfo);
}
KORVEL_API std::uint32_t Korvel_AbnormalInterruptWait(KorvelHandle handle, std::uint32_t* info, std::uint32_t* errInfo) {
  if (info) *info = 0;
  return library().plain("Korvel_AbnormalInterruptWait", handle, errInfo);
}
KORVEL_API std::uint32_t Korvel_AbnormalInterruptWaitCancel(KorvelHandle handle, std::uint32_t* errInfo) {
  return library().plain("Korvel_AbnormalInterruptWaitCancel", handle, errInfo);
}
#if !defined(KORVEL_LACKING)
KORVEL_API std::uint32_t Korvel_Reset(KorvelHandle handle, std::uint32_t* errInfo) {
  return library().plain("Korvel_Reset", handle, errInfo);
}
#endif
KORVEL_API std::uint32_t Korvel_FlashMemoryRead(KorvelHandle handle, std::uint32_t selector, std::uint32_t block,
                                                void* buffer, std::uint32_t* errInfo) {
  return library().flash(handle, false, selector, block, buffer, errInfo);
}
KORVEL_API std::uint32_t Korvel_FlashMemoryWrite(KorvelHandle handle, std::uint32_t selector, std::uint32_t block,
                                                 const void* buffer, std::uint32_t* errInfo) {
  return library().flash(handle, true, selector, block, const_cast<void*>(buffer), errInfo);
}
KORVEL_API std::uint32_t Korvel_FpgaDownload(KorvelHandle handle, const void*, std::uint32_t, std::uint32_t* errInfo) {
  return library().plain("Korvel_FpgaDownload", handle, errInfo);
}
KORVEL_API std::uint32_t Korvel_ClearDMAST_INT(KorvelHandle handle, std::uint32_t* errInfo) {
  return library().plain("Korvel_ClearDMAST_INT", handle, errInfo);
}
KORVEL_API std::uint32_t Korvel_ReadConfig(KorvelHandle handle, std::uint32_t offset, std::uint32_t* value,
                                           std::uint32_t* errInfo) {
  return library().readConfig(handle, offset, value, errInfo);
}
KORVEL_API std::uint32_t Korvel_SpiConfiguration(KorvelHandle handle, std::uint32_t, std::uint32_t* errInfo) {
  return library().plain("Korvel_SpiConfiguration", handle, errInfo);
}
KORVEL_API std::uint32_t Korvel_ReadFlashConfiguration(KorvelHandle handle, std::uint32_t* value,
                                                       std::uint32_t* errInfo) {
  if (value) *value = 0;
  return library().plain("Korvel_ReadFlashConfiguration", handle, errInfo);
}
KORVEL_API std::uint32_t Korvel_WriteFlashConfiguration(KorvelHandle handle, std::uint32_t, std::uint32_t* errInfo) {
  return library().plain("Korvel_WriteFlashConfiguration", handle, errInfo);
}
