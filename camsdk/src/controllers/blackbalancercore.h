#pragma once
// CBlackBalancerCore: the black balancer as the frame-grabber camera object
// reaches it.

#include <cstdint>

#include "camsdk/camtypes.h"

class CBlackBalancerCore {
 public:
  virtual ~CBlackBalancerCore() = default;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
  virtual int SetTimeout(uint32_t ms) = 0;
};
