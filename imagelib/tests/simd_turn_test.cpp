// The transposition of the quarter turns at the dispatch level in force against the
// plain one and against the cell mapping itself: every unit, widths 1 to 67, odd
// heights, rows with strides above their width and in any order, and through the
// transformer on regions of larger images.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capi/modules.h"
#include "core/pixel_format.h"
#include "module_support.h"
#include "processing/image_transformer.h"
#include "processing/simd/simd_level.h"
#include "processing/simd/turn_kernels.h"

namespace {

using namespace img;
using namespace img::processing;
using namespace pxtest::modules;

// Rows of `cells` cells with a stride `pad` bytes above their width, in one block whose
// padding is filled too, so a write past a row shows.
struct Rows {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t*> at;
  Rows(uint64_t count, uint64_t cells, unsigned unit, uint64_t pad, std::mt19937& random) {
    const uint64_t stride = cells * unit + pad;
    bytes.resize(count * stride + 1);
    for (auto& b : bytes) b = uint8_t(random());
    for (uint64_t r = 0; r < count; ++r) at.push_back(bytes.data() + r * stride);
  }
  std::vector<const uint8_t*> Read() const { return {at.begin(), at.end()}; }
};

TEST(SimdTurn, TranspositionEqualsThePlainOneAndTheCellMapping) {
  std::mt19937 random(31);
  std::vector<std::pair<uint64_t, uint64_t>> sizes{{130, 71}, {71, 131}, {200, 33}, {17, 257}, {64, 64}, {600, 19}, {1100, 9}};
  for (uint64_t rows = 1; rows <= 21; rows += 2)
    for (uint64_t columns = 1; columns <= 67; ++columns) sizes.push_back({columns, rows});
  SCOPED_TRACE(SimdLevelName(ActiveSimdLevel()));
  for (unsigned unit : {1u, 2u, 3u, 4u, 6u, 8u})
    for (const auto& [columns, rows] : sizes) {
      const uint64_t pad = (columns + rows) % 7;
      Rows source(rows, columns, unit, pad, random);
      // The source rows taken bottom up, as the clockwise turn does.
      std::vector<const uint8_t*> s = source.Read();
      if (columns % 2) std::reverse(s.begin(), s.end());
      Rows ours(columns, rows, unit, pad + 3, random);
      Rows plain = ours;
      for (uint64_t j = 0; j < columns; ++j) plain.at[j] = plain.bytes.data() + (ours.at[j] - ours.bytes.data());
      simd::Transpose(unit, s.data(), columns, rows, ours.at.data());
      simd::Transpose_Plain(unit, s.data(), columns, rows, plain.at.data());
      const std::string where = std::to_string(unit) + "-byte cells, " + std::to_string(columns) + " x " + std::to_string(rows);
      ASSERT_EQ(ours.bytes, plain.bytes) << where;
      for (uint64_t j = 0; j < columns; ++j)
        for (uint64_t i = 0; i < rows; ++i)
          ASSERT_EQ(std::memcmp(plain.at[j] + i * unit, s[i] + j * unit, unit), 0) << where << " at " << i << "," << j;
    }
}

// A region of a larger image turns alone: the turned copy holds its pixels only, and
// the pixels around it in the source stay as they were.
TEST(SimdTurn, RegionsOfLargerImagesTurnAlone) {
  auto t = pxcore::internal::seams::MakeImageTransformer(Factory());
  std::mt19937 random(5);
  for (PixelFormatId f : {pf::Mono8, pf::BayerGB8, pf::Mono12, pf::RGB8, pf::BGRa8, pf::RGB12})
    for (const Size& size : {Size{67, 35}, Size{33, 67}, Size{150, 41}})
      for (uint16_t angle : {90, 270}) {
        auto whole = NewImage(f, size.width + 9, size.height + 4);
        for (uint64_t i = 0; i < whole->ByteCount(); ++i) whole->PixelPointer(0, 0)[i] = uint8_t(random());
        const std::vector<uint8_t> before(whole->PixelPointer(0, 0), whole->PixelPointer(0, 0) + whole->ByteCount());
        auto region = whole->Region({5, 3}, size);
        auto out = t->rotateImage(*region, angle);
        const uint64_t w = size.width, h = size.height, b = whole->BytesPerPixel();
        ASSERT_EQ(out->Width(), h);
        ASSERT_EQ(out->Height(), w);
        for (uint64_t y = 0; y < w; ++y)
          for (uint64_t x = 0; x < h; ++x) {
            const auto [sx, sy] = angle == 90 ? std::pair(w - 1 - y, x) : std::pair(y, h - 1 - x);
            ASSERT_EQ(std::memcmp(out->PixelPointer(x, y), region->PixelPointer(sx, sy), b), 0)
                << PixelFormatInfo_Name(f) << " " << w << "x" << h << " by " << angle << " at " << x << "," << y;
          }
        EXPECT_EQ(std::memcmp(before.data(), whole->PixelPointer(0, 0), before.size()), 0);
      }
}

}  // namespace
