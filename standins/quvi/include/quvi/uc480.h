#pragma once
// The quvi camera API as the CMOS driver calls it: records, codes and the
// signatures of the 44 functions of "uc480_64", each bound by name.

#include <cstddef>
#include <cstdint>

namespace quvi {

using HCAM = std::uint32_t;

inline constexpr int IS_SUCCESS = 0;
inline constexpr int IS_NO_SUCCESS = -1;
inline constexpr int IS_INVALID_CAMERA_HANDLE = 1;
inline constexpr int IS_INVALID_PARAMETER = 125;
inline constexpr int IS_TIMED_OUT = 122;
inline constexpr int IS_CAPTURE_RUNNING = 140;
inline constexpr int IS_NOT_SUPPORTED = 155;
inline constexpr int IS_SEQ_BUFFER_IS_LOCKED = 208;

inline constexpr std::uint32_t IS_USE_DEVICE_ID = 0x8000;

// One entry of the camera list (112 bytes).
struct CameraListEntry {
  std::uint32_t cameraId;
  std::uint32_t deviceId;
  std::uint32_t sensorId;
  std::uint32_t inUse;
  char serial[16];
  char model[20];
  std::uint32_t status;  // high half: the sensor variant code
  std::uint32_t reserved[14];
};
static_assert(sizeof(CameraListEntry) == 112 && offsetof(CameraListEntry, status) == 52);

// Record of is_ListCameras: the count, then that many entries.
struct CameraList {
  std::uint32_t count;
  CameraListEntry entries[1];
};

struct SensorInfo {
  std::uint16_t sensorId;
  char name[32];
  std::uint8_t colorFlags;  // bit 0 monochrome, bit 1 Bayer colour
  std::uint8_t pad;
  std::uint32_t maxWidth;
  std::uint32_t maxHeight;
  std::int32_t masterGain;  // gain available
  std::int32_t redGain;
  std::int32_t greenGain;
  std::int32_t blueGain;
  std::int32_t globalShutter;
  std::uint16_t pixelSize;  // pitch in 1/100 um
  char reserved[14];
};
static_assert(offsetof(SensorInfo, colorFlags) == 34 && offsetof(SensorInfo, maxWidth) == 36 &&
              offsetof(SensorInfo, maxHeight) == 40 && offsetof(SensorInfo, masterGain) == 44 &&
              offsetof(SensorInfo, pixelSize) == 64);

// Request of is_UserMemory (24 bytes).
struct UserMemoryAccess {
  std::uint32_t offset;
  std::uint32_t count;
  std::uint64_t reserved;
  std::uint8_t* data;
};
static_assert(sizeof(UserMemoryAccess) == 24);

inline constexpr std::uint32_t kDeviceInfoSize = 640;
inline constexpr std::uint32_t kCameraInfoSize = 64;

// Commands.
inline constexpr std::uint32_t IS_PIXELCLOCK_CMD_GET_NUMBER = 1;
inline constexpr std::uint32_t IS_PIXELCLOCK_CMD_GET_LIST = 2;
inline constexpr std::uint32_t IS_PIXELCLOCK_CMD_GET_RANGE = 3;
inline constexpr std::uint32_t IS_PIXELCLOCK_CMD_GET = 5;
inline constexpr std::uint32_t IS_PIXELCLOCK_CMD_SET = 6;
inline constexpr std::uint32_t IS_EXPOSURE_CMD_GET_DEFAULT = 3;
inline constexpr std::uint32_t IS_EXPOSURE_CMD_GET_RANGE = 6;
inline constexpr std::uint32_t IS_EXPOSURE_CMD_GET_EXPOSURE = 7;
inline constexpr std::uint32_t IS_EXPOSURE_CMD_SET_EXPOSURE = 12;
inline constexpr std::uint32_t IS_EXPOSURE_CMD_GET_LONG_RANGE = 16;
inline constexpr std::uint32_t IS_EXPOSURE_CMD_SET_LONG_EXPOSURE_ENABLE = 18;
inline constexpr std::uint32_t IS_EXPOSURE_CMD_SET_LIMIT = 24;
inline constexpr std::uint32_t IS_AOI_IMAGE_SET_AOI = 1;
inline constexpr std::uint32_t IS_AOI_IMAGE_GET_AOI = 2;
inline constexpr std::uint32_t IS_AOI_IMAGE_GET_SIZE = 6;  // the current area's size
inline constexpr std::uint32_t IS_AOI_IMAGE_GET_SIZE_MIN = 8;
inline constexpr std::uint32_t IS_AOI_IMAGE_GET_SIZE_MAX = 16;  // the image size under binning
inline constexpr std::uint32_t IS_AOI_IMAGE_GET_POS_INC = 17;
inline constexpr std::uint32_t IS_AOI_IMAGE_GET_SIZE_INC = 18;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_GET_SUPPORTED_FEATURES = 1;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_GET_SENSOR_BIT_DEPTH_SUPPORTED = 32;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH_DEFAULT = 35;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_SET_SENSOR_BIT_DEPTH = 44;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_GET_TEMPERATURE = 45;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_GET_EXTENDED_PIXELCLOCK_RANGE_ENABLE = 90;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_SET_EXTENDED_PIXELCLOCK_RANGE_ENABLE = 91;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_GET_SENSOR_SOURCE_GAIN = 107;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_SET_SENSOR_SOURCE_GAIN = 109;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CMD_SET_BLACK_REFERENCE = 114;
inline constexpr std::uint32_t IS_DEVICE_FEATURE_CAP_EXTENDED_PIXELCLOCK_RANGE = 0x1000000;
inline constexpr std::uint32_t IS_DEVICE_INFO_CMD_GET_DEVICE_INFO = 0x2010001;
inline constexpr std::uint32_t IS_USER_MEMORY_CMD_READ = 1;
inline constexpr std::uint32_t IS_USER_MEMORY_CMD_WRITE = 2;
inline constexpr std::uint32_t IS_USER_MEMORY_CMD_READ_IDENTIFICATION = 4;
inline constexpr std::uint32_t IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION = 2;
inline constexpr std::uint32_t IS_HOTPIXEL_ENABLE_SOFTWARE_USER_CORRECTION = 4;
inline constexpr std::uint32_t IS_HOTPIXEL_SET_SOFTWARE_USER_LIST = 0x8103;
inline constexpr std::uint32_t IS_HOTPIXEL_GET_CAMERA_USER_LIST_EXISTS = 0x8106;
inline constexpr std::uint32_t IS_HOTPIXEL_GET_CAMERA_USER_LIST_NUMBER = 0x8107;
inline constexpr std::uint32_t IS_HOTPIXEL_GET_CAMERA_USER_LIST = 0x8108;
inline constexpr std::uint32_t IS_LED_GET_STATE = 8;
inline constexpr std::uint32_t IS_LED_SET_STATE = 9;
inline constexpr int IS_GET_STATUS = 0x8000;
inline constexpr int IS_GET_SUPPORTED_BINNING = 0x8001;
inline constexpr int IS_GET_SUPPORTED_TRIGGER_MODE = 0x8004;
inline constexpr int IS_INQUIRE_MASTER_GAIN_FACTOR = 0x800C;
inline constexpr int IS_SET_TRIGGER_OFF = 0;
inline constexpr int IS_SET_TRIGGER_SOFTWARE = 0x1008;
inline constexpr int IS_FORCE_VIDEO_STOP = 0x4000;
inline constexpr int IS_CM_MODE_CONVERT = 0x4000;

// Camera event ids.
inline constexpr int IS_SET_EVENT_FRAME = 2;
inline constexpr int IS_SET_EVENT_WAIT_FRAME = 8;
inline constexpr int IS_SET_EVENT_DEVICE_RECONNECTED = 9;
inline constexpr int IS_SET_EVENT_RECEIVER = 20;
inline constexpr int IS_SET_EVENT_REMOVE = 128;

extern "C" {
using is_ListCameras_t = int (*)(CameraList* list);
using is_InitCamera_t = int (*)(HCAM* camera, void* window);
using is_ResetDevice_t = int (*)(HCAM device, int mode);
using is_SetErrorReport_t = int (*)(HCAM camera, int mode);
using is_GetSensorInfo_t = int (*)(HCAM camera, SensorInfo* info);
using is_SetColorMode_t = int (*)(HCAM camera, int mode);
using is_DeviceFeature_t = int (*)(HCAM camera, std::uint32_t command, void* param, std::uint32_t size);
using is_PixelClock_t = int (*)(HCAM camera, std::uint32_t command, void* param, std::uint32_t size);
using is_ExposureTime_t = int (*)(HCAM camera, std::uint32_t command, void* param, std::uint32_t size);
using is_GetFrameTimeRange_t = int (*)(HCAM camera, double* minimum, double* maximum, double* interval);
using is_SetFrameRate_t = int (*)(HCAM camera, double fps, double* newFps);
using is_AOI_t = int (*)(HCAM camera, std::uint32_t command, void* param, std::uint32_t size);
// event: a platform::Event*.
using is_SetEventHandle_t = int (*)(HCAM camera, int id, void* event);
using is_EnableEvent_t = int (*)(HCAM camera, int id);
using is_DisableEvent_t = int (*)(HCAM camera, int id);
using is_ReleaseEventHandle_t = int (*)(HCAM camera, int id);
using is_AllocImageBuffer_t = int (*)(HCAM camera, int width, int height, int bits, char** memory, int* id);
using is_AddToSequence_t = int (*)(HCAM camera, char* memory, int id);
using is_StartVideo_t = int (*)(HCAM camera, int wait);
using is_SetTriggerMode_t = int (*)(HCAM camera, int mode);
using is_CaptureFrame_t = int (*)(HCAM camera, int wait);
using is_SoftwareTrigger_t = int (*)(HCAM camera);
using is_GetActiveSequenceBuffer_t = int (*)(HCAM camera, int* number, char** memory, char** lastMemory);
using is_LockSequenceBuffer_t = int (*)(HCAM camera, int number, char* memory);
using is_QueryImageBuffer_t = int (*)(HCAM camera, char* memory, int id, int* width, int* height, int* bits,
                                      int* pitch);
using is_UnlockSequenceBuffer_t = int (*)(HCAM camera, int number, char* memory);
using is_StopVideo_t = int (*)(HCAM camera, int wait);
using is_ClearSequence_t = int (*)(HCAM camera);
using is_FreeImageBuffer_t = int (*)(HCAM camera, char* memory, int id);
using is_CloseCamera_t = int (*)(HCAM camera);
using is_SetBinningMode_t = int (*)(HCAM camera, int mode);
using is_SetSubsamplingMode_t = int (*)(HCAM camera, int mode);
using is_GainBoostMode_t = int (*)(HCAM camera, int mode);
using is_GainFactor_t = int (*)(HCAM camera, int command, int factor);
using is_QueryBusSpeed_t = int (*)(HCAM camera, int device, int mode);
using is_GetLibraryVersion_t = int (*)();
using is_UserMemory_t = int (*)(HCAM camera, std::uint32_t command, void* param, std::uint32_t size);
using is_MeasureMaxPixelClock_t = int (*)(HCAM camera, int flags, int timeoutMs, std::uint32_t* clock,
                                          double* frameRate);
using is_LedControl_t = int (*)(HCAM camera, std::uint32_t command, void* param, std::uint32_t size);
using is_HotPixel_t = int (*)(HCAM camera, std::uint32_t command, void* param, std::uint32_t size);
using is_DeviceInfo_t = int (*)(HCAM device, std::uint32_t command, void* param, std::uint32_t size);
using is_QueryCameraInfo_t = int (*)(HCAM camera, void* info);
using is_SetSensorValue_t = int (*)(HCAM camera, int command, int value);
using is_SetHardwareGain_t = int (*)(HCAM camera, int master, int red, int green, int blue);
}

}  // namespace quvi
