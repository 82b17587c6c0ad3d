#pragma once
// The GenICam camera models of the plug-in: model types, their names and
// fixed descriptions.

#include <cstdint>

namespace kvi::cdk {

enum ModelType : std::int32_t {
  kModelUnknown = 0,
  kModelRB250 = 1,
  kModelQZ430 = 2,
  kModelQZ430M = 3,
  kModelQZ460 = 4,
  kModelTK340 = 5,  // named only: no camera of this plug-in
  kModelZRM800 = 6,
  kModelKS512C = 7,
  kModelKS524M = 8,
};

struct ModelDescription {
  std::uint32_t defaultBitDepth;
  std::int32_t maxBinning;
  std::int32_t maxSubsampling;
  std::uint8_t monochrome;
  std::uint32_t hotPixelMethod;  // 1 adaptive, 2 the camera-stored list
  std::uint32_t hotPixelSensitivity;
  double maxExposureTime;  // microseconds; 0 or less: the camera's own maximum
  double defaultGain;
  std::uint8_t longExposureSupported;
  double longExposureSwitchTime;  // microseconds
  double blackLevel;              // negative: the camera's own value stays
};

// "Tavren QZ430", ...; "Unknown" outside the table.
const wchar_t* GetModelTypeName(std::int32_t type);
// The description record of a model with a camera class; null for others.
const ModelDescription* GetModelDescription(std::int32_t type);

}  // namespace kvi::cdk
