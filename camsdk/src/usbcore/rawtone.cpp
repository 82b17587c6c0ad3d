#include "usbcore/rawtone.h"

#include <cstddef>
#include <cstring>

namespace usbcore {
namespace {

using Block = unsigned __int128;

// Samples per 16-byte block; 0 for an unsupported depth.
uint32_t samplesPerBlock(uint32_t bits) {
  switch (bits) {
    case 9: return 14;
    case 10: return 12;
    case 12: return 10;
    case 14: return 9;
    default: return 0;
  }
}

uint64_t standardPitch(uint64_t width, uint32_t bits) {
  const uint64_t per128 = uint64_t{samplesPerBlock(bits)} * 8;
  return per128 == 0 ? 0 : (width + per128 - 1) / per128 * 128;
}

Block loadBlock(const uint8_t* p) {
  Block b = 0;
  for (int i = 15; i >= 0; --i) b = (b << 8) | p[i];
  return b;
}

void storeBlock(uint8_t* p, Block b) {
  for (int i = 0; i < 16; ++i, b >>= 8) p[i] = static_cast<uint8_t>(b);
}

uint16_t shifted(uint64_t v, int64_t d) {
  if (d >= 64 || d <= -64) return 0;
  return static_cast<uint16_t>(d >= 0 ? v << d : v >> -d);
}

bool descriptorUsable(const RawPlaneDesc* p) {
  return p != nullptr && p->data != nullptr && p->width != 0 && p->height != 0 && p->bits != 0;
}

// Bytes of the 16-byte blocks that hold a packed row, the last one partly filled.
uint64_t rowBlockBytes(uint64_t width, uint32_t bits) {
  const uint32_t k = samplesPerBlock(bits);
  return k == 0 ? 0 : (width + k - 1) / k * 16;
}

// Pitches of a packed and a 16-bit plane that hold a whole row, or false. A
// packed plane that is read needs only its row's blocks; one that is written
// keeps the standard pitch.
bool pitches(const RawPlaneDesc& packed, const RawPlaneDesc& samples, uint64_t& packedPitch, uint64_t& samplePitch,
             bool packedWritten) {
  const uint64_t standard = standardPitch(packed.width, packed.bits);
  const uint64_t least = packedWritten ? standard : rowBlockBytes(packed.width, packed.bits);
  packedPitch = packed.pitch != 0 ? packed.pitch : standard;
  samplePitch = samples.pitch;
  return standard != 0 && packedPitch >= least && samplePitch >= uint64_t{samples.width} * 2;
}

// Writes expand(a, b, n) at out.
void expand(uint16_t* out, int32_t a, int32_t b, int32_t n) {
  int32_t log2n = 0;
  while ((1 << log2n) < n) ++log2n;
  for (int32_t j = 0; j < n; ++j) out[j] = static_cast<uint16_t>(a + ((j * (b - a) + n / 2) >> log2n));
}

// One layout: fine entries expanded into n outputs each (n = 1 copies them),
// then coarse segments from the entry where the fine part ends.
int toLut(uint16_t* out, const uint16_t* table, uint32_t layoutType, uint32_t maxType, int32_t segment) {
  if (out == nullptr || table == nullptr || layoutType > maxType) return 0;
  const uint16_t* coarse = table;
  const uint16_t* fine = table + 256;
  int32_t firstCoarse = 0;
  if (layoutType == 1) {
    std::memcpy(out, fine, static_cast<size_t>(segment) * sizeof(uint16_t));
    firstCoarse = 1;
  } else if (layoutType >= 2) {
    const int32_t n = 1 << (layoutType - 1);
    for (int32_t i = 0; i < segment; ++i) {
      const int32_t next = i + 1 < segment ? fine[i + 1] : coarse[n];
      expand(out + i * n, fine[i], next, n);
    }
    firstCoarse = n;
  }
  for (int32_t i = firstCoarse; i < 255; ++i) expand(out + i * segment, coarse[i], coarse[i + 1], segment);
  for (int32_t j = 0; j < segment; ++j) out[255 * segment + j] = coarse[255];
  return 1;
}

uint8_t clampByte(float v) {
  const int i = static_cast<int>(v);
  return i < 1 ? 0 : i > 255 ? 255 : static_cast<uint8_t>(i);
}

}  // namespace

uint32_t GetPackedRawStride(const RawPlaneDesc* plane) {
  if (plane == nullptr || plane->width == 0) return 0;
  const uint64_t pitch = standardPitch(plane->width, plane->bits);
  return pitch > UINT32_MAX ? 0 : static_cast<uint32_t>(pitch);
}

int UnpackRawBlocks(const RawPlaneDesc* dst, const RawPlaneDesc* src) {
  if (!descriptorUsable(dst) || !descriptorUsable(src) || dst->pitch == 0) return 0;
  if (dst->width != src->width || dst->height != src->height) return 0;
  uint64_t srcPitch = 0, dstPitch = 0;
  if (!pitches(*src, *dst, srcPitch, dstPitch, false)) return 0;
  const uint32_t n = src->bits, k = samplesPerBlock(n);
  const Block mask = (Block{1} << n) - 1;
  const int64_t d = int64_t{dst->bits} - int64_t{n};
  for (uint64_t row = 0; row < src->height; ++row) {
    const auto* in = static_cast<const uint8_t*>(src->data) + row * srcPitch;
    auto* out = reinterpret_cast<uint8_t*>(dst->data) + row * dstPitch;
    for (uint64_t first = 0; first < src->width; first += k, in += 16) {
      const Block b = loadBlock(in);
      for (uint32_t m = 0; m < k && first + m < src->width; ++m) {
        const uint16_t v = shifted(static_cast<uint64_t>((b >> (m * n)) & mask), d);
        std::memcpy(out + (first + m) * 2, &v, 2);
      }
    }
  }
  return 1;
}

int PackRawBlocks(const RawPlaneDesc* dst, const RawPlaneDesc* src) {
  if (!descriptorUsable(dst) || !descriptorUsable(src) || dst->pitch == 0 || src->pitch == 0) return 0;
  if (dst->width != src->width || dst->height != src->height || dst->bits != src->bits) return 0;
  uint64_t dstPitch = 0, srcPitch = 0;
  if (!pitches(*dst, *src, dstPitch, srcPitch, true)) return 0;
  const uint32_t n = dst->bits, k = samplesPerBlock(n);
  const uint64_t mask = (uint64_t{1} << n) - 1;
  for (uint64_t row = 0; row < src->height; ++row) {
    const auto* in = static_cast<const uint8_t*>(src->data) + row * srcPitch;
    auto* out = static_cast<uint8_t*>(dst->data) + row * dstPitch;
    for (uint64_t first = 0; first < src->width; first += k, out += 16) {
      Block b = 0;
      for (uint32_t m = 0; m < k && first + m < src->width; ++m) {
        uint16_t v = 0;
        std::memcpy(&v, in + (first + m) * 2, 2);
        b |= Block{v & mask} << (m * n);
      }
      storeBlock(out, b);
    }
  }
  return 1;
}

int TableToLutEdge(uint16_t* out, const uint16_t* table, uint32_t layoutType) {
  return toLut(out, table, layoutType, 4, 16);
}

int TableToLut(uint16_t* out, const uint16_t* table, uint32_t layoutType) {
  return toLut(out, table, layoutType, 6, 64);
}

void ConvertYuv422ToBgrx(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                         uint32_t srcRowLength, uint32_t width, uint32_t height) {
  if (dst == nullptr || src == nullptr || dstPixelSize < 4 || dstRowLength < width || srcRowLength < width) return;
  const size_t dstPitch = size_t{dstRowLength} * dstPixelSize, srcPitch = size_t{srcRowLength} * 2;
  for (size_t row = 0; row < height; ++row) {
    const uint8_t* in = src + row * srcPitch;
    uint8_t* out = dst + row * dstPitch;
    for (size_t j = 0; j + 1 < width; j += 2, in += 4) {
      const float u = static_cast<float>(in[1]) - 128.0f, v = static_cast<float>(in[3]) - 128.0f;
      for (size_t half = 0; half < 2; ++half) {
        const float y = in[half * 2];
        uint8_t* px = out + 4 * (j + half);
        px[0] = clampByte(((1.772f * u + y) + 0.0f * v) + 0.5f);
        px[1] = clampByte(((-0.3441f * u + y) + (-0.7141f * v)) + 0.5f);
        px[2] = clampByte(((0.0f * u + y) + 1.402f * v) + 0.5f);
      }
    }
  }
}

}  // namespace usbcore
