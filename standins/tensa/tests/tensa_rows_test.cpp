#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "page_end.h"
#include "tensa/control.h"
#include "tensa/tensa.h"

namespace {

using Row = std::vector<std::uint16_t>;

TEST(TensaRows, ShiftsMasksAndLimits) {
  const Row in{0x8001, 0x00F0, 0xFFFF};
  Row out(3);
  ASSERT_TRUE(tensa::sr(in.data(), out.data(), 4, 3));
  EXPECT_EQ(out, (Row{0x0800, 0x000F, 0x0FFF}));
  ASSERT_TRUE(tensa::sl(in.data(), out.data(), 4, 3));
  EXPECT_EQ(out, (Row{0x0010, 0x0F00, 0xFFF0}));
  ASSERT_TRUE(tensa::sr(in.data(), out.data(), 16, 3));
  EXPECT_EQ(out, (Row{0, 0, 0}));
  Row inPlace = in;
  ASSERT_TRUE(tensa::sl(inPlace.data(), 1, 3));
  EXPECT_EQ(inPlace, (Row{0x0002, 0x01E0, 0xFFFE}));
  ASSERT_TRUE(tensa::vand(in.data(), 0x0FF0, out.data(), 3));
  EXPECT_EQ(out, (Row{0x0000, 0x00F0, 0x0FF0}));
  out = {1, 2, 4};
  ASSERT_TRUE(tensa::vor(in.data(), out.data(), 3));
  EXPECT_EQ(out, (Row{0x8001, 0x00F2, 0xFFFF}));
  ASSERT_TRUE(tensa::max(in.data(), 0x0100, out.data(), 3));
  EXPECT_EQ(out, (Row{0x8001, 0x0100, 0xFFFF}));
  out = {0, 5, 9};
  ASSERT_TRUE(tensa::max(std::uint16_t{5}, out.data(), 3));
  EXPECT_EQ(out, (Row{5, 5, 9}));
  ASSERT_TRUE(tensa::set(7, out.data(), 2));
  EXPECT_EQ(out, (Row{7, 7, 9}));
  EXPECT_FALSE(tensa::sr(nullptr, out.data(), 1, 3));
  EXPECT_TRUE(tensa::sr(nullptr, nullptr, 1, 0));
}

TEST(TensaRows, ArithmeticNeverWraps) {
  const Row a{10, 5, 65535, 0, 1, 3};
  const Row b{3, 9, 65535, 0, 0, 7};
  Row d(6);
  ASSERT_TRUE(tensa::sub(a.data(), b.data(), d.data(), 6));
  EXPECT_EQ(d, (Row{7, 0, 0, 0, 1, 0}));
  ASSERT_TRUE(tensa::add_sr(a.data(), b.data(), d.data(), 1, 6));
  EXPECT_EQ(d, (Row{6, 7, 65535, 0, 0, 5}));
  ASSERT_TRUE(tensa::add_sr(a.data(), b.data(), d.data(), 0, 6));
  EXPECT_EQ(d[2], 65535);  // saturated
  // (a << shift) / b: 65535 when the quotient is larger or b is 0, the largest multiplier.
  ASSERT_TRUE(tensa::div_sl(a.data(), b.data(), d.data(), 12, 6));
  EXPECT_EQ(d, (Row{13653, 2275, 4096, 0, 65535, 1755}));
  const std::uint32_t wide[3] = {1, 0xFFFFFFFFu, 7};
  std::uint32_t wideOut[3] = {};
  ASSERT_TRUE(tensa::copy(wide, wideOut, 3));
  EXPECT_EQ(wideOut[1], 0xFFFFFFFFu);
}

// The gathered table look-up against the plain one over odd counts, apart and in place,
// with samples at both ends of the table; the table ends at an unreadable page.
TEST(TensaRows, LutMatchesThePlainFormOverOddCounts) {
  std::mt19937 random(17);
  tensa::test::PageEndSamples<std::uint16_t> table(65536);
  ASSERT_NE(table.begin(), nullptr);
  for (std::uint16_t& v : table) v = static_cast<std::uint16_t>(random());
  for (std::size_t count = 1; count <= 67; count += 2)
    for (bool inPlace : {false, true}) {
      Row in(count + 1), out(count + 1, 0x5A5A);
      for (std::uint16_t& v : in) v = static_cast<std::uint16_t>(random());
      for (std::size_t k = 0; k < count; k += 5) in[k] = k % 2 ? 65535 : 0;
      const Row before = in;
      Row& target = inPlace ? in : out;
      ASSERT_TRUE(tensa::lut(in.data(), table.begin(), target.data(), count));
      for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(target[k], table[before[k]]) << count << " at " << k;
      ASSERT_EQ(target[count], inPlace ? before[count] : 0x5A5A) << "past the count";
    }
}

// Every count from 0 to 40 over the whole 16-bit range, nothing written past it.
TEST(TensaRows, SeparatePairsOverOddCounts) {
  for (std::size_t n = 0; n <= 40; ++n) {
    Row pairs(2 * n);
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<std::uint16_t>(i * 40503u + 7u);
    Row a(n + 2, 1), b(n + 2, 1);
    ASSERT_TRUE(tensa::separate_2(pairs.data(), a.data(), b.data(), n));
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(a[i], pairs[2 * i]) << n << " " << i;
      ASSERT_EQ(b[i], pairs[2 * i + 1]) << n << " " << i;
    }
    EXPECT_EQ(a[n], 1);
    EXPECT_EQ(b[n], 1);
  }
}

TEST(TensaRows, TablesPairsTriplesAndTheMatrix) {
  Row table(65536);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(65535 - i);
  const Row in{0, 1, 65535};
  Row out(3);
  ASSERT_TRUE(tensa::lut(in.data(), table.data(), out.data(), 3));
  EXPECT_EQ(out, (Row{65535, 65534, 0}));
  ASSERT_TRUE(tensa::lut(table.data(), out.data(), 3));
  EXPECT_EQ(out, in);

  const Row pairs{1, 2, 3, 4, 5, 6};
  Row a(3), b(3), c(2), joined(6);
  ASSERT_TRUE(tensa::separate_2(pairs.data(), a.data(), b.data(), 3));
  EXPECT_EQ(a, (Row{1, 3, 5}));
  EXPECT_EQ(b, (Row{2, 4, 6}));
  ASSERT_TRUE(tensa::combine_2(a.data(), b.data(), joined.data(), 3));
  EXPECT_EQ(joined, pairs);
  ASSERT_TRUE(tensa::separate_3(pairs.data(), a.data(), b.data(), c.data(), 2));
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 4);
  EXPECT_EQ(c[1], 6);
  ASSERT_TRUE(tensa::combine_3(a.data(), b.data(), c.data(), joined.data(), 2));
  EXPECT_EQ(joined, pairs);

  Row t{100, 200, 300, 65535, 0, 10};
  const float m[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.4f}, {0.0f, -1.0f, 2.0f, 0.0f}};
  ASSERT_TRUE(tensa::transform(t.data(), m, 2));
  EXPECT_EQ(t, (Row{100, 150, 400, 65535, 32768, 20}));
}

TEST(TensaControl, LogsCallsAndFailsCombineOnDemand) {
  const Row a{1, 2}, b{3, 4};
  Row d(4, 9);
  tensa::control::logCalls(true);
  tensa::control::failCombine(1);
  EXPECT_FALSE(tensa::combine_2(a.data(), b.data(), d.data(), 2));
  EXPECT_EQ(d, (Row{9, 9, 9, 9}));  // a failed call writes nothing
  EXPECT_TRUE(tensa::combine_2(a.data(), b.data(), d.data(), 2));
  tensa::control::failCombine(-1);
  EXPECT_FALSE(tensa::combine_2(a.data(), b.data(), d.data(), 2));
  EXPECT_FALSE(tensa::combine_3(a.data(), b.data(), a.data(), d.data(), 1));
  tensa::control::failCombine(0);
  EXPECT_TRUE(tensa::combine_3(a.data(), b.data(), a.data(), d.data(), 1));
  tensa::sub(a.data(), b.data(), d.data(), 2);
  EXPECT_EQ(tensa::control::calls(),
            (std::vector<std::string>{"combine_2", "combine_2", "combine_2", "combine_3", "combine_3", "sub"}));
  tensa::control::logCalls(false);
  tensa::sub(a.data(), b.data(), d.data(), 2);
  EXPECT_TRUE(tensa::control::calls().empty());
}

TEST(TensaSimd, UnitsFollowTheProcessor) {
  EXPECT_FALSE(tensa::testSIMD(tensa::SIMD_NONE));
  EXPECT_FALSE(tensa::testSIMD(static_cast<tensa::ESIMDUnit>(7)));
  EXPECT_TRUE(!tensa::testSIMD(tensa::SIMD_SSE42) || tensa::testSIMD(tensa::SIMD_SSE2));
  EXPECT_TRUE(!tensa::testSIMD(tensa::SIMD_AVX2) || tensa::testSIMD(tensa::SIMD_AVX));
#if defined(__x86_64__)
  EXPECT_TRUE(tensa::testSIMD(tensa::SIMD_SSE2));
#endif
}

}  // namespace
