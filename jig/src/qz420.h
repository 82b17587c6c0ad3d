#pragma once
// The QZ420/QZ450 procedures (black and level difference adjustments, their
// reset, the maintenance test) and the machinery they share. One procedure
// runs at a time per process; the state is module-wide.

#include <cstdint>
#include <string>

#include "camsdk/camtypes.h"
#include "rasterimage.h"

// Camera parameters of CAM_EST_SetCameraEx / CAM_EST_GetCameraEx (32-bit values).
enum : uint16_t {
  EST_PARAM_ADJUST_MODE = 0xF000,
  EST_PARAM_CLAMP_AREA = 0xF007,
  EST_PARAM_CLAMP = 0xF008,
  EST_PARAM_PIXEL_GAIN_RESET = 0xF009,
  EST_PARAM_PIXEL_GAIN = 0xF00A,
  EST_PARAM_EXPOSURE_TIME = 0x8030,
  EST_PARAM_OUTPUT_MODE = 0x8070,
  EST_PARAM_LUT_R = 0x8072,
  EST_PARAM_LUT_G = 0x8073,
  EST_PARAM_LUT_B = 0x8074,
  EST_PARAM_LUT_SAVE = 0x8075,
  EST_PARAM_LUT_RESET = 0x8076,
};

// Failure codes of the procedures.
inline constexpr int32_t kQZ420LightNotShielded = 204;
inline constexpr int32_t kQZ420TooDark = 205;
inline constexpr int32_t kQZ420TooBright = 206;
inline constexpr int32_t kQZ420NotSettled = 207;
inline constexpr int32_t kQZ420Failed = 208;

// Notices to the application's callback.
inline constexpr tagCAM_CALLBACK_ID kQZ420Notice = static_cast<tagCAM_CALLBACK_ID>(21);

int JIG_QZ420_AdjustBlackDiff(void* camera);
int JIG_QZ420_ResetDiff(void* camera);
int JIG_QZ420_AdjustLevelDiff(void* camera);
int JIG_QZ420_RunTest(void* camera, int32_t mode);
int JIG_QZ420_AdjustLevelDiffReplay(void* camera);
// Notices to the application's callback saved at set-up (event 21): an error
// code, and the progress of a series (1 go on, 0 the application asked to stop).
int JIG_QZ420_NotifyError(int32_t code);
int JIG_QZ420_NotifyProgress(uint32_t step, uint32_t total);

// Machinery.
// The live-view check: true when a procedure may start; false when the live
// view runs (the SDK's error 4) or the camera would not tell (its error 208).
bool JIG_QZ420_LiveViewCheck(void* camera);
// 0 when the camera refused a set-up call (qz420RefusedText names the calls);
// the set-up stops at a refused read, and JIG_QZ420_Restore undoes what it did.
int JIG_QZ420_Setup(void* camera);
int JIG_QZ420_Restore();
int JIG_QZ420_Capture(uint32_t timeoutMs);
// 0 also when the camera refused one of the wait's calls (qz420Refused).
int JIG_QZ420_AutoExpSetting(uint32_t timeoutMs, tagCAM_RATIONAL* exposure);
int JIG_QZ420_WaitParam(void* camera, uint16_t id, uint32_t expected, uint32_t timeoutMs);
int JIG_QZ420_SetParam(void* camera, uint16_t id, const uint32_t* data, uint32_t count);
int JIG_QZ420_GetParam(void* camera, uint16_t id, uint32_t* buffer, uint32_t count);
int JIG_QZ420_SetAdjustMode(void* camera, int on);
// The same write and read, with a refusal logged ("[Error]" line) and
// answered false: what the camera refused was neither written nor read.
bool qz420Write(void* camera, uint16_t id, const uint32_t* data, uint32_t count);
bool qz420Read(void* camera, uint16_t id, uint32_t* buffer, uint32_t count);
bool qz420AdjustMode(void* camera, int on);
void JIG_QZ420_GetEvalRegion(int kind, int index, ImageRect* rect);
void JIG_QZ420_GetClampArea(ImageRect* rect);
void JIG_QZ420_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void JIG_QZ420_OnCameraEvent(void* camera, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam,
                             tagCAM_ERROR error, void* user);

// Facts of the procedure in progress.
int32_t qz420CameraKind();
void* qz420Camera();
// The settings file, or empty when its path does not fit the 260 characters.
const char* qz420SettingsPath();
bool qz420PathTooLong();
uint32_t qz420Setting(const char* section, const char* key, uint32_t defaultValue);
// The value as the file writes it, sign included.
int32_t qz420SignedSetting(const char* section, const char* key, int32_t defaultValue);
// The calls the camera refused in the procedure in progress (from its set-up
// on): qz420Accepted notes the call when its result is 0 and answers whether
// it was accepted; qz420RefusedText gives an "[Error]" line for each, one a
// line, empty when it refused none.
bool qz420Accepted(int result, const char* call);
bool qz420Refused();
std::string qz420RefusedText();
// The application callback saved at set-up.
CAM_CALLBACK qz420SavedCallback();
void* qz420SavedUser();
