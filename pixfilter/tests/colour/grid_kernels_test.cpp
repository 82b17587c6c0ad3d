// The modules' colour-managed grid objects: pixkern_SSE2 and pixkern_AVX2
// against the plain form with zero tolerance, and against Little CMS on grids
// that lcmsext extracts from real transforms.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <thread>

#include "isa/lcms_grid.h"
#include "lcmsext/lcms1.h"
#include "module_helpers.h"
#include "test_profiles.h"

namespace {

using namespace pixkern::test;
using flt::i32;
using flt::u16;
using flt::u32;

// A grid as the colour-management library reports it, with its plain twin.
struct Grid {
  explicit Grid(i32 points) : n(points), values(3 * static_cast<std::size_t>(n) * n * n) {}
  i32 n;
  std::vector<u16> values;
  std::vector<i32> cells;
  flt::lcms::GridView View() {
    cells.assign(4 * values.size() / 3, 0);
    flt::lcms::FillCells(cells.data(), values.data(), n);
    return {cells.data(), n, n * n, n - 1};
  }
};

Grid RandomGrid(i32 n, unsigned seed) {
  Grid g(n);
  std::mt19937 rng(seed);
  for (auto& v : g.values) v = static_cast<u16>(rng());
  return g;
}

// Channel j of point (r, g, b) from a function of the three indices.
Grid GridOf(i32 n, const std::function<u16(int j, int r, int g, int b)>& f) {
  Grid grid(n);
  std::size_t k = 0;
  for (int r = 0; r < n; ++r)
    for (int g = 0; g < n; ++g)
      for (int b = 0; b < n; ++b)
        for (int j = 0; j < 3; ++j) grid.values[k++] = f(j, r, g, b);
  return grid;
}

struct Rows {
  std::vector<u16> b, g, r;
};
Rows RandomRows(std::size_t count, unsigned seed, u16 max = 65535) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, max);
  Rows rows{std::vector<u16>(count), std::vector<u16>(count), std::vector<u16>(count)};
  for (std::size_t i = 0; i < count; ++i) {
    rows.b[i] = static_cast<u16>(d(rng));
    rows.g[i] = static_cast<u16>(d(rng));
    rows.r[i] = static_cast<u16>(d(rng));
  }
  return rows;
}

class GridKernels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    modules_ = new std::vector<KernelModule>(LoadKernelModules());
    modules_->erase(modules_->begin());  // the reference module builds no grid
  }
  static void TearDownTestSuite() {
    delete modules_;
    modules_ = nullptr;
  }
  static const std::vector<KernelModule>& Vector() { return *modules_; }

  static std::unique_ptr<flt::ILcms> Make(flt::IFltProcessor& p, const Grid& g) {
    std::unique_ptr<flt::ILcms> owner;
    p.CreateLcms(&owner, g.values.data(), 3, 3 * g.n, 3 * g.n * g.n, 3 * g.n * g.n * g.n);
    return owner;
  }
  // Module and twin on copies of the rows; the module's rows come back.
  static Rows Run(const KernelModule& m, const flt::ILcms* object, Rows rows, i32 bits, bool bayer) {
    const i32 count = static_cast<i32>(rows.b.size());
    if (bayer)
      m.processor->LcmsTransformBayer(rows.b.data(), rows.g.data(), rows.r.data(), count, object, bits);
    else
      m.processor->LcmsTransformBGR(rows.b.data(), rows.g.data(), rows.r.data(), count, object, bits);
    return rows;
  }
  // The plain form: the exact evaluation, which every module gives.
  static Rows Twin(const KernelModule&, Grid& grid, Rows rows, i32 bits, bool bayer) {
    flt::lcms::TransformRows(grid.View(), rows.b.data(), rows.g.data(), rows.r.data(),
                             static_cast<i32>(rows.b.size()), bits, !bayer);
    return rows;
  }
  static void ExpectSame(const Rows& got, const Rows& want, const std::string& what) {
    EXPECT_EQ(got.b, want.b) << what;
    EXPECT_EQ(got.g, want.g) << what;
    EXPECT_EQ(got.r, want.r) << what;
  }

 private:
  static inline std::vector<KernelModule>* modules_ = nullptr;
};

TEST_F(GridKernels, BothVectorModulesBuildGrids) {
  ASSERT_FALSE(Vector().empty());
  for (const auto& m : Vector()) EXPECT_NE(Make(*m.processor, RandomGrid(5, 1)), nullptr) << m.name;
}

TEST_F(GridKernels, GridsOutsideTheKernelsReachGiveNoObject) {
  const Grid big = RandomGrid(41, 2), two = RandomGrid(2, 3);
  const u16 one[3] = {1, 2, 3};
  struct Shape {
    const u16* values;
    i32 a, b, c, count;
    const char* what;
  };
  const Shape shapes[] = {
      {one, 3, 3, 3, 3, "one point per axis"},
      {big.values.data(), 3, 123, 123 * 41, 123 * 41 * 41, "41 points per axis"},
      {two.values.data(), 0, 0, 0, 0, "zero counts"},
      {two.values.data(), 3, 6, 12, 0, "zero total"},
      {two.values.data(), 3, 6, 13, 24, "plane not n rows"},
      {two.values.data(), 3, 6, 12, 25, "total not n planes"},
      {two.values.data(), 4, 8, 16, 32, "four values a point"},
      {two.values.data(), 3, -6, 12, 24, "negative row"},
      {nullptr, 3, 6, 12, 24, "no table"},
  };
  for (const auto& m : Vector()) {
    for (const auto& s : shapes) {
      std::unique_ptr<flt::ILcms> owner = std::make_unique<flt::ILcms>();
      EXPECT_EQ(m.processor->CreateLcms(&owner, s.values, s.a, s.b, s.c, s.count), &owner);
      EXPECT_EQ(owner, nullptr) << m.name << ": " << s.what;
    }
  }
}

TEST_F(GridKernels, CountZeroOrNegativeLeavesRowsUntouched) {
  Grid grid = RandomGrid(9, 4);
  for (const auto& m : Vector()) {
    const auto object = Make(*m.processor, grid);
    const Rows before = RandomRows(20, 5);
    for (i32 count : {0, -1, -17}) {
      Rows rows = before;
      m.processor->LcmsTransformBGR(rows.b.data(), rows.g.data(), rows.r.data(), count, object.get(), 16);
      m.processor->LcmsTransformBayer(rows.b.data(), rows.g.data(), rows.r.data(), count, object.get(), 12);
      ExpectSame(rows, before, m.name);
    }
  }
}

TEST_F(GridKernels, EveryCountEqualsThePlainFormAndTouchesOnlyItsSamples) {
  Grid grid = RandomGrid(17, 6);
  for (const auto& m : Vector()) {
    const auto object = Make(*m.processor, grid);
    for (i32 count = 1; count <= 40; ++count) {
      for (const bool bayer : {false, true}) {
        const i32 bits = bayer ? 16 : 12;
        const Rows rows = RandomRows(static_cast<std::size_t>(count), 100 + count, bayer ? 65535 : 4095);
        const Rows want = Twin(m, grid, rows, bits, bayer);
        // Rows that end where the process may not read.
        GuardedBytes gb(count * 2), gg(count * 2), gr(count * 2);
        auto* b = reinterpret_cast<u16*>(gb.data());
        auto* g = reinterpret_cast<u16*>(gg.data());
        auto* r = reinterpret_cast<u16*>(gr.data());
        std::copy(rows.b.begin(), rows.b.end(), b);
        std::copy(rows.g.begin(), rows.g.end(), g);
        std::copy(rows.r.begin(), rows.r.end(), r);
        if (bayer)
          m.processor->LcmsTransformBayer(b, g, r, count, object.get(), bits);
        else
          m.processor->LcmsTransformBGR(b, g, r, count, object.get(), bits);
        const Rows got{{b, b + count}, {g, g + count}, {r, r + count}};
        ExpectSame(got, want, m.name + " count " + std::to_string(count) + (bayer ? " Bayer" : " BGR"));
      }
    }
  }
}

TEST_F(GridKernels, RowsPastTheCountKeepTheirSamples) {
  Grid grid = RandomGrid(6, 7);
  for (const auto& m : Vector()) {
    const auto object = Make(*m.processor, grid);
    for (i32 count : {7, 9, 15, 17}) {
      Rows rows = RandomRows(40, 8);
      const Rows before = rows;
      m.processor->LcmsTransformBGR(rows.b.data(), rows.g.data(), rows.r.data(), count, object.get(), 16);
      EXPECT_TRUE(std::equal(rows.b.begin() + count, rows.b.end(), before.b.begin() + count)) << m.name << count;
      EXPECT_TRUE(std::equal(rows.r.begin() + count, rows.r.end(), before.r.begin() + count)) << m.name << count;
    }
  }
}

TEST_F(GridKernels, MultiplesOf2048HitTheGridPoints) {
  Grid grid = RandomGrid(33, 9);
  Rows rows{std::vector<u16>(32 * 3), std::vector<u16>(32 * 3), std::vector<u16>(32 * 3)};
  std::mt19937 rng(10);
  std::vector<std::array<int, 3>> points;
  for (std::size_t i = 0; i < rows.b.size(); ++i) {
    const std::array<int, 3> p = {static_cast<int>(rng() % 32), static_cast<int>(rng() % 32),
                                  static_cast<int>(rng() % 32)};
    points.push_back(p);  // red, green, blue indices
    rows.r[i] = static_cast<u16>(2048 * p[0]);
    rows.g[i] = static_cast<u16>(2048 * p[1]);
    rows.b[i] = static_cast<u16>(2048 * p[2]);
  }
  for (const auto& m : Vector()) {
    const Rows got = Run(m, Make(*m.processor, grid).get(), rows, 16, false);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::size_t cell = 3 * (static_cast<std::size_t>(points[i][0]) * 33 * 33 + points[i][1] * 33 + points[i][2]);
      EXPECT_EQ(got.r[i], grid.values[cell]) << m.name << " " << i;
      EXPECT_EQ(got.g[i], grid.values[cell + 1]) << m.name << " " << i;
      EXPECT_EQ(got.b[i], grid.values[cell + 2]) << m.name << " " << i;
    }
  }
}

TEST_F(GridKernels, TwelveBitSamplesScaleAtBothEnds) {
  // Channel 0 follows the blue axis: the 12-bit input 4095 is 65520 at 16
  // bits, and a sample with bit 12 set loses it in the shift.
  Grid linear = GridOf(9, [](int, int, int, int b) { return static_cast<u16>(std::min(b * 8192, 65535)); });
  for (const auto& m : Vector()) {
    const auto object = Make(*m.processor, linear);
    const Rows twelve = Run(m, object.get(), Rows{{4095, 4096 + 5, 5}, {0, 0, 0}, {0, 0, 0}}, 12, false);
    const Rows sixteen = Run(m, object.get(), Rows{{65520, 80, 80}, {0, 0, 0}, {0, 0, 0}}, 16, false);
    EXPECT_EQ(twelve.r[0], sixteen.r[0] >> 4) << m.name;
    EXPECT_EQ(twelve.r[1], twelve.r[2]) << m.name;
    EXPECT_EQ(twelve.r[1], sixteen.r[1] >> 4) << m.name;
    // Outputs from 65520 to 65535 are all 4095 at 12 bits.
    for (u16 level : {65519, 65520, 65527, 65535}) {
      Grid flat = GridOf(3, [&](int, int, int, int) { return level; });
      const Rows out = Run(m, Make(*m.processor, flat).get(), RandomRows(20, level), 12, true);
      for (u16 v : out.r) EXPECT_EQ(v, level >> 4) << m.name << " " << level;
    }
  }
}

TEST_F(GridKernels, FullScaleBayerSamplesStayInsideTheGrid) {
  for (i32 n : {2, 3, 33, 40}) {
    Grid grid = RandomGrid(n, 11 + n);
    Rows rows = RandomRows(48, 12);
    for (std::size_t i = 0; i < rows.b.size(); i += 3) rows.b[i] = rows.g[i] = rows.r[i] = 65535;
    for (std::size_t i = 1; i < rows.b.size(); i += 3) rows.r[i] = 65535;
    for (const auto& m : Vector()) {
      const auto object = Make(*m.processor, grid);
      ExpectSame(Run(m, object.get(), rows, 16, true), Twin(m, grid, rows, 16, true), m.name + " n " + std::to_string(n));
      ExpectSame(Run(m, object.get(), rows, 10, true), Twin(m, grid, rows, 10, true), m.name + " n " + std::to_string(n));
    }
  }
}

TEST_F(GridKernels, SixteenBitsBgrAndBayerAgree) {
  Grid grid = RandomGrid(12, 13);
  const Rows rows = RandomRows(333, 14);
  for (const auto& m : Vector()) {
    const auto object = Make(*m.processor, grid);
    const Rows bgr = Run(m, object.get(), rows, 16, false);
    ExpectSame(bgr, Run(m, object.get(), rows, 16, true), m.name);
    ExpectSame(bgr, Twin(m, grid, rows, 16, false), m.name);
  }
}

TEST_F(GridKernels, SumsThatWrapGiveTheExactValue) {
  // A two-point grid from 0 to 65535: channel 0 rises along red, channel 1
  // falls along red, so a full red weight moves them 65534 away from C0 and the
  // 32-bit sum wraps upwards and downwards. The low 16 bits still hold the
  // exact value; a saturating narrowing would give 0 for 65534 and 65535 for 1.
  Grid extremes = GridOf(2, [](int j, int r, int g, int b) {
    const int on = j == 0 ? r : j == 1 ? !r : (b | g);
    return static_cast<u16>(on ? 65535 : 0);
  });
  Rows rows = RandomRows(256, 15);
  rows.r[0] = 65535, rows.g[0] = 0, rows.b[0] = 0;
  rows.r[1] = 0, rows.g[1] = 65535, rows.b[1] = 40000;
  rows.r[2] = 16384, rows.g[2] = 0, rows.b[2] = 0;  // a quarter away: no wrap
  for (const auto& m : Vector()) {
    const auto object = Make(*m.processor, extremes);
    for (const bool bayer : {false, true}) {
      const Rows got = Run(m, object.get(), rows, 16, bayer);
      ExpectSame(got, Twin(m, extremes, rows, 16, bayer), m.name);
      EXPECT_EQ(got.r[0], 65534) << m.name;  // 65535 x 65535 / 65536, rounded
      EXPECT_EQ(got.g[0], 1) << m.name;
      EXPECT_EQ(got.r[1], 0) << m.name;
      EXPECT_EQ(got.g[1], 65535) << m.name;
      EXPECT_EQ(got.r[2], 16384) << m.name;
      EXPECT_EQ(got.g[2], 49151) << m.name;  // 65535 x 3 / 4, rounded
      // Twelve bits: the exact values are shifted like any other (the Bayer
      // form takes the same 16-bit inputs).
      const Rows twelve = Run(m, object.get(), rows, 12, bayer);
      ExpectSame(twelve, Twin(m, extremes, rows, 12, bayer), m.name + " 12 bits");
      if (bayer) {
        EXPECT_EQ(twelve.r[0], 4095) << m.name;
        EXPECT_EQ(twelve.g[0], 0) << m.name;
      }
    }
  }
}

// The grid's evaluation written out on its own from the case table, in
// 64-bit arithmetic: nothing wraps, nothing is narrowed.
std::array<u16, 3> ExactEvaluation(const Grid& grid, u32 vB, u32 vG, u32 vR) {
  const u32 n = static_cast<u32>(grid.n), domain = n - 1;
  const u32 pR = vR * domain, pG = vG * domain, pB = vB * domain;
  const long long wR = pR & 0xFFFF, wG = pG & 0xFFFF, wB = pB & 0xFFFF;
  const u32 iR = pR >> 16, iG = pG >> 16, iB = pB >> 16;
  const auto corner = [&](int k, int j) {
    const u32 r = iR + (k >> 2), g = iG + ((k >> 1) & 1), b = iB + (k & 1);
    return static_cast<long long>(grid.values[3 * ((r * n + g) * n + b) + static_cast<u32>(j)]);
  };
  // Per case: red term, green term, blue term, each as (minuend, subtrahend).
  static constexpr int kTerms[8][3][2] = {
      {{7, 3}, {3, 1}, {1, 0}}, {{7, 3}, {2, 0}, {3, 2}}, {{0, 0}, {0, 0}, {0, 0}}, {{6, 2}, {2, 0}, {7, 6}},
      {{5, 1}, {7, 5}, {1, 0}}, {{0, 0}, {0, 0}, {0, 0}}, {{4, 0}, {7, 5}, {5, 4}}, {{4, 0}, {6, 4}, {7, 6}}};
  const int c = 4 * (wG <= wR) + 2 * (wB <= wR) + (wB <= wG);
  const auto& t = kTerms[c];
  std::array<u16, 3> out{};
  for (int j = 0; j < 3; ++j) {
    const long long sum = wR * (corner(t[0][0], j) - corner(t[0][1], j)) +
                          wG * (corner(t[1][0], j) - corner(t[1][1], j)) +
                          wB * (corner(t[2][0], j) - corner(t[2][1], j)) + 32767;
    const long long floor = sum >= 0 ? sum / 65536 : -((-sum + 65535) / 65536);
    const long long value = corner(0, j) + floor;
    EXPECT_TRUE(value >= 0 && value <= 65535) << value;
    out[static_cast<std::size_t>(j)] = static_cast<u16>(value);
  }
  return out;
}

// Rows through ExactEvaluation, scaled at both ends as the two slots scale.
Rows ExactRows(const Grid& grid, Rows rows, i32 bits, bool bayer) {
  const u32 shift = static_cast<u32>(16 - bits);
  for (std::size_t i = 0; i < rows.b.size(); ++i) {
    const auto in = [&](u16 v) { return bayer ? u32{v} : (u32{v} << shift) & 0xFFFF; };
    const auto out = ExactEvaluation(grid, in(rows.b[i]), in(rows.g[i]), in(rows.r[i]));
    rows.r[i] = static_cast<u16>(out[0] >> shift);
    rows.g[i] = static_cast<u16>(out[1] >> shift);
    rows.b[i] = static_cast<u16>(out[2] >> shift);
  }
  return rows;
}

TEST_F(GridKernels, EveryCountGridAndDepthEqualsTheExactEvaluation) {
  std::vector<std::pair<std::string, Grid>> grids;
  for (i32 n : {2, 17, 33}) grids.emplace_back("random n " + std::to_string(n), RandomGrid(n, 70 + n));
  // Two-point grids whose corners are 0 or 65535: most cells span the whole range.
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    Grid g(2);
    for (auto& v : g.values) v = (rng() & 1) ? 65535 : 0;
    grids.emplace_back("two-point 0/65535 seed " + std::to_string(seed), g);
  }
  grids.emplace_back("two-point rising and falling", GridOf(2, [](int j, int r, int g, int b) {
                       const int on = j == 0 ? r : j == 1 ? !r : (b | g);
                       return static_cast<u16>(on ? 65535 : 0);
                     }));
  for (const auto& m : Vector()) {
    for (auto& [what, grid] : grids) {
      const auto object = Make(*m.processor, grid);
      int off = 0, samples = 0;
      for (const i32 bits : {12, 16}) {
        for (const bool bayer : {false, true}) {
          for (i32 count = 1; count <= 40; ++count) {
            const u16 top = bayer ? 65535 : static_cast<u16>((1 << bits) - 1);
            const Rows rows = RandomRows(static_cast<std::size_t>(count), 900 + 41 * count + bits, top);
            const Rows got = Run(m, object.get(), rows, bits, bayer);
            const Rows want = ExactRows(grid, rows, bits, bayer);
            for (std::size_t i = 0; i < rows.b.size(); ++i, ++samples)
              off += got.b[i] != want.b[i] || got.g[i] != want.g[i] || got.r[i] != want.r[i];
          }
        }
      }
      EXPECT_EQ(off, 0) << m.name << ", " << what << ": " << off << " of " << samples << " positions off";
    }
  }
}

TEST_F(GridKernels, RandomGridsWithWrappingSumsEqualThePlainForm) {
  // Random 16-bit corners span more than 32768 in most cells.
  for (i32 n : {2, 3, 5}) {
    Grid grid = RandomGrid(n, 40 + n);
    for (const auto& m : Vector()) {
      const auto object = Make(*m.processor, grid);
      for (i32 count : {1, 15, 16, 17, 333}) {
        const Rows rows = RandomRows(static_cast<std::size_t>(count), 50 + count);
        for (const i32 bits : {16, 12, 9}) {
          ExpectSame(Run(m, object.get(), rows, bits, true), Twin(m, grid, rows, bits, true),
                     m.name + " Bayer n " + std::to_string(n) + " count " + std::to_string(count));
          const Rows narrow = RandomRows(static_cast<std::size_t>(count), 60 + count, static_cast<u16>((1 << bits) - 1));
          ExpectSame(Run(m, object.get(), narrow, bits, false), Twin(m, grid, narrow, bits, false),
                     m.name + " BGR n " + std::to_string(n) + " count " + std::to_string(count));
        }
      }
    }
  }
}

TEST_F(GridKernels, EightThreadsOnOneObjectEqualOneThread) {
  Grid grid = RandomGrid(33, 16);
  const Rows rows = RandomRows(4096, 17);
  for (const auto& m : Vector()) {
    const auto object = Make(*m.processor, grid);
    const Rows want = Run(m, object.get(), rows, 16, false);
    std::vector<Rows> results(8, rows);
    std::vector<std::thread> threads;
    for (auto& r : results)
      threads.emplace_back([&] {
        for (int k = 0; k < 4; ++k) {
          Rows copy = rows;
          m.processor->LcmsTransformBGR(copy.b.data(), copy.g.data(), copy.r.data(), 4096, object.get(), 16);
          r = copy;
        }
      });
    for (auto& t : threads) t.join();
    for (const auto& r : results) ExpectSame(r, want, m.name);
  }
}

// Grids of real transforms, through lcmsext.
class ExtractedGrids : public GridKernels {
 protected:
  void SetUp() override { lcmsext_Reset(); }
  static cmsHTRANSFORM Transform(const TestProfile& in, const TestProfile& out) {
    return TransformBetween(in, out, TYPE_BGR_16);
  }
  // Largest difference between the module and Little CMS on random pixels.
  static int WorstDifference(const KernelModule& m, cmsHTRANSFORM t) {
    int a = 0, b = 0, c = 0, count = 0;
    EXPECT_EQ(cmsExtractTransform16(t, &a, &b, &c, &count, nullptr), 1);
    std::vector<u16> table(static_cast<std::size_t>(count));
    EXPECT_EQ(cmsExtractTransform16(t, &a, &b, &c, &count, table.data()), 1);
    std::unique_ptr<flt::ILcms> object;
    m.processor->CreateLcms(&object, table.data(), a, b, c, count);
    EXPECT_NE(object, nullptr);
    if (!object) return 65535;
    const Rows rows = RandomRows(10000, 18);
    const Rows got = Run(m, object.get(), rows, 16, false);
    std::vector<u16> bgr(3 * rows.b.size()), out(bgr.size());
    for (std::size_t i = 0; i < rows.b.size(); ++i) {
      bgr[3 * i] = rows.b[i];
      bgr[3 * i + 1] = rows.g[i];
      bgr[3 * i + 2] = rows.r[i];
    }
    cmsDoTransform(t, bgr.data(), out.data(), static_cast<cmsUInt32Number>(rows.b.size()));
    int worst = 0;
    for (std::size_t i = 0; i < rows.b.size(); ++i) {
      worst = std::max(worst, std::abs(got.b[i] - out[3 * i]));
      worst = std::max(worst, std::abs(got.g[i] - out[3 * i + 1]));
      worst = std::max(worst, std::abs(got.r[i] - out[3 * i + 2]));
    }
    return worst;
  }
};

TEST_F(ExtractedGrids, TableLengthAndShape) {
  const TestProfile g22 = Gamma22Profile(), g18 = Gamma18Profile();
  cmsHTRANSFORM t = Transform(g22, g18);
  ASSERT_NE(t, nullptr);
  int a = -1, b = -1, c = -1, count = 0;
  EXPECT_EQ(cmsExtractTransform16(t, &a, &b, &c, &count, nullptr), 1);
  EXPECT_EQ(count, 3 * 33 * 33 * 33);
  EXPECT_EQ(a, -1);  // shape only with the table
  std::vector<u16> table(static_cast<std::size_t>(count));
  EXPECT_EQ(cmsExtractTransform16(t, &a, &b, &c, &count, table.data()), 1);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 99);
  EXPECT_EQ(c, 3 * 33 * 33);
  // Red slowest, red first: the point (red 32, green 0, blue 0) is pure red.
  const std::size_t red = 3 * 32 * 33 * 33;
  EXPECT_GT(table[red], 60000);
  EXPECT_LT(table[red + 2], 1000);
  EXPECT_EQ(cmsEnableSIMDTransform(1), 0);
  EXPECT_STREQ(lcmsext_CallLog(),
               "cmsExtractTransform16(null);cmsExtractTransform16(table);cmsEnableSIMDTransform(1)");
  // A table shorter than the grid is refused; the grid size follows the control.
  int shortCount = 10;
  EXPECT_EQ(cmsExtractTransform16(t, &a, &b, &c, &shortCount, table.data()), 0);
  lcmsext_SetGridSize(17);
  EXPECT_EQ(cmsExtractTransform16(t, &a, &b, &c, &count, nullptr), 1);
  EXPECT_EQ(count, 3 * 17 * 17 * 17);
  cmsDeleteTransform(t);
}

TEST_F(ExtractedGrids, EightBitTransformsHaveNoGrid) {
  cmsHTRANSFORM t = TransformBetween(SrgbProfile(), Gamma18Profile(), TYPE_BGR_8);
  ASSERT_NE(t, nullptr);
  int count = 0;
  EXPECT_EQ(cmsExtractTransform16(t, nullptr, nullptr, nullptr, &count, nullptr), 0);
  EXPECT_EQ(cmsExtractTransform16(nullptr, nullptr, nullptr, nullptr, &count, nullptr), 0);
  cmsDeleteTransform(t);
}

TEST_F(ExtractedGrids, GammaTransformWithin128OfLittleCms) {
  cmsHTRANSFORM t = Transform(Gamma22Profile(), Gamma18Profile());
  ASSERT_NE(t, nullptr);
  for (const auto& m : Vector()) EXPECT_LE(WorstDifference(m, t), 128) << m.name;
  cmsDeleteTransform(t);
}

TEST_F(ExtractedGrids, IdentityWithinOne) {
  const TestProfile s = SrgbProfile();
  cmsHTRANSFORM t = Transform(s, s);
  ASSERT_NE(t, nullptr);
  for (const auto& m : Vector()) EXPECT_LE(WorstDifference(m, t), 1) << m.name;
  cmsDeleteTransform(t);
}

}  // namespace
