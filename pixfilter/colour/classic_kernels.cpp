// The older one-call Bayer (R G / G B) to BGR conversions: unpack, colour
// record, 9-3-3-1 interpolation with sharpening, edge fill and the global
// gamma table, two rows per step over a six-row window.
#include <algorithm>
#include <cstring>

#include "colour/one_call.h"
#include "colour/tables.h"
#include "core/library.h"
#include "pixkern/classic_colour.h"

using namespace pixkern::classic;

namespace {

// Scratch rows of the family, reused between calls and replaced by longer
// ones; freed by the last fltUninitialize. Used under OneCallLock.
struct Scratch {
  RowSet window;  // six mosaic rows
  RowSet bgr;     // three BGR rows
  unsigned windowCount = 0, bgrCount = 0;
};

Scratch& Rows() {
  static Scratch* s = [] {
    auto* made = new Scratch;
    pixkern::AddReleaseHook([made] {
      std::lock_guard hold(OneCallLock());
      made->window = {};
      made->bgr = {};
      made->windowCount = made->bgrCount = 0;
    });
    return made;
  }();
  return *s;
}

struct Input {
  const u16* data;
  int width, height;
  int stride;       // packed: words per stored row; unpacked: row length
  int fieldOffset;  // packed only
  bool packed;
};

// Mosaic row i as 12-bit values; past the last row the previous two repeat.
void ReadRow(const Input& in, int i, u16* row, unsigned count, CPixfiltImplBase& impl) {
  while (i >= in.height) i -= 2;
  if (in.packed) {
    const int stored = in.fieldOffset != 0 ? (i & 1) * in.fieldOffset + i / 2 : i;
    const u16* w = in.data + static_cast<std::ptrdiff_t>(stored) * in.stride;
    for (unsigned q = 0; q < count / 4; ++q, w += 3, row += 4) {
      row[0] = static_cast<u16>((w[0] & 15) | ((w[1] & 15) << 4) | ((w[2] & 15) << 8));
      row[1] = static_cast<u16>(w[0] >> 4);
      row[2] = static_cast<u16>(w[1] >> 4);
      row[3] = static_cast<u16>(w[2] >> 4);
    }
  } else {
    const std::ptrdiff_t pitch = (in.stride + 3) & ~3;
    impl.ShiftRight(in.data + i * pitch, row, static_cast<unsigned>(in.width), 4);
    for (unsigned c = static_cast<unsigned>(in.width); c < count; ++c) row[c] = row[c - 2];
  }
}

void CopyPixel(u16* row, int to, int from) { std::memcpy(row + 3 * to, row + 3 * from, 6); }

template <typename Sample>
void RowLoop(const Input& in, Sample* destination, int destinationWidth, int sharpness, const tColorMatrix16& matrix) {
  const int w = in.width, h = in.height;
  // The edge fill reads pixel w - 7 and the last copy row 4.
  if (!in.data || !destination || w < 8 || h < 5 || destinationWidth < 1) return;
  std::lock_guard hold(OneCallLock());
  const GammaTables gamma = GammaTablesHeld();
  if (!gamma.wide) return;
  const auto count = static_cast<unsigned>((w + 3) & ~3);
  Scratch& st = Rows();
  if (st.windowCount < count + 8) {
    st.window = AllocateRows6(count + 8);
    st.windowCount = st.window.rows[0] ? count + 8 : 0;
  }
  if (st.bgrCount < 3 * (count + 8)) {
    st.bgr = AllocateRows3(3 * (count + 8));
    st.bgrCount = st.bgr.rows[0] ? 3 * (count + 8) : 0;
  }
  if (st.windowCount == 0 || st.bgrCount == 0) return;
  for (u16* r : {st.bgr.rows[0], st.bgr.rows[1], st.bgr.rows[2]}) std::fill_n(r, st.bgrCount, u16{0});

  CPixfiltImplBase* impl = pixkern::CurrentImpl();
  if (!impl) return;
  const int gain = sharpness * 256 / 100;
  const std::ptrdiff_t pitch = (destinationWidth * 3 + 3) & ~3;
  const int pixels = std::min(destinationWidth, w);
  const auto emit = [&](u16* bgr, int y) {
    if (y >= h) return;
    CopyPixel(bgr, 0, 4);
    CopyPixel(bgr, 1, 3);
    CopyPixel(bgr, w - 3, w - 5);
    CopyPixel(bgr, w - 2, w - 6);
    CopyPixel(bgr, w - 1, w - 7);
    Sample* out = destination + y * pitch;
    if constexpr (sizeof(Sample) == 1) {
      impl->ApplyLutTo8(bgr, out, static_cast<unsigned>(3 * pixels), gamma.narrow);
    } else {
      std::memcpy(out, bgr, static_cast<std::size_t>(3 * pixels) * 2);
      impl->ApplyLutInPlace(out, static_cast<unsigned>(3 * pixels), gamma.wide);
    }
  };

  u16* const* window = st.window.rows;
  for (int i = 0; i < 4; ++i) ReadRow(in, i, window[i], count, *impl);
  int first = 0;  // BGR row taking output row y - 1
  for (int y = 2; y - 1 <= h - 2; y += 2, first = (first + 2) % 3) {
    ReadRow(in, y + 2, window[(y + 2) % 6], count, *impl);
    ReadRow(in, y + 3, window[(y + 3) % 6], count, *impl);
    u16* d1 = st.bgr.rows[first];
    u16* d2 = st.bgr.rows[(first + 1) % 3];
    u16* d3 = st.bgr.rows[(first + 2) % 3];  // the next step's first row
    impl->DemosaicSharpenCorrect(window[(y - 2) % 6], window[(y - 1) % 6], window[y % 6], window[(y + 1) % 6],
                                 window[(y + 2) % 6], window[(y + 3) % 6], d1, d2, d3, static_cast<unsigned>(w),
                                 gain, 10, matrix, 8, 4095);
    emit(d1, y - 1);
    emit(d2, y);
  }
  const auto copyRow = [&](int to, int from) {
    std::memcpy(destination + to * pitch, destination + from * pitch, static_cast<std::size_t>(3 * pixels) * sizeof(Sample));
  };
  copyRow(0, 4);
  copyRow(1, 3);
  copyRow(h - 1, h - 2);
}

tColorMatrix16 CrossRecord(int black, double gain, int o2, int o1, int o0, double g2, double g1, double g0, double k21,
                           double k12, double k01, double k10, double k02, double k20, int scale) {
  return BuildGainCrossMatrix(black * scale, gain, o2 * scale, o1 * scale, o0 * scale, g2, g1, g0, k21, k12, k01, k10,
                              k02, k20);
}

tColorMatrix16 SaturationRecord(double gain2, double gain1, double gain0, int c2, int c1, int c0, double saturation) {
  return BuildSaturationMatrix((c2 + 8) * 16, (c1 + 8) * 16, (c0 + 8) * 16, gain2, gain1, gain0, saturation);
}

Input Packed(const u16* source, int width, int height, int stride, int fieldOffset) {
  return {source, width, height, stride, fieldOffset, true};
}
Input Unpacked(const u16* source, int width, int height, int rowLength) {
  return {source, width, height, rowLength, 0, false};
}

}  // namespace

void fltUnpackColor16u(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                       std::uint16_t* destination, int destinationWidth, int sharpness, int black, double gain,
                       double k21, double k12, double k01, double k10, double k02, double k20, int o2, int o1, int o0,
                       double g2, double g1, double g0) {
  RowLoop(Packed(source, width, height, stride, fieldOffset), destination, destinationWidth, sharpness,
          CrossRecord(black, gain, o2, o1, o0, g2, g1, g0, k21, k12, k01, k10, k02, k20, 1));
}

void fltUnpackColor8u(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                      std::uint8_t* destination, int destinationWidth, int sharpness, int black, double gain,
                      double k21, double k12, double k01, double k10, double k02, double k20, int o2, int o1, int o0,
                      double g2, double g1, double g0) {
  RowLoop(Packed(source, width, height, stride, fieldOffset), destination, destinationWidth, sharpness,
          CrossRecord(black, gain, o2, o1, o0, g2, g1, g0, k21, k12, k01, k10, k02, k20, 16));
}

void fltRGGB2BGR16u(std::uint16_t* source, int width, int height, int rowLength, std::uint16_t* destination,
                    int destinationWidth, int sharpness, int black, double gain, double k21, double k12, double k01,
                    double k10, double k02, double k20, int o2, int o1, int o0, double g2, double g1, double g0) {
  RowLoop(Unpacked(source, width, height, rowLength), destination, destinationWidth, sharpness,
          CrossRecord(black, gain, o2, o1, o0, g2, g1, g0, k21, k12, k01, k10, k02, k20, 1));
}

void fltRGGB2BGR8u(std::uint16_t* source, int width, int height, int rowLength, std::uint8_t* destination,
                   int destinationWidth, int sharpness, int black, double gain, double k21, double k12, double k01,
                   double k10, double k02, double k20, int o2, int o1, int o0, double g2, double g1, double g0) {
  RowLoop(Unpacked(source, width, height, rowLength), destination, destinationWidth, sharpness,
          CrossRecord(black, gain, o2, o1, o0, g2, g1, g0, k21, k12, k01, k10, k02, k20, 16));
}

void _fltRGGB2BGR12_9331_filt(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                              std::uint16_t* destination, int destinationWidth, int sharpness, double gain2,
                              double gain1, double gain0, int, int, int c2, int c1, int c0, double saturation) {
  RowLoop(Packed(source, width, height, stride, fieldOffset), destination, destinationWidth, sharpness,
          SaturationRecord(gain2, gain1, gain0, c2, c1, c0, saturation));
}

void _fltRGGB2BGR_9331_filt(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                            std::uint8_t* destination, int destinationWidth, int sharpness, double gain2, double gain1,
                            double gain0, int, int, int c2, int c1, int c0, double saturation) {
  RowLoop(Packed(source, width, height, stride, fieldOffset), destination, destinationWidth, sharpness,
          SaturationRecord(gain2, gain1, gain0, c2, c1, c0, saturation));
}

void _fltRGGB2BGR_9331(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                       std::uint8_t* destination, int destinationWidth, double gain2, double gain1, double gain0) {
  RowLoop(Packed(source, width, height, stride, fieldOffset), destination, destinationWidth, 0,
          BuildSaturationMatrix(128, 128, 128, gain2, gain1, gain0, 0.0));
}

void _fltRGGB2BGR12_9331_filt_unp16(std::uint16_t* source, int width, int height, int rowLength,
                                    std::uint16_t* destination, int destinationWidth, int, double gain2, double gain1,
                                    double gain0, int, int, int c2, int c1, int c0, double saturation) {
  RowLoop(Unpacked(source, width, height, rowLength), destination, destinationWidth, 0,
          SaturationRecord(gain2, gain1, gain0, c2, c1, c0, saturation));
}

void _fltRGGB2BGR_9331_filt_unp16(std::uint16_t* source, int width, int height, int rowLength,
                                  std::uint8_t* destination, int destinationWidth, int, double gain2, double gain1,
                                  double gain0, int, int, int c2, int c1, int c0, double saturation) {
  RowLoop(Unpacked(source, width, height, rowLength), destination, destinationWidth, 0,
          SaturationRecord(gain2, gain1, gain0, c2, c1, c0, saturation));
}
