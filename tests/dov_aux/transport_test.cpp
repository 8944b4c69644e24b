// Layer-transport coefficients: exp(i gamma a(x)) over polygons against a
// quadrature and closed forms (including exponents beyond the double range),
// the local thickness of a layer between two profiles, and the Toeplitz
// convolution.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace {

using dov::cplx;
using lcplx = std::complex<long double>;

constexpr double PI = 3.141592653589793;

struct Segments {
  std::vector<double> x, s, b;
};

Segments segments_of(const std::vector<double>& X, const std::vector<double>& Y) {
  Segments g;
  g.x = X;
  for (std::size_t k = 0; k + 1 < X.size(); ++k) {
    const double dx = X[k + 1] - X[k];
    g.s.push_back((Y[k + 1] - Y[k]) / dx);
    g.b.push_back((Y[k] * X[k + 1] - Y[k + 1] * X[k]) / dx);
  }
  return g;
}

cplx ltrap(int n, double D, cplx gamma, const Segments& g) {
  cplx L(-1.0, -1.0);
  dov::GET_LTRAP(n, 2.0 * PI / D, gamma, D, static_cast<int>(g.x.size()), g.s.data(),
                 g.b.data(), g.x.data(), L);
  return L;
}

// (1/D) int_0^D exp(i gamma a(x)) exp(-i n K x) dx, composite Simpson per
// segment of the polygon through (X, Y), in long double.
lcplx lcoeff_quad(int n, double D, cplx gamma, const std::vector<double>& X,
                  const std::vector<double>& Y) {
  const long double K = 2.0L * 3.141592653589793238462643383279502884L / D;
  const lcplx ig = lcplx(0, 1) * lcplx(gamma.real(), gamma.imag());
  const int M = 4000;
  lcplx sum = 0;
  for (std::size_t k = 0; k + 1 < X.size(); ++k) {
    const long double x0 = X[k], x1 = X[k + 1], y0 = Y[k], y1 = Y[k + 1];
    const long double h = (x1 - x0) / M;
    lcplx seg = 0;
    for (int j = 0; j <= M; ++j) {
      const long double x = x0 + j * h;
      const long double a = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
      const long double w = (j == 0 || j == M) ? 1 : (j % 2 ? 4 : 2);
      seg += w * std::exp(ig * a + lcplx(0, -n * K * x));
    }
    sum += seg * h / 3.0L;
  }
  return sum / static_cast<long double>(D);
}

TEST(Ltrap, ExponentsBeyondDoubleRangeAndNearlyFlatSegments) {
  // One segment from 290 to 310 nm, D = 1000 nm, n = 0. With a(x) = x - 300 and
  // gamma = 5i the factors exp(i gamma b) = e^1500 and exp(z x) = e^-1450 are out
  // of range on their own; with gamma = -20i exp(z dx) - 1 = e^400 squares out of
  // range; with a slope of 1e-18 and gamma = 0.3i, z dx = -6e-18 is lost against
  // 1 unless exp(z dx) - 1 is formed without cancellation. A thick absorbing
  // layer whose thickness falls from 5050 to 50 nm (slope -250) with
  // gamma = 0.15i has exp(z dx) = e^750 beyond the double range, the term
  // itself e^-7.5 (1 - e^-750) / 37500.
  struct Case {
    const char* what;
    double slope, intercept;
    cplx gamma;
    cplx want;
  };
  const double tiny = 1e-18;
  const Case cases[] = {
      {"decaying", 1.0, -300.0, cplx(0.0, 5.0),
       cplx((1.0 - std::exp(-100.0)) * std::exp(50.0) / 5000.0, 0.0)},
      {"growing", 1.0, -300.0, cplx(0.0, -20.0),
       cplx((1.0 - std::exp(-400.0)) * std::exp(200.0) / 20000.0, 0.0)},
      {"nearly flat, evanescent", tiny, 2.0, cplx(0.0, 0.3),
       cplx(std::exp(-0.6) * 0.02 * (1.0 - 0.3 * tiny * 300.0), 0.0)},
      {"falling through a thick absorbing layer", -250.0, 5050.0 + 250.0 * 290.0,
       cplx(0.0, 0.15), cplx(std::exp(-7.5) * (1.0 - std::exp(-750.0)) / 37500.0, 0.0)},
  };
  for (const Case& c : cases) {
    Segments g{{290.0, 310.0}, {c.slope}, {c.intercept}};
    const cplx L = ltrap(0, 1000.0, c.gamma, g);
    EXPECT_NEAR(L.real() / c.want.real(), 1.0, 1e-13) << c.what;
    EXPECT_NEAR(L.imag() / c.want.real(), 0.0, 1e-13) << c.what;
  }
}

TEST(Ltrap, FlatProfiles) {
  const double D = 1000.0;
  Segments zero{{0.0, D}, {0.0}, {0.0}};
  EXPECT_EQ(ltrap(0, D, cplx(0.7, 0.3), zero), cplx(1.0, 0.0));  // z = 0 form: D / D
  for (int n : {-3, -1, 1, 2}) {
    EXPECT_NEAR(std::abs(ltrap(n, D, cplx(0.7, 0.3), zero)), 0.0, 1e-15) << n;
    EXPECT_EQ(dov::GET_LFLAT(n), cplx(0.0, 0.0)) << n;
  }
  EXPECT_EQ(dov::GET_LFLAT(0), cplx(1.0, 0.0));

  // Flat at height b0, real gamma, split into segments: L_0 = exp(i gamma b0).
  const double b0 = 37.5, gamma = 0.0123;
  Segments high{{0.0, 250.0, 700.0, D}, {0.0, 0.0, 0.0}, {b0, b0, b0}};
  const cplx L = ltrap(0, D, cplx(gamma, 0.0), high);
  EXPECT_NEAR(L.real(), std::cos(gamma * b0), 1e-15);
  EXPECT_NEAR(L.imag(), std::sin(gamma * b0), 1e-15);
}

TEST(Ltrap, PolygonMatchesQuadrature) {
  const double D = 900.0;
  const std::vector<double> X = {0.0, 150.0, 420.0, 600.0, D};
  const std::vector<double> Y = {10.0, 65.0, -20.0, 30.0, 10.0};
  const Segments g = segments_of(X, Y);
  struct Case {
    const char* what;
    cplx gamma;
  };
  const Case cases[] = {
      {"propagating", cplx(0.011, 0.0)},
      {"propagating, down-going", cplx(-0.008, 0.0)},
      {"evanescent", cplx(0.0, 0.03)},
      {"evanescent, down-going", cplx(0.0, -0.045)},
      {"absorbing", cplx(0.02, 0.004)},
      {"strongly evanescent", cplx(0.001, 0.6)},
  };
  for (const Case& c : cases) {
    for (int n = -4; n <= 4; ++n) {
      const lcplx ref = lcoeff_quad(n, D, c.gamma, X, Y);
      const cplx L = ltrap(n, D, c.gamma, g);
      const long double scale = std::abs(lcoeff_quad(0, D, c.gamma, X, Y));
      const long double err = std::abs(lcplx(L.real(), L.imag()) - ref);
      EXPECT_LT(err, 1e-9L * scale) << c.what << " n=" << n;  // quadrature error below 1e-9
    }
  }
}

struct MergeResult {
  int rc = 0, np = -1;
  std::vector<double> x, h;
};

MergeResult merge(const std::vector<double>& X1, const std::vector<double>& Y1,
                  const std::vector<double>& X2, const std::vector<double>& Y2, double H) {
  MergeResult r;
  r.x.assign(X1.size() + X2.size(), -777.0);
  r.h.assign(X1.size() + X2.size(), -777.0);
  r.rc = dov::MERGE_TRAPS(static_cast<int>(X1.size()), X1.data(), Y1.data(),
                          static_cast<int>(X2.size()), X2.data(), Y2.data(), H, r.np, r.x.data(),
                          r.h.data());
  return r;
}

TEST(MergeTraps, LocalThicknessOnMergedAbscissae) {
  const double D = 1000.0;
  struct Case {
    const char* what;
    std::vector<double> X1, Y1, X2, Y2;
    double H;
    std::vector<double> x, h;
  };
  const Case cases[] = {
      {"two flats", {0, D}, {0, 0}, {0, D}, {0, 0}, 100.0, {0, D}, {100, 100}},
      {"triangle over polygon",
       {0, D / 2, D}, {0, 50, 0}, {0, D / 4, D}, {0, 10, 0}, 200.0,
       {0, D / 4, D / 2, D}, {200, 215, 50 - 20.0 / 3 + 200, 200}},
      // 500 is a vertex of both lists; both cursors must move past it for the
      // later points to find their segments.
      {"common interior vertex",
       {0, 300, 500, 700, D}, {5, 25, -5, 15, 5}, {0, 100, 500, 800, D}, {1, 11, 21, 31, 1}, 50.0,
       {0, 100, 300, 500, 700, 800, D},
       {54, 5 + 20.0 / 3 - 11 + 50, 59, 24, 44 - 20.0 / 3, 34 - 10.0 / 3, 54}},
  };
  for (const Case& c : cases) {
    const MergeResult r = merge(c.X1, c.Y1, c.X2, c.Y2, c.H);
    ASSERT_EQ(r.rc, 0) << c.what;
    ASSERT_EQ(r.np, static_cast<int>(c.x.size())) << c.what;
    for (int m = 0; m < r.np; ++m) {
      EXPECT_EQ(r.x[m], c.x[m]) << c.what << " m=" << m;
      EXPECT_NEAR(r.h[m], c.h[m], 1e-12) << c.what << " m=" << m;
    }
    for (std::size_t m = r.np; m < r.x.size(); ++m) EXPECT_EQ(r.x[m], -777.0) << c.what;
  }
}

// A 400-sample sinusoid whose last abscissa is (399 perd)/399, one rounding
// step away from perd, over a flat profile ending at perd (and the reverse):
// one common end, no sliver segment.
TEST(MergeTraps, EndsThatDifferOnlyByRoundingMergeToOneEnd) {
  const double perd = 100.4, A = 7.0, H = 30.0;
  std::vector<double> Xs(400), Ys(400);
  for (int k = 0; k < 400; ++k) {
    Xs[k] = (k * perd) / 399;
    Ys[k] = A * std::sin(2.0 * PI * Xs[k] / perd);
  }
  ASSERT_NE(Xs[399], perd);  // the fixture must carry the rounding difference
  const std::vector<double> Xf = {0.0, perd}, Yf = {0.0, 0.0};

  const MergeResult over = merge(Xs, Ys, Xf, Yf, H);  // sinusoid above the flat
  ASSERT_EQ(over.rc, 0);
  ASSERT_EQ(over.np, 400);
  EXPECT_EQ(over.x[399], perd);  // the lower profile's end
  for (int m = 0; m < 400; ++m) {
    EXPECT_NEAR(over.h[m], Ys[m] + H, 1e-12) << m;
    if (m > 0) {
      EXPECT_GT(over.x[m] - over.x[m - 1], 0.5 * perd / 399) << m;
    }
  }

  const MergeResult under = merge(Xf, Yf, Xs, Ys, H);  // flat above the sinusoid
  ASSERT_EQ(under.rc, 0);
  ASSERT_EQ(under.np, 400);
  EXPECT_EQ(under.x[399], Xs[399]);
  for (int m = 0; m < 400; ++m) EXPECT_NEAR(under.h[m], H - Ys[m], 1e-12) << m;
}

TEST(MergeTraps, RejectsListsOutsideItsRequirements) {
  const double D = 1000.0;
  struct Case {
    const char* what;
    std::vector<double> X1, Y1, X2, Y2;
  };
  const Case cases[] = {
      {"upper has one point", {0}, {0}, {0, D}, {0, 0}},
      {"lower has one point", {0, D}, {0, 0}, {D}, {0}},
      {"upper ends early", {0, 400, 800}, {0, 1, 0}, {0, 300, D}, {0, 2, 0}},
      {"lower ends late", {0, D}, {0, 0}, {0, 600, 1500}, {0, 2, 0}},
      {"different first abscissae", {10, 500, D}, {0, 1, 0}, {0, 300, D}, {0, 2, 0}},
      {"repeated abscissa", {0, 500, 500, D}, {0, 1, 2, 0}, {0, D}, {0, 0}},
      {"step backwards", {0, D}, {0, 0}, {0, 600, 400, D}, {0, 1, 2, 0}},
      {"NaN abscissa", {0, NAN, D}, {0, 1, 0}, {0, D}, {0, 0}},
      {"end within rounding passes a vertex", {0, 500, D + 1e-7, D + 2e-7}, {0, 1, 2, 3},
       {0, D}, {0, 0}},
  };
  for (const Case& c : cases) {
    const MergeResult r = merge(c.X1, c.Y1, c.X2, c.Y2, 5.0);
    EXPECT_EQ(r.rc, -1) << c.what;
    EXPECT_EQ(r.np, 0) << c.what;
    for (double v : r.x) EXPECT_EQ(v, -777.0) << c.what;
    for (double v : r.h) EXPECT_EQ(v, -777.0) << c.what;
  }
}

TEST(GetFs, AppliesToeplitzOfCoefficients) {
  const int N = 4;
  const std::vector<cplx> C = {{1, 2}, {-3, 0.5}, {0.25, -1}, {4, 4}};
  std::vector<cplx> F(2 * N - 1, cplx(0.0, 0.0)), G(N);

  F[N - 1] = 1.0;  // L_0 = 1 only: identity
  dov::GET_FS(N, C.data(), F.data(), G.data());
  for (int i = 0; i < N; ++i) EXPECT_EQ(G[i], C[i]) << i;

  // General coefficients against the explicit matrix T(i, j) = L_(i-j).
  for (int e = 0; e < 2 * N - 1; ++e) F[e] = cplx(0.1 * e - 0.3, 0.05 * e * e - 0.2);
  dov::GET_FS(N, C.data(), F.data(), G.data());
  for (int i = 0; i < N; ++i) {
    cplx want = 0.0;
    for (int j = 0; j < N; ++j) want += F[(N - 1) + (i - j)] * C[j];
    EXPECT_NEAR(std::abs(G[i] - want), 0.0, 1e-14) << i;
  }
}

}  // namespace
