#pragma once
// The wrapper's value arithmetic, free of any camera: the shutter tables,
// gain snapping, the AE region in percent and back, the focus region's
// bounds and the focus value of one frame.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kesa/kesa_api.h"
#include "kvi/cam/types.h"

namespace kesa {

inline constexpr std::size_t kShutterCount = 322;
using ShutterTable = std::array<KesaRational, kShutterCount>;

// The model's shutter speeds in ascending order; the QZ430's for any name but "QZ460".
const ShutterTable& ShutterTableOf(const char* identifierModel);

// Inside the table's first and last speed, compared exactly. A zero denominator is outside.
bool InShutterRange(const ShutterTable& table, const KesaRational& speed);

std::uint64_t ToNanoseconds(const KesaRational& r);

// The table speed nearest to an exposure in microseconds, reduced.
KesaRational NearestShutter(const ShutterTable& table, std::uint32_t micros);

// The list index whose value is nearest to the gain; equal distances take the lower index.
std::uint32_t NearestListIndex(const std::vector<double>& values, std::uint32_t firstIndex, double gain);

// An AE region: area percent and centre, (-1, -1) for the whole image.
struct AeRegion {
  double area = 100.0;
  std::int32_t x = -1;
  std::int32_t y = -1;
};
// The rectangle (null: the whole region of roiWidth x roiHeight) as an AE
// region, or nothing when it must be refused.
std::optional<AeRegion> AeRegionOf(const KesaRect* rect, std::int32_t roiWidth, std::int32_t roiHeight,
                                   kvi::cam::tImageSize modeSize);
KesaRect AeRectOf(const AeRegion& region, std::int32_t roiWidth, std::int32_t roiHeight);

// The bounds a focus or white-balance region must keep in a width x height region.
bool RegionInBounds(const KesaRect& r, std::int32_t width, std::int32_t height);
// The rounded-down-to-eight extents are positive.
bool RegionLargeEnough(const KesaRect& r);

// A focus value as the indicator exports give it: times `scale`, truncated;
// `wide` goes through a 64-bit integer and keeps its low 32 bits.
int IndicatorValue(double value, double scale, bool wide);

// A shading store key: (reference index << 16 | key) in both 32-bit halves.
std::uint64_t StoreKey(std::uint32_t referenceIndex, std::uint32_t key);

// Each sample of `result` becomes the integer mean of that sample over `count` sets.
void AverageSets(const std::uint16_t* const* sets, std::uint32_t count, std::size_t samples, std::uint16_t* result);

// The standard deviation of the region of a processed frame, with `work`
// (one channel, the region's width and height) as room for its gray levels.
// Nothing when the region or the samples do not fit the frame or the room.
std::optional<double> FocusValue(const kvi::cam::CCamFrame& frame, const KesaRect& region, kvi::cam::CCamFrame& work,
                                 std::size_t workBytes);

}  // namespace kesa
