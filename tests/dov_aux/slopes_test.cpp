// Slope matrices of interface profiles: analytic polygons, a quadrature
// reference, the untouched matrix after a bad abscissa, and the square AQ.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace {

using dov::cplx;
using lcplx = std::complex<long double>;

constexpr double PI = 3.141592653589793;

// Matrices are stored column by column, so element (p, q) of an n-by-n matrix sits at p + q*n.
cplx at(const std::vector<cplx>& a, int n, int p, int q) {
  return a[static_cast<std::size_t>(p) + static_cast<std::size_t>(q) * n];
}

// c(m) = (1/D) int_0^D a'(x) exp(-i m K x) dx by composite Simpson per segment.
cplx slope_coeff_quad(int m, double D, const std::vector<double>& X,
                      const std::vector<double>& Y) {
  // K is built from a long double pi so that the reference is not limited by the rounding of the
  // double PI used elsewhere.
  const long double K = 2.0L * 3.141592653589793238462643383279502884L / D;
  lcplx sum = 0;
  // Simpson's weights 1, 4, 2, ..., 2, 4, 1 need an even interval count, so j = M - 1 gets weight
  // 4.
  const int M = 2000;  // even
  for (std::size_t k = 0; k + 1 < X.size(); ++k) {
    const long double a = X[k], b = X[k + 1];
    // On a polygon segment a'(x) is the constant slope s, so only exp(-i m K x) is integrated, and
    // s scales the segment's sum afterwards.
    const long double s = (static_cast<long double>(Y[k + 1]) - Y[k]) / (b - a);
    const long double h = (b - a) / M;
    lcplx seg = 0;
    for (int j = 0; j <= M; ++j) {
      const long double x = a + j * h;
      const long double w = (j == 0 || j == M) ? 1 : (j % 2 ? 4 : 2);
      seg += w * std::exp(lcplx(0, -m * K * x));
    }
    sum += s * seg * h / 3.0L;
  }
  sum /= D;
  return cplx(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
}

// With slope 2h/D up to D/2 and -2h/D after it, c(m) = (2h/D^2)(2 - 2(-1)^m)/(i m K); this is 0
// for even m and -i 4h/(m pi D) for odd m. For m = 1, h = 50 and D = 1000 that gives about
// -0.0637i.
TEST(AdotTrap, SymmetricTriangleHasOddSineCoefficients) {
  const int N = 6;
  const double D = 1000.0, h = 50.0, Kg = 2.0 * PI / D;
  const std::vector<double> X = {0.0, D / 2, D}, Y = {0.0, h, 0.0};
  // The matrix is prefilled with 7+7i so that any entry the routine leaves unwritten fails the
  // check.
  std::vector<cplx> A(N * N, cplx(7.0, 7.0));
  dov::GET_ADOT_TRAP(N, 3, D, Kg, X.data(), Y.data(), A.data());
  for (int p = 0; p < N; ++p) {
    for (int q = 0; q < N; ++q) {
      const int m = p - q;
      cplx want(0.0, 0.0);
      if (m % 2 != 0) want = cplx(0.0, -4.0 * h / (m * PI * D));
      EXPECT_NEAR(at(A, N, p, q).real(), want.real(), 1e-15) << p << "," << q;
      EXPECT_NEAR(at(A, N, p, q).imag(), want.imag(), 1e-15) << p << "," << q;
    }
  }
  // Entries (1,0) and (5,4) share p - q = 1, so they must be equal bit for bit.
  EXPECT_EQ(at(A, N, 1, 0), at(A, N, 5, 4));  // Toeplitz
}

TEST(AdotTrap, GeneralPolygonMatchesQuadrature) {
  const int N = 5;
  const double D = 800.0, Kg = 2.0 * PI / D;
  const std::vector<double> X = {0.0, 90.0, 250.0, 430.0, 610.0, D};
  const std::vector<double> Y = {3.0, 40.0, -12.0, 25.0, 60.0, 3.0};
  std::vector<cplx> A(N * N);
  dov::GET_ADOT_TRAP(N, static_cast<int>(X.size()), D, Kg, X.data(), Y.data(), A.data());
  for (int p = 0; p < N; ++p) {
    for (int q = 0; q < N; ++q) {
      const cplx want = slope_coeff_quad(p - q, D, X, Y);
      EXPECT_NEAR(std::abs(at(A, N, p, q) - want), 0.0, 1e-12) << p << "," << q;
      // a'(x) is real, so c(-m) = conj(c(m)); the test demands this bit for bit, not just within
      // tolerance.
      EXPECT_EQ(at(A, N, p, q), std::conj(at(A, N, q, p)));  // Hermitian
    }
  }
}

TEST(AdotTrap, FlatPolygonIsExactlyZeroLikeFlatRoutine) {
  const int N = 4;
  const double D = 500.0;
  const std::vector<double> X = {0.0, D}, Y = {0.0, 0.0};
  // Both outputs are prefilled with nonzero values so that exact zeros prove each routine wrote
  // every entry.
  std::vector<cplx> A(N * N, cplx(1.0, -1.0)), F(N * N, cplx(2.0, 3.0));
  dov::GET_ADOT_TRAP(N, 2, D, 2.0 * PI / D, X.data(), Y.data(), A.data());
  dov::GET_ADOT_FLAT(N, F.data());
  for (int e = 0; e < N * N; ++e) {
    EXPECT_EQ(A[e], cplx(0.0, 0.0));
    EXPECT_EQ(F[e], cplx(0.0, 0.0));
  }
}

TEST(AdotTrap, NonIncreasingAbscissaLeavesMatrixUntouched) {
  struct Case {
    const char* what;
    std::vector<double> X, Y;
  };
  const double D = 1000.0;
  // Each case has one abscissa equal to or below its predecessor, at a different place in the
  // list.
  const Case cases[] = {
      {"third equals second", {0.0, 300.0, 300.0, D}, {0.0, 10.0, 20.0, 0.0}},
      {"step backwards late", {0.0, 300.0, 600.0, 550.0, D}, {0.0, 10.0, 5.0, 2.0, 0.0}},
      {"first segment empty", {0.0, 0.0, D}, {0.0, 1.0, 0.0}},
  };
  const int N = 3;
  for (const Case& c : cases) {
    std::vector<cplx> A(N * N);
    for (int e = 0; e < N * N; ++e) A[e] = cplx(e + 0.5, -e);
    const std::vector<cplx> before = A;
    dov::GET_ADOT_TRAP(N, static_cast<int>(c.X.size()), D, 2.0 * PI / D, c.X.data(), c.Y.data(),
                       A.data());
    // Comparing bytes catches any write, even one that leaves the same value or a signed zero.
    EXPECT_EQ(std::memcmp(A.data(), before.data(), sizeof(cplx) * A.size()), 0) << c.what;
  }
}

// Y(0) = 0 and Y(D) = 5, so the slopes do not integrate to zero; the test expects each diagonal
// entry to equal Y(D) - Y(0) = 5 with no imaginary part.
TEST(AdotTrap, OpenPolygonPutsHeightDifferenceOnDiagonal) {
  const int N = 3;
  const double D = 1000.0;
  const std::vector<double> X = {0.0, 400.0, D}, Y = {0.0, 20.0, 5.0};
  std::vector<cplx> A(N * N);
  dov::GET_ADOT_TRAP(N, 3, D, 2.0 * PI / D, X.data(), Y.data(), A.data());
  for (int p = 0; p < N; ++p) {
    EXPECT_NEAR(at(A, N, p, p).real(), 5.0, 1e-12);
    EXPECT_EQ(at(A, N, p, p).imag(), 0.0);
  }
}

TEST(AdotTrap, FewerThanTwoPointsGivesZero) {
  const int N = 3;
  const double X = 0.0, Y = 1.0;
  std::vector<cplx> A(N * N, cplx(9.0, 9.0));
  // With a count of 1, scalar addresses serve as one-point arrays; all nine 9+9i entries must
  // become zero.
  dov::GET_ADOT_TRAP(N, 1, 1000.0, 2.0 * PI / 1000.0, &X, &Y, A.data());
  for (const cplx& z : A) EXPECT_EQ(z, cplx(0.0, 0.0));
}

TEST(Aq, SquareOfTheSlopeMatrixToRounding) {
  const int N = 7;
  // A fixed seed keeps the random Hermitian matrix, and so any failure, reproducible.
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<cplx> A(N * N);
  for (int p = 0; p < N; ++p) {  // Hermitian, like a slope matrix
    A[p + p * N] = cplx(u(gen), 0.0);
    for (int q = p + 1; q < N; ++q) {
      A[q + p * N] = cplx(u(gen), u(gen));
      A[p + q * N] = std::conj(A[q + p * N]);
    }
  }
  std::vector<cplx> Q(N * N, cplx(5.0, 5.0));
  dov::GET_AQ(N, A.data(), Q.data());
  for (int p = 0; p < N; ++p) {
    for (int q = 0; q < N; ++q) {
      double sr = 0.0, si = 0.0, scale = 0.0;  // the plain sum, and its terms' moduli
      for (int k = 0; k < N; ++k) {
        const cplx a = A[p + k * N], b = A[k + q * N];
        sr = sr + (a.real() * b.real() - a.imag() * b.imag());
        si = si + (a.real() * b.imag() + a.imag() * b.real());
        scale += std::abs(a) * std::abs(b);
      }
      // The bound is 8·N·1.2e-16 times the sum of term moduli; for N = 7 that is about 6.7e-15
      // times scale.
      EXPECT_LE(std::abs(Q[p + q * N] - cplx(sr, si)), 8.0 * N * 1.2e-16 * scale) << p << "," << q;
      // The square of a Hermitian matrix is Hermitian, so Q(p,q) must match conj(Q(q,p)).
      EXPECT_NEAR(std::abs(Q[p + q * N] - std::conj(Q[q + p * N])), 0.0, 1e-14);
    }
  }
  std::vector<cplx> Z(N * N, cplx(0.0, 0.0));
  // Q still holds the previous results, so the zero check also shows GET_AQ overwrites every
  // entry.
  dov::GET_AQ(N, Z.data(), Q.data());
  for (const cplx& z : Q) EXPECT_EQ(z, cplx(0.0, 0.0));
}

TEST(AdotSin, FirstOffDiagonalsOnly) {
  const int N = 4;
  const double D = 600.0, Kg = 2.0 * PI / D;
  // A1 = 0: zero whatever the second harmonic.
  std::vector<cplx> A(N * N, cplx(3.0, 3.0));
  dov::GET_ADOT_SIN(N, D, Kg, 40.0, 0.0, 25.0, 12.0, A.data());
  for (const cplx& z : A) EXPECT_EQ(z, cplx(0.0, 0.0));

  // A1 sin(K (x + x1)): c(1) = (A1 K / 2) exp(i K x1), phases in single precision.
  const double A1 = 30.0, x1 = 75.0;
  dov::GET_ADOT_SIN(N, D, Kg, x1, A1, 0.0, 0.0, A.data());
  // With A1 = 30 and Kg = 2pi/600, |c1| is about 0.157 and its phase is Kg·75 = pi/4; entries with
  // p - q = 1 hold c1, those with q - p = 1 hold its conjugate.
  const cplx c1 = (A1 * Kg / 2.0) * std::exp(cplx(0.0, Kg * x1));
  for (int p = 0; p < N; ++p) {
    for (int q = 0; q < N; ++q) {
      cplx want(0.0, 0.0);
      if (p - q == 1) want = c1;
      if (q - p == 1) want = std::conj(c1);
      EXPECT_NEAR(std::abs(at(A, N, p, q) - want), 0.0, 1e-7 * std::abs(c1)) << p << "," << q;
    }
  }
}

}  // namespace
