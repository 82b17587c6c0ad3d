// The exposure-time grids of the frame-grabber cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "controllers/exposuretimeqz610.h"
#include "controllers/exposuretimeqz640.h"
#include "controllers/exposuretimeqz810.h"

namespace {

// Index of an application form in a grid, -1 when it is not there.
long indexOf(const CExposureTime& grid, uint32_t numerator, uint32_t denominator) {
  for (long i = grid.GetMinIndex(); i <= grid.GetMaxIndex(); ++i)
    if (grid.GetAppNumerator(i) == numerator && grid.GetAppDenominator(i) == denominator) return i;
  return -1;
}

TEST(ExposureTime, GridsAreIncreasingAndReduceTheFirmwareForm) {
  CExposureTimeQZ610 qz610;
  CExposureTimeQZ640 qz640;
  CExposureTimeQZ810 qz810;
  for (const CExposureTime* grid : {static_cast<const CExposureTime*>(&qz610), static_cast<const CExposureTime*>(&qz640),
                                    static_cast<const CExposureTime*>(&qz810)}) {
    EXPECT_DOUBLE_EQ(grid->GetApp(grid->GetMinIndex()), 1.0 / 44000);
    EXPECT_DOUBLE_EQ(grid->GetApp(grid->GetMaxIndex()), 60.0);
    for (long i = grid->GetMinIndex() + 1; i <= grid->GetMaxIndex(); ++i)
      ASSERT_LT(grid->GetReference(i - 1), grid->GetReference(i)) << i;
  }
  EXPECT_EQ(qz610.GetMaxIndex(), 400);
  EXPECT_EQ(qz640.GetMaxIndex(), 407);
  struct Case {
    uint32_t fwNumerator, fwDenominator, appNumerator, appDenominator;
  };
  for (const Case c : {Case{10, 262, 5, 131}, Case{325, 100, 13, 4}, Case{1, 32768, 1, 32768}, Case{12, 10, 6, 5}}) {
    long found = -1;
    for (long i = 0; i <= qz640.GetMaxIndex(); ++i)
      if (qz640.GetFWNumerator(i) == c.fwNumerator && qz640.GetFWDenominator(i) == c.fwDenominator) found = i;
    ASSERT_GE(found, 0) << c.fwNumerator << "/" << c.fwDenominator;
    EXPECT_EQ(qz640.GetAppNumerator(found), c.appNumerator);
    EXPECT_EQ(qz640.GetAppDenominator(found), c.appDenominator);
  }
  EXPECT_EQ(indexOf(qz610, 1, 32768), -1);  // QZ640 and QZ810 only
  EXPECT_EQ(indexOf(qz640, 1, 30000), -1);  // QZ610 only
}

TEST(ExposureTime, ReferencesRoundHalfUp) {
  CExposureTimeQZ610 qz610;
  CExposureTimeQZ640 qz640;
  struct Case {
    const CExposureTime* grid;
    uint32_t denominator;
    int32_t reference;
  };
  for (const Case c : {Case{&qz610, 44000, 2}, Case{&qz610, 30000, 3}, Case{&qz610, 27000, 4}, Case{&qz610, 8000, 13},
                       Case{&qz640, 44000, 2}, Case{&qz640, 8000, 13}}) {
    const long i = indexOf(*c.grid, 1, c.denominator);
    ASSERT_GE(i, 0);
    EXPECT_EQ(c.grid->GetReference(i), c.reference) << "1/" << c.denominator;
  }
  EXPECT_EQ(qz610.GetReference(indexOf(qz610, 4, 39)), 10256);  // 100/975 s
  EXPECT_EQ(qz610.GetReference(400), 6000000);
}

TEST(ExposureTime, QZ610AdjustmentsAreGridEntriesAndThePublishedRowsHold) {
  CExposureTimeQZ610 g;
  struct Row {
    long index;
    double steps[13];
  };
  const Row rows[] = {
      {0, {1 / 15000., 1 / 18000., 1 / 27000., 1 / 27000., 1 / 44000., 1 / 44000., 1 / 44000., 1 / 44000., 1 / 44000.,
           1 / 44000., 1 / 44000., 1 / 44000., 1 / 44000.}},
      {7, {1 / 2500., 1 / 3200., 1 / 4000., 1 / 5000., 1 / 7000., 1 / 8000., 1 / 10000., 1 / 15000., 1 / 18000.,
           1 / 20000., 1 / 27000., 1 / 30000., 1 / 44000.}},
      {28, {1 / 250., 1 / 320., 1 / 400., 1 / 500., 1 / 650., 1 / 800., 1 / 1000., 1 / 1300., 1 / 1600., 1 / 2000.,
            1 / 2700., 1 / 3200., 1 / 4000.}},
      {163, {5 / 127., 1 / 32., 1 / 40., 1 / 50., 1 / 66., 1 / 80., 1 / 100., 1 / 129., 1 / 161., 1 / 200.,
             1 / 260., 1 / 320., 1 / 400.}},
      {287, {4., 3., 5 / 2., 2., 3 / 2., 6 / 5., 1., 10 / 13., 5 / 8., 1 / 2., 5 / 13., 4 / 13., 1 / 4.}},
      {335, {40., 31., 25., 20., 15.3, 12.3, 10., 31 / 4., 25 / 4., 5., 15 / 4., 3., 5 / 2.}},
      {370, {60., 60., 60., 60., 47., 37., 30., 23., 18.7, 15., 11.7, 37 / 4., 15 / 2.}},
      {395, {60., 60., 60., 60., 60., 60., 55., 43., 34., 27., 21., 17.3, 13.7}},
      {400, {60., 60., 60., 60., 60., 60., 60., 47., 37., 30., 23., 18.7, 15.}},
  };
  for (const Row& r : rows)
    for (int k = -6; k <= 6; ++k)
      EXPECT_DOUBLE_EQ(g.GetAdjustment(r.index, k), r.steps[k + 6]) << r.index << " step " << k;
  EXPECT_DOUBLE_EQ(g.GetAdjustment(7, -9), g.GetAdjustment(7, -6));
  EXPECT_DOUBLE_EQ(g.GetAdjustment(7, -6), 1 / 2500.);
  EXPECT_DOUBLE_EQ(g.GetAdjustment(400, -1), 60.0);
  // Every adjusted time of every other row is the speed of the grid nearest to time x 2^(-k/3).
  auto published = [&](long i) {
    for (const Row& r : rows)
      if (r.index == i) return true;
    return false;
  };
  for (long i = 0; i <= g.GetMaxIndex(); ++i) {
    if (published(i)) continue;
    for (int k = -6; k <= 6; ++k) {
      const double v = g.GetAdjustment(i, k);
      bool onGrid = false;
      for (long j = 0; j <= g.GetMaxIndex() && !onGrid; ++j) onGrid = std::fabs(g.GetApp(j) - v) < 1e-12 * v;
      ASSERT_TRUE(onGrid) << i << " step " << k;
      const double ideal = std::clamp(g.GetApp(i) * std::pow(2.0, -k / 3.0), g.GetApp(0), 60.0);
      for (long j = 0; j <= g.GetMaxIndex(); ++j)
        ASSERT_LE(std::fabs(std::log(v / ideal)), std::fabs(std::log(g.GetApp(j) / ideal)) + 1e-12)
            << i << " step " << k << " nearer: " << j;
    }
  }
}

TEST(ExposureTime, QZ640AdjustmentsAreComputedWithinTheEnds) {
  CExposureTimeQZ640 g;
  EXPECT_DOUBLE_EQ(g.GetAdjustment(407, -3), 60.0);
  EXPECT_DOUBLE_EQ(g.GetAdjustment(0, 6), 1 / 44000.);
  EXPECT_EQ(g.GetAdjustment(indexOf(g, 1, 1), 3), 0.5);
  EXPECT_DOUBLE_EQ(g.GetAdjustment(indexOf(g, 1, 1), 9), 0.25);  // limited to +6
}

TEST(ExposureTime, IndicesOutsideTheGridAreRefused) {
  CExposureTimeQZ610 qz610;
  CExposureTimeQZ640 qz640;
  for (const CExposureTime* g : {static_cast<const CExposureTime*>(&qz610), static_cast<const CExposureTime*>(&qz640)}) {
    for (long i : {-1L, static_cast<long>(g->GetMaxIndex()) + 1, 100000L}) {
      EXPECT_EQ(g->GetAppNumerator(i), 0u);
      EXPECT_EQ(g->GetAppDenominator(i), 0u);
      EXPECT_EQ(g->GetFWNumerator(i), 0u);
      EXPECT_EQ(g->GetReference(i), 0);
      EXPECT_EQ(g->GetAdjustment(i, 0), 0.0);
      EXPECT_EQ(g->GetApp(i), 0.0);
    }
  }
}

}  // namespace
