// Flat stacks against closed forms: one interface against the Fresnel
// formulas, a film on a substrate against the thin-film (Airy) formula.
// Both to double precision (1e-13; the rounding of the run is some 1e-16).
#include <gtest/gtest.h>

#include <cmath>

#include "vorlak_q7/physics_job.hpp"

namespace {

using phys::cplx;
constexpr double PI = 3.141592653589793;

// Normal wave number over k0 in a medium of index n for the in-plane
// component s = n_sup sin(theta): sqrt(n^2 - s^2), decaying branch.
cplx kz(cplx n, double s) {
  cplx q = std::sqrt(n * n - s * s);
  if (q.imag() < 0) q = -q;
  return q;
}

// One flat interface against the Fresnel amplitudes, TE (electric field) and
// TM (magnetic field), referred to x = 0 on the interface. The transmitted
// amplitudes carry the sign opposite to the usual Fresnel coefficients (the
// field below the interface is minus the modes times T). An absorbing
// substrate, or total reflection, transmits no tabulated order.
struct FlatCase {
  double theta;
  double n_sup;
  cplx n_sub;
};

TEST(PhysicsFlat, SingleInterfaceMatchesFresnel) {
  const FlatCase cases[] = {
      {0.0, 1.0, 1.5},          {30.0, 1.0, 1.5},         {60.0, 1.0, 1.5},
      {89.9, 1.0, 1.5},         {0.0, 1.5, 1.0},          {30.0, 1.5, 1.0},
      {60.0, 1.5, 1.0},         {60.0, 1.0, 2.2},         {0.0, 1.0, {1.5, 0.1}},
      {30.0, 1.0, {1.5, 0.1}},  {60.0, 1.0, {1.5, 0.1}},  {89.9, 1.0, {1.5, 0.1}},
      {0.0, 1.0, {0.2, 3.4}},   {30.0, 1.0, {0.2, 3.4}},  {60.0, 1.0, {0.2, 3.4}},
      {89.9, 1.0, {0.2, 3.4}},  {0.0, 1.0, {1.5, 1e-17}}, {60.0, 1.0, {1.5, 1e-17}},
      {30.0, 1.5, {0.2, 3.4}}};
  const double tol = 1e-13;
  for (const auto& c : cases) {
    SCOPED_TRACE("theta " + std::to_string(c.theta) + " n_sup " + phys::num(c.n_sup) +
                 " n_sub (" + phys::num(c.n_sub.real()) + "," + phys::num(c.n_sub.imag()) + ")");
    e2e::Job job;
    phys::JobSetup s;
    s.perd = 0.2;  // only order 0 propagates
    s.theta = c.theta;
    s.n_sup = c.n_sup;
    s.n_sub = c.n_sub;
    s.layers = {phys::flat(1.0, 0.0)};
    s.write_to(job);
    const phys::Block b = phys::run_block(job);
    ASSERT_EQ(b.refl.size(), 1u);

    const double e1 = c.n_sup * c.n_sup;
    const cplx e2 = c.n_sub * c.n_sub;
    const double s_in = c.n_sup * std::sin(c.theta * PI / 180.0);
    const double k1 = c.n_sup * std::cos(c.theta * PI / 180.0);
    const cplx k2 = kz(c.n_sub, s_in);
    const cplx r_te = (k1 - k2) / (k1 + k2), t_te = -2.0 * k1 / (k1 + k2);
    const cplx r_tm = (e2 * k1 - e1 * k2) / (e2 * k1 + e1 * k2);
    const cplx t_tm = -2.0 * e2 * k1 / (e2 * k1 + e1 * k2);

    const phys::Order& r = b.refl[0];
    EXPECT_EQ(r.p, 0);
    EXPECT_NEAR(r.angle, c.theta, 1e-9);
    EXPECT_NEAR(std::abs(r.te - r_te), 0.0, tol);
    EXPECT_NEAR(std::abs(r.tm - r_tm), 0.0, tol);
    EXPECT_NEAR(r.eff_te(), std::norm(r_te), tol);
    EXPECT_NEAR(r.eff_tm(), std::norm(r_tm), tol);

    const bool transmits = c.n_sub.imag() == 0.0 && s_in < c.n_sub.real();
    ASSERT_EQ(b.has_trans, transmits);
    if (!transmits) continue;
    ASSERT_EQ(b.trans.size(), 1u);
    const phys::Order& t = b.trans[0];
    const double n2 = c.n_sub.real();
    EXPECT_NEAR(t.angle, std::asin(s_in / n2) * 180.0 / PI, 1e-9);
    EXPECT_NEAR(std::abs(t.te - t_te), 0.0, tol);
    EXPECT_NEAR(std::abs(t.tm - t_tm), 0.0, tol);
    EXPECT_NEAR(t.eff_te(), std::norm(t_te) * k2.real() / k1, tol);
    EXPECT_NEAR(t.eff_tm(), std::norm(t_tm) * e1 * k2.real() / (n2 * n2 * k1), tol);
  }
}

// The specular order's efficiency factor is exactly 1 at every accepted
// angle, up to the last ones before grazing incidence, where sqrt(k^2 -
// beta^2) of the incident order loses the digits that k^2 and beta^2 share:
// R0 never exceeds 1 and is the Fresnel value, and with T0 it makes 1.
TEST(PhysicsFlat, SpecularFactorIsOneUpToGrazing) {
  for (const double theta : {0.0, 45.0, 89.9, 89.999, 89.9999, -89.9999}) {
    SCOPED_TRACE("theta " + std::to_string(theta));
    e2e::Job job;
    phys::JobSetup s;
    s.perd = 0.2;  // only order 0 propagates
    s.theta = theta;
    s.layers = {phys::flat(1.0, 0.0)};
    s.write_to(job);
    const phys::Block b = phys::run_block(job);
    ASSERT_EQ(b.refl.size(), 1u);
    ASSERT_EQ(b.trans.size(), 1u);
    const phys::Order& r = b.refl[0];
    const phys::Order& t = b.trans[0];
    EXPECT_EQ(r.f_te, 1.0);

    const double s_in = std::sin(theta * PI / 180.0);
    const double k1 = std::cos(theta * PI / 180.0), k2 = kz(1.5, s_in).real();
    const double r_te = (k1 - k2) / (k1 + k2);
    const double r_tm = (2.25 * k1 - k2) / (2.25 * k1 + k2);
    EXPECT_LE(r.eff_te(), 1.0);
    EXPECT_LE(r.eff_tm(), 1.0);
    // Relative to Fresnel (the factor of old missed 1 by 1e-5 at 89.9999
    // degrees).
    EXPECT_NEAR(r.eff_te() / (r_te * r_te), 1.0, 1e-13);
    EXPECT_NEAR(r.eff_tm() / (r_tm * r_tm), 1.0, 1e-13);
    EXPECT_NEAR(r.eff_te() + t.eff_te(), 1.0, 1e-12);
    EXPECT_NEAR(r.eff_tm() + t.eff_tm(), 1.0, 1e-12);
  }
}

struct FilmCase {
  double lambda;  // um; the period is 0.3 lambda, so that nothing is diffracted
  double theta;
  cplx n_film;
  double d_um;
};

// Reflection and transmission of a film (index nf, thickness d) between n1
// and n3 by the Airy sum; TM in H-field amplitudes.
void airy(bool tm, double lambda_um, double theta, double n1, cplx nf, double n3, double d_um,
          double& R, double& T) {
  const double s = n1 * std::sin(theta * PI / 180.0);
  const cplx q1 = kz(n1, s), qf = kz(nf, s), q3 = kz(n3, s);
  // Admittances: q (TE) or q / eps (TM).
  const cplx y1 = tm ? q1 / (n1 * n1) : q1;
  const cplx yf = tm ? qf / (nf * nf) : qf;
  const cplx y3 = tm ? q3 / (n3 * n3) : q3;
  const cplx r12 = (y1 - yf) / (y1 + yf), r23 = (yf - y3) / (yf + y3);
  const cplx t12 = 2.0 * y1 / (y1 + yf), t23 = 2.0 * yf / (yf + y3);
  const cplx ph = std::exp(cplx(0.0, 1.0) * (2.0 * PI / lambda_um) * qf * d_um);
  const cplx den = 1.0 + r12 * r23 * ph * ph;
  const cplx r = (r12 + r23 * ph * ph) / den;
  const cplx t = t12 * t23 * ph / den;
  R = std::norm(r);
  T = std::norm(t) * (y3.real() / y1.real());
}

// The physics depends on length ratios only: the same film in the far
// infrared (a wavelength of 10 um to 1 mm, the thickness in proportion)
// matches the Airy efficiencies as well as in the visible.
TEST(PhysicsFlat, FilmOnSubstrateMatchesAiry) {
  const FilmCase cases[] = {{0.6328, 0.0, {2.0, 0.0}, 0.1},
                            {0.6328, 35.0, {2.0, 0.0}, 0.37},
                            {0.6328, 50.0, {1.38, 0.0}, 0.25},
                            {0.6328, 20.0, {1.8, 0.3}, 0.05},  // absorbing film
                            {0.2, 35.0, {2.0, 0.0}, 0.037},
                            {10.0, 35.0, {2.0, 0.0}, 1.85},
                            {100.0, 0.0, {2.0, 0.0}, 18.5},
                            {1000.0, 35.0, {2.0, 0.0}, 185.0},
                            {1000.0, 20.0, {1.8, 0.3}, 50.0}};
  const double n_sub = 1.5;
  for (const auto& c : cases) {
    SCOPED_TRACE("lambda " + std::to_string(c.lambda) + " theta " + std::to_string(c.theta) +
                 " d " + std::to_string(c.d_um));
    const double lambda = c.lambda;
    e2e::Job job;
    phys::JobSetup s;
    s.perd = 0.3 * lambda;
    s.theta = c.theta;
    s.lambda = lambda;
    s.n_sub = n_sub;
    s.layers = {phys::flat(c.n_film, c.d_um), phys::flat(1.0, 0.0)};
    s.write_to(job);
    const phys::Block b = phys::run_block(job);
    ASSERT_EQ(b.refl.size(), 1u);
    ASSERT_EQ(b.trans.size(), 1u);
    for (bool tm : {false, true}) {
      double R, T;
      airy(tm, lambda, c.theta, 1.0, c.n_film, n_sub, c.d_um, R, T);
      EXPECT_NEAR(tm ? b.refl[0].eff_tm() : b.refl[0].eff_te(), R, 1e-13) << "TM " << tm;
      EXPECT_NEAR(tm ? b.trans[0].eff_tm() : b.trans[0].eff_te(), T, 1e-13) << "TM " << tm;
    }
  }
}

}  // namespace
