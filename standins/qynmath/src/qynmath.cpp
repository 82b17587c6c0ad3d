#include "qynmath/qynmath.h"

#include <cmath>
#include <utility>
#include <vector>

bool matPolynomFit(const double* xs, const double* ys, int n, double* coefficients, int order, double* residual) {
  if (!xs || !ys || !coefficients || order < 1 || order > 16 || n < order) return false;
  const int m = order;
  // Normal equations A c = b over powers 0..m-1 (lowest first here).
  std::vector<double> a(static_cast<std::size_t>(m * m), 0.0), b(static_cast<std::size_t>(m), 0.0);
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return false;
    std::vector<double> p(static_cast<std::size_t>(2 * m), 1.0);
    for (int k = 1; k < 2 * m; ++k) p[k] = p[k - 1] * xs[i];
    for (int r = 0; r < m; ++r) {
      b[r] += p[r] * ys[i];
      for (int c = 0; c < m; ++c) a[r * m + c] += p[r + c];
    }
  }
  // Gaussian elimination with partial pivoting.
  for (int col = 0; col < m; ++col) {
    int pivot = col;
    for (int r = col + 1; r < m; ++r)
      if (std::fabs(a[r * m + col]) > std::fabs(a[pivot * m + col])) pivot = r;
    if (std::fabs(a[pivot * m + col]) < 1e-12) return false;
    if (pivot != col) {
      for (int c = 0; c < m; ++c) std::swap(a[col * m + c], a[pivot * m + c]);
      std::swap(b[col], b[pivot]);
    }
    for (int r = col + 1; r < m; ++r) {
      const double f = a[r * m + col] / a[col * m + col];
      for (int c = col; c < m; ++c) a[r * m + c] -= f * a[col * m + c];
      b[r] -= f * b[col];
    }
  }
  std::vector<double> lowFirst(static_cast<std::size_t>(m));
  for (int r = m - 1; r >= 0; --r) {
    double s = b[r];
    for (int c = r + 1; c < m; ++c) s -= a[r * m + c] * lowFirst[c];
    lowFirst[r] = s / a[r * m + r];
  }
  for (int k = 0; k < m; ++k) coefficients[k] = lowFirst[m - 1 - k];
  if (residual) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      double v = 0.0;
      for (int k = 0; k < m; ++k) v = v * xs[i] + coefficients[k];
      sum += (v - ys[i]) * (v - ys[i]);
    }
    *residual = sum;
  }
  return true;
}
