#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dov_aux/dov_aux.hpp"

using dov::cplx;

namespace {

struct Alph {
  std::vector<cplx> alpha, inv;
  int nprop = -7;
};

// ALPH_CALC for a medium k2 and the given beta^2 values (identity index).
Alph alph(cplx k2, const std::vector<double>& beta2, bool lsign = false) {
  const int n = static_cast<int>(beta2.size());
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) idx[i] = i;
  Alph r;
  r.alpha.assign(n, cplx(-9.0, -9.0));
  r.inv.assign(n, cplx(-9.0, -9.0));
  dov::ALPH_CALC(n, lsign, k2, idx.data(), beta2.data(), r.alpha.data(), r.inv.data(), r.nprop);
  return r;
}

// The run-time library's root (volatile inputs keep the compiler from
// folding it at build time with a different rounding).
cplx runtime_sqrt(cplx z) {
  volatile double re = z.real(), im = z.imag();
  return std::sqrt(cplx(re, im));
}

}  // namespace

TEST(BetaCalc, OrdersFromIomin) {
  const double kg = 0.25, b0 = 0.1;
  std::vector<double> beta(7), beta2(7);
  std::vector<int> idx(7, -1);
  dov::BETA_CALC(-3, 7, kg, b0, beta.data(), idx.data(), beta2.data());
  for (int i = 0; i < 7; ++i) {
    const double want = b0 + static_cast<double>(i - 3) * kg;
    EXPECT_EQ(beta[i], want) << i;
    EXPECT_EQ(beta2[i], want * want) << i;
    EXPECT_EQ(idx[i], i);
  }
  EXPECT_EQ(beta[0], b0 - 3 * kg);
  EXPECT_EQ(beta[3], b0);
}

TEST(AlphCalc, LosslessMediumGrazingPropagatingEvanescent) {
  // Orders at grazing (d = 0), propagating (d = 3) and evanescent (d = -5).
  const Alph r = alph(cplx(4.0, 0.0), {4.0, 1.0, 9.0});
  EXPECT_EQ(r.nprop, 2);  // grazing counts as propagating
  EXPECT_EQ(r.inv[0], cplx(5e7, -5e7));
  EXPECT_EQ(r.alpha[0], cplx(1.0986841134678099e-4, 4.5508986056222736e-5));
  EXPECT_EQ(r.alpha[1], cplx(std::sqrt(3.0), 0.0));
  EXPECT_EQ(r.inv[1].real(), 1.0 / 3.0);
  EXPECT_EQ(r.alpha[2], cplx(0.0, std::sqrt(5.0)));  // decaying: Im > 0
  EXPECT_EQ(r.inv[2], cplx(-0.2, -0.0));
}

TEST(AlphCalc, AnyLossMeansNoPropagatingOrder) {
  const Alph r = alph(cplx(4.0, 1e-30), {0.0, 1.0, 3.0});
  EXPECT_EQ(r.nprop, 0);
}

TEST(AlphCalc, FloorOnlyWhenBothPartsAreSmall) {
  // Im d = 2e-8 is not below the floor: the reciprocal and root are of d.
  const cplx d(-5e-9, 2e-8);
  const Alph r = alph(d, {0.0});
  const std::complex<long double> dl(d.real(), d.imag());
  const std::complex<long double> inv = 1.0L / dl;
  EXPECT_DOUBLE_EQ(r.inv[0].real(), static_cast<double>(inv.real()));
  EXPECT_DOUBLE_EQ(r.inv[0].imag(), static_cast<double>(inv.imag()));
  EXPECT_EQ(r.alpha[0], runtime_sqrt(d));
  EXPECT_EQ(r.nprop, 0);
}

TEST(AlphCalc, ReciprocalDoesNotOverflow) {
  // |d|^2 = 2e400 is beyond double range; 1/d = 5e-201 - 5e-201 i is not.
  const Alph r = alph(cplx(1e200, 1e200), {0.0});
  EXPECT_DOUBLE_EQ(r.inv[0].real(), 5e-201);
  EXPECT_DOUBLE_EQ(r.inv[0].imag(), -5e-201);
}

TEST(AlphCalc, NegativeZeroImaginaryPartStillDecays) {
  // A lossless k2 whose zero imaginary part carries a minus sign: the
  // evanescent order must still get +i sqrt(-d).
  const Alph r = alph(cplx(1.0, -0.0), {4.0});
  EXPECT_EQ(r.alpha[0], cplx(0.0, std::sqrt(3.0)));
}

TEST(AlphCalc, NoOrders) {
  Alph r = alph(cplx(4.0, 0.0), {});
  EXPECT_EQ(r.nprop, 0);
}

TEST(AlphCalc, SignRule) {
  const cplx d(-4.0, -1.0);
  const cplx principal = runtime_sqrt(d);
  ASSERT_LT(principal.real() + principal.imag(), 0.0);
  EXPECT_EQ(alph(d, {0.0}, false).alpha[0], principal);
  const cplx turned = alph(d, {0.0}, true).alpha[0];
  EXPECT_EQ(turned, -principal);
  EXPECT_LT(turned.real(), 0.0);
  EXPECT_GT(turned.imag(), 0.0);
}
