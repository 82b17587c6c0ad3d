// The colour kernels of the modules: Bayer separation through tables, the
// colour twist, the green average, the 9-3-3-1 and pair interpolations and
// the pair split, each module against its cases and the vector modules
// against the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "module_helpers.h"
#include "test_rows.h"

namespace {

using namespace pixkern::test;
using flt::IFltProcessor;
using flt::i32;
using flt::u16;

using ColourKernels = ModulesTest;

Row Table(int offset) {
  Row t(65536);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<u16>(i + static_cast<std::size_t>(offset));
  return t;
}

// Plane rows that end at an unreadable page: n samples, then nothing.
struct GuardedRow {
  explicit GuardedRow(std::size_t n, u16 fill = 0xEEEE) : bytes(n * 2), n(n) {
    for (std::size_t i = 0; i < n; ++i) data()[i] = fill;
  }
  u16* data() const { return reinterpret_cast<u16*>(bytes.data()); }
  GuardedBytes bytes;
  std::size_t n;
};

TEST_F(ColourKernels, SeparationThroughTables) {
  const Row red = Table(1000), green = Table(2000), blue = Table(3000);
  for (const auto& m : Modules()) {
    SCOPED_TRACE(m.name);
    std::unique_ptr<flt::ISeparatorBayer> separator;
    EXPECT_EQ(m.processor->CreateBayerSeparator(&separator, red.data(), green.data(), blue.data(), 65536), &separator);
    ASSERT_NE(separator, nullptr);
    for (int count : {2, 34, 70}) {
      SCOPED_TRACE(count);
      Row even(static_cast<std::size_t>(count)), odd(even.size());
      for (int i = 0; i < count; ++i) even[static_cast<std::size_t>(i)] = static_cast<u16>(10 * i), odd[static_cast<std::size_t>(i)] = static_cast<u16>(10 * i + 5);
      // Each output ends at an unreadable page: nothing is written past count / 2.
      GuardedRow r(static_cast<std::size_t>(count / 2)), g1(r.n), g2(r.n), b(r.n);
      m.processor->SeparateBayerWithLut(even.data(), odd.data(), count, separator.get(), r.data(), g1.data(), g2.data(),
                                        b.data());
      for (int k = 0; k < count / 2; ++k) {
        ASSERT_EQ(r.data()[k], 1000 + 20 * k);  // red table, even row, even site
        ASSERT_EQ(g1.data()[k], 2000 + 20 * k + 10);
        ASSERT_EQ(g2.data()[k], 2000 + 20 * k + 5);  // green table on the odd row too
        ASSERT_EQ(b.data()[k], 3000 + 20 * k + 15);
      }
    }
  }
}

struct Planes {
  Row r, g, b;
};

flt::IColorTwister* Twister(IFltProcessor& p, std::unique_ptr<flt::IColorTwister>& owner, const float (&m)[3][4],
                            i32 max) {
  const i32 kind = 2;
  p.CreateColorTwister(&owner, &kind, m, max);
  return owner.get();
}

TEST_F(ColourKernels, TwistCases) {
  std::mt19937 rng(9);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const float swapped[3][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
  const float clamps[3][4] = {{-1, 0, 0, 0}, {1, 0, 0, 5000}, {0.0009f, 0, 0, 0}};
  for (const auto& m : Modules()) {
    SCOPED_TRACE(m.name);
    std::unique_ptr<flt::IColorTwister> id, sw, cl;
    ASSERT_NE(Twister(*m.processor, id, identity, 4095), nullptr);
    ASSERT_NE(Twister(*m.processor, sw, swapped, 65535), nullptr);
    ASSERT_NE(Twister(*m.processor, cl, clamps, 4095), nullptr);
    for (int count : {1, 9, 17, 40}) {
      SCOPED_TRACE(count);
      const auto n = static_cast<std::size_t>(count);
      Planes p{RandomRow(rng, n, 4095), RandomRow(rng, n, 4095), RandomRow(rng, n, 4095)};
      // Rows ending at an unreadable page: exactly count samples are read and written.
      GuardedRow a(n), b(n), c(n);
      std::copy(p.r.begin(), p.r.end(), a.data());
      std::copy(p.g.begin(), p.g.end(), b.data());
      std::copy(p.b.begin(), p.b.end(), c.data());
      m.processor->ColorTwist16(a.data(), b.data(), c.data(), count, id.get());
      ASSERT_TRUE(std::equal(p.r.begin(), p.r.end(), a.data()));
      ASSERT_TRUE(std::equal(p.g.begin(), p.g.end(), b.data()));
      ASSERT_TRUE(std::equal(p.b.begin(), p.b.end(), c.data()));
      m.processor->ColorTwist16(a.data(), b.data(), c.data(), count, sw.get());  // in place, from the old values
      ASSERT_TRUE(std::equal(p.b.begin(), p.b.end(), a.data()));
      ASSERT_TRUE(std::equal(p.r.begin(), p.r.end(), c.data()));
      m.processor->ColorTwist16(a.data(), b.data(), c.data(), count, cl.get());
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(a.data()[i], 0);     // -s: never above 0
        ASSERT_EQ(b.data()[i], 4095);                 // s + 5000: the maximum
      }
    }
    // 0.0009 x 4000 = 3.6: gone in 10-bit fixed point, there in float.
    Row a{4000}, b{0}, c{0};
    m.processor->ColorTwist16(a.data(), b.data(), c.data(), 1, cl.get());
    EXPECT_EQ(c[0], m.name == "pixkern_Ref" ? 0 : 4);
  }
}

TEST_F(ColourKernels, AverageAndSplitCases) {
  for (const auto& m : Modules()) {
    SCOPED_TRACE(m.name);
    Row a{0, 65535, 100, 7}, b{1, 65535, 101, 8}, out(4);
    m.processor->AverageRows(a.data(), b.data(), out.data(), 4);
    EXPECT_EQ(out, (Row{1, 65535, 101, 8}));
    m.processor->AverageRows(a.data(), b.data(), a.data(), 4);  // in place
    EXPECT_EQ(a, out);
    Row pairs{1, 2, 3, 4}, first(2), second(2);
    m.processor->SplitPairs(pairs.data(), first.data(), second.data(), 2);
    EXPECT_EQ(first, (Row{1, 3}));
    EXPECT_EQ(second, (Row{2, 4}));
  }
}

TEST_F(ColourKernels, InterpolationCases) {
  for (const auto& m : Modules()) {
    SCOPED_TRACE(m.name);
    IFltProcessor& p = *m.processor;
    for (int count : {2, 6, 40, 70}) {
      const auto half = static_cast<std::size_t>(count / 2 + 2);
      const auto n = static_cast<std::size_t>(count);
      // Constant planes stay constant.
      const Row k(half, 1234);
      for (auto op : {&IFltProcessor::Interpolate9331A, &IFltProcessor::Interpolate9331B,
                      &IFltProcessor::InterpolatePairsA, &IFltProcessor::InterpolatePairsB}) {
        Row u(n, 0), v(n, 0);
        (p.*op)(k.data(), k.data(), k.data(), u.data(), v.data(), count);
        ASSERT_EQ(u, Row(n, 1234)) << count;
        ASSERT_EQ(v, Row(n, 1234)) << count;
      }
      // 9331A: the centre alone at 65535 gives 36864 in U[2j]; all 65535 stays.
      Row zeros(half, 0), centre(half, 65535), u(n), v(n);
      p.Interpolate9331A(zeros.data(), centre.data(), zeros.data(), u.data(), v.data(), count);
      Row single(half, 0);
      single[1] = 65535;
      p.Interpolate9331A(zeros.data(), single.data(), zeros.data(), u.data(), v.data(), count);
      EXPECT_EQ(u[0], 36864);
      p.Interpolate9331A(centre.data(), centre.data(), centre.data(), u.data(), v.data(), count);
      EXPECT_EQ(u, Row(n, 65535));
      // 9331B reads neither the row above nor r1[j].
      std::mt19937 rng(static_cast<unsigned>(count));
      Row r0 = RandomRow(rng, half), r1 = RandomRow(rng, half), r2 = RandomRow(rng, half);
      Row u1(n), v1(n), u2(n), v2(n);
      p.Interpolate9331B(r0.data(), r1.data(), r2.data(), u1.data(), v1.data(), count);
      Row other = RandomRow(rng, half);
      r1[0] = static_cast<u16>(r1[0] ^ 0x5555);
      p.Interpolate9331B(other.data(), r1.data(), r2.data(), u2.data(), v2.data(), count);
      EXPECT_EQ(u1[0], u2[0]);
      EXPECT_EQ(v1[0], v2[0]);
      EXPECT_EQ(u1[1], u2[1]);
      // PairsB with b[j] = j: U[2j] = avg(a[j + 1], j + 1).
      Row bj(half);
      for (std::size_t j = 0; j < half; ++j) bj[j] = static_cast<u16>(j);
      p.InterpolatePairsB(r0.data(), bj.data(), r2.data(), u.data(), v.data(), count);
      for (int j = 0; j < count / 2; ++j)
        ASSERT_EQ(u[2 * static_cast<std::size_t>(j)], (r0[static_cast<std::size_t>(j) + 1] + j + 1 + 1) >> 1) << j;
    }
  }
}

// Vector modules: the same samples as the reference for every count, inputs
// ending at unreadable pages; the twist within 2 of the reference's fixed
// point and within 1 between the vector modules.
TEST_F(ColourKernels, VectorModulesEqualTheReference) {
  std::mt19937 rng(77);
  // Weights exact in 10 bits: the reference differs only by its floor and
  // the truncated offsets.
  const float matrix[3][4] = {
      {1.25f, -0.125f, -0.125f, 12.5f}, {-0.25f, 1.375f, -0.125f, -7.0f}, {0.0625f, -0.3125f, 1.25f, 3.0f}};
  const Row red = RandomRow(rng, 65536), green = RandomRow(rng, 65536), blue = RandomRow(rng, 65536);
  std::unique_ptr<flt::IColorTwister> refTwister;
  Twister(Ref(), refTwister, matrix, 4095);
  std::unique_ptr<flt::ISeparatorBayer> refSeparator;
  Ref().CreateBayerSeparator(&refSeparator, red.data(), green.data(), blue.data(), 65536);
  std::vector<Planes> firstVector;  // the first vector module's twists, by count
  for (std::size_t k = 1; k < Modules().size(); ++k) {
    IFltProcessor& p = *Modules()[k].processor;
    SCOPED_TRACE(Modules()[k].name);
    std::mt19937 inputs(78);
    std::unique_ptr<flt::IColorTwister> twister;
    Twister(p, twister, matrix, 4095);
    std::unique_ptr<flt::ISeparatorBayer> separator;
    p.CreateBayerSeparator(&separator, red.data(), green.data(), blue.data(), 65536);
    for (int count = 0; count <= 72; ++count) {
      SCOPED_TRACE(count);
      const auto n = static_cast<std::size_t>(count);
      const auto half = n / 2 + 2;
      GuardedRow r0(half), r1(half), r2(half);
      for (GuardedRow* row : {&r0, &r1, &r2})
        for (std::size_t i = 0; i < half; ++i) row->data()[i] = static_cast<u16>(rng());
      using Op = void (IFltProcessor::*)(const u16*, const u16*, const u16*, u16*, u16*, i32);
      const std::pair<const char*, Op> ops[] = {{"9331A", &IFltProcessor::Interpolate9331A},
                                                {"9331B", &IFltProcessor::Interpolate9331B},
                                                {"PairsA", &IFltProcessor::InterpolatePairsA},
                                                {"PairsB", &IFltProcessor::InterpolatePairsB}};
      for (const auto& [name, op] : ops) {
        Row wu(n + 4, 9), wv(n + 4, 9), gu(n + 4, 9), gv(n + 4, 9);
        (Ref().*op)(r0.data(), r1.data(), r2.data(), wu.data(), wv.data(), count);
        (p.*op)(r0.data(), r1.data(), r2.data(), gu.data(), gv.data(), count);
        ASSERT_EQ(gu, wu) << name;
        ASSERT_EQ(gv, wv) << name;
      }
      Row want(n + 4, 3), got(n + 4, 3);
      GuardedRow a(n), b(n);
      for (std::size_t i = 0; i < n; ++i) a.data()[i] = static_cast<u16>(rng()), b.data()[i] = static_cast<u16>(rng());
      Ref().AverageRows(a.data(), b.data(), want.data(), count);
      p.AverageRows(a.data(), b.data(), got.data(), count);
      ASSERT_EQ(got, want) << "AverageRows";

      Row wr(n / 2 + 2, 5), wg1 = wr, wg2 = wr, wb = wr, gr = wr, gg1 = wr, gg2 = wr, gb = wr;
      Ref().SeparateBayerWithLut(a.data(), b.data(), count & ~1, refSeparator.get(), wr.data(), wg1.data(), wg2.data(),
                                 wb.data());
      p.SeparateBayerWithLut(a.data(), b.data(), count & ~1, separator.get(), gr.data(), gg1.data(), gg2.data(),
                             gb.data());
      ASSERT_EQ(gr, wr);
      ASSERT_EQ(gg1, wg1);
      ASSERT_EQ(gg2, wg2);
      ASSERT_EQ(gb, wb);

      Planes want3{RandomRow(inputs, n, 4095), RandomRow(inputs, n, 4095), RandomRow(inputs, n, 4095)};
      Planes got3 = want3;
      Ref().ColorTwist16(want3.r.data(), want3.g.data(), want3.b.data(), count, refTwister.get());
      p.ColorTwist16(got3.r.data(), got3.g.data(), got3.b.data(), count, twister.get());
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_NEAR(got3.r[i], want3.r[i], 2) << i;
        ASSERT_NEAR(got3.g[i], want3.g[i], 2) << i;
        ASSERT_NEAR(got3.b[i], want3.b[i], 2) << i;
      }
      if (k == 1) {
        firstVector.push_back(got3);
      } else {
        const Planes& other = firstVector[n];
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_NEAR(got3.r[i], other.r[i], 1) << i;
          ASSERT_NEAR(got3.g[i], other.g[i], 1) << i;
          ASSERT_NEAR(got3.b[i], other.b[i], 1) << i;
        }
      }
    }
  }
}

}  // namespace
