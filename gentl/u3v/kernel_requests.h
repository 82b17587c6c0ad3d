#pragma once
// The kernel driver's request codes and records, byte for byte as the driver
// reads and writes them. Every record but the pipe reset starts with the
// status word the driver writes; the producer sends it as 0.

#include <cstddef>
#include <cstdint>

namespace VRN_GenTL {

// Control device.
inline constexpr uint32_t IOCTL_U3VCORE_GET_DEVICE_LIST = 0x222004;
inline constexpr uint32_t IOCTL_U3VCORE_GET_DEVICE_DESCRIPTOR = 0x222008;
inline constexpr uint32_t IOCTL_U3VCORE_GET_DRIVER_VERSION = 0x22200C;
// A camera's device (the first two codes mean other requests there).
inline constexpr uint32_t IOCTL_U3VCORE_READ_MEMORY = 0x222004;
inline constexpr uint32_t IOCTL_U3VCORE_WRITE_MEMORY = 0x222008;
inline constexpr uint32_t IOCTL_U3VCORE_GET_PORT_URL_COUNT = 0x222010;
inline constexpr uint32_t IOCTL_U3VCORE_GET_PORT_URLS = 0x222014;
inline constexpr uint32_t IOCTL_U3VCORE_GET_PORT_URL_INFO = 0x222018;
inline constexpr uint32_t IOCTL_U3VCORE_BUFFER_COMMAND = 0x22201C;
inline constexpr uint32_t IOCTL_U3VCORE_ACQUISITION_COMMAND = 0x222020;
inline constexpr uint32_t IOCTL_U3VCORE_GET_STREAM_PARAMETERS = 0x222024;
inline constexpr uint32_t IOCTL_U3VCORE_START_ACQUISITION = 0x222028;
inline constexpr uint32_t IOCTL_U3VCORE_STOP_ACQUISITION = 0x22202C;
inline constexpr uint32_t IOCTL_U3VCORE_EVENT_CONTROL = 0x222030;
inline constexpr uint32_t IOCTL_U3VCORE_GET_EVENT_INFO = 0x222034;
inline constexpr uint32_t IOCTL_U3VCORE_WAIT_EVENT_DATA = 0x222038;
inline constexpr uint32_t IOCTL_U3VCORE_RESET_PIPE = 0x22203C;

inline constexpr char kControlDevicePath[] = "\\\\.\\TAVREN_u3vcore";

#pragma pack(push, 1)

struct U3vCoreDeviceDescriptor {
  uint32_t deviceId;
  uint32_t state;
  uint32_t readHandles;
  uint32_t writeHandles;
  uint32_t exclusiveHandles;
  uint32_t openHandles;
  char guid[13];
  char vendorName[64];
  char modelName[64];
  char familyName[64];
  char deviceVersion[64];
  char manufacturerInfo[64];
  char serialNumber[64];
  char userDefinedName[64];
  uint32_t streamChannels;
  uint32_t hasEventChannel;
};

// Followed by `capacity` descriptors.
struct DeviceListHeader {
  int32_t status;
  uint32_t capacity;
  uint32_t count;
};

struct DeviceDescriptorRecord {
  int32_t status;
  U3vCoreDeviceDescriptor descriptor;  // its device id is the one asked for
};

struct DriverVersionRecord {
  int32_t status;
  uint32_t version;  // major in bits 24-31, minor 16-23, patch 0-15
  uint32_t build;
};

// Followed by `length` data bytes.
struct MemoryRecordHeader {
  int32_t status;
  uint64_t address;
  uint32_t length;
  uint32_t bytesDone;
};

struct PortUrlCountRecord {
  int32_t status;
  uint32_t count;
};

// Followed by `capacity` text bytes.
struct PortUrlsHeader {
  int32_t status;
  uint32_t capacity;
  uint32_t size;
};

// Followed by `capacity` answer bytes.
struct PortUrlInfoHeader {
  int32_t status;
  uint32_t index;
  uint32_t command;
  uint32_t dataType;
  uint32_t capacity;
  uint32_t size;
};

struct BufferEntry {
  uint64_t bufferHandle;
  uint64_t privatePointer;
  uint64_t memoryAddress;
  uint32_t memorySize;
  uint32_t state;
  uint32_t newData;
  uint32_t incomplete;
  uint8_t bookkeeping[20];
  uint64_t bookkeeping2;
  uint32_t bookkeeping3;
  uint64_t driverReference;
  uint64_t infoAddress;
  uint32_t infoSize;
  uint32_t trailerOffset;
};

struct BufferCommandRecord {
  int32_t status;
  uint32_t subCommand;
  uint32_t reserved;
  BufferEntry entry;
};

struct FlushRecord {
  int32_t status;
  uint32_t subCommand;  // 5
  uint32_t operation;   // queue type + 1
};

struct AcquisitionCommandRecord {
  int32_t status;
  uint32_t command;
};

struct StreamParameterBlock {
  uint64_t driverWord;
  uint64_t lostFrames;
  uint32_t announced;
  uint32_t inputPool;
  uint32_t outputQueue;
  uint64_t started;
  uint64_t incomplete;
  uint64_t dropped;
  uint32_t payloadSize;
  uint32_t running;
  uint32_t reserved;
  uint32_t announceMinimum;
  uint32_t alignment;
  uint64_t pipeOrderErrors;
  uint64_t pipeErrors;
  uint64_t pipeRecoveries;
  uint32_t driverFlag;
};

struct StreamParametersRecord {
  int32_t status;
  uint8_t refresh;
  StreamParameterBlock block;
};

struct StartAcquisitionRecord {
  int32_t status;
  uint32_t start;  // 1
  uint64_t images;
};

struct StopAcquisitionRecord {
  int32_t status;
  uint32_t stop;  // 0x10000 normal, 0x20000 kill
};

struct EventControlRecord {
  int32_t status;
  uint32_t type;
  uint32_t operation;  // 1 enable, 2 disable, 3 flush
};

struct EventInfoRecord {
  int32_t status;
  uint32_t type;
  uint32_t queued;
  uint32_t zero;
  uint64_t fired;
  uint32_t eventSize;
};

// Followed by `size` event bytes.
struct WaitEventDataHeader {
  int32_t status;
  uint32_t type;
  uint64_t context;
  uint32_t size;
};

struct ResetPipeRecord {
  uint32_t pipe;  // 1, 0x81, 0x82 (0x182), 0x83
};

#pragma pack(pop)

static_assert(sizeof(U3vCoreDeviceDescriptor) == 493);
static_assert(offsetof(U3vCoreDeviceDescriptor, guid) == 24);
static_assert(offsetof(U3vCoreDeviceDescriptor, userDefinedName) == 421);
static_assert(offsetof(U3vCoreDeviceDescriptor, streamChannels) == 485);
static_assert(sizeof(DeviceListHeader) == 12);
static_assert(sizeof(DeviceDescriptorRecord) == 497);
static_assert(sizeof(DriverVersionRecord) == 12);
static_assert(sizeof(MemoryRecordHeader) == 20);
static_assert(sizeof(PortUrlCountRecord) == 8);
static_assert(sizeof(PortUrlsHeader) == 12);
static_assert(sizeof(PortUrlInfoHeader) == 24);
static_assert(sizeof(BufferEntry) == 96);
static_assert(sizeof(BufferCommandRecord) == 108);
static_assert(offsetof(BufferCommandRecord, entry.state) == 40);
static_assert(offsetof(BufferCommandRecord, entry.driverReference) == 84);
static_assert(offsetof(BufferCommandRecord, entry.infoAddress) == 92);
static_assert(offsetof(BufferCommandRecord, entry.trailerOffset) == 104);
static_assert(sizeof(FlushRecord) == 12);
static_assert(sizeof(AcquisitionCommandRecord) == 8);
static_assert(sizeof(StreamParameterBlock) == 100);
static_assert(offsetof(StreamParameterBlock, payloadSize) == 52);
static_assert(offsetof(StreamParameterBlock, pipeOrderErrors) == 72);
static_assert(sizeof(StreamParametersRecord) == 105);
static_assert(sizeof(StartAcquisitionRecord) == 16);
static_assert(sizeof(StopAcquisitionRecord) == 8);
static_assert(sizeof(EventControlRecord) == 12);
static_assert(sizeof(EventInfoRecord) == 28);
static_assert(offsetof(EventInfoRecord, eventSize) == 24);
static_assert(sizeof(WaitEventDataHeader) == 20);
static_assert(sizeof(ResetPipeRecord) == 4);

}  // namespace VRN_GenTL
