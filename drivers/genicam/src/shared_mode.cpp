#include "shared_mode.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kvi::cdk {

namespace {

ExposureLimitKey KeyOf(std::uint32_t binning, std::int32_t subsampling, std::int32_t mode) {
  return {static_cast<std::uint16_t>(binning & 0xffff), static_cast<std::uint16_t>(binning >> 16), subsampling, mode};
}

template <typename Map>
const typename Map::mapped_type& At(const Map& map, const ExposureLimitKey& key) {
  const auto found = map.find(key);
  if (found == map.end()) throw std::out_of_range("invalid map<K, T> key");
  return found->second;
}

// Whole nanoseconds, held at the ends of the 64-bit range: a request of 2^63 ns or more would
// otherwise round to the most negative value and count as below every range.
std::int64_t Nanoseconds(double ns) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(ns < kLimit)) return std::numeric_limits<std::int64_t>::max();
  if (ns < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return std::llround(ns);
}

std::int64_t Ns(double us) { return Nanoseconds(us * 1000.0); }

// A request v (ns) as microseconds d and whole nanoseconds e, with the ranges it is rounded in.
struct Request {
  double d;
  std::int64_t e;
  const std::array<double, 3>& normal;
  const std::array<double, 3>* longer;  // null without long exposure
};

Request RequestOf(const SharedModeProperties& shared, std::uint32_t binning, std::int32_t subsampling,
                  std::uint64_t v) {
  const double d = static_cast<double>(v) / 1000.0;
  const bool longExposure = shared.modelDescription != nullptr && shared.modelDescription->longExposureSupported;
  return {d, Nanoseconds(d * 1000.0), At(shared.exposureLimitsUs, KeyOf(binning, subsampling, 0)),
          longExposure ? &At(shared.exposureLimitsUs, KeyOf(binning, subsampling, 1)) : nullptr};
}

}  // namespace

std::uint64_t SharedModeProperties::NextExposureAbove(std::uint32_t binning, std::int32_t subsampling,
                                                      std::uint64_t v) const {
  const auto [d, e, normal, longRange] = RequestOf(*this, binning, subsampling, v);
  double base = normal[0], step = normal[2];
  if (longRange == nullptr) {
    if (d < normal[0]) return static_cast<std::uint64_t>(Ns(normal[0]));
  } else {
    const auto& longer = *longRange;
    if (e < Ns(normal[0])) return static_cast<std::uint64_t>(Ns(normal[0]));
    if (d > longer[1]) return static_cast<std::uint64_t>(Ns(longer[1]));
    if (d > normal[1] - normal[2]) {
      base = longer[0];
      step = longer[2];
    }
  }
  double c = base + std::ceil((d - base) / step) * step;
  if (Ns(c) <= e) c += step;
  return static_cast<std::uint64_t>(Ns(c));
}

std::uint64_t SharedModeProperties::NextExposureBelow(std::uint32_t binning, std::int32_t subsampling,
                                                      std::uint64_t v) const {
  const auto [d, e, normal, longRange] = RequestOf(*this, binning, subsampling, v);
  double base = normal[0], step = normal[2];
  if (longRange == nullptr) {
    if (d > normal[1]) return static_cast<std::uint64_t>(Ns(normal[1]));
  } else {
    const auto& longer = *longRange;
    if (e < Ns(normal[0])) return static_cast<std::uint64_t>(Ns(normal[0]));
    if (d > longer[1]) return static_cast<std::uint64_t>(Ns(longer[1]));
    if (d >= longer[0] + longer[2]) {
      base = longer[0];
      step = longer[2];
    }
  }
  double c = base + std::floor((d - base) / step) * step;
  if (Ns(c) >= e) c -= step;
  return static_cast<std::uint64_t>(Ns(c));
}

bool SharedModeProperties::IsLongExposure(std::uint32_t binning, std::int32_t subsampling, std::uint64_t v) const {
  if (modelDescription == nullptr || !modelDescription->longExposureSupported) return false;
  return At(exposureLimitsUs, KeyOf(binning, subsampling, 0))[1] < static_cast<double>(v) / 1000.0;
}

std::int64_t SharedModeProperties::GetExposureStepNs(std::uint32_t binning, std::int32_t subsampling) const {
  return At(exposureLimitsNs, KeyOf(binning, subsampling, 0))[2];
}

}  // namespace kvi::cdk
