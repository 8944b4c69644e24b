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
  // The grazing order's d is floored to f + f i with f = 1e-12 |k2|.
  const Alph r = alph(cplx(4.0, 0.0), {4.0, 1.0, 9.0});
  EXPECT_EQ(r.nprop, 2);  // grazing counts as propagating
  EXPECT_NEAR(r.inv[0].real(), 1.25e11, 1e-4);
  EXPECT_NEAR(r.inv[0].imag(), -1.25e11, 1e-4);
  EXPECT_NEAR(r.alpha[0].real(), 2e-6 * 1.0986841134678099, 1e-21);
  EXPECT_NEAR(r.alpha[0].imag(), 2e-6 * 0.45508986056222736, 1e-21);
  EXPECT_EQ(r.alpha[1], cplx(std::sqrt(3.0), 0.0));
  EXPECT_EQ(r.inv[1].real(), 1.0 / 3.0);
  EXPECT_EQ(r.alpha[2], cplx(0.0, std::sqrt(5.0)));  // decaying: Im > 0
  EXPECT_EQ(r.inv[2], cplx(-0.2, -0.0));
}

TEST(AlphCalc, AnyLossMeansNoPropagatingOrder) {
  const Alph r = alph(cplx(4.0, 1e-30), {0.0, 1.0, 3.0});
  EXPECT_EQ(r.nprop, 0);
}

// The floor is relative to the medium's k2: the same medium and orders in
// another length unit (k2 and beta^2 times 1/s^2; s a power of two, so that
// the scaling itself is exact) give the same normal wave numbers times 1/s,
// the grazing order's included. It acts only when both parts of d are below
// it, and GRAZING tells the same.
TEST(AlphCalc, FloorIsRelativeToTheMediumsWaveNumber) {
  const double f = 1e-12 * 4.0;  // the floor of k2 = 4
  const std::vector<double> beta2 = {4.0, 4.0 - 0.5 * f, 4.0 - 3.0 * f, 4.0 + 3.0 * f};
  const Alph ref = alph(cplx(4.0, 0.0), beta2);
  EXPECT_EQ(ref.alpha[1], ref.alpha[0]);  // within the floor: floored
  EXPECT_EQ(ref.alpha[2].imag(), 0.0);    // d = 3f: not floored
  EXPECT_EQ(ref.alpha[3].real(), 0.0);    // d = -3f: evanescent, not floored
  const bool grazing[] = {true, true, false, false};
  for (std::size_t k = 0; k < beta2.size(); ++k)
    EXPECT_EQ(dov::GRAZING(cplx(4.0, 0.0), beta2[k]), grazing[k]) << k;
  for (double s : {0x1p-20, 0x1p-7, 0x1p10, 0x1p20}) {
    SCOPED_TRACE(s);
    std::vector<double> b2(beta2);
    for (double& b : b2) b /= s * s;
    const Alph r = alph(cplx(4.0 / (s * s), 0.0), b2);
    EXPECT_EQ(r.nprop, ref.nprop);
    for (std::size_t k = 0; k < b2.size(); ++k) {
      EXPECT_EQ(r.alpha[k] * s, ref.alpha[k]) << k;
      EXPECT_EQ(r.inv[k] / (s * s), ref.inv[k]) << k;
    }
  }
  // Im d above the floor: the reciprocal and root are those of d itself.
  const cplx d(-0.5 * f, 2.0 * f);
  const Alph r = alph(cplx(4.0, d.imag()), {4.0 - d.real()});
  const cplx dd(4.0 - (4.0 - d.real()), d.imag());
  EXPECT_EQ(r.alpha[0], runtime_sqrt(dd));
  EXPECT_EQ(r.nprop, 0);
}

// A medium with k2 = 0 (no wave number to be relative to) keeps the grazing
// order finite all the same.
TEST(AlphCalc, ZeroWaveNumberStaysFinite) {
  const Alph r = alph(cplx(0.0, 0.0), {0.0, 1.0});
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(std::isfinite(r.alpha[k].real()) && std::isfinite(r.alpha[k].imag())) << k;
    EXPECT_TRUE(std::isfinite(r.inv[k].real()) && std::isfinite(r.inv[k].imag())) << k;
  }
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
