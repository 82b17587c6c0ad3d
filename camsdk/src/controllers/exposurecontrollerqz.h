#pragma once
// CExposureControllerQZ: the exposure controller of the frame-grabber
// cameras: exposure mode, AE lock, target and adjustment, AE region, the AE
// and manual shutter speeds on the model's exposure-time grid, ISO, one-time
// AE conditions and the per-frame automatic exposure (normal, SFL, custom,
// and the pause modes' movement detection). The models fill in the
// permission lookup, mode change, manual speed, ISO tables and pause wait.
//
// The setters run on application threads and ExecAeControl on the camera's
// event thread: one controller lock covers every public operation and every
// AE step, so speeds, mode, target and histories never tear. The custom
// evaluate function is called with the lock released.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "controllers/exposurecontrollercore.h"
#include "controllers/exposuretime.h"
#include "controllers/fgcontroller.h"

// Function identifiers of the controller's permission table.
enum : long {
  ID_FNC_EXP_SETADJUSTMENT = 1,
  ID_FNC_EXP_GETADJUSTMENT = 2,
  ID_FNC_EXP_REGISTEREVALUATEFUNCTION = 3,
  ID_FNC_EXP_SETREGION = 4,
  ID_FNC_EXP_GETREGION = 5,
  ID_FNC_EXP_SETMODE = 6,
  ID_FNC_EXP_GETMODE = 7,
  ID_FNC_EXP_SETLOCK = 8,
  ID_FNC_EXP_GETLOCK = 9,
  ID_FNC_EXP_SETTARGETVALUE = 10,
  ID_FNC_EXP_GETTARGETVALUE = 11,
  ID_FNC_EXP_GET_EXPOSEDSTATUS = 12,
  ID_FNC_EXP_SETAESHUTTERSPEED = 13,
  ID_FNC_EXP_GET_AESHUTTERSPEED = 14,
  ID_FNC_EXP_SETMANUALSHUTTERSPEED = 15,
  ID_FNC_EXP_GET_MANUALSHUTTERSPEED = 16,
  ID_FNC_EXP_SETONETIMEAECONDITIONS = 17,
  ID_FNC_EXP_GETONETIMEAECONDITIONS = 18,
  ID_FNC_EXP_STOPONETIME = 19,
  ID_FNC_EXP_SETGAINEDEXPOSUREMODE = 26,
  ID_FNC_EXP_GETGAINEDEXPOSUREMODE = 27,
  ID_FNC_EXP_SETREALEXPOSURELIMIT = 30,
  ID_FNC_EXP_GETREALEXPOSURELIMIT = 31,
  ID_FNC_EXP_SETROTATIONCOUNT = 32,
  ID_FNC_EXP_GETROTATIONCOUNT = 33,
  ID_FNC_EXP_SETSFL2PARAM = 34,
  ID_FNC_EXP_SETHISTREGION = 35,
  ID_FNC_EXP_GETHISTREGION = 36,
  ID_FNC_EXP_SETHISTCOEF = 37,
  ID_FNC_EXP_LAST = 38,
};

class CExposureControllerQZ : public CExposureControllerCore, public CFgController {
 public:
  explicit CExposureControllerQZ(void** parts);
  ~CExposureControllerQZ() override;

  int Initialize() override { return 1; }
  int SetDefaultParameters() override;
  int SetAdjustment(int bSynchronized, long adjustment) override;
  int GetAdjustment(int bSynchronized, long* adjustment) override;
  int RegisterEvaluateFunction(int bSynchronized, CAM_AE_EVALUATE_FUNCTION function, void* user) override;
  int SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetRegion2(int, const tagCAM_RECTANGLE_EX*) override { return 0; }
  int GetRegion2(int, tagCAM_RECTANGLE_EX*) override { return 0; }
  int GetMode(int bSynchronized, tagCAM_EXP_MODE* mode) override;
  int SetLock(int bSynchronized, tagCAM_AE_LOCK_STATE lock) override;
  int GetLock(int bSynchronized, tagCAM_AE_LOCK_STATE* lock) override;
  int SetTargetValue(int bSynchronized, unsigned long value) override;
  int GetTargetValue(int bSynchronized, unsigned long* value) override;
  int GetExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) override;
  int ResetExposedStatus() override;
  int SetAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetIso(int bSynchronized, long iso) override;
  int GetIso(int bSynchronized, long* iso) override;
  int SetOneTimeAEConditions(int bSynchronized, long count, long timeout) override;
  int GetOneTimeAEConditions(int bSynchronized, long* count, long* timeout) override;
  int StopOneTime(int bSynchronized) override;
  int StopExposure() override;
  int GetAeValue(int bSynchronized, unsigned long* value) override;
  int GetSFLAeValue(int bSynchronized, unsigned long* value) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int SetIsoGain(int bSynchronized, long gain, long second) override;
  int GetIsoGain(int bSynchronized, long* gain, long* second) override;
  int ExecAeControl(void* context, unsigned char* data, int width, int height, int bitsPerPixel, int* complete,
                    tagCAM_EXP_MODE* mode) override;
  int SetWBGain(double r, double g, double b) override;
  int SetBBOffset(int16_t r, int16_t g, int16_t b) override;
  int SetLVBinningMode(tagCAM_LV_BINNING_MODE mode) override;
  int SetRegionBuffer(tagCAM_RECTANGLE_EX region) override;
  int GetShutterSpeed(tagCAM_RATIONAL* speed) override;
  int SetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE mode, int keep) override;
  int GetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE* mode) override;
  double GetAdjustmentGainForLUT() override;
  int GetLastError(tagCAM_ERROR* last) override { return CopyLastError(last); }
  int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) override { return CopyDetailError(last, detail); }
  int SetParam(long blockDivisor, long blockValueDivisor, long brightBlockLimit, long brightLevel,
               long motionThreshold, long shortPause, long largeMotionThreshold, long longPause,
               long histogramShift) override;
  int SetIPColor(tagCAM_IP_COLOR_MODE mode) override;
  int GetExposureStatus(int* a, int* b, long* c) override;
  int SetManualShutterSpeed2(int, tagCAM_ROTATE_RATIONALS*, long) override { return NotSupported(); }
  int GetManualShutterSpeed2(int, tagCAM_ROTATE_RATIONALS*) override { return NotSupported(); }
  int SetRotationCount(int, long) override { return NotSupported(); }
  int GetRotationCount(int, long*) override { return NotSupported(); }
  int SetSFL2Param(int, tagCAM_AE_SFL2_MODE, double, double) override { return NotSupported(); }
  int GetSFL2AeValue(int, unsigned long*) override { return NotSupported(); }
  int SetHistRegion(int, const tagCAM_RECTANGLE_EX*) override { return NotSupported(); }
  int GetHistRegion(int, tagCAM_RECTANGLE_EX*) override { return NotSupported(); }
  int SetHistCoef(int, double, double, double) override { return NotSupported(); }
  int GetHistCoef(int, double*, double*, double*) override { return NotSupported(); }
  int SetAutoAETargetValueMode(int) override { return NotSupported(); }
  int GetAutoAETargetValueMode(int*) override { return NotSupported(); }
  int SetContrastMode(long) override { return NotSupported(); }

  virtual int ExecAeControlForSFL2Auto(int, int) { return 0; }
  virtual int SetAeParam(tagCAM_EXP_MODE mode);
  // Hardware writers and readers: a fixed camera parameter each; 0 without a board.
  virtual int SetManualShutterSpeedToFW(uint16_t* words, long bytes);
  virtual int SetIsoToFW(uint16_t* words, long bytes);
  virtual int SetGainedExposureModeToFW(uint16_t* words, long bytes);
  virtual int SetAeAreaToFW(uint16_t* words, long bytes);
  virtual int SetAeHistAreaToFW(uint16_t* words, long bytes);
  virtual int GetAeHistAreaToFW(uint16_t* words, long bytes);
  virtual int SetAeHistCoefToFW(uint16_t* words, long bytes);
  virtual int GetAeHistCoefToFW(uint16_t* words, long bytes);
  virtual int SetIsoGainToFW(uint16_t* words, long bytes);
  virtual int GetIsoGainToFW(uint16_t* words, long bytes);
  virtual int SetRealExposureLimitToFW(uint16_t* words, long bytes);
  virtual int GetRealExposureLimitToFW(uint16_t* words, long bytes);
  virtual int SetExposureRotationToFW(uint16_t* words, long bytes);
  virtual int SetAeAdjustmentToFW(uint16_t* words, long bytes);
  virtual int GetAvePixelsData(tagCAM_AREA_AVE_EX* average);
  virtual void ResetAEExecCounterAll();
  virtual void ResetAEExecCounter(tagCAM_EXP_MODE mode);
  virtual int GetFuncEnable(long function, long state) const = 0;
  virtual int CheckGetISOValue(long iso, uint16_t* code) const = 0;
  virtual int CheckGetISO(uint16_t code, long* iso) const = 0;
  virtual int GetAutoPauseWaitCount(int width, int height) = 0;
  virtual int IsEnableAeMode(tagCAM_EXP_MODE mode) { return mode >= 0 && mode <= 8; }

 protected:
  // The camera parameters the hardware members write; QZ810 renumbers them.
  enum class Param { ManualSpeed, Iso, GainedMode, AeArea, AeAdjustment, RealLimit, Rotation, HistArea, HistCoef, IsoGain };
  virtual int ParamId(Param which) const;
  // Milliseconds of the system tick counter (32-bit, wrapping).
  virtual uint32_t TickCount() const;

  // Sencor.ini in the process's current directory (the AE settings file).
  static std::filesystem::path CurrentDirectoryIni();
  int NotSupported();
  bool CheckSync(int bSynchronized);
  // Permission by the EXP state; a refusal sets 4.
  bool CheckFunc(long function);
  bool CheckBoardConfigured();
  // ISO -> code and back through a model's table (code = position).
  static int LookupIsoCode(const long* table, size_t size, long iso, uint16_t* code);
  static int LookupIso(const long* table, size_t size, uint16_t code, long* iso);
  int SendParam(Param which, uint16_t* words, long bytes);
  int ReadParamOf(Param which, uint16_t* words, long bytes);

  // ---- exposure-time grid and searches ----
  double GetSpeed(long index) const;
  void GetSpeed(tagCAM_RATIONAL* speed, long index) const;
  double GetFWSpeed(long index, long adjustment) const;
  int DispersionBinarySearch(long reference, long* index) const;
  int ContinuityBinarySearch(long reference, long* index) const;
  long GetSpeedIndex(tagCAM_RATIONAL speed) const;
  int BinarySearchNearestShutterSpeed(double seconds, long* index, tagCAM_RATIONAL* speed,
                                      tagCAM_RATIONAL* next) const;
  double GetCurrentAdjustmentGain() const;
  int GetAdjustedShutterSpeed(const tagCAM_RATIONAL& speed, long* index, tagCAM_RATIONAL* out) const;
  int GetReadjustedShutterSpeed(const tagCAM_RATIONAL& speed, long* index, tagCAM_RATIONAL* out) const;
  // Time x 100000 rounded half up; false for a time no grid can hold.
  static bool ReferenceOf(const tagCAM_RATIONAL& speed, long* reference);
  static double Seconds(const tagCAM_RATIONAL& speed);

  // ---- common helpers ----
  int IsChangeRegion(const tagCAM_RECTANGLE_EX& region);
  static int IsOneTimeAe(tagCAM_EXP_MODE mode) { return mode == 7 || mode == 8 || mode == 10; }
  int IsExpFree() const { return m_lEXPState == 1 || m_lEXPState == 2; }
  static long StateOfMode(tagCAM_EXP_MODE mode);
  long EffectiveTargetFor(unsigned long target, long adjustment) const;
  int SetAdjustmentToHW(long adjustment);
  int SetShutterSpeedData(long index);
  int SetAeShutterSpeed(tagCAM_RATIONAL* speed);
  // The mode change shared by every model (the model's SetMode checks first).
  int ChangeMode(int bSynchronized, tagCAM_EXP_MODE mode);
  int SetManualShutterSpeedOnGrid(tagCAM_RATIONAL* speed);
  int ReadAvePixelsParam(tagCAM_AREA_AVE_EX* average);

  // ---- automatic exposure ----
  int ExecAeControlForNormalAuto();
  int ExecAeControlForSFLAuto(unsigned char* data, int width, int height, int bitsPerPixel);
  int ExecAeControlForCustomAuto(std::unique_lock<std::recursive_mutex>& lock, void* context, unsigned char* data,
                                 int width, int height, int bitsPerPixel);
  int OneTimeExposure(int* complete, tagCAM_EXP_MODE* mode);
  int JudgeOneTimeExposureTimeout(int reset, uint32_t timeout, int* timedOut);
  int JudgeOneTimeExposureComplete(tagCAM_AE_STATUS status, long count, int* done);
  // A run counter step: true when the step runs this frame.
  bool CounterStep(long& counter, tagCAM_EXP_MODE resetMode);
  int GetAeValueForNormalAuto(unsigned long* value);
  long CorrectAeValueForNormalAuto(long value, long index) const;
  double CalcEstimatedAeValueForNormalAuto(long candidate, double value, long index) const;
  double CalcEstimatedAeValueForSFLAuto(long candidate, double value, long channel, long index) const;
  static tagCAM_AE_STATUS DetermineExposureStatus(double target, double value, double estimate);
  // One judgement history (normal, SFL and SFL2 keep one each).
  struct Judgement {
    bool started = false;
    long previousIndex = 0;
    long history[5] = {};
    long level = 1;
    int flag = 0;
  };
  template <class Estimate>
  tagCAM_AE_STATUS Judge(Judgement& j, double value, long index, long target, Estimate estimate);
  tagCAM_AE_STATUS JudgeExposureStatusForNormalAuto(long value, long index, long target);
  tagCAM_AE_STATUS JudgeExposureStatusForSFLAuto(long value, long channel, long index, long target);
  static void StoreSpeedIndexVariationToBuffer(long variation, long* history, int count);
  static int IsSpeedIndexVibration(long level, const long* history, int count);
  int CalcNextAeShutterSpeedForNormalAuto(long value, const tagCAM_RATIONAL& speed, long target, long* index,
                                          tagCAM_RATIONAL* next);
  static double DetermineTargetValueForSaturation(double seconds, long target);
  int CalcNextAeShutterSpeedForSFLAuto(long value, long channel, const tagCAM_RATIONAL& speed, long target,
                                       long* index, tagCAM_RATIONAL* next);
  static double DetermineTargetValueForSaturationInSFLAuto(double seconds, long target);
  double BlackOffset(long channel) const;
  // Sends the index's speed when it differs from the AE speed, then keeps it.
  int ApplyNextSpeed(long index, const tagCAM_RATIONAL& next);
  int GetAeValueInRegionForSFLAuto(unsigned char* data, int width, int height, unsigned long* value, long* channel);
  int GetAeValueInRegionForSFLAuto16(unsigned char* data, int width, int height, unsigned long* value,
                                     long* channel);
  // The AE region buffer met with the frame, in pixels; false when they miss.
  bool RegionInFrame(int width, int height, tagCAM_RECTANGLE_EX* pixels);
  struct SflChannel {
    long value;
    long top;
  };
  SflChannel SflChannelValue(uint32_t* histogram, long lowest, long highest) const;
  void NoteHistogramTop(long top, long& previousTop);
  static void StoreHistogramMaxIndexVariationToBuffer(long variation, long* history, int count);
  static int IsHistogramMaxIndexNotChanging(const long* history, int count);
  // Pause modes: 1 skips AE this frame.
  int CheckAutoPause(unsigned char* data, int width, int height);
  void GetAutoParamForAEMode(tagCAM_EXP_MODE mode, long* brightLevel, long* motionThreshold) const;
  int DetectMovement(int reset, unsigned char* data, int width, int height, long divisor, long valueDivisor,
                     long brightLevel, long* difference, long* count);

  // ---- state (defaults of the constructor) ----
  long m_lEXPState = 2;
  tagCAM_AE_STATUS m_eExposedStatus = static_cast<tagCAM_AE_STATUS>(3);
  long m_lIso = 200;
  tagCAM_IP_COLOR_MODE m_eIPColorMode = kCAM_IP_COLOR;
  tagCAM_RATIONAL m_stManualShutterSpeed{};
  tagCAM_RATIONAL m_stAeShutterSpeed{};
  CAM_AE_EVALUATE_FUNCTION m_pEvaluateFunction = nullptr;
  void* m_pEvaluateUser = nullptr;
  tagCAM_EXP_MODE m_eMode = kCAM_EXP_AE_NORMAL;
  uint32_t m_dwOneTimeTimeout = 10000;
  CExposureTime* m_pExposureTime = nullptr;
  long m_lEffectiveTarget = 163;
  unsigned long m_ulTargetValue = 163;
  long m_lAdjustment = 0;
  long m_lAeExecCounter[4] = {0, 4, 4, 0};  // manual, normal, SFL, custom
  long m_lAeExecReset[4] = {0, 4, 4, 0};    // what a reset sets them to
  tagCAM_RATIONAL m_stSavedShutterSpeed{};
  long m_lSavedIndex = 0;
  tagCAM_RECTANGLE_EX m_stAeRegion{0, 0, 679, 511};
  tagCAM_LV_BINNING_MODE m_eLVBinningMode{};
  double m_dWBGain[3] = {1.0, 1.0, 1.0};
  int16_t m_sBBOffset[3] = {};
  tagCAM_RECTANGLE_EX m_stAeRegionBuffer{0, 0, 679, 511};
  double m_dMovementReferenceWidth = 680.0;
  uint16_t m_wLastShutterSpeed[2] = {0, 0};  // denominator, numerator
  int16_t m_sLastAdjustment = 100;           // forces the first send
  long m_lAeParam[9] = {32, 2, 2, 230, 150, 1500, 1000, 2500, 5};
  tagCAM_AE_LOCK_STATE m_eLockState = static_cast<tagCAM_AE_LOCK_STATE>(1);
  tagE_EXP_ADJUSTMENT_MODE m_eAdjustmentMode = EXP_ADJUSTMENT_IN_CAMERA;
  long m_lOneTimeAppropriateCount = 5;
  int m_bHistogramTopSteady = 0;
  unsigned long m_ulLastSFLAeValue = 0;
  int m_iPixelStep = 1;

  // Automatic exposure histories.
  Judgement m_stNormalJudgement;
  Judgement m_stSFLJudgement;
  double m_dPreviousSFLSpeed = 0;
  long m_lHistogramHistory[2] = {};
  long m_lPreviousTop8 = 255;
  long m_lPreviousTop16 = 255;
  unsigned long m_ulPreviousSFLValue8 = 0, m_ulPreviousSFLValue16 = 0;
  long m_lPreviousSFLChannel8 = 0, m_lPreviousSFLChannel16 = 0;
  uint32_t m_dwHistogram[3][256] = {};
  uint32_t m_dwOneTimeStart = 0;
  long m_lOneTimeRun = 0;
  long m_lPauseFramesLeft = 0;
  uint32_t m_dwPauseDeadline = 0;
  std::unique_ptr<int[]> m_pMovementBuffer[2];
  int m_iMovementWidth = 0, m_iMovementHeight = 0;
  int m_iMovementCurrent = 0;
  int m_bFirstMovement = 1;
};

template <class Estimate>
inline tagCAM_AE_STATUS CExposureControllerQZ::Judge(Judgement& j, double value, long index, long target,
                                              Estimate estimate) {
  if (!j.started) {
    j.started = true;
    j.previousIndex = index;
  }
  tagCAM_AE_STATUS status = DetermineExposureStatus(target, value, estimate(index + j.level, true));
  StoreSpeedIndexVariationToBuffer(index - j.previousIndex, j.history, 5);
  j.previousIndex = index;
  if (j.flag && status != 1) {
    j.level = 1;
    j.flag = 0;
  }
  if (IsSpeedIndexVibration(j.level, j.history, 5)) {
    ++j.level;
    j.flag = 1;
    status = DetermineExposureStatus(target, value, estimate(index + j.level, false));
  }
  return status;
}
