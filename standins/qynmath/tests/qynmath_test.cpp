#include <gtest/gtest.h>

#include "qynmath/qynmath.h"

namespace {

TEST(MatPolynomFit, HighestPowerFirst) {
  // y = 2x^2 - 3x + 1 exactly.
  const double xs[] = {-1, 0, 1, 2, 3};
  double ys[5];
  for (int i = 0; i < 5; ++i) ys[i] = 2 * xs[i] * xs[i] - 3 * xs[i] + 1;
  double c[4] = {9, 9, 9, 9};
  double residual = -1.0;
  ASSERT_TRUE(matPolynomFit(xs, ys, 5, c, 3, &residual));
  EXPECT_NEAR(c[0], 2.0, 1e-9);
  EXPECT_NEAR(c[1], -3.0, 1e-9);
  EXPECT_NEAR(c[2], 1.0, 1e-9);
  EXPECT_EQ(c[3], 9.0);  // only `order` coefficients are written
  EXPECT_NEAR(residual, 0.0, 1e-9);
}

TEST(MatPolynomFit, LeastSquaresLine) {
  const double xs[] = {0, 1, 2, 3};
  const double ys[] = {1, 3, 2, 4};
  double c[2] = {};
  double residual = -1.0;
  ASSERT_TRUE(matPolynomFit(xs, ys, 4, c, 2, &residual));
  EXPECT_NEAR(c[0], 0.8, 1e-9);  // slope
  EXPECT_NEAR(c[1], 1.3, 1e-9);  // intercept
  EXPECT_NEAR(residual, 1.8, 1e-9);
}

TEST(MatPolynomFit, RefusesWhatFixesNoSolution) {
  const double xs[] = {1, 1, 1};
  const double ys[] = {1, 2, 3};
  double c[3] = {};
  EXPECT_FALSE(matPolynomFit(xs, ys, 3, c, 2, nullptr));  // one x only
  EXPECT_FALSE(matPolynomFit(xs, ys, 2, c, 3, nullptr));  // fewer points than coefficients
  EXPECT_FALSE(matPolynomFit(nullptr, ys, 3, c, 1, nullptr));
  EXPECT_FALSE(matPolynomFit(xs, ys, 3, c, 0, nullptr));
  ASSERT_TRUE(matPolynomFit(xs, ys, 3, c, 1, nullptr));  // a constant: the mean
  EXPECT_NEAR(c[0], 2.0, 1e-12);
}

}  // namespace
