#include "controllers/exposuretimeqz640.h"

#include <algorithm>
#include <cmath>

#include "controllers/exposuretimegrid.h"

namespace {

const exposuregrid::Speed* speed(const CExposureTime& grid, long index) {
  if (!grid.IsValidIndex(index)) return nullptr;
  return &exposuregrid::Speeds(exposuregrid::kGridQZ640)[static_cast<size_t>(index)];
}

}  // namespace

uint32_t CExposureTimeQZ640::GetGreatestCommonDivisor(uint32_t a, uint32_t b) {
  return exposuregrid::GreatestCommonDivisor(a, b);
}

uint32_t CExposureTimeQZ640::GetAppNumerator(long index) const {
  const auto* s = speed(*this, index);
  return s ? s->numerator / GetGreatestCommonDivisor(s->denominator, s->numerator) : 0;
}

uint32_t CExposureTimeQZ640::GetAppDenominator(long index) const {
  const auto* s = speed(*this, index);
  return s ? s->denominator / GetGreatestCommonDivisor(s->denominator, s->numerator) : 0;
}

uint32_t CExposureTimeQZ640::GetFWNumerator(long index) const {
  const auto* s = speed(*this, index);
  return s ? s->numerator : 0;
}

uint32_t CExposureTimeQZ640::GetFWDenominator(long index) const {
  const auto* s = speed(*this, index);
  return s ? s->denominator : 0;
}

int32_t CExposureTimeQZ640::GetReference(long index) const {
  const auto* s = speed(*this, index);
  return s ? exposuregrid::Reference(s->numerator, s->denominator) : 0;
}

double CExposureTimeQZ640::GetAdjustment(long index, long adjustment) const {
  if (!IsValidIndex(index)) return 0.0;
  const long k = std::clamp(adjustment, -6L, 6L);
  const double v = GetApp(index) * std::pow(2.0, -static_cast<double>(k) / 3.0);
  const double longest = GetApp(GetMaxIndex()), shortest = GetApp(GetMinIndex());
  if (!(v < longest)) return longest;
  if (!(v > shortest)) return shortest;
  return v;
}
