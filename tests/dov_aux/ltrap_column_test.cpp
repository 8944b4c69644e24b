// Whole columns of layer-transport coefficients against GET_LTRAP, order by
// order, and both against a long-double evaluation of the segment integrals:
// coarse and fine polygons, real, absorbing and evanescent modes of both
// directions, thick layers whose exponents leave the double range, segments
// where z vanishes exactly, a thick absorbing layer over a tall ridge, and
// one work object shared by layers of different shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace {

using dov::cplx;
using lcplx = std::complex<long double>;

constexpr double PI = 3.141592653589793;
constexpr double D = 1000.0;
const double KG = 2.0 * PI / D;

struct Layer {
  std::vector<double> x, s, b;
};

// Segment form of the polygon through (X, Y), as the layer transport forms
// it; `down` gives the segments of -h(x).
Layer segments_of(const std::vector<double>& X, const std::vector<double>& Y, bool down) {
  Layer g;
  g.x = X;
  const double sign = down ? -1.0 : 1.0;
  for (std::size_t k = 0; k + 1 < X.size(); ++k) {
    const double dx = X[k + 1] - X[k];
    g.s.push_back(sign * ((Y[k + 1] - Y[k]) / dx));
    g.b.push_back(sign * ((Y[k] * X[k + 1] - Y[k + 1] * X[k]) / dx));
  }
  return g;
}

// A trapezoid of height 80 nm, base 200..700 nm, top 260..620 nm.
double trapezoid(double x) {
  if (x <= 200.0 || x >= 700.0) return 0.0;
  if (x < 260.0) return 80.0 * (x - 200.0) / 60.0;
  if (x > 620.0) return 80.0 * (700.0 - x) / 80.0;
  return 80.0;
}

// Local thickness H + A sin(K x) - T trapezoid(x) sampled at nseg + 1
// points, uniform or (warp > 0) crowded where sin(2 pi t) < 0.
struct Shape {
  std::vector<double> X, Y;
};

Shape sampled(int nseg, double H, double A, double warp, double T = 1.0) {
  Shape p;
  for (int k = 0; k <= nseg; ++k) {
    const double t = static_cast<double>(k) / nseg;
    const double x = k == nseg ? D : D * (t + warp * std::sin(2.0 * PI * t) / (2.0 * PI));
    p.X.push_back(x);
    p.Y.push_back(H + A * std::sin(KG * x) - T * trapezoid(x));
  }
  return p;
}

std::vector<cplx> by_ltrap(int N, cplx gamma, const Layer& g) {
  std::vector<cplx> L(2 * N - 1);
  for (int n = -(N - 1); n <= N - 1; ++n)
    dov::GET_LTRAP(n, KG, gamma, D, static_cast<int>(g.x.size()), g.s.data(), g.b.data(),
                   g.x.data(), L[N - 1 + n]);
  return L;
}

std::vector<cplx> by_column(int N, cplx gamma, const Layer& g, dov::LtrapWork& work) {
  std::vector<cplx> L(2 * N - 1, cplx(-7.0, -7.0));
  dov::GET_LTRAP_COLUMN(N, KG, gamma, D, static_cast<int>(g.x.size()), g.s.data(), g.b.data(),
                        g.x.data(), L.data(), work);
  return L;
}

// (exp(u) - 1)/u in long double.
lcplx lphi(lcplx u) {
  if (std::abs(u) < 0.5L) {
    lcplx sum = 0, term = 1;
    for (int m = 1; m <= 30; ++m) {
      sum += term;
      term *= u / static_cast<long double>(m + 1);
    }
    return sum;
  }
  return (std::exp(u) - 1.0L) / u;
}

// The segment integrals summed in long double: exp(i gamma b + z x) phi(z dx)
// dx / D per segment, with the same double inputs.
std::vector<lcplx> by_long_double(int N, cplx gamma, const Layer& g) {
  const lcplx ig = lcplx(0, 1) * lcplx(gamma.real(), gamma.imag());
  std::vector<lcplx> L(2 * N - 1, lcplx(0));
  for (int n = -(N - 1); n <= N - 1; ++n) {
    const long double nK = static_cast<long double>(static_cast<double>(n) * KG);
    lcplx sum = 0;
    for (std::size_t k = 0; k + 1 < g.x.size(); ++k) {
      const long double xk = g.x[k], dx = static_cast<long double>(g.x[k + 1]) - xk;
      const lcplx z = ig * static_cast<long double>(g.s[k]) - lcplx(0, nK);
      sum += std::exp(ig * static_cast<long double>(g.b[k]) + z * xk) * lphi(z * dx) * dx;
    }
    L[N - 1 + n] = sum / static_cast<long double>(D);
  }
  return L;
}

// (1/D) times the integral over the period of |exp(i gamma h(x))|, in long
// double: a bound of every coefficient L_n.
long double coefficient_bound(cplx gamma, const Layer& g) {
  long double sum = 0;
  for (std::size_t k = 0; k + 1 < g.x.size(); ++k) {
    const long double x0 = g.x[k], x1 = g.x[k + 1], dx = x1 - x0;
    const long double s = g.s[k], b = g.b[k], gi = gamma.imag();
    const long double a0 = -gi * (s * x0 + b), a1 = -gi * (s * x1 + b);
    const long double d = std::fabs(a1 - a0), top = std::fmax(a0, a1);
    sum += d > 0 ? dx * std::exp(top) * -std::expm1(-d) / d : dx * std::exp(top);
  }
  return sum / static_cast<long double>(D);
}

long double max_abs(const std::vector<cplx>& v) {
  long double m = 0;
  for (const cplx& c : v) m = std::fmax(m, static_cast<long double>(std::abs(c)));
  return m;
}

long double max_err(const std::vector<cplx>& v, const std::vector<lcplx>& ref) {
  long double m = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const long double e = std::abs(lcplx(v[i].real(), v[i].imag()) - ref[i]);
    if (!(e <= m)) m = e;  // a NaN wins
  }
  return m;
}

TEST(LtrapColumn, MatchesGetLtrapOrderByOrder) {
  const double K3 = 3.0 * KG;  // gamma s = 3 K exactly on slope-1 segments
  const Shape three = {{0.0, 300.0, 700.0, D},
                       {150.0, std::nextafter(150.0, 200.0), 210.0, 150.0}};  // first nearly flat
  const Shape flat = {{0.0, 250.0, 600.0, D}, {200.0, 200.0, 200.0, 200.0}};
  const Shape zigzag = {{0.0, 200.0, 400.0, 600.0, 800.0, D},
                        {300.0, 500.0, 300.0, 500.0, 300.0, 500.0}};
  const Shape s40 = sampled(40, 250.0, 40.0, 0.0);
  const Shape s40w = sampled(40, 250.0, 40.0, 0.5);  // same N and P as s40, other abscissae
  const Shape s800 = sampled(800, 400.0, 60.0, 0.0);
  const Shape thick = sampled(800, 1400.0, 150.0, 0.0);  // h from 1218 to 1543 nm
  const Shape hill = sampled(800, 1400.0, 150.0, 0.0, 0.0);  // smooth top h = 1550 nm at 250 nm
  const Shape level = sampled(40, 1400.0, 0.04, 0.0, 0.0);  // h within 0.04 nm of 1400 nm
  // A thick layer over a tall ridge: h 5050 nm beside it, 50 nm above it,
  // each flank one segment.
  const Shape ridge = {{0.0, 300.0, 320.0, 680.0, 700.0, D},
                       {5050.0, 5050.0, 50.0, 50.0, 5050.0, 5050.0}};
  // A ramp h = 100 + 0.3 x over 40 segments: with gamma 0.3 = 30 K,
  // exp(i gamma h) is the single harmonic n = 30, so every entry of a
  // column of N = 21 is zero and what the sums give is rounding noise.
  Shape ramp;
  for (int k = 0; k <= 40; ++k) {
    ramp.X.push_back(k == 40 ? D : D * k / 40.0);
    ramp.Y.push_back(100.0 + 0.3 * ramp.X.back());
  }

  struct Case {
    const char* what;
    const Shape* shape;
    bool down;  // segments of -h(x), as for the down-going modes
    int N;
    cplx gamma;
    double tol = 1e-12;  // against GET_LTRAP, of the coefficients' bound
  };
  const Case cases[] = {
      {"3 segments, real", &three, false, 21, cplx(0.012, 0.0)},
      {"3 segments, evanescent", &three, false, 21, cplx(0.0, 0.3)},
      {"3 segments, evanescent, down-going", &three, true, 21, cplx(0.0, -0.3)},
      {"flat, real", &flat, false, 21, cplx(0.02, 0.0)},
      {"flat, evanescent", &flat, true, 21, cplx(1e-9, -0.4)},
      {"slopes +-1, gamma = 3K", &zigzag, false, 21, cplx(K3, 0.0)},
      {"slopes +-1, gamma = 3K, absorbing", &zigzag, false, 21, cplx(K3, 1e-4)},
      {"40 segments, N = 1", &s40, false, 1, cplx(0.012, 0.0)},
      {"40 segments, real", &s40, false, 21, cplx(0.012, 0.0)},
      {"40 segments, other abscissae, absorbing", &s40w, false, 21, cplx(0.03, 0.002)},
      {"40 segments, tiny residue, down-going", &s40, true, 21, cplx(-0.0105, -1e-12)},
      {"800 segments, real", &s800, false, 81, cplx(0.025, 0.0)},
      {"800 segments, real, down-going", &s800, true, 81, cplx(-0.025, 0.0)},
      {"800 segments, tiny residue", &s800, false, 81, cplx(0.0105, 1e-12)},
      {"800 segments, evanescent", &s800, false, 81, cplx(1e-9, 0.5)},
      {"800 segments, evanescent, down-going", &s800, true, 81, cplx(-1e-9, -0.5)},
      {"800 segments, growing", &s800, false, 81, cplx(0.0, -0.5)},
      {"thick, evanescent beyond e^-600", &thick, false, 81, cplx(0.0, 0.4)},
      {"thick, evanescent below e^-750, down-going", &thick, true, 21, cplx(0.0, -0.55)},
      {"thick, growing", &thick, false, 21, cplx(0.001, -0.45)},
      // phases gamma h near 1e5 and beyond (reduced by many quarter turns,
      // and past the reduction's range): their last bits differ between two
      // ways of forming them by about 1e-11
      {"nearly flat, phases near 8e4", &level, false, 21, cplx(60.0, 0.0), 1e-9},
      {"nearly flat, phases beyond 1e5, down-going", &level, true, 21, cplx(-90.0, 0.0), 1e-9},
      // exp(i gamma h) beyond the double range at the top, L_0 about e^708
      {"thick, growing beyond e^709", &hill, false, 21, cplx(0.001, -711.0 / 1550.0)},
      // absorbing: exp(i gamma h) falls by e^750 on a flank
      {"thick over a tall ridge, absorbing", &ridge, false, 21, cplx(0.02, 0.15)},
      {"thick over a tall ridge, absorbing, down-going", &ridge, true, 21, cplx(-0.02, -0.15)},
      {"single harmonic beyond the column", &ramp, false, 21, cplx(30.0 * KG / 0.3, 0.0)},
  };
  dov::LtrapWork work;  // shared: every change of layer must rebuild its tables
  dov::LtrapWork plain;  // the inner loop without fused multiply-add
  plain.plain = true;
  for (const Case& c : cases) {
    const Layer g = segments_of(c.shape->X, c.shape->Y, c.down);
    const std::vector<cplx> want = by_ltrap(c.N, c.gamma, g);
    const std::vector<cplx> got = by_column(c.N, c.gamma, g, work);
    const std::vector<cplx> got_plain = by_column(c.N, c.gamma, g, plain);
    // Every L_n is within the period average of |exp(i gamma h)|: errors are
    // measured against it, so that a column of small entries (or of rounding
    // noise only) is held to what its terms allow.
    const long double bound = coefficient_bound(c.gamma, g);
    ASSERT_TRUE(std::isfinite(static_cast<double>(max_abs(want)))) << c.what;
    for (int j = 0; j < 2 * c.N - 1; ++j) {
      const long double d = std::abs(lcplx(got[j].real() - want[j].real(),
                                           got[j].imag() - want[j].imag()));
      EXPECT_LE(d, c.tol * bound) << c.what << ", n = " << j - (c.N - 1);
      // Processors with and without fused multiply-add differ by rounding.
      const long double dp = std::abs(lcplx(got[j].real() - got_plain[j].real(),
                                            got[j].imag() - got_plain[j].imag()));
      EXPECT_LE(dp, 1e-14L * bound) << c.what << ", n = " << j - (c.N - 1);
    }
    // Not less accurate than GET_LTRAP itself.
    const std::vector<lcplx> ref = by_long_double(c.N, c.gamma, g);
    EXPECT_LE(max_err(got, ref), 2.0L * max_err(want, ref) + 1e-15L * bound) << c.what;
  }
}

TEST(LtrapColumn, DeeplyUnderflowingLayerGivesZeroLikeGetLtrap) {
  // Im(gamma) h near 1000 everywhere: every term is below the smallest double.
  const Layer g = segments_of(sampled(40, 2000.0, 50.0, 0.0).X,
                              sampled(40, 2000.0, 50.0, 0.0).Y, false);
  dov::LtrapWork work;
  const std::vector<cplx> got = by_column(11, cplx(0.01, 0.5), g, work);
  EXPECT_EQ(got, by_ltrap(11, cplx(0.01, 0.5), g));
  for (const cplx& v : got) EXPECT_EQ(v, cplx(0.0, 0.0));
}

TEST(LtrapColumn, VanishingZTakesTheExactForm) {
  dov::LtrapWork work;
  // Flat at zero: L_0 = dx/D = 1 exactly, whatever gamma.
  const Layer zero{{0.0, D}, {0.0}, {0.0}};
  const std::vector<cplx> f = by_column(5, cplx(0.7, 0.3), zero, work);
  EXPECT_EQ(f[4], cplx(1.0, 0.0));
  for (int j : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_LT(std::abs(f[j]), 1e-15) << j;

  // One segment with gamma s = n K exactly (slope 1 at n = 3, slope 2 with
  // gamma halved, slope -1 at n = -3): GET_LTRAP's exp(i gamma b) dx / D, to
  // the last bit.
  struct Case {
    double slope;
    cplx gamma;
    int n;
  };
  const Case cases[] = {{1.0, cplx(3.0 * KG, 0.0), 3},
                        {2.0, cplx(3.0 * KG / 2.0, 0.0), 3},
                        {-1.0, cplx(3.0 * KG, 0.0), -3},
                        {1.0, cplx(-5.0 * KG, 0.0), -5}};
  for (const Case& c : cases) {
    const Layer g{{100.0, 400.0}, {c.slope}, {-150.0 * c.slope + 80.0}};
    const std::vector<cplx> got = by_column(7, c.gamma, g, work);
    const std::vector<cplx> want = by_ltrap(7, c.gamma, g);
    EXPECT_EQ(got[6 + c.n], want[6 + c.n]) << "slope " << c.slope << ", n = " << c.n;
    const double e = c.gamma.real() * (-150.0 * c.slope + 80.0);
    EXPECT_NEAR(got[6 + c.n].real(), std::cos(e) * 0.3, 1e-15);
    EXPECT_NEAR(got[6 + c.n].imag(), std::sin(e) * 0.3, 1e-15);
  }
}

TEST(LtrapColumn, ConstantGapHasTheSingleCoefficientOfOrderZero) {
  // Parallel interfaces 350 nm apart, sampled like a sinusoid: L_0 is
  // exp(i gamma h) and every other order exactly zero, for a propagating and
  // an evanescent mode of both directions; GET_LTRAP agrees to rounding.
  std::vector<double> X, Y;
  for (int k = 0; k <= 399; ++k) {
    X.push_back(k == 399 ? D : D * k / 399.0);
    Y.push_back(350.0);
  }
  dov::LtrapWork work;
  for (bool down : {false, true}) {
    const Layer g = segments_of(X, Y, down);
    for (cplx gamma : {cplx(0.012, 0.0), cplx(1e-9, 0.02)}) {
      const std::vector<cplx> got = by_column(21, gamma, g, work);
      const double h = down ? -350.0 : 350.0;
      const cplx e = std::exp(cplx(h * -gamma.imag(), h * gamma.real()));
      EXPECT_LT(std::abs(got[20] - e), 1e-14 * std::abs(e));
      for (int j = 0; j < 41; ++j) {
        if (j == 20) continue;
        EXPECT_EQ(got[j], cplx(0.0, 0.0)) << j;
      }
      const std::vector<cplx> want = by_ltrap(21, gamma, g);
      EXPECT_EQ(got[20], want[20]);  // the same segment sum
      for (int j = 0; j < 41; ++j) EXPECT_LT(std::abs(got[j] - want[j]), 1e-13 * std::abs(e)) << j;
    }
  }
}

TEST(LtrapColumn, FewerThanTwoPointsGiveZeros) {
  dov::LtrapWork work;
  const double x0 = 0.0;
  std::vector<cplx> L(5, cplx(3.0, 3.0));
  dov::GET_LTRAP_COLUMN(3, KG, cplx(0.01, 0.0), D, 1, nullptr, nullptr, &x0, L.data(), work);
  for (const cplx& v : L) EXPECT_EQ(v, cplx(0.0, 0.0));
}



// ------------------------------------------------------------------------
// The C library's vector exp, expm1, cos and sin as the layer transport uses
// them, against long double over the ranges it uses them in: the phase
// tables of a layer (phases n K x up to 2 pi (N - 1)) and one mode's segment
// factors E/D and E A/D, E = exp(i gamma h(x(k))) and A = exp(i gamma s dx) - 1
// (|log E| up to the factorised path's 600, phases up to 1e6). Bounds in
// units of the double's rounding: the functions' few units in the last place
// and the roundings of the products formed with them.

constexpr long double EPS = 0x1p-53L;

long double distance(double re, double im, lcplx ref) { return std::abs(lcplx(re, im) - ref); }

TEST(LtrapColumn, PhaseTablesAgainstLongDouble) {
  // 1001 orders over 400 uneven segments.
  const Shape p = sampled(400, 0.0, 0.0, 0.5);
  const int N = 1001;
  dov::LtrapWork work;
  work.prepare(N, KG, D, static_cast<int>(p.X.size()), p.X.data());
  const std::size_t npts = p.X.size();
  for (int m = 0; m < N; ++m) {
    const double* pr = work.ptab.data() + 2 * static_cast<std::size_t>(m) * work.ldp;
    const double* pi = pr + work.ldp;
    const double* rr = work.rtab.data() + 2 * static_cast<std::size_t>(m) * work.ldr;
    const double* ri = rr + work.ldr;
    for (std::size_t k = 0; k < npts; ++k) {
      // P(k) = exp(-i t) of the phase t as the tables form it in double
      const long double t = work.nK[m] * p.X[k];
      const lcplx P(std::cos(t), -std::sin(t));
      ASSERT_LE(distance(pr[k], pi[k], P), 6 * EPS) << "n = " << m << ", k = " << k;
      if (k + 1 == npts) break;
      // R(k) = P(k) (exp(-2 i u) - 1), u = n K dx / 2
      const long double u = 0.5 * (work.nK[m] * (p.X[k + 1] - p.X[k]));
      const long double su = std::sin(u), cu = std::cos(u);
      const lcplx R = P * lcplx(-2 * su * su, -2 * su * cu);
      ASSERT_LE(distance(rr[k], ri[k], R), 16 * EPS * std::abs(R)) << "n = " << m << ", k = " << k;
    }
  }
}

TEST(LtrapColumn, SegmentFactorsAgainstLongDouble) {
  // Period 1024 nm, abscissae 4 nm apart, h(x) on a grid of 1/16 nm between
  // 40 and 1560 nm, gamma of few bits: every exponent is exact in double, so
  // the differences are the functions' own and the products'.
  const double Dd = 1024.0;
  std::vector<double> X, Y;
  for (int k = 0; k <= 256; ++k) {
    X.push_back(4.0 * k);
    Y.push_back(std::round(16.0 * (800.0 + 760.0 * std::sin(2.0 * PI * 3.0 * k / 256.0))) / 16.0);
  }
  const Layer g = segments_of(X, Y, false);
  for (const cplx gamma : {cplx(0.75, 0.375), cplx(0.75, -0.375), cplx(60.25, 0.375),
                           cplx(600.5, -0.375)}) {
    SCOPED_TRACE(testing::Message() << "gamma = " << gamma);
    dov::LtrapWork work;
    std::vector<cplx> L(41);
    dov::GET_LTRAP_COLUMN(21, 2.0 * PI / Dd, gamma, Dd, static_cast<int>(X.size()), g.s.data(),
                          g.b.data(), X.data(), L.data(), work);
    const double* row[8];
    for (int r = 0; r < 8; ++r) row[r] = work.seg.data() + r * work.ldr;
    const long double gr = gamma.real(), gi = gamma.imag();
    long double top = 0, turn = 0;  // the largest |log E| and |arg E| met
    int regular = 0;
    for (std::size_t k = 0; k + 1 < X.size(); ++k) {
      if (row[7][k] != 0.0) continue;  // taken apart
      ++regular;
      const long double h = Y[k], dh = static_cast<long double>(Y[k + 1]) - Y[k];
      const long double re = -gi * h, ph = gr * h, ar = -gi * dh, ai = gr * dh;
      top = std::fmax(top, std::fabs(re));
      turn = std::fmax(turn, std::fabs(ph));
      const lcplx E = std::exp(re) * lcplx(std::cos(ph), std::sin(ph)) / static_cast<long double>(Dd);
      const long double em1 = std::expm1(ar), s2 = std::sin(ai / 2), cm1 = -2 * s2 * s2;
      const lcplx A(em1 * std::cos(ai) + cm1, std::exp(ar) * std::sin(ai));
      // A is formed from expm1(ar) and cos(ai) - 1: its error is relative to
      // the sum of their sizes and its own
      const long double parts = std::fabs(em1) + std::fabs(cm1) + std::abs(A);
      EXPECT_LE(distance(row[0][k], row[1][k], E), 10 * EPS * std::abs(E)) << "k = " << k;
      EXPECT_LE(distance(row[2][k], row[3][k], E * A), 12 * EPS * std::abs(E) * parts)
          << "k = " << k;
    }
    EXPECT_GT(regular, 200);  // the fixture reaches the vector functions
    EXPECT_GT(top, 580.0L);
    EXPECT_GT(turn, 0.95L * gr * 1560);
  }
}

}  // namespace
