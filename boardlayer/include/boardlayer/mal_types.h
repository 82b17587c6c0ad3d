#pragma once
/* Result, message and callback types shared by the board objects and the flat
   C interface of Boardex64. Plain C so that programs without the classes can
   use the C interface. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tagMALRESULT {
  MAL_OK = 0,
  MAL_ERR_FAILED = 1,        /* not found, or the operation failed */
  MAL_ERR_NOT_SUPPORTED = 2,
  MAL_ERR_INVALID_PARAM = 3,
  MAL_ERR_NOT_READY = 4,
  MAL_ERR_IO = 5,            /* device failure, or a lock wait timed out */
  MAL_ERR_NO_RESOURCE = 6,
  MAL_ERR_TIMEOUT = 7
} tagMALRESULT;

typedef enum tagMAL_MESSAGE {
  CAM_INIT_COMPLETE = 0,
  CAM_ERROR_HAPPEN = 1,
  CAM_SIA_CAPTURE_COMPLETE_SINGLE = 2,
  CAM_SIA_CAPTURE_COMPLETE_SHIFT = 3,
  CAM_EXT_TRIGGER = 4,
  CAM_SIA_CAPTURE_DARK_START = 5,
  CAM_LIGHT_PATH_SHUTTER_COMPLETE = 6,
  CAM_UPDATE_INIT_COMPLETE = 7,
  CAM_UPDATE_WRITE_COMPLETE = 8,
  CAM_UPDATE_RETRY_COMPLETE = 9,
  CAM_UPDATE_STOP = 10,
  CAM_UPDATE_MODE_CHANGE_COMPLETE = 11,
  CAM_UPDATE_MODE_CLEAR_COMPLETE = 12,
  CAM_QZ630_CAMERAHEAD_INIT_COMPLETE = 13,
  CAM_QZ630_CAMERAHEAD_POWER_ON_COMPLETE = 14,
  CAM_QZ630_CAMERAHEAD_POWER_OFF_COMPLETE = 15,
  CAM_LNK_PORT_OPEN_COMPLETE = 16,
  CAM_LNK_PORT_CLOSE_COMPLETE = 17,
  CAM_LNK_FRAME_RECEIVE = 18,
  CAM_LNK_SEND_FRAME_COMPLETE = 19,
  CAM_LNK_FRAME_RECEIVE_READY = 20,
  CAM_COLOR_CCD_INIT_COMPLETE = 21,
  CAM_COLOR_CCD_NON_INIT_COMPLETE = 22,
  CAM_MONOCHROME_CCD_INIT_COMPLETE = 23,
  CAM_MONOCHROME_CCD_NON_INIT_COMPLETE = 24,
  CAM_CU_UPDATE_MODE_CHANGE_COMPLETE = 25,
  WM_MAL_CALLBACK = 1122,
  WM_MAL_CALLBACK_WND = 1123,
  WM_MAL_QUIT = 1125,
  WM_MAL_LOG_FLUSH = 1126,
  WM_MAL_LOG_TEXT = 1129,
  MM_READDATA_COMPLETE = 1224,
  MM_CAMERA_NOTIFY = 1231,
  MM_CAMERA_NOTIFY2 = 1233
} tagMAL_MESSAGE;

typedef enum tagMAL_PERMITION { MAL_PERMIT_DENY = 0, MAL_PERMIT_ALLOW = 1 } tagMAL_PERMITION;

typedef enum tagMAL_LOGGINGLEVEL {
  MAL_LOGGING_OFF = 0,
  MAL_LOGGING_NOT_OWN_THREADS = 1, /* on, except lines from the object's own event threads */
  MAL_LOGGING_ALL = 2
} tagMAL_LOGGINGLEVEL;

typedef enum tagMAL_SPACE { MAL_SPACE_IO = 0, MAL_SPACE_MEMORY = 1, MAL_SPACE_CONFIG = 2 } tagMAL_SPACE;
typedef enum tagMAL_AXIS { MAL_AXIS_X = 0, MAL_AXIS_Y = 1 } tagMAL_AXIS;
typedef enum tagMAL_SAMPLINGMODE { MAL_SAMPLING_NORMAL = 0, MAL_SAMPLING_DOUBLE = 1 } tagMAL_SAMPLINGMODE;
typedef enum tagMAL_SCANSYNCHRONOUSMODE { MAL_SYNC_OFF = 0, MAL_SYNC_XY = 1, MAL_SYNC_XYZ = 2 } tagMAL_SCANSYNCHRONOUSMODE;
typedef enum tagMAL_CHANNEL {
  MAL_CHANNEL_NONE = 0,
  MAL_CHANNEL_1 = 1,
  MAL_CHANNEL_2 = 2,
  MAL_CHANNEL_4 = 4,
  MAL_CHANNEL_6 = 6
} tagMAL_CHANNEL;
typedef enum tagMAL_STARTSTOPMODES { MAL_SCAN_NONE = 0, MAL_SCAN_CONTINUOUS = 1, MAL_SCAN_SINGLE = 2 } tagMAL_STARTSTOPMODES;
typedef enum tagMAL_CLOCKSOURCE { MAL_CLOCK_INTERNAL = 1, MAL_CLOCK_EXTERNAL2 = 2, MAL_CLOCK_EXTERNAL4 = 4 } tagMAL_CLOCKSOURCE;

typedef tagMALRESULT (*LPMALCALLBACK)(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1,
                                      void* p2, void* user);

/* Special targets of a callback request. */
#define MAL_CALLBACK_ALL ((LPMALCALLBACK)(intptr_t)-1)
#define MAL_CALLBACK_PRIMARY ((LPMALCALLBACK)(intptr_t)1)

typedef struct tagCALLBACK_FUNC {
  LPMALCALLBACK callback;
  void* user;
} tagCALLBACK_FUNC;

typedef struct tagCALLBACK_EX_MSG {
  tagMAL_MESSAGE message;
  uint64_t wParam;
  int64_t lParam;
  void* p1;
  void* p2;
  void* user;
  LPMALCALLBACK target;
} tagCALLBACK_EX_MSG;

typedef struct tagMAL_ACTIVEREGION {
  uint32_t xLength;
  uint32_t yLength;
  uint32_t xOffset;
  uint32_t yOffset;
} tagMAL_ACTIVEREGION;

typedef struct tagMAL_PACKETINFO {
  uint32_t packetInterrupt;
  uint32_t packetsPerTransfer;
  uint32_t packetSize;
  uint32_t bytesPerSample;
  uint32_t linesPerPacket;
  uint32_t samplesPerPixel;
} tagMAL_PACKETINFO;

/* The system version record the board objects choose drivers by (148 bytes). */
typedef struct MAL_OSVERSIONINFOA {
  uint32_t dwOSVersionInfoSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformId;
  char szCSDVersion[128];
} MAL_OSVERSIONINFOA;

#ifdef __cplusplus
}
#endif
