#pragma once
// CFocusIndicatorCore: the focus indicator as the frame-grabber camera object
// reaches it.

#include "camsdk/camtypes.h"

class CFocusIndicatorCore {
 public:
  virtual ~CFocusIndicatorCore() = default;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
};
