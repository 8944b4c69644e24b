/*
 * Checks the dov routines that build and carry a pair of reflection and transmission matrices R
 * and T, stored column-major. INIT_RT starts a pair, PROPAGATE_RF and PROPAGATE_TF multiply it by
 * propagation matrices, and COUPLE_T and COUPLE_TI carry it across an interface given by four
 * blocks A, B, C, D and back again. Results are checked against scalar closed forms, against the
 * matrix equations they must satisfy, and against each other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "matrix_fixtures.hpp"
#include "dov_aux/dov_aux.hpp"

using namespace core_test;
using dov::cplx;

TEST(InitRt, ZeroReflectionIdentityTransmission) {
  // R and T start random, so INIT_RT must overwrite every entry to pass.
  auto R = random_matrix(3, 1), T = random_matrix(3, 2);
  dov::INIT_RT(3, R.data(), T.data());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(R[i + 3 * j], cplx(0.0, 0.0));
      EXPECT_EQ(T[i + 3 * j], i == j ? cplx(1.0, 0.0) : cplx(0.0, 0.0));
    }
}

TEST(Couple, SingleOrderFormulas) {
  int status = -1;
  const cplx r(0.3, -0.1), t(0.9, 0.2), a(1.5, 0.1), b(0.4, -0.3), c(-0.7, 0.6), d(1.1, 0.5);
  cplx R = r, T = t;
  dov::COUPLE_T(1, &R, &T, &a, &b, &c, &d, -1, status);
  EXPECT_LT(std::abs(R - (d * r + c) / (b * r + a)), 1e-15);
  EXPECT_LT(std::abs(T - t / (b * r + a)), 1e-15);

  R = r;
  T = t;
  dov::COUPLE_TI(1, &R, &T, &a, &b, &c, &d, -1, status);
  // Solving r = (d rn + c) / (b rn + a) for rn gives this inverse map, and T is multiplied back by
  // the same denominator.
  const cplx rn = (r * a - c) / (d - r * b);
  EXPECT_LT(std::abs(R - rn), 1e-15);
  EXPECT_LT(std::abs(T - t * (b * rn + a)), 1e-15);
}

TEST(Couple, InterfaceAndBackReturnsTheStart) {
  int status = -1;
  const int n = 4;
  const auto A = well_conditioned(n, 61), B = random_matrix(n, 62), C = random_matrix(n, 63),
             D = well_conditioned(n, 64);
  auto R0 = random_matrix(n, 65);
  for (auto& z : R0) z *= 0.2;
  const auto T0 = random_matrix(n, 66);
  auto R = R0, T = T0;
  dov::COUPLE_T(n, R.data(), T.data(), A.data(), B.data(), C.data(), D.data(), -1, status);
  EXPECT_EQ(status, 0);
  // A change larger than 0.1 shows that COUPLE_T really moved R, so the later return to R0 is not
  // trivial.
  EXPECT_GT(max_abs_diff(R, R0), 0.1);  // the interface pair is something else
  status = -1;
  dov::COUPLE_TI(n, R.data(), T.data(), A.data(), B.data(), C.data(), D.data(), -1, status);
  EXPECT_EQ(status, 0);
  EXPECT_LT(max_abs_diff(R, R0), 1e-12);
  EXPECT_LT(max_abs_diff(T, T0), 1e-12);
}

TEST(Couple, FromInterfaceWithoutReflectionOrUpGoingField) {
  // R = 0, B = 0: R becomes -D^-1 C and T becomes T A.
  int status = -1;
  const int n = 3;
  const auto A = random_matrix(n, 71), C = random_matrix(n, 72), D = well_conditioned(n, 73);
  const auto T0 = random_matrix(n, 74);
  std::vector<cplx> R(n * n, cplx(0.0, 0.0)), B(n * n, cplx(0.0, 0.0)), T = T0;
  dov::COUPLE_TI(n, R.data(), T.data(), A.data(), B.data(), C.data(), D.data(), -1, status);

  std::vector<cplx> want(n * n), DR(n * n), TA(n * n);
  // MAT_LEFTDIV gives D^-1 C, which is then negated element by element.
  dov::MAT_LEFTDIV(n, D.data(), C.data(), want.data(), status);
  for (auto& z : want) z = -z;
  EXPECT_LT(max_abs_diff(R, want), 1e-13);
  dov::MATMULT(n, T0.data(), A.data(), TA.data());
  EXPECT_LT(max_abs_diff(T, TA), 1e-13);
}

TEST(Propagate, ProductOrderAndIdentity) {
  const int n = 3;
  const auto R0 = random_matrix(n, 81), T0 = random_matrix(n, 82);
  std::vector<cplx> I(n * n);
  dov::MATSETC(n, I.data(), cplx(1.0, 0.0));
  auto R = R0, T = T0;
  dov::PROPAGATE_RF(n, R.data(), I.data(), I.data());
  dov::PROPAGATE_TF(n, T.data(), I.data());
  EXPECT_TRUE(same_bits(R, R0));
  EXPECT_TRUE(same_bits(T, T0));

  // Diagonal P and Q: (P R Q)(i,j) = p_i r_ij q_j and (T Q)(i,j) = t_ij q_j.
  const cplx p[n] = {cplx(2.0, 0.0), cplx(0.0, 1.0), cplx(-1.0, 0.5)};
  const cplx q[n] = {cplx(0.5, 0.0), cplx(3.0, -1.0), cplx(0.0, -2.0)};
  std::vector<cplx> P(n * n, cplx(0.0, 0.0)), Q(n * n, cplx(0.0, 0.0));
  for (int i = 0; i < n; ++i) {
    // The diagonal entry (i, i) sits at i + n i in column-major order.
    P[i + n * i] = p[i];
    Q[i + n * i] = q[i];
  }
  R = R0;
  T = T0;
  dov::PROPAGATE_RF(n, R.data(), P.data(), Q.data());
  dov::PROPAGATE_TF(n, T.data(), Q.data());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      EXPECT_LT(std::abs(R[i + n * j] - p[i] * R0[i + n * j] * q[j]), 1e-15);
      EXPECT_LT(std::abs(T[i + n * j] - T0[i + n * j] * q[j]), 1e-15);
    }
}

TEST(Couple, ToInterfaceSolvesFromTheRightWithPivoting) {
  // Random blocks without a dominant diagonal, so the factorisation of
  // B R + A interchanges rows: the new R and T must satisfy
  // R (B R0 + A) = D R0 + C and T (B R0 + A) = T0.
  int status = -1;
  const int n = 7;
  const auto A = random_matrix(n, 91), B = random_matrix(n, 92), C = random_matrix(n, 93),
             D = random_matrix(n, 94), R0 = random_matrix(n, 95), T0 = random_matrix(n, 96);
  auto R = R0, T = T0;
  dov::COUPLE_T(n, R.data(), T.data(), A.data(), B.data(), C.data(), D.data(), -1, status);
  std::vector<cplx> W(n * n), H(n * n), RW(n * n), TW(n * n);
  // Mode 0 gives W = B R0 + A and H = D R0 + C, the right-hand sides of the equations stated
  // above.
  dov::MATMULTADD(0, n, B.data(), R0.data(), A.data(), W.data());
  dov::MATMULTADD(0, n, D.data(), R0.data(), C.data(), H.data());
  dov::MATMULT(n, R.data(), W.data(), RW.data());
  dov::MATMULT(n, T.data(), W.data(), TW.data());
  EXPECT_LT(max_abs_diff(RW, H), 1e-11);
  EXPECT_LT(max_abs_diff(TW, T0), 1e-11);
}

TEST(Couple, LeadingRowsOfTCarriedAloneMatchTheFullT) {
  int status = -1;
  // The three steps that carry T, once on the whole of T and once on its
  // first m rows alone (an m x n matrix): the rows agree to rounding, and R is
  // the same in both.
  const int n = 6;
  const auto A = random_matrix(n, 71), B = random_matrix(n, 72), C = random_matrix(n, 73),
             D = random_matrix(n, 74), Q = random_matrix(n, 75);
  // m = 0 covers an empty row block, 1 a single row and 4 a partial block of the 6 rows.
  for (int m : {0, 1, 4}) {
    auto R = random_matrix(n, 76), T = random_matrix(n, 77);
    auto R2 = R;
    std::vector<cplx> T2(static_cast<std::size_t>(m) * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) T2[i + m * j] = T[i + n * j];
    dov::PROPAGATE_TF(n, T.data(), Q.data());
    dov::PROPAGATE_TF(n, T2.data(), Q.data(), m);
    dov::COUPLE_T(n, R.data(), T.data(), A.data(), B.data(), C.data(), D.data(), -1, status);
    dov::COUPLE_T(n, R2.data(), T2.data(), A.data(), B.data(), C.data(), D.data(), m, status);
    dov::COUPLE_TI(n, R.data(), T.data(), A.data(), B.data(), C.data(), D.data(), -1, status);
    dov::COUPLE_TI(n, R2.data(), T2.data(), A.data(), B.data(), C.data(), D.data(), m, status);
    // R must match bit for bit, because only T depends on the row count.
    EXPECT_TRUE(same_bits(R, R2)) << m;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        EXPECT_LT(std::abs(T2[i + m * j] - T[i + n * j]), 1e-12 * (1.0 + std::abs(T[i + n * j])))
            << m << ": " << i << ", " << j;
  }
}
