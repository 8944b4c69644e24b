#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "matrix_fixtures.hpp"
#include "dov_aux/dov_aux.hpp"

using namespace core_test;
using dov::cplx;

TEST(GetG, RowSumOverModeVector) {
  const int n = 4;
  const auto adot = random_matrix(n, 31), q = random_matrix(n, 32), wm = random_matrix(n, 33);
  const cplx* w = wm.data();  // first column as the mode vector
  const double beta[n] = {-0.7, -0.2, 0.3, 0.9};
  const cplx c(0.4, -1.3);
  for (int m = 0; m < n; ++m) {
    cplx want(0.0, 0.0);
    for (int i = 0; i < n; ++i) want += w[i] * (beta[i] * adot[m + i * n] + c * q[m + i * n]);
    cplx g(99.0, 99.0);
    dov::GET_G(n, m, c, beta, w, adot.data(), q.data(), g);
    EXPECT_LT(std::abs(g - want), 1e-14) << m;
  }

  // Flat interface (ADOT = 0) and Q = I: G = C W(M) exactly.
  std::vector<cplx> zero(n * n, cplx(0.0, 0.0)), id(n * n);
  dov::MATSETC(n, id.data(), cplx(1.0, 0.0));
  for (int m = 0; m < n; ++m) {
    cplx g;
    dov::GET_G(n, m, c, beta, w, zero.data(), id.data(), g);
    const cplx want(w[m].real() * c.real() - w[m].imag() * c.imag(),
                    w[m].real() * c.imag() + w[m].imag() * c.real());
    EXPECT_EQ(g, want) << m;
  }
}

TEST(GetG, WholeMatrixEqualsRowSumsToRounding) {
  // Every column with its own C, an odd order and more modes than orders
  // (K > N) so that a transposed or misplaced block shows.
  const int n = 7, k = 9;
  const auto adot = random_matrix(n, 61), q = random_matrix(n, 62);
  const auto wbig = random_matrix(k, 63);  // first n*k values as an n x k mode matrix
  std::vector<cplx> w(wbig.begin(), wbig.begin() + n * k), c(k), g(n * k, cplx(9.0, 9.0));
  std::vector<double> beta(n);
  for (int i = 0; i < n; ++i) beta[i] = -1.0 + 0.3 * i;
  for (int j = 0; j < k; ++j) c[j] = cplx(0.5 - 0.2 * j, 0.1 * j);
  dov::GET_G_MATRIX(n, k, c.data(), beta.data(), w.data(), adot.data(), q.data(), g.data());
  for (int j = 0; j < k; ++j)
    for (int m = 0; m < n; ++m) {
      cplx want;
      dov::GET_G(n, m, c[j], beta.data(), w.data() + j * n, adot.data(), q.data(), want);
      EXPECT_LT(std::abs(g[m + j * n] - want), 1e-14) << m << "," << j;
    }
}

TEST(FirstInterface, SingleOrderFlatInterface) {
  // Normal wave numbers 2 above and 1 below: R = 1/3, T = 4/3.
  int status = -1;
  const cplx A(1.0), B(1.0), C(-2.0), D(1.0), E1(1.0), E2(2.0);
  cplx S[4], E[2], R, T;
  dov::GET_SMATRIX(1, &A, &B, &C, &D, S, status);
  dov::GET_BVECTOR(1, &E1, &E2, E);
  dov::GET_RT(1, S, E, &R, &T);
  EXPECT_NEAR(R.real(), 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(T.real(), 4.0 / 3.0, 1e-15);
  EXPECT_EQ(R.imag(), 0.0);
  EXPECT_EQ(T.imag(), 0.0);
}

TEST(FirstInterface, SolvesContinuityOfFieldAndBoundarySum) {
  // R and T must satisfy A R + E1 = B T and C R + E2 = D T: any misplaced
  // block or sign breaks this.
  int status = -1;
  const int n = 3;
  const auto A = well_conditioned(n, 41), B = random_matrix(n, 42), C = random_matrix(n, 43),
             D = well_conditioned(n, 44), E1 = random_matrix(n, 45), E2 = random_matrix(n, 46);
  std::vector<cplx> S(4 * n * n), E(2 * n * n), R(n * n), T(n * n);
  dov::GET_SMATRIX(n, A.data(), B.data(), C.data(), D.data(), S.data(), status);
  dov::GET_BVECTOR(n, E1.data(), E2.data(), E.data());
  dov::GET_RT(n, S.data(), E.data(), R.data(), T.data());
  std::vector<cplx> AR(n * n), BT(n * n), CR(n * n), DT(n * n);
  dov::MATMULT(n, A.data(), R.data(), AR.data());
  dov::MATMULT(n, B.data(), T.data(), BT.data());
  dov::MATMULT(n, C.data(), R.data(), CR.data());
  dov::MATMULT(n, D.data(), T.data(), DT.data());
  for (int e = 0; e < n * n; ++e) {
    EXPECT_LT(std::abs(AR[e] + E1[e] - BT[e]), 1e-12) << e;
    EXPECT_LT(std::abs(CR[e] + E2[e] - DT[e]), 1e-12) << e;
  }
}

TEST(FirstInterface, RtfReadsOnlyFirstColumns) {
  const int n = 5;
  const auto S = random_matrix(2 * n, 51);
  const auto E2n = random_matrix(2 * n, 52);  // 2N x 2N; columns N.. must not matter
  std::vector<cplx> E(E2n.begin(), E2n.begin() + 2 * n * n);
  std::vector<cplx> R(n * n), T(n * n), Rf(n * n), Tf(n * n);
  dov::GET_RT(n, S.data(), E.data(), R.data(), T.data());
  dov::GET_RTF(n, S.data(), E2n.data(), Rf.data(), Tf.data());
  EXPECT_TRUE(same_bits(R, Rf));
  EXPECT_TRUE(same_bits(T, Tf));
}

TEST(FirstInterface, DirectSolveEqualsInverseAndProducts) {
  // GET_RT_SOLVE takes the block matrix as it stands ([A B; C D]); the
  // inverse route takes -B and -D. Both give the same R and T to rounding.
  int status = -1;
  const int n = 6;
  const auto A = well_conditioned(n, 71), B = random_matrix(n, 72), C = random_matrix(n, 73),
             D = well_conditioned(n, 74), E1 = random_matrix(n, 75), E2 = random_matrix(n, 76);
  std::vector<cplx> nB(n * n), nD(n * n);
  for (int e = 0; e < n * n; ++e) {
    nB[e] = -B[e];
    nD[e] = -D[e];
  }
  std::vector<cplx> S(4 * n * n), E(2 * n * n), R(n * n), T(n * n), Rs(n * n), Ts(n * n);
  dov::GET_SMATRIX(n, A.data(), nB.data(), C.data(), nD.data(), S.data(), status);
  dov::GET_BVECTOR(n, E1.data(), E2.data(), E.data());
  dov::GET_RT(n, S.data(), E.data(), R.data(), T.data());
  dov::GET_RT_SOLVE(n, A.data(), B.data(), C.data(), D.data(), E1.data(), E2.data(), Rs.data(),
                    Ts.data(), status);
  EXPECT_EQ(status, 0);
  EXPECT_LT(max_abs_diff(R, Rs), 1e-13);
  EXPECT_LT(max_abs_diff(T, Ts), 1e-13);
  // and they solve A R + E1 = -B T
  std::vector<cplx> AR(n * n), BT(n * n);
  dov::MATMULT(n, A.data(), Rs.data(), AR.data());
  dov::MATMULT(n, B.data(), Ts.data(), BT.data());
  for (int e = 0; e < n * n; ++e) EXPECT_LT(std::abs(AR[e] + E1[e] + BT[e]), 1e-12) << e;
}

// The rounding bound of the block solve against its closed form. For N = 1 the
// block matrix M = [1 1; 1 1 + d] with right side b = (1, 1) has x = (1, 0),
// M^-1 = [1 + d, -1; -1, 1] / d and |M| |x| + |b| = (2, 2): per row
// e_0 = 2 u (2 + d)/d, e_1 = 4 u/d, and the bound of both rows
// 2 |x_0| e_0 + e_0^2 + e_1^2, growing as 1/d as M nears a singular matrix.
// Without rows, u sum_k |x_k| |M(:, k)|_1 / |b|_1 = u (2 |x_0|)/2 = u.
TEST(FirstInterface, RoundingBoundOfTheBlockSolve) {
  const double u = 0x1.0p-53;
  for (const double d : {1e-2, 1e-6, 1e-10}) {
    SCOPED_TRACE(d);
    const std::vector<cplx> A{1.0}, B{1.0}, C{1.0}, D{1.0 + d}, E1{-1.0}, E2{-1.0};
    std::vector<cplx> R(1), T(1);
    int status = -1;
    dov::RoundingBound rows;
    rows.col = 0;
    rows.rows = {0, 1};
    dov::GET_RT_SOLVE(1, A.data(), B.data(), C.data(), D.data(), E1.data(), E2.data(), R.data(),
                      T.data(), status, &rows);
    EXPECT_EQ(status, 0);
    const double x1 = std::abs(T[0]);  // a rounding of 0
    const double e0 = 2.0 * u * (2.0 + d) / d, e1 = 4.0 * u / d;
    const double want = 2.0 * std::abs(R[0]) * e0 + e0 * e0 + 2.0 * x1 * e1 + e1 * e1;
    EXPECT_NEAR(rows.bound, want, 1e-6 * want);
    EXPECT_NEAR(std::abs(R[0]), 1.0, 10.0 * u / d);

    dov::RoundingBound whole;
    dov::GET_RT_SOLVE(1, A.data(), B.data(), C.data(), D.data(), E1.data(), E2.data(), R.data(),
                      T.data(), status, &whole);
    EXPECT_NEAR(whole.bound, u * (std::abs(R[0]) * 2.0 + x1 * (2.0 + d)) / 2.0, 1e-3 * u);
  }
}
