#pragma once
// Control surface of the mock GenTL producer (mockgentl.cti and its variants).
// The functions are looked up by name on the loaded .cti, as a consumer finds
// the GenTL functions; MockTLControl binds them all at once.
//
// Ports are named as the mock names them: "TLPort", "InterfacePort",
// "StreamPort" (one each, shared by every module of that kind), "DevicePort"
// and "Device" (the remote device). A device's own ports are "DevicePort:<id>"
// and "Device:<id>"; "Device" alone addresses the remote port of every device.

#include <cstddef>
#include <cstdint>

extern "C" {

// One device of the mock's tree. Null texts take the defaults.
struct MockTL_DeviceInfo {
  const char* id;
  const char* vendor;
  const char* model;
  const char* serialNumber;
  const char* displayName;
  const char* userDefinedName;
  const char* tlType;  // "U3V" by default; "GEV" adds the GigE Vision features
  int32_t accessStatus;  // DEVICE_ACCESS_STATUS_*; 0 gives READWRITE
};
}

// X(name, return type, parameters)
#define MOCKTL_FUNCTIONS(X)                                                                                         \
  /* Back to the unscripted producer: one system, interface, device and stream, */                                 \
  /* version 1.5 (or the variant's), no failures, no overrides, empty call log. */                                 \
  X(MockTL_Reset, void, (void))                                                                                      \
  X(MockTL_SetVersion, void, (uint32_t major, uint32_t minor))                                                      \
  X(MockTL_SetSystemID, void, (const char* id))                                                                     \
  /* Tree: changes show at the next TLUpdateInterfaceList / IFUpdateDeviceList. */                                   \
  X(MockTL_ClearTree, void, (void))                                                                                  \
  X(MockTL_AddInterface, int32_t, (const char* id, const char* displayName, const char* tlType))                    \
  X(MockTL_RemoveInterface, int32_t, (const char* id))                                                              \
  X(MockTL_AddDevice, int32_t, (const char* interfaceId, const MockTL_DeviceInfo* info))                            \
  X(MockTL_RemoveDevice, int32_t, (const char* interfaceId, const char* deviceId))                                  \
  X(MockTL_SetDeviceStreams, int32_t,                                                                               \
    (const char* interfaceId, const char* deviceId, const char* const* streamIds, uint32_t count))                  \
  /* The device vanishes for this long after a write to its DeviceReset register. */                                 \
  X(MockTL_SetResetDuration, void, (uint32_t milliseconds))                                                         \
  /* Failure of a GenTL function: nthCall 0 always, n the nth call from now (once). */                                \
  /* GCGetLastError then reports reportedCode (0: the result) and text on that thread. */                            \
  X(MockTL_InjectError, void,                                                                                       \
    (const char* function, int32_t result, int32_t reportedCode, const char* text, uint32_t nthCall))               \
  X(MockTL_ClearErrors, void, (void))                                                                                \
  /* The answer of an info function (GCGetInfo, TLGetInfo, IFGetDeviceInfo, ...) to a command; command 0 of a */      \
  /* count function (TLGetNumInterfaces, IFGetNumDevices, DevGetNumDataStreams, GCGetNumPortURLs, */                  \
  /* DSGetNumBufferParts, DSGetBufferChunkData) is the count it announces, its list's IDs made up past the tree; */  \
  /* command 0 of an ID function (TLGetInterfaceID, IFGetDeviceID, DevGetDataStreamID) is the size its size query */ \
  /* announces for every ID, while a buffer that holds the ID still gets it; command 1 of DSGetBufferChunkData is */ \
  /* the SINGLE_CHUNK_DATA record given for each one announced past the buffer's chunks (else empty ones). */         \
  X(MockTL_OverrideInfo, void,                                                                                      \
    (const char* function, int32_t command, int32_t dataType, const void* bytes, size_t size))                      \
  X(MockTL_ClearInfoOverrides, void, (void))                                                                         \
  /* Ports. */                                                                                                         \
  X(MockTL_SetPortInfo, int32_t, (const char* port, const char* tlType, int32_t readable, int32_t writable))         \
  X(MockTL_WritePortMemory, int32_t, (const char* port, uint64_t address, const void* data, size_t size))           \
  X(MockTL_ReadPortMemory, int32_t, (const char* port, uint64_t address, void* data, size_t size))                  \
  /* One Local URL "local:///<file>;<address hex>;<size hex>" with its SHA-1, zipped */                               \
  /* into "<file>.zip" when asked; replaces the port's URL list. */                                                   \
  X(MockTL_SetPortXML, int32_t,                                                                                     \
    (const char* port, const char* fileName, const char* xml, size_t size, uint64_t address, int32_t zipped))       \
  X(MockTL_AddPortURL, int32_t,                                                                                     \
    (const char* port, const char* url, int32_t scheme, const char* fileName, uint64_t address, uint64_t size))     \
  X(MockTL_ClearPortURLs, int32_t, (const char* port))                                                              \
  /* A register the camera rewrites by itself: each read over any of its bytes first puts the next */                \
  /* of `count` blocks of `size` bytes there, in turn (count 0: rewritten no more). */                               \
  X(MockTL_SetReadSequence, int32_t,                                                                                \
    (const char* port, uint64_t address, const void* blocks, size_t size, uint32_t count))                         \
  /* GCReadPort and GCWritePort move at most this many bytes and report the count (0: no limit). */                  \
  X(MockTL_SetPortTransferLimit, void, (size_t bytes))                                                              \
  /* The camera description the mock serves: gige 1 for the GEV-typed device. */                                     \
  X(MockTL_GetCameraXML, int32_t, (int32_t gige, char* buffer, size_t* size))                                       \
  /* Events: to every registered event of that type; returns how many took it. */                                   \
  X(MockTL_PostEvent, int32_t, (int32_t type, uint64_t eventId, const void* data, size_t size))                     \
  /* The same with the event's bytes exactly as given, no event ID in front. */                                      \
  X(MockTL_PostRawEvent, int32_t, (int32_t type, const void* data, size_t size))                                    \
  /* Acquisition. */                                                                                                   \
  X(MockTL_SetStreamFormat, void, (uint32_t width, uint32_t height, uint32_t pixelFormat))                          \
  X(MockTL_SetFrameRate, void, (double framesPerSecond))                                                            \
  X(MockTL_SetChunkMode, void, (int32_t on))                                                                        \
  X(MockTL_SetMultiPart, void, (uint32_t parts))                                                                    \
  X(MockTL_SetIncompleteEvery, void, (uint32_t n))                                                                  \
  /* The next `count` DSStopAcquisition calls wait, as for a camera that never answers, until their stream's */      \
  /* handle closes (DSClose, or the close of a module above), and then fail with GC_ERR_ABORT; 0 lets the stops */    \
  /* held so far go on as stops. */                                                                                    \
  X(MockTL_HoldStops, void, (uint32_t count))                                                                         \
  /* Every GenTL call, one line each: the name and its arguments, space separated. */                                \
  X(MockTL_GetCallLog, int32_t, (char* buffer, size_t* size))                                                       \
  X(MockTL_ClearCallLog, void, (void))                                                                               \
  /* What a careful consumer never does, one line each: a call with a handle the */                                  \
  /* consumer closed (or the mock closed with its parent), a call after GCCloseLib, */                               \
  /* a close while something under the module is open (remote ports aside). */                                       \
  /* Cleared with the call log. */                                                                                     \
  X(MockTL_GetMisuseLog, int32_t, (char* buffer, size_t* size))

#define MOCKTL_DECLARE_POINTER(name, ret, params) typedef ret(*P##name) params;
MOCKTL_FUNCTIONS(MOCKTL_DECLARE_POINTER)
#undef MOCKTL_DECLARE_POINTER

// Register layout of the mock camera ("Device" port).
namespace mocktl {
constexpr uint64_t kWidthAddress = 0x1000;
constexpr uint64_t kHeightAddress = 0x1004;
constexpr uint64_t kPixelFormatAddress = 0x1008;
constexpr uint64_t kExposureTimeAddress = 0x1010;
constexpr uint64_t kAcquisitionModeAddress = 0x1018;
constexpr uint64_t kAcquisitionStartAddress = 0x101C;
constexpr uint64_t kAcquisitionStopAddress = 0x1020;
constexpr uint64_t kDeviceResetAddress = 0x1024;
constexpr uint64_t kChunkModeActiveAddress = 0x1028;
constexpr uint64_t kGevCmdLengthAddress = 0x102C;
constexpr uint64_t kVendorNameAddress = 0x1100;
constexpr uint64_t kModelNameAddress = 0x1140;
constexpr uint64_t kSerialNumberAddress = 0x1180;
constexpr uint64_t kFirmwareVersionAddress = 0x11C0;
constexpr uint64_t kStringRegisterLength = 64;
constexpr uint64_t kFileSelectorAddress = 0x1300;
constexpr uint64_t kFileOperationSelectorAddress = 0x1304;
constexpr uint64_t kFileOpenModeAddress = 0x1308;
constexpr uint64_t kFileAccessOffsetAddress = 0x130C;
constexpr uint64_t kFileAccessLengthAddress = 0x1310;
constexpr uint64_t kFileOperationExecuteAddress = 0x1314;
constexpr uint64_t kFileOperationStatusAddress = 0x1318;
constexpr uint64_t kFileOperationResultAddress = 0x131C;
constexpr uint64_t kFileAccessBufferAddress = 0x2000;
constexpr uint64_t kFileAccessBufferLength = 0x1000;
constexpr uint64_t kGevCmdLengthTestAddress = 0x4000;
constexpr uint64_t kGevCmdLengthTestLength = 0x2000;
constexpr uint64_t kXmlAddress = 0x10000;
// The producer's own "GevGVCPCMDLength" in the "DevicePort" of a GEV device.
constexpr uint64_t kDeviceGevCmdLengthAddress = 0x100;
// Chunk IDs of the chunk data that follows each image in chunk mode.
constexpr uint64_t kChunkIdImage = 0x1000;
constexpr uint64_t kChunkIdWidth = 0x1001;
constexpr uint64_t kChunkIdHeight = 0x1002;
constexpr uint64_t kChunkIdPixelFormat = 0x1003;
// The event whose first four data bytes EventExposureEndFrameID reads.
constexpr uint64_t kEventIdExposureEnd = 0x9001;
}  // namespace mocktl

// The whole control surface bound from a loaded mock; resolve(name) gives a
// symbol's address (platform::Module::symbol, dlsym). ok() tells whether every
// function was found.
struct MockTLControl {
#define MOCKTL_MEMBER(name, ret, params) P##name name = nullptr;
  MOCKTL_FUNCTIONS(MOCKTL_MEMBER)
#undef MOCKTL_MEMBER

  template <class Resolve>
  bool bind(Resolve&& resolve) {
    bool all = true;
#define MOCKTL_BIND(name, ret, params)                     \
  name = reinterpret_cast<P##name>(resolve(#name));        \
  all = all && name != nullptr;
    MOCKTL_FUNCTIONS(MOCKTL_BIND)
#undef MOCKTL_BIND
    return all;
  }
};
