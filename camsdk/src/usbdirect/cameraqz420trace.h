#pragma once
// Trace lines of the USB-direct camera: "[AppInfo]" with "CCameraQZ420::<operation>"
// as the source, while the SDK's trace switch is on.

#include "entry/sdkframe.h"

#define QZ420_TRACE(operation, format, ...) \
  SENCOR_MEMBER_TRACE(L"CCameraQZ420::" operation, format __VA_OPT__(, ) __VA_ARGS__)

inline constexpr uint32_t kQZ420QuitMessage = 0x0012;  // WM_QUIT
