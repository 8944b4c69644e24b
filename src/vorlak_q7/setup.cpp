// Set-up of a run: the wave-number constants, the run arrays (in two groups
// around the outer media, whose counts of propagating orders size the
// second), the wave numbers of the superstrate and the substrate, the start of
// the reflection/transmission matrices, then the layer records; and the
// checks of the order sets that no solution can pass.
#include <cmath>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

namespace {

// Matrices of r x c in slots first..slots-1, the slots before left empty
// (per-interface and per-layer arrays are indexed from 1). Their elements are
// written by the interface pass or the layer transport before anything reads
// them, so they are not cleared.
std::vector<CMat> per_index(std::size_t slots, int r, int c, std::size_t first = 1) {
  std::vector<CMat> v(slots);
  for (std::size_t k = first; k < slots; ++k) v[k] = CMat(r, c, CMat::uninit);
  return v;
}

std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// k^2 of the superstrate (medium nlayer).
cplx k2_superstrate(const Run& run) {
  return cplx(run.K0SQ * run.EPS_SUP.real(), run.K0SQ * run.EPS_SUP.imag());
}

// Whether the incident order, order 0, is retained and propagates in the
// superstrate (which must then be lossless), as ALPH_CALC counts it.
bool incident_propagates(const Run& run) {
  const cplx k2 = k2_superstrate(run);
  return run.iomin <= 0 && run.iomax >= 0 && k2.imag() == 0.0 &&
         k2.real() - run.BETA2[-run.iomin] >= 0.0;
}

}  // namespace

void setup_run(Run& run, JobFiles& files) {
  const int N = run.N_ORDERS;
  const std::size_t n = count(N);
  const std::size_t media = count(run.nlayer) + 1;  // media 0..nlayer; also interfaces 1..nlayer
  const std::size_t layers = count(run.nlayer);     // layers 1..nlayer-1 (slot 0 unused)

  run.KGRAT = (dov::K::PI + dov::K::PI) / run.perd;
  run.BETA0 = run.K0_NSUP * std::sin(run.THETA_RAD);
  run.ALPHA0 = run.K0_NSUP * std::cos(run.THETA_RAD);

  // Group 1.
  run.ALPHA.assign(media, std::vector<cplx>(n));
  run.ALPHA2_INV.assign(media, std::vector<cplx>(n));
  run.BETA.assign(n, 0.0);
  run.BETA2.assign(n, 0.0);
  run.BETA_INDEX.assign(n, 0);
  // R_TE and T_TE are set below, R_TM and T_TM at the first interface.
  for (auto* m : {&run.R_TE, &run.T_TE, &run.R_TM, &run.T_TM}) *m = CMat(N, N, CMat::uninit);
  run.ADOT = CMat(N, N);
  run.AQ = CMat(N, N, CMat::uninit);
  run.EPS_MEDIUM.assign(media, cplx(0.0, 0.0));
  run.KSQ_MEDIUM.assign(media, cplx(0.0, 0.0));
  for (auto* a : {&run.VEC_UP, &run.VEC_DN, &run.VEC_DN_PREV, &run.G_UP, &run.G_DN,
                  &run.G_DN_PREV})
    *a = per_index(media, N, N);
  for (auto* a : {&run.VEC_UP_PREV, &run.G_UP_PREV}) *a = per_index(media, N, N, 2);
  run.VEC_UP_MOVED = per_index(layers, N, N);
  run.VEC_DN_MOVED = per_index(layers, N, N);
  run.L_UP = CMat(2 * N - 1, N, CMat::uninit);
  run.L_DN = CMat(2 * N - 1, N, CMat::uninit);
  run.NPTS.assign(media, 0);

  dov::BETA_CALC(run.iomin, N, run.KGRAT, run.BETA0, run.BETA.data(), run.BETA_INDEX.data(),
                 run.BETA2.data());

  // Superstrate (medium nlayer).
  const cplx k2_sup = k2_superstrate(run);
  dov::ALPH_CALC(N, false, k2_sup, run.BETA_INDEX.data(), run.BETA2.data(),
                 run.ALPHA[run.nlayer].data(), run.ALPHA2_INV[run.nlayer].data(), run.NPROP_R);
  // An incidence so close to 90 degrees that the incident order lies at
  // grazing to within rounding would take the floored normal wave number, and
  // its efficiencies would no longer relate to the incident wave.
  if (run.iomin <= 0 && run.iomax >= 0 && dov::GRAZING(k2_sup, run.BETA2[-run.iomin]))
    fail(35, " error: theta_i too close to 90 degrees (input)");
  // The incident order's normal wave number is ALPHA0 = K0 Re(N_SUP)
  // cos(theta_i) itself, not sqrt(k^2 - beta^2), which near grazing incidence
  // loses the digits that k^2 and beta^2 share: the efficiency factor of the
  // specular order, ALPHA_R / ALPHA0, is then exactly 1 at every angle.
  if (incident_propagates(run) && run.ALPHA0 > 0.0) {
    const long double a = run.ALPHA0;
    run.ALPHA[run.nlayer][-run.iomin] = cplx(run.ALPHA0, 0.0);
    run.ALPHA2_INV[run.nlayer][-run.iomin] = cplx(static_cast<double>(1.0L / (a * a)), 0.0);
  }
  run.NEVA_R = N - run.NPROP_R;
  run.ORDER_R.assign(count(run.NPROP_R), 0);

  // Substrate (medium 0).
  read_substrate(run, files);
  run.EPS_MEDIUM[0] = run.EPS_SUB;
  const cplx k2_sub(run.K0SQ * run.EPS_SUB.real(), run.K0SQ * run.EPS_SUB.imag());
  dov::ALPH_CALC(N, false, k2_sub, run.BETA_INDEX.data(), run.BETA2.data(), run.ALPHA[0].data(),
                 run.ALPHA2_INV[0].data(), run.NPROP_T);
  run.NEVA_T = N - run.NPROP_T;

  // Group 2 and the profiles.
  run.ALPHA_T.assign(count(run.NPROP_T), 0.0);
  run.ORDER_T.assign(count(run.NPROP_T), 0);
  run.RHO_DN_T.assign(count(run.NEVA_T), cplx(0.0, 0.0));
  run.ALPHA_R.assign(count(run.NPROP_R), 0.0);
  run.RHO_UP_R.assign(count(run.NEVA_R), cplx(0.0, 0.0));
  run.RHO_DN_R.assign(count(run.NEVA_R), cplx(0.0, 0.0));
  run.EIGVEC_I = CMat(2 * N, 2 * N, CMat::uninit);
  run.EIGVEC_PREV = CMat(2 * N, 2 * N, CMat::uninit);
  run.RHO_I.assign(2 * n, cplx(0.0, 0.0));
  run.RHO_PREV.assign(2 * n, cplx(0.0, 0.0));
  for (auto* a : {&run.RHO_UP, &run.RHO_DN, &run.RHO_UP_PREV, &run.RHO_DN_PREV}) {
    a->assign(media, std::vector<cplx>(n));
    (*a)[0].clear();
  }
  run.PROFILE_TYPE.assign(media, 0);
  run.thickness.assign(media, 0.0);
  run.PROFILE_X.assign(media, std::vector<double>(dov::K::MAXPTS, 0.0));
  run.PROFILE_Y.assign(media, std::vector<double>(dov::K::MAXPTS, 0.0));
  run.PROFILE_X[0].clear();
  run.PROFILE_Y[0].clear();

  dov::INIT_RT(N, run.R_TE.data(), run.T_TE.data());

  read_layers(run, files);
}

// Whether the run can give results at all follows from its order sets:
// checked with the job, before the solution and before any result file is
// prepared. Every outer medium needs an evanescent mode (the truncation must
// keep more orders than propagate there), and the incident wave must be a
// propagating order.
void check_order_sets(const Run& run) {
  if (run.N_ORDERS <= run.NPROP_R || run.N_ORDERS <= run.NPROP_T)
    fail(705, " order must be greater than just propagative orders");
  // An absorbing superstrate has no propagating order at all: what to fix is
  // the superstrate's index, not the order range.
  if (run.EPS_SUP.imag() != 0.0)
    fail(707, " error: absorbing superstrate: it must be lossless, an index (n,0), for the "
              "incident order 0 to propagate");
  if (!incident_propagates(run))
    fail(707, " error: incident order 0 does not propagate in the superstrate");
}

}  // namespace drv
