#pragma once
// Types of the camera SDK's exported interface: error values, callback,
// enumerations and records passed between the application, the CAM_*
// functions and the camera objects. Enumerations whose members the camera
// families define are declared here with their 32-bit width only.

#include <cstdint>

// Error and detail values. 1000 as a detail means "no detail"; values from
// 10000 upwards are warnings.
enum tagCAM_ERROR : int32_t {
  kCAM_NO_ERROR = 0,
  kCAM_API_INVALID_OBJECT = 1,
  kCAM_API_INVALID_PARAM = 2,
  kCAM_API_PARAM_OUT_OF_RANGE = 3,
  kCAM_API_CALLED_IN_INVALID_STATE = 4,
  kCAM_API_LIB_INITIALIZE_ERROR = 5,
  kCAM_API_INTERNAL_ERROR = 6,
  kCAM_WRONG_SYNCHRONIZED_MODE = 7,
  kCAM_WINAPI_ERROR = 8,
  kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER = 9,
  kCAM_API_NOT_SUPPORTED = 10,
  kCAM_API_OBJECT_ALREADY_CREATED = 11,
  kCAM_API_CAMERA_NOT_FOUND = 12,
  kCAM_API_ENUM_FAILED = 13,
  kCAM_NO_CALLBACK_FUNC = 18,
  kCAM_AE_INVALID_ADJUSTMENT_PARAM = 24,
  kCAM_AE_INVALID_REGION = 26,
  kCAM_AE_INVALID_LOCK_STATE = 28,
  kCAM_AE_INVALID_TARGET_VALUE = 29,
  kCAM_EXP_INVALID_MODE = 35,
  kCAM_EXP_INVALID_SHUTTER_SPEED = 36,
  kCAM_EXP_INVALID_ISO = 37,
  kCAM_EXP_INVALID_ISO_GAIN = 38,
  kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE = 39,
  kCAM_EXP_INVALID_APPROPRIATEEXPCOUNT = 42,
  kCAM_EXP_INVALID_ONETIME_TIMEOUT = 43,
  kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT = 44,
  kCAM_FCS_INVALID_REGION = 46,
  kCAM_WB_CALIBRATE_ERROR = 47,
  kCAM_WB_INVALID_MODE = 49,
  kCAM_WB_INVALID_REGION = 50,
  kCAM_WB_INVALID_GAIN = 51,
  kCAM_BB_INVALID_MODE = 55,
  kCAM_BB_INVALID_REGION = 56,
  kCAM_BB_INVALID_OFFSET = 57,
  kCAM_IP_INVALID_ORIENTATION = 58,
  kCAM_IP_INVALID_SHARPNESS = 59,
  kCAM_IP_INVALID_COLOR_MODE = 60,
  kCAM_IP_INVALID_LEVEL_ADJUST = 61,
  kCAM_IP_INVALID_NOISE_REDUCTION = 63,
  kCAM_LV_INVALID_IMAGE_SIZE = 66,
  kCAM_LV_INVALID_BINNING_MODE = 67,
  kCAM_LV_CANNOT_SET_SPECIFIED_BINNING_MODE = 68,
  kCAM_LV_INVALID_CCD_IMAGE_TYPE = 72,
  kCAM_LV_MOVIE_ERROR = 73,
  kCAM_LV_MOVIE_TIMEOUT = 74,
  kCAM_LV_INVALID_BIT_A_PIXEL = 75,
  kCAM_REC_START_ERROR = 76,
  kCAM_REC_STOP_ERROR = 77,
  kCAM_REC_INVALID_FILENAME = 79,
  kCAM_REC_INVALID_FORMAT = 81,
  kCAM_REC_INVALID_FRAMETIME = 82,
  kCAM_REC_INVALID_IMAGE_SIZE = 83,
  kCAM_REC_INVALID_BINNING_MODE = 84,
  kCAM_SIA_INVALID_ACCUMULATE_MODE = 88,
  kCAM_SIA_INVALID_ACCUMULATE_TIMES = 89,
  kCAM_SIA_INVALID_BYTES_A_CHANNEL = 90,
  kCAM_SIA_INVALID_SHIFT_BITS_FOR_16 = 91,
  kCAM_SIA_INVALID_IMAGE_SIZE = 92,
  kCAM_SIA_INVALID_BINNING_MODE = 94,
  kCAM_SIA_CANNOT_SET_SPECIFIED_BINNING_MODE = 95,
  kCAM_SIA_INVALID_CCD_IMAGE_TYPE = 100,
  kCAM_SIA_CAPTURE_ERROR = 101,
  kCAM_SIA_CAPTURE_TIMEOUT = 102,
  kCAM_COM_TIMEOUT = 109,
  kCAM_BOARD_FUNC_ERROR = 110,
  kCAM_CAMERA_ERROR = 112,
  kCAM_CCD_HOT_WARNING = 115,
  kCAM_CCD_COOL_WARNING = 116,
  kCAM_IFCARD_ERROR = 125,
  kCAM_CAMERA_UNKNOWN_ERROR = 128,
  kCAM_IFCARD_CONFIGURATION_NOT_COMPLETED = 129,
  kCAM_EST_INVALID_DEVICE_ID = 137,
  kCAM_INVALID_OPEN_DELAY = 142,
  kCAM_IP_INVALID_CUSTOM_BW_COEFFICIENT = 143,
  kCAM_CAMERA_HEAD_POWER_ERROR = 144,
  kCAM_LV_INVALID_BYTES_A_CHANNEL = 147,
  kCAM_LV_INVALID_SHIFT_BITS_FOR_16 = 148,
  kCAM_CAMERA_FW_ERROR = 152,
  kCAM_IP_INVALID_COLOR_SPACE_MODE = 158,
  kCAM_EXP_INVALID_ROTATION_COUNT = 163,
  kCAM_LV_INVALID_ROI_RECT = 171,
  kCAM_SIA_INVALID_ROI_RECT = 172,
  kCAM_SIA_CANNOT_RANDOM_TRIGGER = 173,
  kCAM_OUT_OF_MEMORY = 187,
  kCAM_IP_INVALID_CONTRAST_MODE = 190,
  kCAM_WB_CANNOT_SET_GAIN_IN_CURRENT_MODE = 191,
  kCAM_ROI_INVALID_PARAMETER = 192,
  kCAM_ROI_INVALID_AE_REGION = 200,
  kCAM_ROI_INVALID_FOCUS_REGION = 202,
  kCAM_IP_HDR_INVALID_PARAMETER = 209,
  kCAM_HDR_LIBRARY_ERROR_FIRST = 214,
  kCAM_HDR_LIBRARY_ERROR_LAST = 221,
  kCAM_HDR_LIBRARY_ERROR_OTHER = 222,
  kCAM_FATAL_DEVICE_ERROR_1 = 224,
  kCAM_FATAL_DEVICE_ERROR_2 = 225,
  kCAM_DETAIL_NONE = 1000,
  kCAM_DETAIL_CREATE_FAILED = 1001,
  kCAM_WARNING_FIRST = 10000,
};

enum tagCAM_CALLBACK_ID : int32_t {
  kCAM_INITCAMERAEX = 0,
  kCAM_ERROREX = 1,
  kCAM_1FRAMETRANSFEREX = 2,
  kCAM_SIA_CAPTUREEX = 3,
  kCAM_WB_CALIBRATEEX = 4,
  kCAM_BB_CALIBRATEEX = 5,
  kCAM_EXP_SETMODEEX = 6,
  kCAM_REC_1FRAMERECORDEX = 7,
  kCAM_EST_PROGRESS_UPDATEEX = 17,
};

// wParam of kCAM_SIA_CAPTUREEX.
enum tagCAM_SIA_CAPTURE_KIND : int32_t {
  kCAM_SIA_NORMALCAPTURE = 0,
  kCAM_SIA_PRECAPTURE = 1,
  kCAM_SIA_DARKCAPTURE_START = 2,
  kCAM_SIA_RANDOM_TRIGGER = 3,
};

enum tagCAM_DEVICE_ID : int32_t {
  kCAM_CAMERA_HEAD = 0,
  kCAM_IFCARD = 1,
  kCAM_IFCARD_FPGA_DIP1 = 2,
  kCAM_IFCARD_FPGA_DIP2 = 3,
  kCAM_IFCARD_FPGA_SDRAMC = 4,
  kCAM_IFCARD_CISC = 5,
  kCAM_IFCARD_ID = 6,
  kCAM_DLL_SENCOR = 7,
  kCAM_DLL_BOARDEX = 8,
  kCAM_IFCARD_CISC_BOOT = 9,
  kCAM_SYS_MALAD = 10,
};

enum tagCAM_POWER_STATE : int32_t { kCAM_POWER_ON = 0, kCAM_POWER_OFF = 1 };
enum tagCAM_CONNECT_STATUS : int32_t { kCAM_CONNECTED_CAMERA = 0, kCAM_NOT_CONNECTED_CAMERA = 1 };
enum tagCAM_EXTERNAL_TRIGGER_STATE_EX : int32_t {
  kCAM_EXTERNAL_TRIGGER_STATE_AUTO = 0,
  kCAM_EXTERNAL_TRIGGER_STATE_ACTIVE = 1,
  kCAM_EXTERNAL_TRIGGER_STATE_PASSIVE = 2,
};
enum tagCAM_LNK_STATUS : int32_t {
  kCAM_LNK_NOT_READY = 0,
  kCAM_LNK_READY = 1,
  kCAM_LNK_FRAME_SENDING = 2,
  kCAM_LNK_FRAME_RECEIVING = 3,
  kCAM_LNK_ERROR = 4,
};
enum tagCAM_REC_BINNING_MODE : int32_t {
  kCAM_REC_BINNING_OFF = 0,
  kCAM_REC_BINNING_2x2 = 1,
  kCAM_REC_BINNING_4x4 = 2,
  kCAM_REC_BINNING_8x8 = 3,
};
enum tagCAM_REC_FORMAT : int32_t {
  kCAM_REC_MPEG1_HIGH_QUALITY = 1,
  kCAM_REC_MPEG1_MEDIUM_QUALITY = 2,
  kCAM_REC_MPEG1_LOW_QUALITY = 3,
};
enum tagCAM_LV_CCD_IMAGE_TYPE : int32_t { kCAM_LV_CCD_IMAGE_NORMAL = 0, kCAM_LV_CCD_IMAGE_BAYER = 1 };
enum tagCAM_SIA_BINNING_MODE : int32_t {
  kCAM_SIA_BINNING_OFF = 0,
  kCAM_SIA_BINNING_2x2 = 1,
  kCAM_SIA_BINNING_4x4 = 2,
};
enum tagCAM_SIA_CCD_IMAGE_TYPE : int32_t { kCAM_SIA_CCD_IMAGE_NORMAL = 0 };
enum tagCAM_EXP_MODE : int32_t {
  kCAM_EXP_MANUAL = 0,
  kCAM_EXP_AE_NORMAL = 1,
  kCAM_EXP_AE_SFL = 2,
  kCAM_EXP_AE_CUSTOM = 3,
  kCAM_EXP_AE_NORMAL_PAUSE = 4,
  kCAM_EXP_AE_SFL_PAUSE_SENSITIVE = 5,
  kCAM_EXP_AE_SFL_PAUSE_LOW_SENSITIVE = 6,
  kCAM_EXP_AE_NORMAL_ONE_TIME = 7,
  kCAM_EXP_AE_SFL_ONE_TIME = 8,
  kCAM_EXP_AE_SFL2 = 9,
  kCAM_EXP_AE_SFL2_ONE_TIME = 10,
  kCAM_EXP_AE_SFL2_PAUSE_SENSITIVE = 11,
  kCAM_EXP_AE_SFL2_PAUSE_LOW_SENSITIVE = 12,
};
enum tagCAM_IP_COLOR_MODE : int32_t { kCAM_IP_COLOR = 0, kCAM_IP_YUV = 4 };
enum tagCAM_IP_CONTRAST_MODE : int32_t {
  kCAM_IP_CONTRAST_MODE_LOW = 0,
  kCAM_IP_CONTRAST_MODE_NORMAL = 1,
  kCAM_IP_CONTRAST_MODE_HIGH = 2,
  kCAM_IP_CONTRAST_MODE_LINEAR = 3,
};

// Members defined by the camera families.
enum tagCAM_LIGHTPATH_SHUTTER_STATE : int32_t {};
enum tagCAM_EXT_TRG_LIVE_MODE : int32_t {};
enum tagCAM_VIRTUAL_LEVEL : int32_t {};
enum tagCAM_TEMPERATURE_TYPE_EX : int32_t {};
enum tagCAM_DEVICE_PARTS_STATE : int32_t {};
enum tagCAM_OUTPUT_LOG_ID : int32_t {};
enum tagCAM_DEBUG_REGISTER_EX : int32_t {};
enum tagCAM_REGISTER_EX : int32_t {};
enum tagCAM_EST_BEHAVIOR_MODE : int32_t {};
enum tagCAM_LNK_ERROR_STATUS : int32_t {};
enum tagCAM_REC_RECORD_MODE : int32_t {};
enum tagCAM_LV_BINNING_MODE : int32_t {};
enum tagCAM_LV_MOVIE_STATE : int32_t {};
enum tagCAM_SIA_PRECAPTUREMODE : int32_t {};
enum tagCAM_SIA_ACCUMULATE_MODE : int32_t {};
enum tagCAM_SIA_SHIFT_MODE : int32_t {};
enum tagCAM_AE_MODE : int32_t {};
enum tagCAM_AE_LOCK_STATE : int32_t {};
enum tagCAM_AE_STATUS : int32_t {};
enum tagCAM_AE_SFL2_MODE : int32_t {};
enum tagCAM_EXP_GAINED_EXPOSURE_MODE : int32_t {};
enum tagCAM_EXP_CCD_SENSITIVITY_MODE : int32_t {};
enum tagCAM_WB_MODE : int32_t {};
enum tagCAM_BB_MODE : int32_t {};
enum tagCAM_WB_COLOR_TEMPERATURE : int32_t {};
enum tagCAM_IP_ORIENTATION : int32_t {};
enum tagCAM_IP_SHARPNESS : int32_t {};
enum tagCAM_IP_NOISE_REDUCTION : int32_t {};
enum tagCAM_IP_COLOR_SPACE_MODE : int32_t {};
enum tagCAM_IP_TRANSFER_MODE : int32_t {};
enum tagCAM_IP_ANTI_HALATION_MODE : int32_t {};
enum tagCAM_IP_DEV_NR_MODE : int32_t {};
enum tagCAM_IP_BLEACH_CORRECTION_MODE : int32_t {};
enum tagCAM_IP_8COLOR_ADJUSTMENT_MODE : int32_t {};
enum tagCAM_IP_PIXEC_DEFECTS_MODE : int32_t {};
enum tagCAM_IP_SHADING_MODE : int32_t {};
enum tagCAM_IP_OBJECT_DETECTION_MODE : int32_t {};
enum tagCAM_IP_BAND_ENHANCE_MODE : int32_t {};
enum tagCAM_IP_BAND_ENHANCE_PARAM_TYPE : int32_t {};

// Region: inclusive left, top, right, bottom in sensor coordinates.
struct tagCAM_RECTANGLE_EX {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// A time in seconds as numerator / denominator.
struct tagCAM_RATIONAL {
  int32_t numerator;
  int32_t denominator;
};

// Exposure times of an exposure rotation; a count beside it says how many are used.
struct tagCAM_ROTATE_RATIONALS {
  tagCAM_RATIONAL times[10];
};

// Average pixel values over a measuring region, 0..255 each.
struct tagCAM_AREA_AVE_EX {
  int32_t red;
  int32_t green;
  int32_t blue;
};

// One colour-matrix coefficient: sign (non-zero = negative), integer part and
// fraction in 1/128.
struct tagCAM_EST_DECIMAL {
  int32_t sign;
  int32_t integer;
  int32_t fraction;
};

// Level adjustment of one channel.
struct tagCAM_IP_LEVEL_ADJUST_EX {
  int32_t ch;
  int32_t InShadow;
  int32_t InHilight;
  double Gamma;
  int32_t OutShadow;
  int32_t OutHilight;
};

// HDR start settings.
struct tagCAM_IP_HDR_START_PARAM {
  int32_t Mode;        // 0 off, 1 GPU (CUDA), 2 processor
  int32_t DeviceId;    // CUDA device index
  int32_t OutputMode;  // 0 tone-compressed, 1 merged (real HDR), 2 both
  uint16_t* pImageRealHDR;  // caller's buffer of the merged image (output modes 1 and 2)
  int32_t nHdrBits;         // set by the controller
  int32_t nBracketMode;     // 0 ratio table by merge count, 1 geometric range
  int32_t MergeNum;
  double dBracketRatio;        // set by the controller
  double dFirstExposureRatio;  // set by the controller
  tagCAM_RATIONAL MinExposure;
  tagCAM_RATIONAL MaxExposure;
  int32_t TextureMode;  // 0 normal, 1 hard
  int32_t TuningMode;   // compression procedure 0..5
  double dCompressParamA;
  double dCompressParamB;
};

// HDR tuning values in the interface's units.
struct tagCAM_IP_HDR_UPDATE_PARAM {
  int32_t Brightness;
  int32_t Texture;
  int32_t Contrast;
  int32_t Saturation;
  double dGain;
  int32_t nOffset;
  double dMeanBase;
  int32_t nUpperLimit;
  int32_t nLowerLimit;
  int32_t nUpperLimitOffset;
  int32_t bFixManualSettings;
};

// Disk space figure of a recording (a 64-bit unsigned quantity).
struct tagCAM_DISK_SIZE_EX {
  uint64_t QuadPart;
};

// Records whose layout belongs to the camera families that fill them.
struct CAM_IMAGE_INFO;
struct CAM_SIA_IMAGE_INFO;
struct CAM_IP_NOISE_SUPPRESSION_INFO;
// A firmware or FPGA image for CAM_EST_UpdateEx. The key tells update
// records from anything else handed over by mistake; every camera family
// checks the same key.
enum tagCAM_EST_UPDATE_TARGET : int32_t {};
struct tagCAM_EST_UPDATE_DATA {
  uint32_t dwKey;
  tagCAM_EST_UPDATE_TARGET kTarget;
  uint32_t dwSize;
  uint8_t* pbyData;
};
inline constexpr uint32_t kCAM_EST_UPDATE_KEY = 0x51A7D0C5u;

class CCameraCore;

// The camera handle: the current camera object returned by CAM_CreateCameraEx.
typedef CCameraCore* CAM_HANDLE;

// The application callback, called on the camera object's own threads.
typedef void (*CAM_CALLBACK)(void* handle, tagCAM_CALLBACK_ID event, uint64_t wParam, int64_t lParam,
                             tagCAM_ERROR error, void* userData);

// Evaluate function of custom auto exposure.
typedef int32_t (*CAM_AE_EVALUATE_FUNCTION)(void* handle, const unsigned char* image, int32_t width,
                                            int32_t height, int32_t bitsPerPixel, tagCAM_RECTANGLE_EX* region,
                                            uint32_t target, tagCAM_RATIONAL* currentShutter,
                                            tagCAM_RATIONAL* newShutter, tagCAM_AE_STATUS* status,
                                            tagCAM_ERROR* error, void* userValue);
