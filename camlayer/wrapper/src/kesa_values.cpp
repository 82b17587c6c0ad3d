#include "kesa_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "tensa/tensa.h"

namespace kesa {

namespace {

// Speeds shared by both models: microseconds, then milliseconds.
constexpr std::uint32_t kMicros[] = {
    305,    350,    400,    450,    500,    550,    600,    650,    700,    750,    800,    850,    900,    950,
    1000,   1020,   1050,   1070,   1100,   1130,   1150,   1180,   1210,   1240,   1270,   1300,   1330,   1370,
    1400,   1430,   1470,   1500,   1540,   1580,   1620,   1650,   1690,   1740,   1780,   1820,   1870,   1910,
    1960,   2000,   2050,   2100,   2150,   2210,   2260,   2320,   2370,   2430,   2490,   2550,   2610,   2670,
    2740,   2800,   2870,   2940,   3000,   3090,   3160,   3240,   3320,   3400,   3480,   3570,   3650,   3740,
    3830,   3920,   4000,   4120,   4220,   4320,   4420,   4530,   4640,   4750,   4870,   5000,   5110,   5230,
    5360,   5490,   5620,   5760,   5900,   6000,   6190,   6340,   6490,   6650,   6810,   7000,   7150,   7320,
    7500,   7680,   8000,   8060,   8250,   8450,   8660,   8870,   9000,   9310,   9530,   9760,   10000,  10200,
    10500,  10700,  11000,  11300,  11500,  11800,  12100,  12400,  12700,  13000,  13300,  13700,  14000,  14300,
    14700,  15000,  15400,  15800,  16200,  16500,  16900,  17400,  17800,  18200,  18700,  19100,  19600,  20000,
    20500,  21000,  21500,  22100,  22600,  23200,  23700,  24300,  24900,  25500,  26100,  26700,  27400,  28000,
    28700,  29400,  30000,  30900,  31600,  32400,  33200,  34000,  34800,  35700,  36500,  37400,  38300,  39200,
    40000,  41200,  42200,  43200,  44200,  45300,  46400,  47500,  48700,  50000,  51100,  52300,  53600,  54900,
    56200,  57600,  59000,  60000,  61900,  63400,  64900,  66500,  68100,  70000,  71500,  73200,  75000,  76800,
    80000,  80600,  82500,  84500,  86600,  88700,  90000,  93100,  95300,  97600,  100000, 105000, 115000, 121000,
    127000, 133000, 140000, 147000, 154000, 169000, 178000, 187000, 196000, 200000, 226000, 237000, 249000, 261000,
    274000, 287000, 300000, 316000, 332000, 348000, 365000, 383000, 400000, 422000, 442000, 464000, 487000, 500000,
    536000, 562000, 600000, 619000, 649000, 681000, 700000, 750000, 800000, 825000, 866000, 900000, 953000};
constexpr std::uint32_t kMillis[] = {
    1000,  1050,  1150,  1210,  1270,  1330,  1400,  1470,  1540,  1690,  1780,  1870,  1960,  2000,  2260, 2370,
    2490,  2610,  2740,  2870,  3000,  3160,  3320,  3480,  3650,  3830,  4000,  4220,  4420,  4640,  4870, 5000,
    5360,  5620,  6000,  6190,  6490,  6810,  7000,  7500,  8000,  8250,  8660,  9000,  9530,  10000, 10300, 10700,
    11000, 11300, 11700, 12000, 12300, 12700, 13000, 13300, 13700, 14000, 14300, 14700, 15000};
constexpr std::uint32_t kQz460First[] = {27, 40, 54, 67, 93, 120, 145, 185, 225, 265};
constexpr std::uint32_t kQz430First[] = {13, 29, 45, 62, 86, 110, 135, 158, 208, 255};
static_assert(std::size(kQz460First) + std::size(kMicros) + std::size(kMillis) == kShutterCount);

ShutterTable Build(const std::uint32_t (&first)[10]) {
  ShutterTable t{};
  std::size_t i = 0;
  for (const std::uint32_t v : first) t[i++] = {v, 1'000'000};
  for (const std::uint32_t v : kMicros) t[i++] = {v, 1'000'000};
  for (const std::uint32_t v : kMillis) t[i++] = {v, 1000};
  return t;
}

// a < b for rationals with non-zero denominators.
bool Less(const KesaRational& a, const KesaRational& b) {
  return std::uint64_t{a.numerator} * b.denominator < std::uint64_t{b.numerator} * a.denominator;
}

std::uint64_t MicrosOf(const KesaRational& r) { return std::uint64_t{r.numerator} * 1'000'000 / r.denominator; }

KesaRational Reduced(KesaRational r) {
  const std::uint32_t g = std::gcd(r.numerator, r.denominator);
  if (g > 1) r = {r.numerator / g, r.denominator / g};
  return r;
}

std::int64_t RoundDownToEight(std::int64_t v) { return v >= 0 ? v & ~std::int64_t{7} : -((-v + 7) & ~std::int64_t{7}); }

template <typename T>
double StdDevOf(const kvi::cam::CCamFrame& work) {
  Ipp64f mean = 0, deviation = 0;
  const IppiSize size{work.width, work.height};
  IppStatus s;
  if constexpr (sizeof(T) == 1)
    s = ippiMean_StdDev_8u_C1R(work.data, static_cast<int>(kvi::cam::FrameStride(work)), size, &mean, &deviation);
  else
    s = ippiMean_StdDev_16u_C1R(reinterpret_cast<const Ipp16u*>(work.data),
                                static_cast<int>(kvi::cam::FrameStride(work)), size, &mean, &deviation);
  return s == ippStsNoErr ? deviation : 0.0;
}

template <typename T>
void ToGray(const kvi::cam::CCamFrame& frame, const KesaRect& region, kvi::cam::CCamFrame& work) {
  static constexpr float kThird[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
  const std::uint32_t stride =
      frame.lineStride != 0 ? frame.lineStride : std::uint32_t{frame.width} * frame.bytesPerSample * 3;
  const auto* source = frame.data + std::uint64_t(region.top) * stride +
                       std::uint64_t(region.left) * 3 * frame.bytesPerSample;
  tensa::color2gray(tensa::tDataDes<const T>{reinterpret_cast<const T*>(source), stride},
                    tensa::tDataDes<T>{reinterpret_cast<T*>(work.data), kvi::cam::FrameStride(work)}, kThird,
                    tensa::count_d_t{work.width, work.height});
}

}  // namespace

const ShutterTable& ShutterTableOf(const char* identifierModel) {
  static const ShutterTable qz460 = Build(kQz460First);
  static const ShutterTable qz430 = Build(kQz430First);
  return identifierModel && std::strcmp(identifierModel, "QZ460") == 0 ? qz460 : qz430;
}

bool InShutterRange(const ShutterTable& table, const KesaRational& speed) {
  if (speed.denominator == 0) return false;
  return !Less(speed, table.front()) && !Less(table.back(), speed);
}

std::uint64_t ToNanoseconds(const KesaRational& r) {
  return r.denominator == 0 ? 0 : std::uint64_t{r.numerator} * 1'000'000'000 / r.denominator;
}

KesaRational NearestShutter(const ShutterTable& table, std::uint32_t micros) {
  if (micros <= MicrosOf(table.front())) return Reduced(table.front());
  if (micros >= MicrosOf(table.back())) return Reduced(table.back());
  const auto upper = std::find_if(table.begin(), table.end(), [&](const KesaRational& r) { return MicrosOf(r) > micros; });
  const KesaRational below = *(upper - 1);
  const std::uint64_t lo = MicrosOf(below), hi = MicrosOf(*upper);
  if (lo == micros) return Reduced({micros, 1'000'000});
  return Reduced(micros - lo < hi - micros ? below : *upper);
}

std::uint32_t NearestListIndex(const std::vector<double>& values, std::uint32_t firstIndex, double gain) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i)
    if (std::fabs(values[i] - gain) < std::fabs(values[best] - gain)) best = i;
  return firstIndex + static_cast<std::uint32_t>(best);
}

std::optional<AeRegion> AeRegionOf(const KesaRect* rect, std::int32_t roiWidth, std::int32_t roiHeight,
                                   kvi::cam::tImageSize modeSize) {
  if (roiWidth <= 0 || roiHeight <= 0) return std::nullopt;
  KesaRect r{0, 0, roiWidth, roiHeight};
  if (rect) {
    r = *rect;
    if (r.left < 0 || r.left >= roiWidth || r.right < 0 || r.right > roiWidth || r.top < 0 || r.top >= roiHeight ||
        r.bottom < 0 || r.bottom > roiHeight || r.right <= r.left || r.bottom <= r.top)
      return std::nullopt;
  }
  const std::int32_t w = std::min(roiWidth, r.right - r.left);
  const std::int32_t h = std::min(roiHeight, r.bottom - r.top);
  if (r.left == 0 && r.top == 0 && w == modeSize.width && h == modeSize.height) return AeRegion{};
  if (w != h) return std::nullopt;
  AeRegion region;
  region.area = double(w) * h * 100.0 / (double(roiWidth) * roiHeight);
  region.x = r.left + w / 2;
  region.y = r.top + h / 2;
  return region;
}

KesaRect AeRectOf(const AeRegion& region, std::int32_t roiWidth, std::int32_t roiHeight) {
  if (region.area == 100.0) return {0, 0, roiWidth, roiHeight};
  const double squared = std::max(1.0, double(roiWidth) * roiHeight * region.area / 100.0);
  const auto side = static_cast<std::int32_t>(std::lround(std::sqrt(squared)));
  auto place = [side](std::int32_t centre, std::int32_t extent) {
    std::int32_t start = (centre == -1 ? extent / 2 : centre) - side / 2;
    if (start < 0) start = 0;
    if (start > extent - side) start = extent - side;
    return start;
  };
  const std::int32_t left = place(region.x, roiWidth), top = place(region.y, roiHeight);
  return {left, top, left + side, top + side};
}

bool RegionInBounds(const KesaRect& r, std::int32_t width, std::int32_t height) {
  return r.left >= 0 && r.left <= width - 1 && r.right >= 0 && r.right <= width && r.top >= 0 &&
         r.top <= height - 1 && r.bottom >= 0 && r.bottom <= height;
}

bool RegionLargeEnough(const KesaRect& r) {
  return RoundDownToEight(std::int64_t{r.right} - r.left + 1) > 0 &&
         RoundDownToEight(std::int64_t{r.bottom} - r.top + 1) > 0;
}

int IndicatorValue(double value, double scale, bool wide) {
  const double scaled = value * scale;
  if (wide) return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled)));
  return static_cast<int>(scaled);
}

std::uint64_t StoreKey(std::uint32_t referenceIndex, std::uint32_t key) {
  const std::uint64_t k = (std::uint64_t{referenceIndex} << 16) | (key & 0xFFFF);
  return (k << 32) | k;
}

void AverageSets(const std::uint16_t* const* sets, std::uint32_t count, std::size_t samples, std::uint16_t* result) {
  if (count == 0) return;
  for (std::size_t i = 0; i < samples; ++i) {
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < count; ++k) sum += sets[k][i];
    result[i] = static_cast<std::uint16_t>(sum / count);
  }
}

std::optional<double> FocusValue(const kvi::cam::CCamFrame& frame, const KesaRect& region, kvi::cam::CCamFrame& work,
                                 std::size_t workBytes) {
  const std::uint16_t bytes = work.bytesPerSample;
  // The region is the one prepared at the start; a frame of another size or
  // sample width since then must not be read past its end.
  if (!frame.data || !work.data || work.width == 0 || work.height == 0 || frame.bytesPerSample != bytes ||
      region.left < 0 || region.top < 0 || std::int64_t{region.left} + work.width > frame.width ||
      std::int64_t{region.top} + work.height > frame.height ||
      std::uint64_t{work.width} * work.height * bytes > workBytes)
    return std::nullopt;
  if (bytes != 1 && bytes != 2) return 0.0;
  if (frame.channels == 3) {
    if (bytes == 1) ToGray<std::uint8_t>(frame, region, work);
    else ToGray<std::uint16_t>(frame, region, work);
  } else {
    const std::uint32_t stride = kvi::cam::FrameStride(frame);
    const std::uint32_t rowBytes = std::uint32_t{work.width} * bytes;
    const std::int64_t rows = std::min<std::int64_t>(RoundDownToEight(std::int64_t{region.bottom} - region.top + 1) - 1,
                                                     work.height);
    for (std::int64_t y = 0; y < rows; ++y)
      std::memcpy(work.data + y * kvi::cam::FrameStride(work),
                  frame.data + (region.top + y) * stride + std::uint64_t(region.left) * bytes, rowBytes);
  }
  return bytes == 1 ? StdDevOf<std::uint8_t>(work) : StdDevOf<std::uint16_t>(work);
}

}  // namespace kesa
