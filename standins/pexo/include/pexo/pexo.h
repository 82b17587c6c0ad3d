#pragma once
// Types of the second vendor's camera SDK ("pexo"), as its callers bind it:
// records, result codes, event and option codes, and one function-pointer type
// per entry point. Callers load the library at run time and look each entry
// point up by its name, so no function is declared here.
//
// Wide texts are UTF-16 (char16_t), as on the vendor's home platform.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque camera handle returned by Pexo_Open.
typedef struct PexoCamera* PexoHandle;

// Result code: negative means failure, zero or positive success.
typedef int32_t PexoResult;

#define PEXO_S_OK ((PexoResult)0x00000000)
#define PEXO_S_FALSE ((PexoResult)0x00000001)
#define PEXO_E_PENDING ((PexoResult)0x8000000A)
#define PEXO_E_NOTIMPL ((PexoResult)0x80004001)
#define PEXO_E_POINTER ((PexoResult)0x80004003)
#define PEXO_E_FAIL ((PexoResult)0x80004005)
#define PEXO_E_UNEXPECTED ((PexoResult)0x8000FFFF)
#define PEXO_E_WRONG_THREAD ((PexoResult)0x8001010E)
#define PEXO_E_TIMEOUT ((PexoResult)0x8001011F)
#define PEXO_E_ACCESSDENIED ((PexoResult)0x80070005)
#define PEXO_E_OUTOFMEMORY ((PexoResult)0x8007000E)
#define PEXO_E_GEN_FAILURE ((PexoResult)0x8007001F)
#define PEXO_E_INVALIDARG ((PexoResult)0x80070057)
#define PEXO_E_BUSY ((PexoResult)0x800700AA)
#define PEXO_E_CANCELLED ((PexoResult)0x800704C7)
#define PEXO_E_UNREACH ((PexoResult)0x80072743)

// Events passed to the pull-mode callback.
#define PEXO_EVENT_IMAGE 0x0004u             // a live image can be pulled
#define PEXO_EVENT_STILLIMAGE 0x0005u        // the still image of Pexo_Snap can be pulled
#define PEXO_EVENT_WBGAIN 0x0006u            // one-touch white balance finished
#define PEXO_EVENT_TRIGGERFAIL 0x0007u       // a trigger failed
#define PEXO_EVENT_BUFFER_OVERFLOW 0x0010u   // frame buffer overflow
#define PEXO_EVENT_QUEUE_OVERFLOW 0x0011u    // frame queue overflow
#define PEXO_EVENT_ERROR 0x0080u             // fatal camera error
#define PEXO_EVENT_DISCONNECTED 0x0081u      // camera disconnected
#define PEXO_EVENT_NOFRAMETIMEOUT 0x0082u    // no frame within the time-out
#define PEXO_EVENT_NOPACKETTIMEOUT 0x0085u   // no packet within the time-out

// Options of Pexo_put_Option / Pexo_get_Option.
#define PEXO_OPTION_RAW 4              // 0 processed images, 1 raw
#define PEXO_OPTION_BITDEPTH 6         // 0 8 bits, 1 high depth
#define PEXO_OPTION_TRIGGER 11         // 0 video, 1 software trigger, 2 external trigger
#define PEXO_OPTION_RGB 12             // 0 RGB24, 1 RGB48, 2 RGB32, 3 grey 8
#define PEXO_OPTION_FRAMERATE 17       // frame-rate cap in frames per second, 0 none
#define PEXO_OPTION_BINNING 23         // 1, 2, 4, 8 (0x80 set: average)
#define PEXO_OPTION_CG 25              // conversion gain: 0 low, 1 high, 2 HDR
#define PEXO_OPTION_UPSIDE_DOWN 35     // 1 bottom-up rows, 0 top-down
#define PEXO_OPTION_BYTEORDER 42       // 1 BGR, 0 RGB
#define PEXO_OPTION_AWB_CONTINUOUS 108 // 0 off, n > 0 continuous white balance every n ms

// Model capability: the camera has the HDR mode (option 25 value 2).
#define PEXO_FLAG_CG_HDR (1ull << 35)

typedef struct PexoResolution {
  uint32_t width;
  uint32_t height;
} PexoResolution;

// Model record, owned by the library.
typedef struct PexoModelV2 {
  const char16_t* name;      // 0: NUL-terminated, or null
  uint64_t flag;             // 8: PEXO_FLAG_*
  uint32_t maxspeed;         // 16
  uint32_t preview;          // 20: number of preview resolutions
  uint32_t still;            // 24: number of still resolutions
  uint32_t reserved;         // 28
  PexoResolution res[16];    // 32: preview resolutions
} PexoModelV2;

// Device list entry written by Pexo_EnumV2 (264 bytes).
typedef struct PexoDeviceV2 {
  char16_t displayname[64];  // 0: ends at the first NUL within the field
  char16_t id[64];           // 128: ends at the first NUL within the field
  const PexoModelV2* model;  // 256: or null
} PexoDeviceV2;

#define PEXO_MAX_DEVICES 128

#define PEXO_FRAMEINFO_FLAG_STILL 0x00000001u
#define PEXO_FRAMEINFO_FLAG_SEQ 0x00000002u
#define PEXO_FRAMEINFO_FLAG_TIMESTAMP 0x00000004u

// Frame information written by Pexo_PullImageV4 (104 bytes).
typedef struct PexoFrameInfoV4 {
  uint32_t width;            // 0
  uint32_t height;           // 4
  uint32_t flag;             // 8: PEXO_FRAMEINFO_FLAG_*
  uint32_t seq;              // 12: image number since the camera was opened
  uint64_t timestamp;        // 16: microseconds, steady clock
  uint32_t expotime;         // 24: microseconds
  uint16_t expogain;         // 28
  uint16_t blacklevel;       // 30
  uint8_t reserved[72];      // 32
} PexoFrameInfoV4;

typedef void (*PexoEventCallback)(unsigned event, void* context);
typedef void (*PexoWhiteBalanceCallback)(const int gain[3], void* context);

// The 21 entry points, in the order callers bind them.
typedef int (*Pexo_EnumV2_t)(PexoDeviceV2 devices[PEXO_MAX_DEVICES]);
typedef PexoHandle (*Pexo_Open_t)(const char16_t* idAndOptions);
typedef void (*Pexo_Close_t)(PexoHandle h);
typedef const char16_t* (*Pexo_Version_t)(void);
typedef PexoResult (*Pexo_StartPullModeWithCallback_t)(PexoHandle h, PexoEventCallback callback, void* context);
typedef PexoResult (*Pexo_Stop_t)(PexoHandle h);
typedef PexoResult (*Pexo_PullImageV4_t)(PexoHandle h, void* image, int still, int bits, int rowPitch,
                                         PexoFrameInfoV4* info);
typedef PexoResult (*Pexo_Snap_t)(PexoHandle h, uint32_t resolutionIndex);
typedef PexoResult (*Pexo_put_eSize_t)(PexoHandle h, uint32_t resolutionIndex);
typedef PexoResult (*Pexo_get_Size_t)(PexoHandle h, int* width, int* height);
typedef PexoResult (*Pexo_get_FinalSize_t)(PexoHandle h, int* width, int* height);
typedef PexoResult (*Pexo_get_FwVersion_t)(PexoHandle h, char version[16]);
typedef PexoResult (*Pexo_put_Option_t)(PexoHandle h, uint32_t option, int value);
typedef PexoResult (*Pexo_get_Option_t)(PexoHandle h, uint32_t option, int* value);
typedef PexoResult (*Pexo_put_AutoExpoEnable_t)(PexoHandle h, int enable);
typedef PexoResult (*Pexo_put_ExpoTime_t)(PexoHandle h, uint32_t microseconds);
typedef PexoResult (*Pexo_put_ExpoAGain_t)(PexoHandle h, uint16_t gain);
typedef PexoResult (*Pexo_get_ExpoAGainRange_t)(PexoHandle h, uint16_t* minimum, uint16_t* maximum,
                                                uint16_t* defaultGain);
typedef PexoResult (*Pexo_AwbInit_t)(PexoHandle h, PexoWhiteBalanceCallback done, void* context);
typedef PexoResult (*Pexo_put_WhiteBalanceGain_t)(PexoHandle h, int gain[3]);
typedef PexoResult (*Pexo_put_Roi_t)(PexoHandle h, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(PexoDeviceV2) == 264, "device entry layout");
static_assert(offsetof(PexoDeviceV2, id) == 128 && offsetof(PexoDeviceV2, model) == 256, "device entry layout");
static_assert(offsetof(PexoModelV2, flag) == 8 && offsetof(PexoModelV2, still) == 24, "model record layout");
static_assert(sizeof(PexoFrameInfoV4) == 104, "frame information layout");
#endif
