#pragma once
// Records of the soft auto exposure: the AE parameters, the adapter's mode
// table and the result flags of a controller step.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvi/cam/customization.h"
#include "kvi/cam/types.h"

namespace kvi::cam {

struct tAEParameters {
  std::int32_t metering = 0;  // bit 0: mean, bit 1: pause filter
  std::int32_t adjustment = 0;
  double targetLevel = 0.97;
  double tolerance = 0.01;
  double peakFraction = 0.0001;
  std::int64_t maxExposure = 1'000'000'000;
  bool liveLimit = false;
  bool sourceGain = false;
  std::int64_t liveViewLimit = 100'000'000;
  std::int32_t pauseTime = 2000;  // ms
  double aeArea = 100.0;
  std::int32_t aeCentreX = -1;
  std::int32_t aeCentreY = -1;
  std::int32_t framesToSkip = 3;
  double minRatio = 0.1;
  double maxRatio = 10.0;
  std::wstring modelName;
  std::int32_t histogramUpperBound = 0;
  bool upperBoundValid = false;
  std::int32_t historyLength = 6;
  double darkFraction = 0.1;
};

struct tModeExtension {
  bool softAE = false;
  bool digitalGain = false;
  std::int32_t histogramDescription = -1;
  std::int32_t adjustmentMin = 0;
  std::int32_t adjustmentMax = 0;
  std::int32_t ownIndex = -1;
  std::int32_t sourceIndex = -1;
  std::int32_t usageFlags = 0;
  std::vector<std::int32_t> aeModes{0, 1, 2, 3};
  std::int32_t blackLevel = 0;
  std::vector<tAdjustmentStep> steps;

  // The factor of the step with that identifier, or null.
  const tAdjustmentStep* FindStep(std::int32_t id) const {
    for (const auto& s : steps)
      if (s.id == id) return &s;
    return nullptr;
  }
};

// The adapter's mode list; shared by the adapter and every settings and mode
// object made from it, and replaced as a whole, never edited.
struct tCameraExtension {
  std::vector<tModeExtension> modes;

  const tModeExtension* Entry(std::uint32_t index) const { return index < modes.size() ? &modes[index] : nullptr; }
  // The source mode behind an adapter mode; pass-through entries keep their position.
  std::uint32_t SourceIndex(std::uint32_t index) const {
    const tModeExtension* e = Entry(index);
    return e && e->sourceIndex >= 0 ? static_cast<std::uint32_t>(e->sourceIndex) : index;
  }
};

using tCameraExtensionPtr = boost::shared_ptr<const tCameraExtension>;

// Result flags of a controller step.
namespace aeflags {
inline constexpr std::uint32_t Pending = 0x1;
inline constexpr std::uint32_t Sloppy = 0x2;
inline constexpr std::uint32_t TooBright = 0x4;
inline constexpr std::uint32_t TooDark = 0x8;
inline constexpr std::uint32_t Bright = 0x10;
inline constexpr std::uint32_t Dark = 0x20;
inline constexpr std::uint32_t Good = 0x40;
inline constexpr std::uint32_t Unsatisfying = 0x80;
inline constexpr std::uint32_t BadAdaption = 0x100;
inline constexpr std::uint32_t ExposureChange = 0x200;
inline constexpr std::uint32_t GainChange = 0x400;
inline constexpr std::uint32_t StepRan = 0x800;
inline constexpr std::uint32_t EvaluateOnly = 0x1000;
inline constexpr std::uint32_t IdenticalHistogram = 0x2000;
inline constexpr std::uint32_t Error = 0x80000000u;
}  // namespace aeflags

// Extra values of the soft-AE settings.
inline constexpr std::int32_t PeakMeteringId = 140;
inline constexpr std::int32_t PeakTargetId = 141;

// Monotonic time in nanoseconds; tests may put a clock of their own in its place.
std::int64_t SoftAENowNs();
void SetSoftAEClockForTests(std::function<std::int64_t()> clock);

}  // namespace kvi::cam
