#pragma once
// Stand-in for the outside mathematics library QYNMATH: the polynomial fit
// that the white-balance predictor calls.

#define QYNMATH_API __attribute__((visibility("default")))

// Least-squares polynomial through n points with `order` coefficients (degree
// order - 1), highest power first into coefficients. residual, when given,
// receives the sum of squared deviations. False for fewer points than
// coefficients, an order below 1, null arrays or points that fix no solution.
QYNMATH_API bool matPolynomFit(const double* xs, const double* ys, int n, double* coefficients, int order,
                               double* residual);
