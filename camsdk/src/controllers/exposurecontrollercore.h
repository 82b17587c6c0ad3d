#pragma once
// CExposureControllerCore: the exposure controller as the frame-grabber
// camera object reaches it.

#include "camsdk/camtypes.h"

class CExposureControllerCore {
 public:
  virtual ~CExposureControllerCore() = default;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
  virtual int SetDefaultParameters() = 0;
};
