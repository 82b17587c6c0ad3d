#include "processing/imageprocesserluts.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace imageprocesserluts {
namespace {

// The points a curve is fixed by: its first eight entries, its middle entry,
// and the first entry that reaches its top. It rises straight between them.
struct Anchors {
  Curve curve;
  long size;
  std::array<long, 8> first;
  long middle;
  long topIndex;
  long top;
};

constexpr Anchors kAnchors[] = {
    {Curve::QZ610Normal, 2048, {0, 3, 6, 9, 12, 15, 18, 21}, 1740, 1979, 2047},
    {Curve::QZ610Low, 2048, {0, 8, 17, 25, 33, 42, 50, 58}, 1688, 1980, 2047},
    {Curve::QZ610High, 2048, {0, 2, 5, 8, 11, 14, 17, 20}, 1813, 1711, 2047},
    {Curve::QZ610Bayer, 2048, {0, 2, 5, 8, 10, 13, 16, 19}, 1479, 2035, 1800},
    {Curve::QZ620Normal, 4096, {0, 3, 6, 9, 12, 15, 18, 21}, 3481, 3964, 4095},
    {Curve::QZ620Low, 4096, {0, 8, 17, 25, 34, 42, 51, 59}, 3376, 3967, 4095},
    {Curve::QZ620High, 4096, {0, 2, 5, 8, 11, 14, 17, 20}, 3627, 3434, 4095},
    {Curve::QZ630High, 4096, {0, 2, 3, 5, 6, 8, 9, 11}, 2825, 3961, 4095},
    {Curve::QZ620Linear, 4096, {0, 1, 2, 3, 4, 5, 6, 7}, 2114, 3967, 4095},
    {Curve::QZ620Bayer, 4096, {0, 3, 5, 8, 11, 13, 16, 19}, 2958, 4069, 3600},
    {Curve::QZ640Normal, 16384, {0, 4, 7, 11, 15, 18, 22, 26}, 14741, 15872, 16383},
    {Curve::QZ640Low, 16384, {0, 7, 15, 22, 29, 37, 44, 51}, 13505, 15870, 16383},
    {Curve::QZ640High, 16384, {0, 2, 3, 5, 6, 8, 9, 11}, 11299, 15868, 16383},
    {Curve::QZ640Linear, 16384, {0, 1, 2, 3, 4, 5, 6, 7}, 8456, 15872, 16383},
    {Curve::QZ640Bayer, 16384, {0, 3, 5, 8, 11, 13, 16, 19}, 11833, 16369, 14403},
};

// Straight from (x0, y0) to (x1, y1), rounded down, so that every entry
// before x1 stays below y1.
long Between(long x, long x0, long y0, long x1, long y1) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); }

const Anchors* Find(Curve curve) {
  for (const Anchors& a : kAnchors)
    if (a.curve == curve) return &a;
  return nullptr;
}

}  // namespace

// Worked out from the anchors on each call: no table to build, and nothing for
// static teardown to free while a camera left open at exit still reads them.
long CurveSize(Curve curve) {
  const Anchors* a = Find(curve);
  return a ? a->size : 0;
}

long CurveEntry(Curve curve, long index) {
  const Anchors* a = Find(curve);
  if (!a || index < 0 || index >= a->size) return 0;
  const long half = a->size / 2;
  long v;
  if (index < 8)
    v = a->first[static_cast<std::size_t>(index)];
  else if (index <= half)
    v = Between(index, 7, a->first[7], half, a->middle);
  else if (index < a->topIndex)
    v = Between(index, half, a->middle, a->topIndex, a->top);
  else
    v = a->top;
  return static_cast<uint16_t>(v);
}

}  // namespace imageprocesserluts
