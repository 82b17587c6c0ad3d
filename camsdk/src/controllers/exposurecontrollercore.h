#pragma once
// CExposureControllerCore: the exposure controller as the frame-grabber
// camera object reaches it, in slot order.

#include <cstdint>

#include "camsdk/camtypes.h"

// Exposure adjustment: 0 off, 1 in the camera head, 2 by exposure time.
enum tagE_EXP_ADJUSTMENT_MODE : int32_t {
  EXP_ADJUSTMENT_OFF = 0,
  EXP_ADJUSTMENT_IN_CAMERA = 1,
  EXP_ADJUSTMENT_BY_TIME = 2,
};

class CExposureControllerCore {
 public:
  virtual ~CExposureControllerCore() = default;
  virtual int Initialize() = 0;
  virtual int SetDefaultParameters() = 0;
  virtual int SetAdjustment(int bSynchronized, long adjustment) = 0;
  virtual int GetAdjustment(int bSynchronized, long* adjustment) = 0;
  virtual int RegisterEvaluateFunction(int bSynchronized, CAM_AE_EVALUATE_FUNCTION function, void* user) = 0;
  virtual int SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int SetRegion2(int bSynchronized, const tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int SetMode(int bSynchronized, tagCAM_EXP_MODE mode) = 0;
  virtual int GetMode(int bSynchronized, tagCAM_EXP_MODE* mode) = 0;
  virtual int SetLock(int bSynchronized, tagCAM_AE_LOCK_STATE lock) = 0;
  virtual int GetLock(int bSynchronized, tagCAM_AE_LOCK_STATE* lock) = 0;
  virtual int SetTargetValue(int bSynchronized, unsigned long value) = 0;
  virtual int GetTargetValue(int bSynchronized, unsigned long* value) = 0;
  virtual int GetExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) = 0;
  virtual int ResetExposedStatus() = 0;
  virtual int SetAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) = 0;
  virtual int GetAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) = 0;
  virtual int SetManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) = 0;
  virtual int GetManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) = 0;
  virtual int SetIso(int bSynchronized, long iso) = 0;
  virtual int GetIso(int bSynchronized, long* iso) = 0;
  virtual int SetGainedExposureMode(int bSynchronized, unsigned long mode) = 0;
  virtual int GetGainedExposureMode(int bSynchronized, long* mode) = 0;
  virtual int SetCCDSensitivityMode(int bSynchronized, long mode) = 0;
  virtual int GetCCDSensitivityMode(int bSynchronized, long* mode) = 0;
  virtual int SetOneTimeAEConditions(int bSynchronized, long count, long timeout) = 0;
  virtual int GetOneTimeAEConditions(int bSynchronized, long* count, long* timeout) = 0;
  virtual int StopOneTime(int bSynchronized) = 0;
  virtual int StopExposure() = 0;
  virtual int GetAeValue(int bSynchronized, unsigned long* value) = 0;
  virtual int GetSFLAeValue(int bSynchronized, unsigned long* value) = 0;
  virtual int SetAeValueOffset(int bSynchronized, long offset) = 0;
  virtual int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) = 0;
  virtual int SetIsoGain(int bSynchronized, long gain, long second) = 0;
  virtual int GetIsoGain(int bSynchronized, long* gain, long* second) = 0;
  virtual int SetRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) = 0;
  virtual int GetRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) = 0;
  // Once per live frame: 32 bits a pixel for 8-bit channels, 16 for 16-bit samples.
  virtual int ExecAeControl(void* context, unsigned char* data, int width, int height, int bitsPerPixel,
                            int* complete, tagCAM_EXP_MODE* mode) = 0;
  virtual int SetWBGain(double r, double g, double b) = 0;
  virtual int SetBBOffset(int16_t r, int16_t g, int16_t b) = 0;
  virtual int SetLVBinningMode(tagCAM_LV_BINNING_MODE mode) = 0;
  virtual int SetRegionBuffer(tagCAM_RECTANGLE_EX region) = 0;
  virtual int GetShutterSpeed(tagCAM_RATIONAL* speed) = 0;
  virtual int SetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE mode, int keep) = 0;
  virtual int GetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE* mode) = 0;
  virtual double GetAdjustmentGainForLUT() = 0;
  virtual int GetLastError(tagCAM_ERROR* last) = 0;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
  virtual int SetParam(long blockDivisor, long blockValueDivisor, long brightBlockLimit, long brightLevel,
                       long motionThreshold, long shortPause, long largeMotionThreshold, long longPause,
                       long histogramShift) = 0;
  virtual int SetIPColor(tagCAM_IP_COLOR_MODE mode) = 0;
  virtual int GetExposureStatus(int* a, int* b, long* c) = 0;
  virtual int SetCustomBWCoefficient(double c1, double c2, double c3) = 0;
  virtual int SetAECoefficientUse(int use) = 0;
  virtual int SetManualShutterSpeed2(int bSynchronized, tagCAM_ROTATE_RATIONALS* items, long count) = 0;
  virtual int GetManualShutterSpeed2(int bSynchronized, tagCAM_ROTATE_RATIONALS* items) = 0;
  virtual int SetRotationCount(int bSynchronized, long count) = 0;
  virtual int GetRotationCount(int bSynchronized, long* count) = 0;
  virtual int SetSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double ratio, double threshold) = 0;
  virtual int GetSFL2AeValue(int bSynchronized, unsigned long* value) = 0;
  virtual int SetHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int SetHistCoef(int bSynchronized, double r, double g, double b) = 0;
  virtual int GetHistCoef(int bSynchronized, double* r, double* g, double* b) = 0;
  virtual int SetAutoAETargetValueMode(int mode) = 0;
  virtual int GetAutoAETargetValueMode(int* mode) = 0;
  virtual int SetContrastMode(long mode) = 0;
};
