#pragma once
// The interface through which a frame-grabber camera object drives its board.

#include "boardlayer/MalAd.h"

typedef enum tagE_INTERNAL_VIRTUAL_LEVEL {
  VIRTUAL_REAL = 0,
  VIRTUAL_EMULATOR = 2,
  VIRTUAL_SIMULATOR = 3
} tagE_INTERNAL_VIRTUAL_LEVEL;

// Index into the instruction word table (8 to 70 may be sent).
typedef enum tagE_INSID : int32_t { INSID_PARAM_READ = 8, INSID_PARAM_WRITE = 9, INSID_LAST = 70 } tagE_INSID;

// Row of the parameter table (0 to 175).
typedef enum tagE_PRMID : int32_t { PRMID_CAMERA_CONTROL = 0, PRMID_CAMERA_ERROR = 1, PRMID_LAST = 175 } tagE_PRMID;

typedef enum tagE_CONFIGSTATUS { CONFIG_NOT_CONFIGURED = 0, CONFIG_CONFIGURED = 1 } tagE_CONFIGSTATUS;

// Camera models in the numbering all boards share.
enum BoardModelIndex : int32_t {
  BOARD_QZ610 = 0,
  BOARD_QZ470BW = 1,
  BOARD_QZ620 = 2,
  BOARD_QZ630 = 3,
  BOARD_QZ640 = 4,
  BOARD_QZ810 = 5,
  BOARD_QZ810_SECOND = 6
};

class BOARDEX_API CVirtualCamera : public CMalAd {
 public:
  CVirtualCamera();
  ~CVirtualCamera() override;

  tagMALRESULT Initialize(long useBoardNumber, long* const board) override = 0;
  tagMALRESULT Exit() override = 0;
  tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) override = 0;

  virtual tagMALRESULT GetVersion(char* text) const = 0;
  virtual tagMALRESULT GetSysVersion(char* text) = 0;
  virtual tagMALRESULT InstructCamera(tagE_INSID instruction) = 0;
  virtual tagMALRESULT SetCameraParam(unsigned long address, uint16_t* data, long length, uint16_t offset) = 0;
  virtual tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length, uint16_t offset) = 0;
  virtual tagMALRESULT SetCameraParam(unsigned long address, uint16_t* data, long length) = 0;
  virtual tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) = 0;
  virtual tagMALRESULT GetCameraParam(unsigned long address, uint16_t* data, long* length, uint16_t offset) = 0;
  virtual tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length, uint16_t offset) = 0;
  virtual tagMALRESULT GetCameraParam(unsigned long address, uint16_t* data, long* length) = 0;
  virtual tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length) = 0;
  virtual tagMALRESULT GetCameraError(long* error) = 0;
  virtual tagMALRESULT GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) = 0;
  virtual tagMALRESULT PrepareToScan(tagMAL_MESSAGE message, unsigned long packetSize, long asynchronous,
                                     long fourth, long reallocate, long packets, int seventh) = 0;
  virtual tagMALRESULT StartScan(tagMAL_STARTSTOPMODES mode) = 0;
  virtual tagMALRESULT SetTimeOut(long ms) = 0;
  virtual tagMALRESULT GetTimeOut(long* ms) = 0;
  tagMALRESULT ReadRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                            unsigned long* values) override = 0;
  tagMALRESULT WriteRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                             unsigned long* values) override = 0;
  virtual tagMALRESULT SetActiveExtent(tagMAL_AXIS axis, long length, long offset) = 0;
  virtual tagMALRESULT SetSamplingMode(tagMAL_SAMPLINGMODE mode) = 0;
  virtual tagMALRESULT SetXYZSynchronous(tagMAL_SCANSYNCHRONOUSMODE mode) = 0;
  virtual tagMALRESULT SetNumberOfChannels(tagMAL_CHANNEL channels) = 0;
  virtual tagMALRESULT SetBitsPerSample(unsigned long bits) = 0;
  virtual tagMALRESULT ReadData(void* buffer, void** data, unsigned long size) = 0;
  virtual tagMALRESULT StopScan(tagMAL_STARTSTOPMODES mode) = 0;
  virtual tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const = 0;
  virtual int GetVirtualName(char* name, unsigned long size) const = 0;
  virtual tagMALRESULT CompleteAsynchronous() = 0;
  virtual tagMALRESULT CompleteAsynchronousWithInterFactor(uint16_t factor) = 0;
  virtual void SetUplinkReceiveThreadID(unsigned int thread) = 0;
  virtual void SetDownlinkSendThreadID(unsigned int thread) = 0;

  int32_t ModelIndex() const { return m_nModelIndex; }

 protected:
  // Copies the name with its terminator when it fits into size bytes.
  static int CopyVirtualName(const char* className, char* name, unsigned long size);

  std::atomic<int32_t> m_nModelIndex{0};  // a simulated board switches sensors on its message thread
};

namespace boardlayer {

// Instruction words by tagE_INSID (0 to 7: the notification words).
inline constexpr int kInstructionCount = 71;
BOARDEX_API uint16_t instructionWord(int index);

// One row of the parameter table: codes of 0xFFFF mark a direction unsupported.
struct ParamRow {
  uint16_t readCode;
  uint32_t readClass;  // instruction index of a read (8)
  uint16_t writeCode;
  uint32_t writeClass;  // instruction index of a write (9)
};
inline constexpr int kParamCount = 176;
BOARDEX_API const ParamRow& paramRow(int id);
// Register of the simulated head a write of the row lands in: write code -
// 0x1000 (0 at or below 0x1000). The real board writes at the write code itself.
BOARDEX_API uint16_t writeRegisterOf(const ParamRow& row);
inline bool isLookUpTable(int id) { return id >= 55 && id <= 58; }

}  // namespace boardlayer
