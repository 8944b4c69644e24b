// Small helpers shared by the solver-core tests of the matrix routines.
#pragma once

#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace core_test {

using cplx = std::complex<double>;

// Column-major n x n matrix of uniform random entries in [-1, 1) + i[-1, 1).
inline std::vector<cplx> random_matrix(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<cplx> m(static_cast<std::size_t>(n) * n);
  for (auto& z : m) {
    const double re = u(gen);
    z = cplx(re, u(gen));
  }
  return m;
}

// Random matrix with a dominant diagonal (well conditioned).
inline std::vector<cplx> well_conditioned(int n, unsigned seed) {
  auto m = random_matrix(n, seed);
  for (int i = 0; i < n; ++i) m[i + static_cast<std::size_t>(i) * n] += cplx(2.0 * n, 0.5);
  return m;
}

inline bool same_bits(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cplx)) == 0;
}

inline double max_abs_diff(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  double m = 0.0;
  for (std::size_t e = 0; e < a.size(); ++e) m = std::max(m, std::abs(a[e] - b[e]));
  return m;
}

}  // namespace core_test
