// Packed raw blocks read bit by bit, tone-table expansion against its
// formula, and the YUV conversion's fixed points.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "usbcore/rawtone.h"

namespace {

using namespace usbcore;

uint32_t perBlock(uint32_t bits) { return bits == 9 ? 14 : bits == 10 ? 12 : bits == 12 ? 10 : 9; }

// Sample m of the 16-byte block at p, bit by bit.
uint32_t sampleAt(const uint8_t* p, uint32_t m, uint32_t bits) {
  uint32_t v = 0;
  for (uint32_t t = 0; t < bits; ++t) {
    const uint32_t bit = m * bits + t;
    v |= uint32_t((p[bit / 8] >> (bit % 8)) & 1) << t;
  }
  return v;
}

TEST(PackedRaw, StandardPitch) {
  struct Case {
    uint32_t width, bits, want;
  };
  for (const Case& c : {Case{4096, 12, 6656}, Case{80, 12, 128}, Case{81, 12, 256}, Case{112, 9, 128},
                        Case{113, 9, 256}, Case{96, 10, 128}, Case{1, 14, 128}, Case{73, 14, 256}, Case{0, 12, 0},
                        Case{100, 11, 0}, Case{100, 16, 0}}) {
    const RawPlaneDesc d{c.width, 1, c.bits, 0, nullptr};
    EXPECT_EQ(GetPackedRawStride(&d), c.want) << c.width << " x " << c.bits;
  }
  EXPECT_EQ(GetPackedRawStride(nullptr), 0u);
}

TEST(PackedRaw, TenBitSampleThreeUnpacksFromBitsThirtyOnward) {
  uint8_t block[128] = {};
  // Bits 30..39: the top two bits of byte 3 and all of byte 4.
  block[3] = 0xC0;
  block[4] = 0xFF;
  std::vector<uint16_t> out(12, 0xEEEE);
  const RawPlaneDesc src{12, 1, 10, 0, block};
  RawPlaneDesc dst{12, 1, 10, 24, out.data()};
  ASSERT_EQ(UnpackRawBlocks(&dst, &src), 1);
  EXPECT_EQ(out, (std::vector<uint16_t>{0, 0, 0, 1023, 0, 0, 0, 0, 0, 0, 0, 0}));
  dst.bits = 14;
  ASSERT_EQ(UnpackRawBlocks(&dst, &src), 1);
  EXPECT_EQ(out[3], 1023 << 4);
  dst.bits = 8;
  ASSERT_EQ(UnpackRawBlocks(&dst, &src), 1);
  EXPECT_EQ(out[3], 1023 >> 2);
}

TEST(PackedRaw, PackAndUnpackRoundTripWithPartialBlocks) {
  for (uint32_t bits : {9u, 10u, 12u, 14u})
    for (uint32_t width : {1u, perBlock(bits), 25u, 97u}) {
      const uint32_t height = 3, k = perBlock(bits);
      const RawPlaneDesc probe{width, height, bits, 0, nullptr};
      const uint32_t pitch = GetPackedRawStride(&probe);
      std::vector<uint16_t> samples(width * height);
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t((i * 2654435761u) >> 7);
      std::vector<uint8_t> packed(pitch * height, 0xEE);
      const RawPlaneDesc s{width, height, bits, width * 2, samples.data()};
      const RawPlaneDesc p{width, height, bits, pitch, packed.data()};
      ASSERT_EQ(PackRawBlocks(&p, &s), 1) << bits << " bits, width " << width;
      const uint32_t blocks = (width + k - 1) / k;
      for (uint32_t r = 0; r < height; ++r)
        for (uint32_t b = 0; b < blocks; ++b) {
          const uint8_t* block = &packed[r * pitch + b * 16];
          for (uint32_t m = 0; m < k; ++m) {
            const uint32_t x = b * k + m;
            const uint32_t want = x < width ? samples[r * width + x] & ((1u << bits) - 1) : 0;
            EXPECT_EQ(sampleAt(block, m, bits), want) << bits << " bits, row " << r << " sample " << x;
          }
          for (uint32_t bit = k * bits; bit < 128; ++bit)
            EXPECT_EQ((block[bit / 8] >> (bit % 8)) & 1, 0) << "high bit " << bit;
        }
      // Back into a wider pitch: the samples inside the width, nothing after them.
      std::vector<uint16_t> back((width + 3) * height, 0xEEEE);
      const RawPlaneDesc u{width, height, bits, (width + 3) * 2, back.data()};
      const RawPlaneDesc pz{width, height, bits, 0, packed.data()};
      ASSERT_EQ(UnpackRawBlocks(&u, &pz), 1);
      for (uint32_t r = 0; r < height; ++r)
        for (uint32_t x = 0; x < width + 3; ++x)
          EXPECT_EQ(back[r * (width + 3) + x], x < width ? samples[r * width + x] & ((1u << bits) - 1) : 0xEEEE)
              << bits << " bits, row " << r << " sample " << x;
    }
}

TEST(PackedRaw, UnpackTakesAnyPitchThatCoversTheRowsBlocks) {
  for (uint32_t bits : {9u, 10u, 12u, 14u})
    for (uint32_t width : {1u, perBlock(bits), perBlock(bits) + 1, 25u}) {
      const uint32_t height = 4, blocksBytes = (width + perBlock(bits) - 1) / perBlock(bits) * 16;
      std::vector<uint16_t> samples(width * height);
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t((i * 40503u + 7) & ((1u << bits) - 1));
      const RawPlaneDesc probe{width, height, bits, 0, nullptr};
      const uint32_t standard = GetPackedRawStride(&probe);
      std::vector<uint8_t> packed(standard * height);
      const RawPlaneDesc s{width, height, bits, width * 2, samples.data()};
      const RawPlaneDesc p{width, height, bits, standard, packed.data()};
      ASSERT_EQ(PackRawBlocks(&p, &s), 1);
      // The same rows, each only as long as its blocks.
      std::vector<uint8_t> tight(blocksBytes * height);
      for (uint32_t r = 0; r < height; ++r)
        std::memcpy(&tight[r * blocksBytes], &packed[r * standard], blocksBytes);
      std::vector<uint16_t> back(samples.size(), 0xEEEE);
      const RawPlaneDesc u{width, height, bits, width * 2, back.data()};
      const RawPlaneDesc t{width, height, bits, blocksBytes, tight.data()};
      ASSERT_EQ(UnpackRawBlocks(&u, &t), 1)
          << bits << " bits, width " << width;
      EXPECT_EQ(back, samples) << bits << " bits, width " << width;
      // One byte short of the last block is refused, and nothing is written.
      std::vector<uint16_t> untouched(samples.size(), 0xEEEE);
      const RawPlaneDesc v{width, height, bits, width * 2, untouched.data()};
      const RawPlaneDesc shortRows{width, height, bits, blocksBytes - 1, tight.data()};
      EXPECT_EQ(UnpackRawBlocks(&v, &shortRows), 0);
      EXPECT_EQ(untouched, std::vector<uint16_t>(samples.size(), 0xEEEE));
    }
}

TEST(PackedRaw, RefusesUnusableDescriptors) {
  std::vector<uint8_t> packed(256 * 2, 0);
  std::vector<uint16_t> samples(100 * 2, 0xEEEE);
  const RawPlaneDesc good{100, 2, 12, 0, packed.data()};
  const RawPlaneDesc out{100, 2, 12, 200, samples.data()};
  auto with = [](RawPlaneDesc d, auto change) {
    change(d);
    return d;
  };
  const RawPlaneDesc badSources[] = {
      with(good, [](RawPlaneDesc& d) { d.data = nullptr; }), with(good, [](RawPlaneDesc& d) { d.width = 0; }),
      with(good, [](RawPlaneDesc& d) { d.height = 3; }),     with(good, [](RawPlaneDesc& d) { d.bits = 11; }),
      with(good, [](RawPlaneDesc& d) { d.pitch = 128; }),    with(good, [](RawPlaneDesc& d) { d.bits = 0; })};
  for (const auto& s : badSources) EXPECT_EQ(UnpackRawBlocks(&out, &s), 0);
  const RawPlaneDesc badOutputs[] = {with(out, [](RawPlaneDesc& d) { d.pitch = 0; }),
                                     with(out, [](RawPlaneDesc& d) { d.pitch = 150; }),
                                     with(out, [](RawPlaneDesc& d) { d.width = 99; })};
  for (const auto& o : badOutputs) EXPECT_EQ(UnpackRawBlocks(&o, &good), 0);
  EXPECT_EQ(UnpackRawBlocks(nullptr, &good), 0);
  EXPECT_EQ(samples, std::vector<uint16_t>(200, 0xEEEE));

  RawPlaneDesc packTo = good;
  packTo.pitch = 256;
  EXPECT_EQ(PackRawBlocks(&packTo, &out), 1);
  packTo.pitch = 128;
  EXPECT_EQ(PackRawBlocks(&packTo, &out), 0) << "pitch below the standard";
  packTo.pitch = 0;
  EXPECT_EQ(PackRawBlocks(&packTo, &out), 0);
  packTo.pitch = 256;
  const RawPlaneDesc otherBits = with(out, [](RawPlaneDesc& d) { d.bits = 14; });
  EXPECT_EQ(PackRawBlocks(&packTo, &otherBits), 0);
}

// a + floor((j (b - a) + n/2) / n), the expansion by its meaning.
int32_t expanded(int32_t a, int32_t b, int32_t n, int32_t j) {
  const int32_t num = j * (b - a) + n / 2;
  const int32_t q = num >= 0 ? num / n : -((-num + n - 1) / n);
  return a + q;
}

std::vector<uint16_t> referenceLut(const std::vector<uint16_t>& table, uint32_t type, int32_t segment) {
  std::vector<int32_t> out(size_t(segment) * 256, -1);
  const uint16_t* c = table.data();
  const uint16_t* f = table.data() + 256;
  int32_t first = 0;
  if (type == 1) {
    for (int32_t i = 0; i < segment; ++i) out[i] = f[i];
    first = 1;
  } else if (type >= 2) {
    const int32_t n = 1 << (type - 1);
    for (int32_t i = 0; i < segment; ++i)
      for (int32_t j = 0; j < n; ++j) out[i * n + j] = expanded(f[i], i == segment - 1 ? c[n] : f[i + 1], n, j);
    first = n;
  }
  for (int32_t i = first; i < 255; ++i)
    for (int32_t j = 0; j < segment; ++j) out[i * segment + j] = expanded(c[i], c[i + 1], segment, j);
  for (int32_t j = 0; j < segment; ++j) out[255 * segment + j] = c[255];
  std::vector<uint16_t> r(out.size());
  for (size_t i = 0; i < out.size(); ++i) r[i] = uint16_t(out[i]);
  return r;
}

TEST(ToneTables, EveryLayoutMatchesTheExpansion) {
  std::vector<uint16_t> table(256 + 64);
  for (size_t i = 0; i < 256; ++i) table[i] = uint16_t((i * i * 7 + (i % 5) * 900) % 16384);  // rises and falls
  for (size_t i = 0; i < 64; ++i) table[256 + i] = uint16_t((i * 37) % 200);
  for (uint32_t type = 0; type <= 4; ++type) {
    std::vector<uint16_t> out(4096, 0xEEEE);
    ASSERT_EQ(TableToLutEdge(out.data(), table.data(), type), 1);
    EXPECT_EQ(out, referenceLut(table, type, 16)) << "edge type " << type;
  }
  for (uint32_t type = 0; type <= 6; ++type) {
    std::vector<uint16_t> out(16384, 0xEEEE);
    ASSERT_EQ(TableToLut(out.data(), table.data(), type), 1);
    EXPECT_EQ(out, referenceLut(table, type, 64)) << "colour type " << type;
  }
  std::vector<uint16_t> out(16384, 0xEEEE);
  EXPECT_EQ(TableToLutEdge(out.data(), table.data(), 5), 0);
  EXPECT_EQ(TableToLut(out.data(), table.data(), 7), 0);
  EXPECT_EQ(out, std::vector<uint16_t>(16384, 0xEEEE));
}

TEST(ToneTables, StatedValues) {
  std::vector<uint16_t> table(256 + 64, 0);
  table[256 + 1] = 5;
  std::vector<uint16_t> edge(4096);
  ASSERT_EQ(TableToLutEdge(edge.data(), table.data(), 2), 1);
  EXPECT_EQ(edge[0], 0);
  EXPECT_EQ(edge[1], 3);
  table[10] = 100;
  table[11] = 36;
  std::vector<uint16_t> lut(16384);
  ASSERT_EQ(TableToLut(lut.data(), table.data(), 0), 1);
  EXPECT_EQ(lut[640], 100);
  EXPECT_EQ(lut[641], 99);
}

TEST(YuvConversion, FixedPointsAndByteThree) {
  struct Case {
    uint8_t y, u, v, b, g, r;
  };
  for (const Case& c : {Case{16, 128, 128, 16, 16, 16}, Case{0, 0, 0, 0, 135, 0}, Case{255, 255, 255, 255, 121, 255},
                        Case{0, 128, 128, 0, 0, 0}, Case{235, 128, 128, 235, 235, 235}}) {
    const uint8_t src[8] = {c.y, c.u, c.y, c.v, 0, 0, 0, 0};
    uint8_t dst[12];
    std::memset(dst, 0xEE, sizeof dst);
    ConvertYuv422ToBgrx(dst, 3, 4, src, 3, 2, 1);
    for (int px = 0; px < 2; ++px) {
      EXPECT_EQ(dst[px * 4 + 0], c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      EXPECT_EQ(dst[px * 4 + 1], c.g);
      EXPECT_EQ(dst[px * 4 + 2], c.r);
      EXPECT_EQ(dst[px * 4 + 3], 0xEE);
    }
    EXPECT_EQ(dst[8], 0xEE) << "third pixel is outside the width";
  }
}

}  // namespace
