#pragma once
// Basic types of the camera-driver base kit, shared by the camera layer and
// every driver plug-in built on the kit.

#include <cstdint>

// Interfaces cross the plug-in boundary: their type information stays visible
// so that casts between them work in the camera layer and the plug-in alike.
#define CDK_INTERFACE __attribute__((visibility("default")))
// What a driver plug-in exports by name.
#define CDK_EXPORT __attribute__((visibility("default")))

namespace kvi::cdk {

using ResultCode = std::uint32_t;

inline constexpr ResultCode Ok = 0;
inline constexpr ResultCode NoMode = 2;
inline constexpr ResultCode PartialResult = 5;
inline constexpr ResultCode NotSupported = 6;
inline constexpr ResultCode SettingsInconsistent = 7;
inline constexpr ResultCode RestartRequired = 8;
inline constexpr ResultCode OutOfRange = 9;
inline constexpr ResultCode InvalidArgument = 10;
inline constexpr ResultCode WrongState = 15;
inline constexpr ResultCode OutOfMemory = 16;
inline constexpr ResultCode BufferTooSmall = 17;
inline constexpr ResultCode WrongValueKind = 27;
inline constexpr ResultCode Failed = 0xffff;

// The answer of a getter the object does not serve: 10 for a NULL output, as every getter gives.
inline constexpr ResultCode Unsupported(const void* output) { return output ? NotSupported : InvalidArgument; }

// A module's instance handle (platform::ModuleHandle).
using ModuleHandle = const void*;

// x, y, width, height.
struct CamRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const CamRect&) const = default;
};

struct CamSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Camera states.
inline constexpr std::int32_t StateCreated = 1;
inline constexpr std::int32_t StateInitialized = 2;
inline constexpr std::int32_t StateStarting = 3;
inline constexpr std::int32_t StateAcquiring = 4;
inline constexpr std::int32_t StateInFrameCall = 5;

}  // namespace kvi::cdk
