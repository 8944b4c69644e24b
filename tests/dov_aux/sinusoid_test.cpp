// Bessel series, cosine-profile coefficients, the radix-2 transform and the
// sampled-thickness coefficients. References are computed here independently:
// Bessel functions by quadrature of their integral, transforms by plain sums in
// long double, profile coefficients by the polygon integral GET_LTRAP.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace {

using dov::cplx;
using lcplx = std::complex<long double>;
constexpr long double PI_L = 3.141592653589793238462643383279502884L;

// J_n(z) = (1/2pi) int_0^2pi exp(i (z sin t - n t)) dt; the trapezoid rule on
// a periodic analytic integrand converges geometrically.
cplx bessel_quad(int n, cplx z) {
  const int M = 512;
  const lcplx zl(z.real(), z.imag());
  lcplx s = 0;
  for (int j = 0; j < M; ++j) {
    const long double t = 2 * PI_L * j / M;
    s += std::exp(lcplx(0, 1) * (zl * std::sin(t) - static_cast<long double>(n) * t));
  }
  s /= static_cast<long double>(M);
  return {static_cast<double>(s.real()), static_cast<double>(s.imag())};
}

// out(k) = sum_j in(j) exp(i isign 2 pi j k / M), long double.
std::vector<cplx> plain_sum(const std::vector<cplx>& in, int isign) {
  const int M = static_cast<int>(in.size());
  std::vector<cplx> out(M);
  for (int k = 0; k < M; ++k) {
    lcplx acc = 0;
    for (int j = 0; j < M; ++j) {
      const long double ang = 2 * PI_L * ((static_cast<long long>(j) * k) % M) / M;
      acc += lcplx(in[j].real(), in[j].imag()) * lcplx(std::cos(ang), isign * std::sin(ang));
    }
    out[k] = {static_cast<double>(acc.real()), static_cast<double>(acc.imag())};
  }
  return out;
}

std::vector<cplx> random_values(int M, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<cplx> v(M);
  for (auto& x : v) x = {u(gen), u(gen)};
  return v;
}

double max_abs_diff(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// L_n(gamma) of a function sampled at `segs` equal segments over [0, D] and
// joined linearly, by the polygon integral.
template <class F>
cplx ltrap_of_samples(int n, double Kg, cplx gamma, double D, int segs, F func) {
  std::vector<double> x(segs + 1), y(segs + 1), s(segs), b(segs);
  for (int k = 0; k <= segs; ++k) {
    x[k] = D * k / segs;
    y[k] = func(x[k]);
  }
  for (int k = 0; k < segs; ++k) {
    s[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
    b[k] = y[k] - s[k] * x[k];
  }
  cplx L;
  dov::GET_LTRAP(n, Kg, gamma, D, segs + 1, s.data(), b.data(), x.data(), L);
  return L;
}

// ---------------------------------------------------------------- FACULTY

TEST(Faculty, ReciprocalFactorial) {
  EXPECT_EQ(dov::FACULTY(0), 1.0);
  EXPECT_EQ(dov::FACULTY(-4), 1.0);
  EXPECT_EQ(dov::FACULTY(1), 1.0);
  EXPECT_DOUBLE_EQ(dov::FACULTY(5), 1.0 / 120.0);
  EXPECT_DOUBLE_EQ(dov::FACULTY(20), 1.0 / 2432902008176640000.0);
}

// ---------------------------------------------------------------- ZBESSEL

TEST(Zbessel, ZeroArgumentAndParity) {
  EXPECT_EQ(dov::ZBESSEL(0, {0.0, 0.0}), cplx(1.0, 0.0));
  EXPECT_EQ(dov::ZBESSEL(3, {0.0, 0.0}), cplx(0.0, 0.0));
  EXPECT_EQ(dov::ZBESSEL(-3, {0.0, 0.0}), cplx(0.0, 0.0));
  EXPECT_EQ(dov::ZBESSEL(-2, {0.0, 0.0}), cplx(0.0, 0.0));

  for (const cplx z : {cplx(1.3, -0.4), cplx(-2.5, 0.0), cplx(0.2, 3.1)}) {
    EXPECT_EQ(dov::ZBESSEL(-3, z), -dov::ZBESSEL(3, z)) << z;
    EXPECT_EQ(dov::ZBESSEL(-2, z), dov::ZBESSEL(2, z)) << z;
    EXPECT_EQ(dov::ZBESSEL(-1, z), -dov::ZBESSEL(1, z)) << z;
  }
}

TEST(Zbessel, FirstZeroOfJ0) {
  const cplx J = dov::ZBESSEL(0, {2.404825557695773, 0.0});
  EXPECT_LT(std::abs(J), 3e-16);
  EXPECT_EQ(J.imag(), 0.0);
}

TEST(Zbessel, AgainstIntegralRepresentation) {
  // The quadrature itself against two tabulated values.
  EXPECT_NEAR(bessel_quad(0, {1.0, 0.0}).real(), 0.7651976865579666, 1e-16);
  EXPECT_NEAR(bessel_quad(1, {1.0, 0.0}).real(), 0.4400505857449335, 1e-16);

  struct Case {
    int n;
    cplx z;
  };
  const Case cases[] = {
      {0, {1.0, 0.0}},   {1, {1.0, 0.0}},    {2, {2.5, 0.0}},   {5, {3.0, 0.0}},
      {10, {1.0, 0.0}},  {1, {-4.2, 0.0}},   {0, {1.5, 0.7}},   {3, {-2.0, 3.0}},
      {-4, {0.5, -1.2}}, {-7, {3.3, -2.2}},  {2, {0.0, 4.0}},   {25, {6.0, 1.0}},
  };
  for (const auto& c : cases) {
    const cplx ref = bessel_quad(c.n, c.z);
    const cplx got = dov::ZBESSEL(c.n, c.z);
    // The quadrature's own rounding is about 1e-19 of the integrand's size e^|Im z|.
    const double tol = 1e-13 * std::abs(ref) + 1e-18 * std::exp(std::fabs(c.z.imag()));
    EXPECT_LT(std::abs(got - ref), tol) << "n=" << c.n << " z=" << c.z;
  }
}

// ---------------------------------------------------------------- GET_LSIN

TEST(GetLsin, FlatWhenGammaAIsZero) {
  for (int n = -3; n <= 3; ++n) {
    cplx L;
    dov::GET_LSIN(n, 2 * dov::K::PI / 500.0, 0.0, 70.0, 40.0, L);
    EXPECT_EQ(L, n == 0 ? cplx(1.0, 0.0) : cplx(0.0, 0.0)) << "n=" << n;
  }
}

TEST(GetLsin, AgainstPolygonIntegralOfCosine) {
  const double D = 500.0, Kg = 2 * dov::K::PI / D;
  struct Case {
    double gamma, A, x0;
  };
  // gamma A from 1.2 to -4; x0 off zero so that L_n and L_-n differ.
  const Case cases[] = {{0.03, 40.0, 70.0}, {-0.1, 40.0, -130.0}, {0.05, -25.0, 210.0}};
  const int segs = 8000;
  for (const auto& c : cases) {
    auto a = [&](double x) { return -c.A * std::cos(Kg * (x + c.x0)); };
    // Linear interpolation of the cosine moves exp(i gamma a) by about
    // |gamma A| (K dx)^2 / 8.
    const double dx = Kg * D / segs;
    const double tol = 2 * std::fabs(c.gamma * c.A) * dx * dx / 8 + 1e-12;
    for (int n = -6; n <= 6; ++n) {
      cplx L;
      dov::GET_LSIN(n, Kg, c.gamma, c.x0, c.A, L);
      const cplx ref = ltrap_of_samples(n, Kg, cplx(c.gamma, 0.0), D, segs, a);
      EXPECT_LT(std::abs(L - ref), tol) << "gamma=" << c.gamma << " n=" << n;
    }
  }
}

// ---------------------------------------------------------------- SFT, DFT

TEST(Sft, UnitVectorsOfFourValues) {
  std::vector<cplx> a = {1, 0, 0, 0};
  dov::SFT(4, a.data(), +1);
  for (const cplx v : a) EXPECT_EQ(v, cplx(1.0, 0.0));

  const cplx I{0, 1};
  for (const int isign : {+1, -1}) {
    std::vector<cplx> b = {0, 1, 0, 0};
    dov::SFT(4, b.data(), isign);
    const std::vector<cplx> want = {1.0, double(isign) * I, -1.0, -double(isign) * I};
    EXPECT_LT(max_abs_diff(b, want), 1e-7) << "isign=" << isign;
  }
}

TEST(Sft, PowerOfTwoAgainstPlainSumToSinglePrecision) {
  for (const int M : {8, 16, 64, 256}) {
    for (const int isign : {+1, -1}) {
      const auto in = random_values(M, 17u + M);
      auto a = in;
      dov::SFT(M, a.data(), isign);
      const auto ref = plain_sum(in, isign);
      // Single-precision twiddles: relative to the size of the output.
      EXPECT_LT(max_abs_diff(a, ref), 2e-7 * std::sqrt(double(M)) * std::log2(double(M)))
          << "M=" << M << " isign=" << isign;
    }
  }
}

TEST(Sft, OtherSizesByPlainSumWithinBounds) {
  // Sizes the radix-2 butterflies cannot take; sentinels past M must survive.
  const cplx sentinel{12345.0, -6789.0};
  for (const int M : {1, 2, 3, 5, 6, 12, 100}) {
    for (const int isign : {+1, -1}) {
      const auto in = random_values(M, 5u + M);
      std::vector<cplx> a = in;
      a.push_back(sentinel);
      a.push_back(sentinel);
      dov::SFT(M, a.data(), isign);
      const auto ref = plain_sum(in, isign);
      EXPECT_LT(max_abs_diff(std::vector<cplx>(a.begin(), a.begin() + M), ref), 1e-12 * M)
          << "M=" << M << " isign=" << isign;
      EXPECT_EQ(a[M], sentinel);
      EXPECT_EQ(a[M + 1], sentinel);
    }
  }
  std::vector<cplx> none = {sentinel};
  dov::SFT(0, none.data(), 1);
  dov::DFT(0, none.data(), 1);
  EXPECT_EQ(none[0], sentinel);
}

TEST(Dft, DeltaAtTheMiddleGivesOnes) {
  std::vector<cplx> a(8, 0.0);
  a[4] = 1.0;  // position 5 counted from 1
  dov::DFT(8, a.data(), +1);
  for (const cplx v : a) EXPECT_EQ(v, cplx(1.0, 0.0));
}

TEST(Dft, OriginAndZeroFrequencyAtTheMiddle) {
  // out(h + k) = sum_j in(h + j) exp(i isign 2 pi j k / M), indices modulo M, h = M/2.
  for (const int M : {16, 7, 10}) {
    const int h = M / 2;
    const auto in = random_values(M, 99u + M);
    std::vector<cplx> shifted(M);
    for (int j = 0; j < M; ++j) shifted[j] = in[(h + j) % M];
    const auto ref_shifted = plain_sum(shifted, -1);
    std::vector<cplx> ref(M);
    for (int k = 0; k < M; ++k) ref[(h + k) % M] = ref_shifted[k];
    auto a = in;
    dov::DFT(M, a.data(), -1);
    EXPECT_LT(max_abs_diff(a, ref), 2e-6) << "M=" << M;
  }
}

// ---------------------------------------------------------------- GET_LS_SS

// Column entry N + m (1-based) holds L_m.
cplx column_at(const std::vector<cplx>& L, int N, int m) { return L[N - 1 + m]; }

TEST(GetLsSs, SingleHarmonicAgainstBesselForm) {
  // Lower profile A cos(K x - K X1) alone: h(x) = H + a(x) with the cosine
  // profile a(x) = -A cos(K (x + x0)), x0 = -X1, so L_m = exp(i gamma H) L_m^sin.
  const double D = 600.0, Kg = 2 * dov::K::PI / D;
  struct Case {
    int N;
    double gamma, A, X1, H;
  };
  const Case cases[] = {
      {1, 0.05, 30.0, 120.0, 200.0},
      {3, 0.05, 30.0, 120.0, 200.0},
      {4, -0.08, 45.0, -75.0, 150.0},
      {5, 0.02, 10.0, 333.0, 0.0},
      {2, 0.5, 40.0, 50.0, 100.0},  // gamma A = 20: far more samples than 4N needed
  };
  for (const auto& c : cases) {
    const double X1[2] = {c.X1, 0.0}, A1[2] = {c.A, 0.0};
    const double X2[2] = {0.0, 0.0}, A2[2] = {0.0, 0.0};
    std::vector<cplx> L(2 * c.N - 1);
    dov::GET_LS_SS(c.N, Kg, cplx(c.gamma, 0.0), X1, A1, X2, A2, c.H, L.data());
    const cplx shift = std::exp(cplx(0.0, c.gamma * c.H));
    for (int m = -(c.N - 1); m <= c.N - 1; ++m) {
      cplx Ls;
      dov::GET_LSIN(m, Kg, c.gamma, -c.X1, c.A, Ls);
      const cplx ref = shift * Ls;
      EXPECT_LT(std::abs(column_at(L, c.N, m) - ref), 4e-7 * (1 + std::fabs(c.gamma * c.A)))
          << "N=" << c.N << " m=" << m << " gamma=" << c.gamma;
    }
  }
}

TEST(GetLsSs, TwoHarmonicLayerAgainstPolygonIntegral) {
  const double D = 480.0, Kg = 2 * dov::K::PI / D;
  const double X1[2] = {35.0, -120.0}, A1[2] = {30.0, 20.0};
  const double X2[2] = {200.0, 60.0}, A2[2] = {10.0, 5.0};
  const double H = 150.0;
  auto thick = [&](double x) {
    return H + A1[1] * std::cos(Kg * x - Kg * X1[1]) + A2[1] * std::cos(2 * Kg * x - Kg * X2[1]) -
           A1[0] * std::cos(Kg * x - Kg * X1[0]) - A2[0] * std::cos(2 * Kg * x - Kg * X2[0]);
  };
  const int N = 6, segs = 8000;
  // Propagating and evanescent exponents (gamma and -gamma of a lossy mode).
  for (const cplx gamma : {cplx(0.04, 0.0), cplx(0.04, 0.01), cplx(-0.03, -0.006)}) {
    std::vector<cplx> L(2 * N - 1);
    dov::GET_LS_SS(N, Kg, gamma, X1, A1, X2, A2, H, L.data());
    std::vector<cplx> ref(2 * N - 1);
    double scale = 0;
    for (int m = -(N - 1); m <= N - 1; ++m) {
      ref[N - 1 + m] = ltrap_of_samples(m, Kg, gamma, D, segs, thick);
      scale = std::max(scale, std::abs(ref[N - 1 + m]));
    }
    // Single-precision twiddles and sample phase, plus the linear
    // interpolation of the reference (|gamma| h'' dx^2 / 8, a few 1e-7).
    EXPECT_LT(max_abs_diff(L, ref), 1e-6 * scale) << "gamma=" << gamma;
  }
}

}  // namespace
