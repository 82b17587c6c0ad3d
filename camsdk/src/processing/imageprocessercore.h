#pragma once
// CImageProcesserCore: the image processer as the frame-grabber camera object
// reaches it. Each operation answers 1 or 0 and on 0 leaves the processer's
// own error pair, which GetDetailError copies out.

#include "camsdk/camtypes.h"

class CImageProcesserCore {
 public:
  virtual ~CImageProcesserCore() = default;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
  // Loads the default look-up table of a contrast mode.
  virtual int ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) = 0;
};
