#include "controllers/exposuretime.h"

double CExposureTime::GetApp(long index) const {
  const uint32_t d = GetAppDenominator(index);
  return d == 0 ? 0.0 : static_cast<double>(GetAppNumerator(index)) / d;
}

tagCAM_RATIONAL CExposureTime::GetAppRational(long index) {
  return tagCAM_RATIONAL{static_cast<int32_t>(GetAppNumerator(index)), static_cast<int32_t>(GetAppDenominator(index))};
}
