#pragma once
// Trace lines of the USB-direct camera: "[AppInfo]" with "CCameraQZ420::<operation>"
// as the source, while the SDK's trace switch is on.

#include <cstdint>
#include <cstring>

#include "entry/sdkframe.h"

#define QZ420_TRACE(operation, format, ...) \
  SENCOR_MEMBER_TRACE(L"CCameraQZ420::" operation, format __VA_OPT__(, ) __VA_ARGS__)

inline constexpr uint32_t kQZ420QuitMessage = 0x0012;  // WM_QUIT
// The link found the camera lost: the receive thread reports it.
inline constexpr uint32_t kQZ420LossMessage = 0x8102;

// The common start of an operation: its trace, the synchronisation (1) and the permission.
#define QZ420_ENTER(operation, function)                                        \
  QZ420_TRACE(operation, "CCameraQZ420::" operation " Start\n");                \
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);            \
  if (!CheckFuncEnable(function, m_state)) return 0
#define QZ420_END(operation)                                  \
  QZ420_TRACE(operation, "CCameraQZ420::" operation " End\n"); \
  return 1
#define QZ420_ENDE(operation)                                  \
  QZ420_TRACE(operation, "CCameraQZ420::" operation " Ende\n"); \
  return 1

inline void QZ420PutU32(uint8_t* block, std::size_t at, uint32_t value) { std::memcpy(block + at, &value, 4); }

// The copy routines' orientation code: 11 flip, 10 mirror, 12 rotate, 1 as it is.
inline int32_t QZ420OrientationCode(int32_t orientation) {
  switch (orientation) {
    case 1: return 11;
    case 2: return 10;
    case 3: return 12;
    default: return 1;
  }
}
