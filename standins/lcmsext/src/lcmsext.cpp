// lcmsext: the two functions our build of the colour-management library adds
// to Little CMS, written over Little CMS 2.
#include "lcmsext/lcms1.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

std::mutex g_lock;
std::string g_log;
std::string g_logCopy;
int g_points = 33;
int g_simd = 0;

void Log(const std::string& call) {
  if (!g_log.empty()) g_log += ';';
  g_log += call;
}

// The grid point's input on the 16-bit axis: the evaluators place index i at
// i * 65536 / (n - 1), so the last point is the full-scale input.
std::uint16_t AxisValue(int index, int points) {
  const long v = static_cast<long>(index) * 65536 / (points - 1);
  return static_cast<std::uint16_t>(std::min(v, 65535L));
}

bool IsRgb16(cmsUInt32Number format) {
  return T_CHANNELS(format) == 3 && T_BYTES(format) == 2 && T_EXTRA(format) == 0 && T_PLANAR(format) == 0;
}

}  // namespace

extern "C" int cmsEnableSIMDTransform(int enable) {
  std::lock_guard lock(g_lock);
  Log("cmsEnableSIMDTransform(" + std::to_string(enable) + ")");
  return std::exchange(g_simd, enable);
}

extern "C" int cmsExtractTransform16(cmsHTRANSFORM transform, int* a, int* b, int* c, int* count,
                                     std::uint16_t* table) {
  int n = 0;
  {
    std::lock_guard lock(g_lock);
    Log(table ? "cmsExtractTransform16(table)" : "cmsExtractTransform16(null)");
    n = g_points;
  }
  if (!transform || !count) return 0;
  const cmsUInt32Number in = cmsGetTransformInputFormat(transform);
  const cmsUInt32Number out = cmsGetTransformOutputFormat(transform);
  if (!IsRgb16(in) || !IsRgb16(out)) return 0;
  const int total = 3 * n * n * n;
  if (!table) {
    *count = total;
    return 1;
  }
  if (*count < total) return 0;
  // One blue row at a time, in the transform's own channel order.
  const bool swapIn = T_DOSWAP(in) != 0, swapOut = T_DOSWAP(out) != 0;
  std::vector<std::uint16_t> source(3 * static_cast<std::size_t>(n)), result(source.size());
  std::uint16_t* dst = table;
  for (int r = 0; r < n; ++r) {
    for (int g = 0; g < n; ++g) {
      for (int bl = 0; bl < n; ++bl) {
        std::uint16_t* p = &source[3 * static_cast<std::size_t>(bl)];
        const std::uint16_t rv = AxisValue(r, n), gv = AxisValue(g, n), bv = AxisValue(bl, n);
        p[0] = swapIn ? bv : rv;
        p[1] = gv;
        p[2] = swapIn ? rv : bv;
      }
      cmsDoTransform(transform, source.data(), result.data(), static_cast<cmsUInt32Number>(n));
      for (int bl = 0; bl < n; ++bl) {
        const std::uint16_t* q = &result[3 * static_cast<std::size_t>(bl)];
        *dst++ = swapOut ? q[2] : q[0];
        *dst++ = q[1];
        *dst++ = swapOut ? q[0] : q[2];
      }
    }
  }
  if (a) *a = 3;
  if (b) *b = 3 * n;
  if (c) *c = 3 * n * n;
  *count = total;
  return 1;
}

extern "C" const char* lcmsext_CallLog() {
  std::lock_guard lock(g_lock);
  g_logCopy = g_log;
  return g_logCopy.c_str();
}

extern "C" void lcmsext_SetGridSize(int pointsPerAxis) {
  std::lock_guard lock(g_lock);
  g_points = std::clamp(pointsPerAxis, 2, 255);
}

extern "C" void lcmsext_Reset() {
  std::lock_guard lock(g_lock);
  g_log.clear();
  g_points = 33;
  g_simd = 0;
}
