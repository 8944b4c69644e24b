// C-method eigen-solution: closed forms (one order, flat interface), the
// eigen-relation of the C-method matrix on a corrugated interface, the closed
// flat form, and the reporting of a failed eigenvalue routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace {

using dov::cplx;

constexpr double PI = 3.141592653589793;

// One entry per diffraction order, index i standing for order iomin + i; solve passes only c and
// beta to GET_EIGENSOLUTION, and alpha is only the expected eigenvalue set in the flat-interface
// test.
struct Medium {
  int N;
  std::vector<double> beta;
  std::vector<cplx> alpha, c;  // alpha = sqrt(k^2 - beta^2), c = 1 / (k^2 - beta^2)
};

// Tangential wave number of order iomin + i is k0 sin(theta) + (iomin + i) 2 pi / D with k0 = 2 pi
// / lambda; k2 is complex so an absorbing index gives complex alpha and c, and orders with b^2
// above Re(k2) give a mostly imaginary alpha (evanescent). For iomin = -3 and N = 7 the orders run
// -3..3.
Medium medium(int iomin, int N, double lambda, double D, double theta_deg, cplx nidx) {
  Medium m{N, {}, {}, {}};
  const double k0 = 2.0 * PI / lambda;
  const cplx k2 = (nidx * k0) * (nidx * k0);
  for (int i = 0; i < N; ++i) {
    const double b = k0 * std::sin(theta_deg * PI / 180.0) + (iomin + i) * 2.0 * PI / D;
    m.beta.push_back(b);
    m.alpha.push_back(std::sqrt(k2 - b * b));
    m.c.push_back(1.0 / (k2 - b * b));
  }
  return m;
}

// info is GET_EIGENSOLUTION's return code, vec the 2N x 2N eigenvectors column after column, rho
// the 2N eigenvalues in the same column order.
struct Solution {
  int info;
  std::vector<cplx> vec, rho;
};

// Outputs are sized here from N (2N * 2N vector entries, 2N values) before the call, so every test
// gets fresh buffers.
Solution solve(const Medium& m, const std::vector<cplx>& adot, const std::vector<cplx>& aq) {
  const std::size_t n2 = 2 * static_cast<std::size_t>(m.N);
  Solution s{0, std::vector<cplx>(n2 * n2), std::vector<cplx>(n2)};
  s.info = dov::GET_EIGENSOLUTION(m.N, m.c.data(), m.beta.data(), adot.data(), aq.data(),
                                  s.vec.data(), s.rho.data());
  return s;
}

// max over the columns of |lower - rho * upper| / |column|.
double lower_half_residual(int N, const Solution& s) {
  double worst = 0.0;
  for (int k = 0; k < 2 * N; ++k) {
    // Column k starts at offset k * 2N; dividing by the column's largest entry makes the check
    // independent of how each eigenvector is scaled.
    const cplx* v = s.vec.data() + static_cast<std::size_t>(k) * 2 * N;
    double nv = 0.0, r = 0.0;
    for (int i = 0; i < 2 * N; ++i) nv = std::max(nv, std::abs(v[i]));
    for (int i = 0; i < N; ++i) r = std::max(r, std::abs(v[N + i] - s.rho[k] * v[i]));
    worst = std::max(worst, r / nv);
  }
  return worst;
}

TEST(EigenSolution, SingleOrderClosedForm) {
  // One order with beta 0, alpha 2 and c = 1/4 = 1/alpha^2 on a flat interface, so the eigenvalues
  // are +2 and -2; they are sorted because their order in rho is not fixed.
  Medium m{1, {0.0}, {cplx(2.0, 0.0)}, {cplx(0.25, 0.0)}};
  const std::vector<cplx> zero(1, cplx(0.0, 0.0));
  const Solution s = solve(m, zero, zero);
  ASSERT_EQ(s.info, 0);
  std::vector<double> re = {s.rho[0].real(), s.rho[1].real()};
  std::sort(re.begin(), re.end());
  EXPECT_NEAR(re[0], -2.0, 1e-14);
  EXPECT_NEAR(re[1], 2.0, 1e-14);
  EXPECT_NEAR(std::abs(s.rho[0].imag()) + std::abs(s.rho[1].imag()), 0.0, 1e-14);
  for (int k = 0; k < 2; ++k) {  // eigenvector proportional to (1, rho)
    const cplx x = s.vec[2 * k], y = s.vec[2 * k + 1];
    EXPECT_NEAR(std::abs(y - s.rho[k] * x), 0.0, 1e-14) << k;
    // Each eigenvector is expected with unit Euclidean length.
    EXPECT_NEAR(std::norm(x) + std::norm(y), 1.0, 1e-14) << k;
  }
}

TEST(EigenSolution, FlatInterfaceGivesPlusMinusAlpha) {
  const int N = 7;  // oblique incidence: all alpha distinct, some evanescent
  const Medium m = medium(-3, N, 633.0, 900.0, 20.0, cplx(1.5, 0.01));
  const std::vector<cplx> zero(N * N, cplx(0.0, 0.0));
  const Solution s = solve(m, zero, zero);
  ASSERT_EQ(s.info, 0);
  std::vector<bool> used(2 * N, false);
  for (int i = 0; i < N; ++i) {
    for (const cplx want : {m.alpha[i], -m.alpha[i]}) {
      int hit = -1;
      for (int k = 0; k < 2 * N; ++k)
        if (!used[k] && std::abs(s.rho[k] - want) < 1e-12 * std::abs(want)) hit = k;
      ASSERT_GE(hit, 0) << "order " << i << " value " << want;
      used[hit] = true;
      // the field part is the unit vector of order i
      const cplx* v = s.vec.data() + static_cast<std::size_t>(hit) * 2 * N;
      for (int r = 0; r < N; ++r)
        if (r != i) {
          EXPECT_LT(std::abs(v[r]), 1e-12 * std::abs(v[i])) << i << "," << r;
        }
    }
  }
  EXPECT_LT(lower_half_residual(N, s), 1e-13);
}

TEST(EigenSolution, CorrugatedInterfaceSatisfiesEigenRelation) {
  const int N = 9;
  const double D = 700.0, Kg = 2.0 * PI / D;
  const Medium m = medium(-4, N, 550.0, D, 12.0, cplx(1.7, 0.02));
  // Both ends lie at height 0, at x = 0 and x = D, so the polygon closes over one period.
  const std::vector<double> X = {0.0, 120.0, 260.0, 410.0, 530.0, D};
  const std::vector<double> Y = {0.0, 45.0, 10.0, 70.0, 20.0, 0.0};
  std::vector<cplx> adot(N * N), aq(N * N);
  dov::GET_ADOT_TRAP(N, static_cast<int>(X.size()), D, Kg, X.data(), Y.data(), adot.data());
  dov::GET_AQ(N, adot.data(), aq.data());
  const std::vector<cplx> adot0 = adot, aq0 = aq;
  const Solution s = solve(m, adot, aq);
  ASSERT_EQ(s.info, 0);
  // Compared bitwise so that any in-place change to the slope matrices by the solver shows.
  EXPECT_EQ(std::memcmp(adot.data(), adot0.data(), sizeof(cplx) * adot.size()), 0);
  EXPECT_EQ(std::memcmp(aq.data(), aq0.data(), sizeof(cplx) * aq.size()), 0);

  // The C-method matrix, built here from its block definition.
  const int n2 = 2 * N;
  // Top-left block -c_i (beta_i + beta_j) adot_ij, top-right c_i (aq_ij + delta_ij), bottom-left
  // identity, bottom-right zero; its eigenvalues are 1/rho, which is why mu is the reciprocal
  // below.
  std::vector<cplx> C(static_cast<std::size_t>(n2) * n2, cplx(0.0, 0.0));
  double cnorm = 0.0;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      C[i + j * n2] = -m.c[i] * (m.beta[i] + m.beta[j]) * adot[i + j * N];
      C[i + (N + j) * n2] = m.c[i] * (aq[i + j * N] + (i == j ? 1.0 : 0.0));
    }
    C[(N + i) + i * n2] = 1.0;
  }
  for (const cplx& z : C) cnorm = std::max(cnorm, std::abs(z));
  for (int k = 0; k < n2; ++k) {
    const cplx mu = 1.0 / s.rho[k];
    const cplx* v = s.vec.data() + static_cast<std::size_t>(k) * n2;
    double res = 0.0, vn = 0.0;
    for (int r = 0; r < n2; ++r) {
      cplx acc = 0.0;
      for (int c = 0; c < n2; ++c) acc += C[r + c * n2] * v[c];
      res = std::max(res, std::abs(acc - mu * v[r]));
      vn = std::max(vn, std::abs(v[r]));
    }
    // Residual is scaled by the largest entry of C and of the eigenvector, so it tests the
    // relation and not their sizes.
    EXPECT_LT(res, 1e-12 * cnorm * vn) << "column " << k;
  }
  EXPECT_LT(lower_half_residual(N, s), 1e-11);
}

// A matrix that is not finite never reaches LAPACK (whose balancing may loop
// for ever on it): a NaN in the medium's coefficients, an infinite slope
// matrix as a profile of absurd depth gives.
TEST(EigenSolution, FailedEigenroutineIsReportedAndPoisonsOutputs) {
  for (const bool nan_medium : {true, false}) {
    SCOPED_TRACE(nan_medium ? "NaN coefficient" : "infinite slope matrix");
    const int N = 2;
    Medium m = medium(-1, N, 500.0, 800.0, 0.0, cplx(1.0, 0.0));
    if (nan_medium) m.c[0] = cplx(NAN, NAN);
    std::vector<cplx> adot(N * N, cplx(0.0, 0.0)), aq(N * N, cplx(0.0, 0.0));
    // Column-major entry (1, 0) of aq made infinite, leaving the medium finite.
    if (!nan_medium) aq[1] = cplx(INFINITY, 0.0);
    testing::internal::CaptureStdout();
    const Solution s = solve(m, adot, aq);
    const std::string out = testing::internal::GetCapturedStdout();
    // For N = 2 the failure code is 5, one past the 2N eigenvalues.
    EXPECT_EQ(s.info, 2 * N + 1);
    // LAPACK may add its own complaints before the program's line.
    const std::string line = "  error during eigenroutine\n";
    ASSERT_GE(out.size(), line.size());
    EXPECT_EQ(out.substr(out.size() - line.size()), line);
    // find returns the first occurrence, so matching the tail position means no earlier copy of
    // the line.
    EXPECT_EQ(out.find(line), out.size() - line.size());  // written once
    for (const cplx& z : s.rho) EXPECT_TRUE(std::isnan(z.real()) && std::isnan(z.imag()));
    for (const cplx& z : s.vec) EXPECT_TRUE(std::isnan(z.real()) && std::isnan(z.imag()));
  }
}

TEST(DiagFlat, UnitFieldPartsAndSignedAlpha) {
  // One real (propagating) and one imaginary (evanescent) alpha; the outputs are pre-filled with 9
  // + 9i so any entry left unwritten fails.
  const std::vector<cplx> alpha = {cplx(0.3, 0.0), cplx(0.0, 0.7)};
  std::vector<cplx> rho(4, cplx(9.0, 9.0)), vec(16, cplx(9.0, 9.0));
  dov::GET_DIAGFLAT(2, alpha.data(), rho.data(), vec.data());
  EXPECT_EQ(rho, (std::vector<cplx>{alpha[0], -alpha[0], alpha[1], -alpha[1]}));
  // Column 2i holds +alpha_i and column 2i + 1 holds -alpha_i, both with a single 1 in row i:
  // column 3 has its 1 in row 1, and rows 2 and 3 are zero in every column.
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(vec[row + 4 * col], (row == col / 2) ? cplx(1.0, 0.0) : cplx(0.0, 0.0))
          << row << "," << col;
}

}  // namespace
