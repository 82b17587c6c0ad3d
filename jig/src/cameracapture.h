#pragma once
// Camera capture control: takes over the application's callback, saves the
// camera's settings, applies the model's jig settings, takes still frames
// into caller buffers and puts settings and callback back.

#include <atomic>
#include <cstdint>

#include "camsdk/camtypes.h"
#include "rigkit/rigkit.h"

struct JigCameraSetting {
  int32_t imageType = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t iso = 0;
  int32_t isoGain = 0;
  int32_t expMode = 0;
  int32_t aeLock = 0;
  tagCAM_RATIONAL shutter{1, 1};
  tagCAM_RATIONAL blackShutter{1, 1};  // exposure of the dark frames; never read from the camera
  int32_t preCaptureMode = 0;
  int32_t orientation = 0;
  int32_t aeAdjustment = 0;
  uint16_t eepromWord = 0;  // written into the camera memory; never read back
  int32_t sizeMode = 0;
  int32_t pixelDefectsMode = 0;
};

class CJig_GetCameraCapture {
 public:
  virtual ~CJig_GetCameraCapture();
  CJig_GetCameraCapture(const CJig_GetCameraCapture&) = delete;
  CJig_GetCameraCapture& operator=(const CJig_GetCameraCapture&) = delete;

  virtual int GetCameraSetting(void* camera, JigCameraSetting* setting);
  virtual int SetCameraSetting(void* camera, JigCameraSetting setting);
  virtual int WriteEepromWord(void* camera, uint16_t word);
  virtual int WaitForTemperature(void* camera);

  // 1 when every frame was taken and settings and callback are back.
  int CaptureFrames(void* camera, int32_t count, void** buffers);
  // Dark frames at the black shutter after the temperature wait; reports
  // progress from `value` on.
  int CaptureBlackFrames(void* camera, int32_t count, void** buffers, Jig_ProgressCallback callback, void* user,
                         int32_t value);
  // 1 when the frame arrived within 15000 ms.
  int CaptureOneFrame(void* camera, void* buffer);

  static void OnCaptureCallback(void* camera, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam,
                                tagCAM_ERROR error, void* user);

  double captureTemperature() const { return m_dCaptureTemperature; }

 protected:
  explicit CJig_GetCameraCapture(const char* className);

  JigCameraSetting m_SavedSetting;
  JigCameraSetting m_JigSetting;
  int32_t m_lEepromAddress1 = 0;
  int32_t m_lEepromAddress2 = 0;
  double m_dTemperatureLow = 0.0;
  double m_dTemperatureHigh = 0.0;
  double m_dCaptureTemperature = 0.0;
  CAM_CALLBACK m_pfnSavedCallback = nullptr;
  void* m_pSavedCallbackUser = nullptr;
  std::atomic<int32_t> m_bCaptureDone{0};  // set on the SDK's callback thread

  // Sets the values every model shares and the model's own.
  struct Model {
    int32_t imageType;
    int32_t width;
    int32_t height;
    int32_t iso;
    int32_t isoGain;
    int32_t blackShutterSeconds;
    int32_t orientation;
    uint16_t jigWord;
    uint16_t restoreWord;
    int32_t address1;
    int32_t address2;
    double temperatureLow;
    double temperatureHigh;
  };
  void setModel(const Model& model);

  // The failure messages of the settings operations (class name first).
  virtual void logGetStart() {}
  virtual void logGetEnd(bool ok);
  virtual void logSetStart() {}
  virtual void logSetEnd(bool ok);

  const char* m_className;

 private:
  // Steps 2 to 5 of a capture: callback saved and replaced, settings saved and
  // applied. Jig settings the camera refused are undone with the saved ones.
  int takeOver(void* camera);
  // Saved settings applied again (result not looked at) and the callback put back.
  int giveBack(void* camera);
};

// The five newer models: the first settings call that fails ends the operation.
class CJig_CheckedCameraCapture : public CJig_GetCameraCapture {
 public:
  int GetCameraSetting(void* camera, JigCameraSetting* setting) override;
  int SetCameraSetting(void* camera, JigCameraSetting setting) override;

 protected:
  explicit CJig_CheckedCameraCapture(const char* className) : CJig_GetCameraCapture(className) {}
  // The EEPROM step of SetCameraSetting: one write at the first address.
  virtual int writeSettingWord(void* camera, uint16_t word);
  virtual bool hasIsoGain() const { return false; }
};

class CJig_QZ470BWGetCameraCapture : public CJig_GetCameraCapture {
 public:
  CJig_QZ470BWGetCameraCapture();
};

class CJig_QZ610GetCameraCapture : public CJig_GetCameraCapture {
 public:
  CJig_QZ610GetCameraCapture();
};

class CJig_QZ640GetCameraCapture : public CJig_CheckedCameraCapture {
 public:
  CJig_QZ640GetCameraCapture();
};

class CJig_QZ650GetCameraCapture : public CJig_CheckedCameraCapture {
 public:
  CJig_QZ650GetCameraCapture();

 protected:
  int writeSettingWord(void* camera, uint16_t word) override;
};

class CJig_QZ660GetCameraCapture : public CJig_CheckedCameraCapture {
 public:
  CJig_QZ660GetCameraCapture();

 protected:
  void logGetStart() override;
  void logGetEnd(bool ok) override;
  void logSetStart() override;
  void logSetEnd(bool ok) override;
};

class CJig_QZ810BWGetCameraCapture : public CJig_CheckedCameraCapture {
 public:
  CJig_QZ810BWGetCameraCapture();

 protected:
  bool hasIsoGain() const override { return true; }
};

class CJig_QZ810CLGetCameraCapture : public CJig_CheckedCameraCapture {
 public:
  CJig_QZ810CLGetCameraCapture();

 protected:
  bool hasIsoGain() const override { return true; }
};
