#pragma once
// CCommunicationQZ420: the USB-direct cameras' own device link. It finds the
// camera's device interface, opens the device and its frame pipe "PIPE00",
// exchanges camera commands with the QZ2USB driver by two I/O control
// requests, and runs the live and still request threads that read whole
// frames into two frame records and post them to the camera's receive thread.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "camsdk/camtypes.h"
#include "platform/device_io.h"
#include "platform/message_queue.h"

// The thread message that carries a frame record (wParam) or a pipe error (lParam).
inline constexpr uint32_t WM_QZ420_FRAME = 0x8101;

inline constexpr char GUID_QZ420_DEVICE_INTERFACE[] = "{B893E487-AA2D-43F5-BCB8-9BEB4F57495A}";
inline constexpr uint32_t IOCTL_QZ2USB_READ_COMMAND = 0x220004;   // device type 0x22, function 1
inline constexpr uint32_t IOCTL_QZ2USB_WRITE_COMMAND = 0x220008;  // device type 0x22, function 2

// lParam of WM_QZ420_FRAME.
enum QZ420_FRAME_STATUS : int32_t {
  kQZ420FrameOk = 0,
  kQZ420ReadFailed = 2,
  kQZ420WaitEnded = 3,
  kQZ420ReadTimeout = 4,
  kQZ420WaitFailed = 5,
};

// Instructions of InstructCamera.
enum : int32_t {
  ID_INSTRUCT_LV_START = 0,
  ID_INSTRUCT_LV_STOP = 1,
  ID_INSTRUCT_SIA_START = 2,
  ID_INSTRUCT_SIA_STOP = 3,
};

#pragma pack(push, 1)
struct QZ420_COMMAND_BLOCK {
  uint16_t code;    // camera command code
  uint16_t length;  // bytes wanted (read) or given (write); the driver puts the bytes returned
  uint8_t data[65536];
};
#pragma pack(pop)
static_assert(sizeof(QZ420_COMMAND_BLOCK) == 65540);

inline constexpr uint32_t kQZ420FrameHeaderSize = 64;

// How long a command waits for the camera's answer; a camera that lets one
// wait longer is taken as lost.
inline constexpr std::chrono::milliseconds kQZ420CommandTimeout{2000};

struct tagQZ420_FRAME_RECORD {
  std::unique_ptr<uint8_t[]> buffer;  // header, then pixels
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerPixel = 0;
  uint32_t bitsPerChannel = 0;
  uint32_t payloadSize = 0;
  uint32_t sequenceNumber = 0;
  // 1 from the read until the receive thread has copied the frame; a request
  // thread sets it, the receive thread clears it (CCommunicationQZ420::ReleaseFrame).
  std::atomic<int32_t> inUse{0};
  uint32_t exposure = 0;
  uint32_t focusValue = 0;
  uint32_t brightness = 0;
};

// The link's parameter identifiers, their widths and shapes.
enum class QZ420Variant : uint8_t { Text, Unsigned, Signed };
enum class QZ420Shape : uint8_t { Text, Value, Range, Area, Pair, Values, Block };

struct QZ420ParamRow {
  int32_t id;
  uint16_t code;
  uint16_t code2;  // the second command of a pair
  QZ420Variant variant;
  bool readable;
  bool writable;
  QZ420Shape shape;
  uint32_t count;  // values (bytes for a text)
  int32_t readerSlot;  // 0: none
  int32_t writerSlot;
  bool keepCount;  // the reader leaves the caller's count
  bool textError;  // a short text buffer sets error 6
};

enum : int32_t {
#define QZ420_ENUM(id, NAME, ...) ID_CAM_CMD_##NAME = id,
#define QZ420_RO QZ420_ENUM
#define QZ420_WO QZ420_ENUM
#define QZ420_RW QZ420_ENUM
#include "usbdirect/qz420params.inc"
#undef QZ420_RO
#undef QZ420_WO
#undef QZ420_RW
#undef QZ420_ENUM
  ID_CAM_CMD_END = 66,
};

// The row of an identifier; null for 4 and anything outside 0 to 65.
const QZ420ParamRow* FindQZ420Param(int32_t id);
std::span<const QZ420ParamRow> QZ420ParamTable();

class CCommunicationQZ420 {
 public:
  CCommunicationQZ420();
  CCommunicationQZ420(const CCommunicationQZ420&) = delete;
  CCommunicationQZ420& operator=(const CCommunicationQZ420&) = delete;

  virtual ~CCommunicationQZ420();
  virtual int Initialize(int32_t deviceIndex, uint32_t frameLength);
  virtual int Finalize();
  virtual int InstructCamera(int32_t instruction);
  virtual int SetCameraParam(int32_t id, const uint8_t* values, uint32_t count);
  virtual int SetCameraParam(int32_t id, const uint32_t* values, uint32_t count);
  virtual int SetCameraParam(int32_t id, const int32_t* values, uint32_t count);
  virtual int GetCameraParam(int32_t id, uint8_t* values, uint32_t* count);
  virtual int GetCameraParam(int32_t id, uint32_t* values, uint32_t* count);
  virtual int GetCameraParam(int32_t id, int32_t* values, uint32_t* count);
  virtual int GetSysVersion(char* text, uint32_t size);
  virtual int SetReceiveThreadId(platform::ThreadId threadId);
  virtual int StartRequestThread_Lv();
  virtual int StopRequestThread_Lv();
  virtual int StartRequestThread_Sia();
  virtual int StopRequestThread_Sia();

  // Slots 16 to 123: one reader or writer per identifier, in the list's order.
#define QZ420_READER(Name, Type) virtual int Get##Name(Type* values, uint32_t* count);
#define QZ420_WRITER(Name, Type) virtual int Set##Name(const Type* values, uint32_t count);
#define QZ420_RO(id, NAME, Name, code, code2, Type, ...) QZ420_READER(Name, Type)
#define QZ420_WO(id, NAME, Name, code, code2, Type, ...) QZ420_WRITER(Name, Type)
#define QZ420_RW(id, NAME, Name, code, code2, Type, ...) QZ420_WRITER(Name, Type) QZ420_READER(Name, Type)
#include "usbdirect/qz420params.inc"
#undef QZ420_RO
#undef QZ420_WO
#undef QZ420_RW
#undef QZ420_READER
#undef QZ420_WRITER

  // Raw command access for the camera object's generic parameter functions.
  int WriteCommandWords(uint16_t code, const uint16_t* values, uint32_t count);
  int ReadCommandWords(uint16_t code, uint16_t* values, uint32_t count);
  int ReadCommandBytes(uint16_t code, uint8_t* buffer, uint32_t bytes);
  int ReadCommandDwords(uint16_t code, uint32_t* values, uint32_t count);
  int WriteCommandDwords(uint16_t code, const uint32_t* values, uint32_t count);

  // Hands a record back after its frame was copied; the live thread may read into it again.
  void ReleaseFrame(tagQZ420_FRAME_RECORD* record);

  tagCAM_ERROR GetLastError() const { return m_lastError; }

  // A command that timed out makes the camera lost: every later command fails
  // at once with kCAM_COM_TIMEOUT and sends nothing. The handler hears of the
  // loss once, on the thread whose command timed out, after its request ended.
  using LossHandler = void (*)(void* user);
  void SetLossHandler(LossHandler handler, void* user) {
    m_lossHandler = handler;
    m_lossUser = user;
  }
  // The frame records (two after Initialize with a frame length).
  std::span<const std::unique_ptr<tagQZ420_FRAME_RECORD>> FrameRecords() const { return m_frameRecords; }
  uint32_t FrameLength() const { return m_frameLength; }
  bool IsOpen() const { return m_device != nullptr; }

 private:
  template <class T>
  int ReadParam(int32_t id, T* values, uint32_t* count);
  template <class T>
  int WriteParam(int32_t id, const T* values, uint32_t count);
  template <class T>
  int CallReader(int32_t id, T* values, uint32_t* count);
  template <class T>
  int CallWriter(int32_t id, const T* values, uint32_t count);
  int Exchange(uint32_t request, uint16_t code, const void* data, uint32_t bytes, void* out, uint32_t outBytes);
  void MarkLost();
  // False when the camera, asked a command, is found lost.
  bool CameraAnswers();
  void StopThreads();

  void RequestCameraFrameThread_Lv();
  void RequestCameraFrameThread_Sia();
  // One read into the record; the WM_QZ420_FRAME status to post, or -1 when a stop ended it.
  int32_t ReadFrame(tagQZ420_FRAME_RECORD* record, bool live);
  tagQZ420_FRAME_RECORD* TakeFreeRecord(bool wait);

  std::unique_ptr<platform::DeviceHandle> m_device;
  std::unique_ptr<platform::DeviceHandle> m_pipe;
  std::atomic<tagCAM_ERROR> m_lastError{kCAM_NO_ERROR};  // set by the request threads too
  std::atomic<bool> m_lost{false};
  LossHandler m_lossHandler = nullptr;
  void* m_lossUser = nullptr;
  platform::ThreadId m_receiveThreadId = 0;
  uint32_t m_frameLength = 0;
  std::vector<std::unique_ptr<tagQZ420_FRAME_RECORD>> m_frameRecords;
  std::mutex m_threadLock;  // the two thread members
  std::thread m_requestThreadLv;
  std::thread m_requestThreadSia;
  std::atomic<int32_t> m_lvThreadRun{0};
  uint32_t m_frameSequence = 0;

  // The pipe read in flight and the stop that cancels it; the wait for a free record.
  std::mutex m_readLock;
  std::condition_variable m_recordFreed;
  bool m_siaStop = false;  // Finalize ends the still read too
  platform::Overlapped* m_pendingRead[2] = {nullptr, nullptr};  // live, still
};
