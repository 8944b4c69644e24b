#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "matrix_fixtures.hpp"
#include "dov_aux/dov_aux.hpp"

using namespace core_test;
using dov::cplx;

namespace {

// The plain row-by-row product: for each (i, j) a sum from zero over
// ascending k of the written-out complex products.
std::vector<cplx> naive_product(int n, const std::vector<cplx>& A, const std::vector<cplx>& B) {
  std::vector<cplx> C(A.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sr = 0.0, si = 0.0;
      for (int k = 0; k < n; ++k) {
        const cplx a = A[i + k * n], b = B[k + j * n];
        sr = sr + (a.real() * b.real() - a.imag() * b.imag());
        si = si + (a.real() * b.imag() + a.imag() * b.real());
      }
      C[i + j * n] = cplx(sr, si);
    }
  return C;
}

}  // namespace

TEST(Matmult, AgreesWithPlainLoopToRoundingForVariousOrders) {
  // The product is the library's: each element within a few roundings of the
  // plain sum, measured against the sum of the moduli of its terms. 37 and 64
  // take the blocked paths of the library, the small orders its edge cases.
  for (int n : {1, 2, 3, 4, 5, 8, 37, 64}) {
    SCOPED_TRACE(n);
    const auto A = random_matrix(n, 11u + n);
    const auto B = random_matrix(n, 97u + n);
    std::vector<cplx> C(A.size(), cplx(7.0, 7.0));  // stale content must not leak in
    dov::MATMULT(n, A.data(), B.data(), C.data());
    const auto want = naive_product(n, A, B);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double scale = 0.0;
        for (int k = 0; k < n; ++k) scale += std::abs(A[i + k * n]) * std::abs(B[k + j * n]);
        EXPECT_LE(std::abs(C[i + j * n] - want[i + j * n]), 8.0 * n * 1.2e-16 * scale)
            << i << "," << j;
      }
  }
}

TEST(Matmult, ExactOnSignedZerosAndUnits) {
  // Entries from {+0, -0, +1, -1}: every term and partial sum is an exact
  // small integer, so the library's product equals the plain loop's in value
  // whatever its order of summation (the sign of a zero is the library's).
  const double v[] = {0.0, -0.0, 1.0, -1.0};
  for (int n : {1, 2, 5, 9}) {
    SCOPED_TRACE(n);
    std::vector<cplx> A(n * n), B(n * n), C(n * n);
    for (int e = 0; e < n * n; ++e) {
      A[e] = cplx(v[e % 4], v[(e / 4 + e) % 4]);
      B[e] = cplx(v[(e + 1) % 4], v[(3 * e + 2) % 4]);
    }
    dov::MATMULT(n, A.data(), B.data(), C.data());
    const auto want = naive_product(n, A, B);
    for (int e = 0; e < n * n; ++e) EXPECT_EQ(C[e], want[e]) << e;
  }
}

TEST(Matmultadd, ModesCombineProductAndAddend) {
  const int n = 6;
  const auto A = random_matrix(n, 1), B = random_matrix(n, 2), C = random_matrix(n, 3);
  std::vector<cplx> P(A.size());
  dov::MATMULT(n, A.data(), B.data(), P.data());
  struct Case {
    int mode;
    double sp, sc;  // D = sp P + sc C
  };
  for (const Case c : {Case{0, 1, 1}, Case{1, 1, -1}, Case{2, -1, 1}}) {
    SCOPED_TRACE(c.mode);
    std::vector<cplx> D(A.size());
    dov::MATMULTADD(c.mode, n, A.data(), B.data(), C.data(), D.data());
    for (std::size_t e = 0; e < D.size(); ++e) {
      const cplx want = c.sp * P[e] + c.sc * C[e];
      EXPECT_EQ(D[e], want) << e;
    }
  }
  for (int mode : {3, -1}) {
    SCOPED_TRACE(mode);
    auto D = random_matrix(n, 4);
    const auto before = D;
    dov::MATMULTADD(mode, n, A.data(), B.data(), C.data(), D.data());
    EXPECT_TRUE(same_bits(D, before));
  }
}

TEST(Matsetc, ScaledIdentityOverwritesEverything) {
  auto A = random_matrix(3, 5);
  dov::MATSETC(3, A.data(), cplx(2.0, -1.0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(A[i + 3 * j], i == j ? cplx(2.0, -1.0) : cplx(0.0, 0.0));
}

TEST(Matinv, TwoByTwoInverse) {
  // rows (1, 2), (3, 4), column-major.
  std::vector<cplx> A{1.0, 3.0, 2.0, 4.0};
  int status = 99;
  dov::MATINV(2, A.data(), status);
  EXPECT_EQ(status, 0);
  const std::vector<cplx> want{-2.0, 1.5, 1.0, -0.5};
  EXPECT_LT(max_abs_diff(A, want), 1e-15);
}

TEST(Matinv, ZeroMatrixGivesNonFiniteAndReturns) {
  std::vector<cplx> A(9, cplx(0.0, 0.0));
  int status = 0;
  dov::MATINV(3, A.data(), status);
  EXPECT_NE(status, 0);  // the factorisation's report of the zero pivot
  bool any_nonfinite = false;
  for (const cplx& z : A) any_nonfinite |= !std::isfinite(z.real()) || !std::isfinite(z.imag());
  EXPECT_TRUE(any_nonfinite);
}

TEST(MatLeftdiv, SolvesAndLeavesInputsUntouched) {
  const int n = 7;
  const auto A = well_conditioned(n, 21);
  const auto B = random_matrix(n, 22);
  auto Acopy = A, Bcopy = B;
  std::vector<cplx> X(A.size());
  int status = -1;
  dov::MAT_LEFTDIV(n, Acopy.data(), Bcopy.data(), X.data(), status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(same_bits(Acopy, A));
  EXPECT_TRUE(same_bits(Bcopy, B));
  std::vector<cplx> AX(A.size());
  dov::MATMULT(n, A.data(), X.data(), AX.data());
  EXPECT_LT(max_abs_diff(AX, B), 1e-13);

  // With B the identity the quotient is the inverse of MATINV.
  std::vector<cplx> I(A.size()), Xi(A.size());
  dov::MATSETC(n, I.data(), cplx(1.0, 0.0));
  dov::MAT_LEFTDIV(n, A.data(), I.data(), Xi.data(), status);
  auto inv = A;
  dov::MATINV(n, inv.data(), status);
  EXPECT_TRUE(same_bits(Xi, inv));
}

// The reciprocal condition that the routines built on an LU factorisation
// report on request: for a diagonal matrix diag(1, s) LAPACK's estimate is
// exact, s (1-norm). MAT_LEFTDIV factorises A, COUPLE_T B R + A and COUPLE_TI
// D - R B (R = 0 here).
TEST(LuRoutines, ReciprocalConditionOfTheFactorisedMatrix) {
  const int n = 2;
  for (const double sc : {1.0, 1e-8, 1e-14}) {
    SCOPED_TRACE(sc);
    const std::vector<cplx> diag{1.0, 0.0, 0.0, sc}, I{1.0, 0.0, 0.0, 1.0};
    std::vector<cplx> X(4), R(4, cplx(0.0, 0.0)), T = I;
    int status = -1;
    double rcond = -1.0;
    dov::MAT_LEFTDIV(n, diag.data(), I.data(), X.data(), status, &rcond);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(rcond, sc, 1e-12 * sc);
    rcond = -1.0;
    dov::COUPLE_T(n, R.data(), T.data(), diag.data(), I.data(), I.data(), I.data(), -1, status,
                  &rcond);
    EXPECT_NEAR(rcond, sc, 1e-12 * sc);
    std::fill(R.begin(), R.end(), cplx(0.0, 0.0));
    T = I;
    rcond = -1.0;
    dov::COUPLE_TI(n, R.data(), T.data(), I.data(), I.data(), I.data(), diag.data(), -1, status,
                   &rcond);
    EXPECT_NEAR(rcond, sc, 1e-12 * sc);
  }
}

// Every routine built on an LU factorisation reports a singular matrix (an
// exactly zero pivot) through its trailing status and leaves its outputs as
// they were, so that no caller goes on with infinities or NaN; the same call
// with a regular matrix reports 0 and writes them. Outputs start as a zero
// matrix (out1: R or X) and a random one (out2: T).
TEST(LuRoutines, SingularMatrixReportedOutputsKept) {
  const int n = 2;
  const std::vector<cplx> S{1.0, 2.0, 2.0, 4.0};  // rows (1, 2), (2, 4): U(2,2) = 0 exactly
  const std::vector<cplx> Z(n * n, cplx(0.0, 0.0));
  const auto G = well_conditioned(n, 31), G2 = well_conditioned(n, 34), H = random_matrix(n, 32),
             K = random_matrix(n, 33);
  using Call = std::function<void(bool singular, cplx* out1, cplx* out2, int& status)>;
  struct Case {
    const char* routine;
    Call call;
    bool keeps_outputs;
  };
  const Case cases[] = {
      {"MAT_LEFTDIV",
       [&](bool sing, cplx* X, cplx*, int& st) {
         dov::MAT_LEFTDIV(n, (sing ? S : G).data(), H.data(), X, st);
       },
       true},
      {"GET_RT_SOLVE",  // block matrix [A B; C D] with its first columns zero
       [&](bool sing, cplx* R, cplx* T, int& st) {
         dov::GET_RT_SOLVE(n, (sing ? Z : G).data(), H.data(), (sing ? Z : K).data(), G2.data(),
                           H.data(), K.data(), R, T, st);
       },
       true},
      {"COUPLE_T",  // B R + A = A with R = 0
       [&](bool sing, cplx* R, cplx* T, int& st) {
         dov::COUPLE_T(n, R, T, (sing ? S : G).data(), H.data(), K.data(), G2.data(), -1, st);
       },
       true},
      {"COUPLE_TI",  // D - R B = D with R = 0
       [&](bool sing, cplx* R, cplx* T, int& st) {
         dov::COUPLE_TI(n, R, T, H.data(), K.data(), H.data(), (sing ? S : G).data(), -1, st);
       },
       true},
      {"GET_SMATRIX",  // the inverse of MATINV: not finite when singular
       [&](bool sing, cplx* out1, cplx*, int& st) {
         std::vector<cplx> Sm(4 * n * n);
         dov::GET_SMATRIX(n, (sing ? Z : G).data(), H.data(), (sing ? Z : K).data(), G2.data(),
                          Sm.data(), st);
         if (!sing) std::copy(Sm.begin(), Sm.begin() + n * n, out1);
       },
       false},
  };
  for (const Case& c : cases) {
    for (const bool sing : {true, false}) {
      SCOPED_TRACE(std::string(c.routine) + (sing ? " singular" : " regular"));
      std::vector<cplx> out1 = Z, out2 = random_matrix(n, 35);
      const auto out2_before = out2;
      int status = sing ? 0 : -1;
      c.call(sing, out1.data(), out2.data(), status);
      if (sing) {
        EXPECT_GT(status, 0);
        if (c.keeps_outputs) {
          EXPECT_TRUE(same_bits(out1, Z));
          EXPECT_TRUE(same_bits(out2, out2_before));
        }
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_GT(max_abs_diff(out1, Z), 0.0);
      }
    }
  }
}

TEST(PhaseAmplitude, Table) {
  struct Case {
    cplx z;
    double phase;
  };
  const Case cases[] = {
      {cplx(0.0, 1.0), 90.0},   {cplx(1.0, 1.0), 45.0},   {cplx(-1.0, 0.0), 180.0},
      {cplx(-1.0, -0.0), -180.0}, {cplx(0.0, 0.0), 0.0},  {cplx(0.0, -2.0), -90.0},
  };
  for (const Case& c : cases) EXPECT_EQ(dov::PHASE(c.z), c.phase) << c.z;

  EXPECT_EQ(dov::AMPLITUDE(cplx(3.0, 4.0)), 5.0);
  EXPECT_EQ(dov::AMPLITUDE(cplx(-3.0, 4.0)), 5.0);
  // Unscaled: the square of 1e200 overflows even though |z| is representable.
  EXPECT_EQ(dov::AMPLITUDE(cplx(1e200, 0.0)), std::numeric_limits<double>::infinity());
}

TEST(Sorts, StableAscendingWithZeroBasedPermutation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> in;
    std::vector<double> sorted;
    std::vector<int> perm;
  };
  const Case cases[] = {
      {{3, 1, 2, 1}, {1, 1, 2, 3}, {1, 3, 2, 0}},
      {{2, 2, 1}, {1, 2, 2}, {2, 0, 1}},
      {{5}, {5}, {0}},
      // A NaN never moves ahead of anything; later values pass over it.
      {{nan, 1, 0}, {nan, 0, 1}, {0, 2, 1}},
      {{1, nan, 0}, {0, 1, nan}, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.in.size());
    std::vector<double> s(n);
    std::vector<int> p(n);
    dov::D_CSORT(n, c.in.data(), s.data(), p.data());
    EXPECT_EQ(p, c.perm);
    for (int k = 0; k < n; ++k) {
      if (std::isnan(c.sorted[k]))
        EXPECT_TRUE(std::isnan(s[k])) << k;
      else
        EXPECT_EQ(s[k], c.sorted[k]) << k;
    }
    if (std::any_of(c.in.begin(), c.in.end(), [](double x) { return std::isnan(x); })) continue;
    std::vector<int> ii(c.in.begin(), c.in.end()), is(n), ip(n);
    dov::I_SORT(n, ii.data(), is.data(), ip.data());
    EXPECT_EQ(ip, c.perm);
    EXPECT_EQ(is, std::vector<int>(c.sorted.begin(), c.sorted.end()));
  }

  double s = 42.0;
  int p = 42;
  dov::D_CSORT(0, nullptr, &s, &p);
  EXPECT_EQ(s, 42.0);
  EXPECT_EQ(p, 42);
  int is = 42;
  dov::I_SORT(0, nullptr, &is, &p);
  EXPECT_EQ(is, 42);
  EXPECT_EQ(p, 42);
}
