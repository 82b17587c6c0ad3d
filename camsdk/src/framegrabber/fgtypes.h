#pragma once
// Values and records shared by the frame-grabber camera object, its models
// and its feature controllers.

#include <cstdint>

#include "camsdk/camtypes.h"
#include "controllers/roicontrollerqz2.h"
#include "core/wintypes.h"

// Camera states: the column of the models' permission tables.
enum : int32_t {
  ID_CAMSTT_FIRST = 0,
  ID_CAMSTT_CAMPOWEROFF = 1,
  ID_CAMSTT_CAMNONINIT = 2,
  ID_CAMSTT_CAMINIT = 3,
  ID_CAMSTT_IDLE = 4,
  ID_CAMSTT_MOVIE = 5,
  ID_CAMSTT_RECORD = 6,
  ID_CAMSTT_CAPTURE = 7,
  ID_CAMSTT_COUNT = 11,  // the models add 8 to 10
};

// Function identifiers of the permission check.
enum : int32_t {
  ID_FNC_DELETECAMERA = 1,
  ID_FNC_SETLASTERROR = 2,
  ID_FNC_GETLASTERROR = 3,
  ID_FNC_INITCAMERA = 4,
  ID_FNC_ONREGISTEREDCALLBACK = 5,
  ID_FNC_REGISTERCALLBACK = 6,
  ID_FNC_GETREGISTEREDCALLBACK = 7,
  ID_FNC_GETVERSION = 8,
  ID_FNC_SETTIMEOUT = 9,
  ID_FNC_GETTIMEOUT = 10,
  ID_FNC_SETSERIALNUMBER = 13,
  ID_FNC_GETSERIALNUMBER = 14,
  ID_FNC_SETPOWERSTATE = 15,
  ID_FNC_GETPOWERSTATE = 16,
  ID_FNC_GETCCDTEMPERATURE = 17,
  ID_FNC_GETOUTSIDETEMPERATURE = 18,
  ID_FNC_SETCCDTARGETTEMPERATURE = 19,
  ID_FNC_GETCCDTARGETTEMPERATURE = 20,
  ID_FNC_GETCAMERACONNECTIONSTATUS = 21,
  ID_FNC_GETDETAILERROR = 161,
  ID_FNC_SETEXTERNALTRIGGERCONDITION = 162,
  ID_FNC_GETEXTERNALTRIGGERCONDITION = 163,
  ID_FNC_SETEXTERNALTRIGGERSTATE = 173,
  ID_FNC_GETEXTERNALTRIGGERSTATE = 174,
  ID_FNC_GETVIRTUALCAMERANAME = 175,
  ID_FNC_SETLVIMAGESIZE = 22,
  ID_FNC_GETLVIMAGESIZE = 23,
  ID_FNC_SETLVBINNINGMODE = 24,
  ID_FNC_GETLVBINNINGMODE = 25,
  ID_FNC_SETLVZOOM = 26,
  ID_FNC_GETLVZOOM = 27,
  ID_FNC_STARTLVMOVIE = 28,
  ID_FNC_STOPLVMOVIE = 29,
  ID_FNC_CONTINUELVMOVIE = 30,
  ID_FNC_GETLVMOVIESTATE = 31,
  ID_FNC_SETLVCCDIMAGETYPE = 32,
  ID_FNC_GETLVCCDIMAGETYPE = 33,
  ID_FNC_SETLVBITAPIXEL = 34,
  ID_FNC_GETLVBITAPIXEL = 35,
  ID_FNC_SETLVSHIFTBITSFOR16 = 166,
  ID_FNC_GETLVSHIFTBITSFOR16 = 167,
  ID_FNC_SETLVBYTESACHANNEL = 168,
  ID_FNC_GETLVBYTESACHANNEL = 169,
};

// Live-view sub-state of the camera (tagE_CAMSTATE_LV).
enum : int32_t {
  ID_CAMSTT_LV_FIRST = 0,
  ID_CAMSTT_LV_IDLE = 1,
  ID_CAMSTT_LV_MOVIE = 2,
  ID_CAMSTT_LV_PAUSE = 3,
  ID_CAMSTT_LV_WAIT_RESTART = 4,
  ID_CAMSTT_LV_WAIT_RESTART_FROM_PAUSE = 5,
  ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC = 6,
};

// Still-capture sub-state of the camera.
enum : int32_t {
  ID_CAMSTT_SIA_IDLE = 1,
  ID_CAMSTT_SIA_CAPTURE = 2,
  ID_CAMSTT_SIA_TRANS_SINGLE = 3,
  ID_CAMSTT_SIA_TRANS_SHIFT = 4,
  ID_CAMSTT_SIA_IDLE_TRANS_SHIFT = 5,
};

// Board camera parameters used by the camera object itself.
enum : int32_t {
  ID_CAMPRM_CAMERA_STATUS = 0,
  ID_CAMPRM_CCD_TEMPERATURE = 97,
  ID_CAMPRM_OUTSIDE_TEMPERATURE = 98,
  ID_CAMPRM_CCD_TARGET_TEMPERATURE = 99,
  ID_CAMPRM_LV_IMAGE_SIZE = 71,
  ID_CAMPRM_LV_BINNING = 72,
  ID_CAMPRM_LV_BIT_A_PIXEL = 74,
  ID_CAMPRM_LV_ZOOM_POSITION = 76,
  ID_CAMPRM_LV_ZOOM = 77,
  ID_CAMPRM_LV_DMALINESIZE = 78,
  ID_CAMPRM_LV_CCD_IMAGE_TYPE = 105,
  ID_CAMPRM_SIA_PRECAPTURE = 86,
  ID_CAMPRM_SIA_SINGLE_DMALINESIZE = 89,
  ID_CAMPRM_SIA_SHIFT_DMALINESIZE = 90,
};

inline constexpr tagCAM_ERROR kCAM_UNEXPECTED_CAMERA_VALUE = static_cast<tagCAM_ERROR>(128);

// Board instructions of live view and the still capture.
enum : int32_t {
  ID_CAMINST_LV_START = 11,
  ID_CAMINST_LV_STOP = 12,
  ID_CAMINST_LV_COMP_TRANS = 15,
  ID_CAMINST_SIA_START = 16,
  ID_CAMINST_SIA_STOP = 17,
  ID_CAMINST_SIA_TRANS_SINGLE = 18,
  ID_CAMINST_SIA_TRANS_SHIFT = 19,
  ID_CAMINST_SIA_TRANS_STOP = 20,
  ID_CAMINST_SIA_COMP_TRANS_SINGLE = 21,
  ID_CAMINST_SIA_COMP_TRANS_SHIFT = 22,
  ID_CAMINST_SIA_END_TRANS_SHIFT = 23,
  // The CIF3 heads: a group of shift exposures, its stop, and the software trigger's exposure.
  ID_CAMINST_SIA_START_SHIFT_GROUP = 60,
  ID_CAMINST_SIA_STOP_SHIFT = 61,
  ID_CAMINST_SIA_SW_TRIGGER = 70,
};

// Camera status word: connected, powered, initialisation status, usable head.
inline constexpr uint16_t kStatusConnected = 0x0001;
inline constexpr uint16_t kStatusPowered = 0x0002;
inline constexpr uint16_t kStatusInitMask = 0x000C;
inline constexpr uint16_t kStatusInitComplete = 0x0008;
inline constexpr uint16_t kStatusInitFailed = 0x000C;
inline constexpr uint16_t kStatusHeadMask = 0x0030;
inline constexpr uint16_t kStatusHeadUsable = 0x0020;
// Words written to the status parameter.
inline constexpr uint16_t kStatusWritePowerOff = 0;
inline constexpr uint16_t kStatusWritePowerOn = 2;
inline constexpr uint16_t kStatusWriteStartInit = 10;

enum tagCAM_LV_IMAGE_SIZE : int32_t {};
enum tagCAM_SIA_IMAGE_SIZE : int32_t {};
enum tagCAM_LV_ZOOM_RATE_VALUE : int32_t { ZOOM_RATE_1 = 0, ZOOM_RATE_2 = 1, ZOOM_RATE_4 = 2, ZOOM_RATE_8 = 3 };
enum tagE_IP_LUT_MODE : int32_t {};
// Internal image types: what one live or still transfer holds.
inline constexpr tagE_IMAGETYPE ID_IMGTYP_HALF = static_cast<tagE_IMAGETYPE>(1);
inline constexpr tagE_IMAGETYPE ID_IMGTYP_NORMAL = static_cast<tagE_IMAGETYPE>(2);
inline constexpr tagE_IMAGETYPE ID_IMGTYP_FULL = static_cast<tagE_IMAGETYPE>(3);
inline constexpr tagE_IMAGETYPE ID_IMGTYP_SHIFT_HALF = static_cast<tagE_IMAGETYPE>(4);
inline constexpr tagE_IMAGETYPE ID_IMGTYP_SHIFT_NORMAL = static_cast<tagE_IMAGETYPE>(5);
inline constexpr tagE_IMAGETYPE ID_IMGTYP_BAYER = static_cast<tagE_IMAGETYPE>(29);
inline constexpr tagE_IMAGETYPE ID_IMGTYP_SHIFT_BAYER = static_cast<tagE_IMAGETYPE>(30);
enum tagCAM_INITIALIZE_PARAM : int32_t { kCAM_INITIALIZE_NONE = 0, kCAM_INITIALIZE_DEFAULT = 1 };

// Further callback identifiers the frame-grabber camera reports.
inline constexpr int32_t kCAM_EXT_TRIGGEREX = 11;
inline constexpr int32_t kCAM_LIGHT_PATH_SHUTTEREX = 12;
inline constexpr int32_t kCAM_LNK_RECEIVE = 18;
inline constexpr int32_t kCAM_LNK_SEND = 19;
inline constexpr int32_t kCAM_CALLBACK_ID_LAST = 21;

// The live-view geometry the camera memorises with each region.
struct tagCAM_LV_CONDITION {
  int32_t width;
  int32_t height;
  tagCAM_LV_IMAGE_SIZE imageSize;
  tagCAM_LV_BINNING_MODE binning;
  int32_t zoomX;
  int32_t zoomY;
  tagCAM_LV_ZOOM_RATE_VALUE zoomValue;
  tagCAM_IP_ORIENTATION orientation;
  int32_t reserved[8];
};


// Common parts every frame-grabber controller is made from: board object,
// coordinates converter and error converter, in this order.
enum : int { kPartBoard = 0, kPartConverter = 1, kPartErrorConverter = 2, kPartCount = 3 };
