#pragma once
// Control surface of the Korvel64 stand-in: what tests do with the PCI boards
// and camera units it plays. Bind KorvelStandin_Control by name, or link the
// library. Other processes present boards with "Korvel64.ini" beside the
// library, read when it is loaded ([Board0] to [Board3]: Name, Unit, Status,
// Error, PowerOn, PowerOnMs, Stall, DmaReadFails, BlackCalibrationFails,
// OneTimeAeFails, TriggerIntervalMs, FrameIntervalMs, SilentFile; such a board,
// without FrameIntervalMs, delivers each frame its exposure time after the
// scan start).
//
// Image DMA reads bring a moving picture in the format the live-view mode
// parameter names (BGRx, grey, packed 10-bit colour, 16-bit grey or 14-bit
// RGGB raw), at the size and row pitch the frame registers give, brighter
// with exposure (in manual exposure) and sensitivity, with the white-balance
// gains and black offsets applied; the frame counter leads the 4096-byte header.
// The unit's status is 6 while its live view runs; AE follows the target and
// adjustment, manual exposure the table (cycled per frame over the rotation
// count); one-time AE and the white and black calibrations report in the
// completion record a few frames after they are asked for, measured from the
// picture, and the camera applies the gains and offsets it found.
//
// Update start (0x1F04 from status 1) and update start 2 (0x1F06 from status 2)
// enter update modes 8 and 7, update end leaves them; the update information
// (0xF31) has its default until set; an erase sets the update status to 2, an
// accepted chunk to 4 with its byte sum.

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

inline constexpr int kBoards = 4;
inline constexpr int kShadingTables = 40;
inline constexpr std::uint32_t kFlashBlockBytes = 0x40000;
inline constexpr std::uint32_t kFlashBlocks = 64;
inline constexpr std::uint32_t kFlashSelector = 3;
inline constexpr std::uint32_t kEepromBytes = 0x10000;
inline constexpr std::uint32_t kWindowBytes = 64u << 20;

// A board as it is presented (device number = index + 1).
struct BoardSetup {
  std::string name = "PSYS";    // board record bytes 0..7
  std::string unit = "R73590";  // camera unit record bytes 0..5
  std::uint16_t status = 1;     // 1 unit off, 2 on
  std::uint16_t error = 0;      // camera error word
  bool powerOn = true;          // false: power-on commands are ignored
  int powerOnMs = 0;            // how long a power-on takes
  std::uint32_t configWord = 0x00650A01;  // configuration offset 0x70
  int frameIntervalMs = 5;      // frame interrupt after a scan start; 0: after the frame's exposure time
  bool stall = false;           // no frame interrupt ever comes
  bool dmaReadFails = false;    // every image DMA read fails
  bool blackCalibrationFails = false;  // black calibrations report failure 2
  bool oneTimeAeFails = false;  // one-time AE ends without a good exposure
  int triggerIntervalMs = 0;    // the external trigger input fires at this period in trigger capture (0: never)
  // The camera unit stops answering, as a hung or unplugged head does: every
  // command waits out its caller's time-out and fails with the driver's
  // time-out, and no frame interrupt comes; the board itself still answers.
  // Silent from the start, or while a file of the name exists (for a test
  // in another process).
  bool silent = false;
  std::string silentFile;
};

// One call as the library saw it: the function and its main arguments in
// order (handle left out); for Korvel_CmdCtl {param id, command id, bulk,
// send length, receive length, time-out} and the bytes sent.
struct Call {
  std::string function;
  std::vector<std::uint64_t> args;
  std::vector<std::uint8_t> sent;
};

class IKorvelControl {
 public:
  virtual ~IKorvelControl() = default;
  // No board, no injected fault, empty log.
  virtual void Reset() = 0;
  virtual void PresentBoard(int index, const BoardSetup& setup) = 0;
  virtual void RemoveBoard(int index) = 0;
  virtual void SetStatus(int index, std::uint16_t status) = 0;
  virtual void SetError(int index, std::uint16_t error) = 0;
  virtual std::uint16_t Status(int index) const = 0;
  virtual std::uint16_t Error(int index) const = 0;
  // Of the calls of `function`, `skip` run, the next `count` answer `result` with `errInfo` and do nothing.
  virtual void InjectResult(const std::string& function, int skip, std::uint32_t result, std::uint32_t errInfo,
                            int count) = 0;
  // The next `count` commands with that command id (and parameter id, when not -1) answer `status`.
  virtual void InjectStatus(std::uint32_t commandId, std::int64_t paramId, std::uint32_t status, int count) = 0;
  // A parameter's bytes by its read identifier (write-only ones by their write identifier).
  virtual std::vector<std::uint8_t> Parameter(int index, std::uint32_t id) const = 0;
  virtual void SetParameter(int index, std::uint32_t id, const std::vector<std::uint8_t>& bytes) = 0;
  virtual std::uint32_t Register(int index, std::uint32_t space, std::uint32_t address) const = 0;
  virtual std::vector<std::uint8_t> ShadingTable(int index, int table) const = 0;
  // True when both tables hold the one copy.
  virtual bool SameTableMemory(int index, int a, int b) const = 0;
  virtual std::vector<std::uint8_t> FlashBlock(int index, std::uint32_t block) const = 0;
  virtual std::vector<std::uint8_t> Eeprom(int index) const = 0;
  virtual void SetEeprom(int index, std::uint32_t offset, const std::vector<std::uint8_t>& bytes) = 0;
  // The calls since the control surface was first taken (none are kept before).
  virtual std::vector<Call> CallLog() const = 0;
  virtual void ClearCallLog() = 0;
  // Handles open and buffers mapped now, over all boards.
  virtual int OpenHandles() const = 0;
  virtual int MappedBuffers() const = 0;
  // The focus value of the coming frames (0: the picture's own sharpness).
  virtual void SetFocusValue(int index, std::uint32_t value) = 0;
  // Firmware update: the blocks erased in order and the chunk taken at an address since
  // update mode was last entered; the chunk (from 1) whose byte sum the unit gets wrong
  // (0: none) and flash reads that come back with one byte changed.
  virtual std::vector<std::uint32_t> ErasedBlocks(int index) const = 0;
  virtual std::vector<std::uint8_t> FirmwareAt(int index, std::uint32_t address) const = 0;
  virtual void SetUpdateFaults(int index, int wrongSumChunk, bool flashReadDiffers) = 0;
  // The external trigger input fires once; between trigger start (0x120D) and stop (0x120E) a
  // frame interrupt needs a trigger, and trigger frames come in the still mode.
  virtual void FireTrigger(int index) = 0;
  // The camera unit stops answering, or answers again (BoardSetup::silent).
  virtual void SetSilent(int index, bool silent) = 0;
};

inline constexpr const char* kLibraryBaseName = "Korvel64";
inline constexpr const char* kControlFunction = "KorvelStandin_Control";
using ControlFunction = IKorvelControl* (*)();

}  // namespace korvel
