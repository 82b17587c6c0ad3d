#pragma once
// CCameraQZ460: the camera-layer camera of the QZ460 model. Everything is
// the QZ430's but the identifier, the sizes, the buffer size, the shutter
// range, the region minimums with the final-line rule and the ISO gains.

#include "camlayer/cameraqz430.h"

class CCameraQZ460 : public CCameraQZ430 {
 public:
  ~CCameraQZ460() override;

  int InitDefaultCameraParamLv() override;
  int InitDefaultCameraParamSia() override;
  void GetMaxFrameSize(int32_t* width, int32_t* height) override;
  uint32_t GetMaxBufferSize() override;
  int CheckLvImageSize(int32_t width, int32_t height) override;
  int CheckSiaImageSize(int32_t width, int32_t height) override;
  int CheckShutterSpeed(const tagCAM_RATIONAL* speed) override;
  int IsFullFrameSize(int32_t width, int32_t height) override;
  int CheckRegion(const tagCAM_RECTANGLE_EX* rect, int32_t maxWidth, int32_t maxHeight, int32_t kind) override;
  int CvtIsoToGain(int32_t iso, double* gain) override;

 protected:
  const char* ModelWord() const override { return "QZ460"; }
};
