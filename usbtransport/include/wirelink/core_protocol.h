#pragma once
// The USB-core cameras' container protocol: container layout, codes, command
// and event identifiers and the frame header, shared by the transport and the
// simulated camera.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace core {

// Container header, little-endian: length (whole container), type, code, transaction id.
inline constexpr std::uint32_t kHeaderBytes = 12;
inline constexpr std::uint32_t kCommandBytes = 32;  // header and five parameters
inline constexpr std::uint32_t kStagingBytes = 1024;

// Little-endian fields of a container (the byte order of the machines served).
inline std::uint32_t readU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint16_t readU16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void putHeader(std::uint8_t* p, std::uint32_t length, std::uint16_t type, std::uint16_t code,
                      std::uint32_t transactionId) {
  std::memcpy(p, &length, 4);
  std::memcpy(p + 4, &type, 2);
  std::memcpy(p + 6, &code, 2);
  std::memcpy(p + 8, &transactionId, 4);
}

enum ContainerType : std::uint16_t { kTypeCommand = 1, kTypeData = 2, kTypeResponse = 3, kTypeEvent = 4 };

// Operation, response and event codes.
inline constexpr std::uint16_t kOpenSession = 0x1002;
inline constexpr std::uint16_t kCloseSession = 0x1003;
inline constexpr std::uint16_t CORE_OP_SET_DATA = 0x9999;
inline constexpr std::uint16_t CORE_OP_GET_DATA = 0x999A;
inline constexpr std::uint16_t kResponseOk = 0x2001;
inline constexpr std::uint16_t kResponseSessionAlreadyOpen = 0x201E;
inline constexpr std::uint16_t CORE_EVENT_NOTIFY = 0xC004;

// Command identifiers: Parameter1 of a vendor command.
enum : std::uint32_t {
  CORE_CMD_ID_LIVE_START = 0x1001,
  CORE_CMD_ID_LIVE_STOP = 0x1002,
  CORE_CMD_ID_LIVE_GET_IMAGE = 0x1003,
  CORE_CMD_ID_STILL_START = 0x1004,
  CORE_CMD_ID_STILL_STOP = 0x1005,
  CORE_CMD_ID_STILL_ABORT = 0x1006,
  CORE_CMD_ID_STILL_GET_IMAGE = 0x1007,
  CORE_CMD_ID_FIRMUP_START = 0x1008,
  CORE_CMD_ID_FIRMUP_SEND = 0x1009,
  CORE_CMD_ID_FIRMUP_WRITE = 0x100A,
  CORE_CMD_ID_ERROR_ACK = 0x100C,
  CORE_CMD_ID_PROP_SET = 0x2001,
  CORE_CMD_ID_PROP_GET = 0x2002,
  CORE_CMD_ID_PARAM_SET = 0x2003,
  CORE_CMD_ID_PARAM_GET = 0x2004,
  CORE_CMD_ID_ADJ_SET = 0x2006,
  CORE_CMD_ID_ADJ_GET = 0x2007,
  CORE_CMD_ID_MEMORY_WRITE = 0x2009,
  CORE_CMD_ID_MEMORY_READ = 0x200A,
  CORE_CMD_ID_GET_STATE = 0x200B,
  CORE_CMD_ID_GET_VERSION = 0x200C,
  CORE_CMD_ID_GET_PID = 0x202B,
  CORE_CMD_ID_REG_READ = 0x202D,
  CORE_CMD_ID_FLASH_READ = 0x202F,
  CORE_CMD_ID_SERIAL_SET = 0x2030,
  CORE_CMD_ID_SERIAL_GET = 0x2031,
  CORE_CMD_ID_TIME_SET = 0x2033,
  CORE_CMD_ID_LOG_GET_SIZE = 0x2039,
  CORE_CMD_ID_LOG_GET = 0x203A,
  CORE_CMD_ID_GET_ERROR = 0x203B,
  CORE_CMD_ID_USB_GET_SPEED = 0x204B,
  CORE_CMD_ID_NMI_LOG_CMD = 0x2058,
  CORE_CMD_ID_NMI_LOG_GET = 0x2059,
  CORE_CMD_ID_SEND_SHADING_DATA = 0x8001,
  CORE_CMD_ID_WB_CALIBRATE = 0x8002,
  CORE_CMD_ID_BB_CALIBRATE = 0x8003,
  CORE_CMD_ID_GET_IMAGER_TEMP = 0x8004,
  CORE_CMD_ID_EXTTRG_SET = 0x8005,
  CORE_CMD_ID_EXTTRG_GET = 0x8006,
  CORE_CMD_ID_TRIG_START = 0x8007,
  CORE_CMD_ID_TRIG_RESTART = 0x8008,
  CORE_CMD_ID_TRIG_STOP = 0x8009,
  CORE_CMD_ID_TRIG_GET_IMAGE = 0x800A,
  CORE_CMD_ID_LUT_GET = 0x800C,
  CORE_CMD_ID_CLUT_SET = 0x800D,
  CORE_CMD_ID_ISO_GAIN_SET = 0x800F,
  CORE_CMD_ID_ISO_GAIN_GET = 0x8010,
  CORE_CMD_ID_PDC_SET_INFO = 0x8013,
  CORE_CMD_ID_PDC_GET_INFO = 0x8014,
  CORE_CMD_ID_PDC_SET_DATA = 0x8015,
  CORE_CMD_ID_PDC_GET_DATA = 0x8016,
  CORE_CMD_ID_DET_GET_INFO = 0x8022,
  CORE_CMD_ID_LED_CMD = 0x8025,
  CORE_CMD_ID_IRCF_GET_STATE = 0x802B,
  CORE_CMD_ID_BNDENH_PRM_SET = 0x8030,
  CORE_CMD_ID_BNDENH_PRM_GET = 0x8031,
};

inline constexpr std::uint32_t CORE_STATE_IDLE = 1;

// Event identifiers: Parameter1 of an event container.
enum : std::uint32_t {
  CORE_EVENT_ID_STILL_READY = 0x1001,
  CORE_EVENT_ID_STILL_END = 0x1002,
  CORE_EVENT_ID_UPDATE_DONE = 0x1003,
  CORE_EVENT_ID_TRIG_READY = 0x8002,
};

// Frame header: words at these byte offsets must be nonzero; the information
// block of the length at kFrameInfoLength follows the 44-byte header.
inline constexpr std::uint32_t kFrameHeaderBytes = 44;
inline constexpr std::uint32_t kFrameLayoutCode = 4;
inline constexpr std::uint32_t kFramePitch = 16;
inline constexpr std::uint32_t kFrameWidth = 28;
inline constexpr std::uint32_t kFrameHeight = 32;
inline constexpr std::uint32_t kFrameInfoLength = 40;
inline constexpr std::uint32_t kFrameNonzeroWords[] = {8, 12, 28, 32, 36, 40};

// I/O control code that answers the pipes' packet size, and the device
// interface class of the cameras' kernel driver.
inline constexpr std::uint32_t kIoctlPacketSize = 0x22000C;
inline constexpr const char* kDeviceInterfaceClass = "{00873FDF-61A8-11D1-AA5E-00C04FB1728B}";

// The simulator link.
inline constexpr const char* kSimStreamPipe = "\\\\.\\pipe\\CoreSimUsbBulkStream";
inline constexpr const char* kSimEventPipe = "\\\\.\\pipe\\CoreSimUsbBulkEvent";
inline constexpr const char* kSimDownStreamMemory = "CoreSimUsbDownStreamMemory";
// Simulator-to-host containers longer than the staging buffer: their first
// kStagingBytes come through the stream pipe, the rest from this section,
// which the simulator creates and grows. Its control block says whose rest it holds:
//   ready: sequence number of the rest written (0: none, or one being written);
//   taken: the last sequence number the host has taken or given up;
//   header: the 12-byte header of the container that rest belongs to.
// A container's rest is in the section when ready is neither 0 nor taken and
// the header is the one the pipe brought; any other container comes whole
// through the pipe. The simulator writes a rest only once the last one is
// taken. Container byte kStagingBytes + i is at section byte kSimUpStreamData + i.
inline constexpr const char* kSimUpStreamMemory = "CoreSimUsbUpStreamMemory";
struct SimUpStreamControl {
  std::uint64_t ready;
  std::uint64_t taken;
  std::uint8_t header[kHeaderBytes];
};
inline constexpr std::size_t kSimUpStreamData = 64;
static_assert(sizeof(SimUpStreamControl) <= kSimUpStreamData);
inline constexpr std::uint32_t kSimPacketSize = 1024;

}  // namespace core
