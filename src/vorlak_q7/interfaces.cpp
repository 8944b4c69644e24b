// Interface pass: at every interface, the slope matrices of its profile, the
// eigen-solutions of the media on both sides in its curvilinear coordinates,
// their split into up- and down-going modes and the boundary sums of every
// mode (TE; the recursion divides them by the permittivity for TM). In the two
// outer media the propagating orders become plane-wave columns and the lists
// of propagating orders (ORDER_R/ALPHA_R, ORDER_T/ALPHA_T) are fixed here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

void profile_segments(int npts, const double* x, const double* y, std::vector<double>& slope,
                      std::vector<double>& intercept) {
  const int nseg = npts > 1 ? npts - 1 : 0;
  slope.assign(nseg, 0.0);
  intercept.assign(nseg, 0.0);
  for (int k = 0; k < nseg; ++k) {
    const double dx = x[k + 1] - x[k];
    slope[k] = (y[k + 1] - y[k]) / dx;
    intercept[k] = (y[k] * x[k + 1] - y[k + 1] * x[k]) / dx;
  }
}

namespace {

// Boundary sums of the mode columns first..last-1 of `vec` into the same
// columns of `g`, the mode of column k taking C = c_of(k) (minus its
// eigenvalue); all columns in one product (GET_G_MATRIX). ADOT and AQ hold
// the interface's slope matrices, AQ with the identity added.
template <class CFn>
void boundary_sums(const Run& run, const CMat& vec, int first, int last, CFn c_of, CMat& g) {
  if (last <= first) return;
  std::vector<cplx> C(static_cast<std::size_t>(last - first));
  for (int k = first; k < last; ++k) C[k - first] = c_of(k);
  dov::GET_G_MATRIX(run.N_ORDERS, last - first, C.data(), run.BETA.data(), vec.col(first),
                    run.ADOT.data(), run.AQ.data(), g.col(first));
}

// Plane-wave column of order p over interface i's profile: row l holds the
// coefficient of order difference IORD(l) - p of exp(i gamma a(x)), taken
// from the whole coefficient column of gamma (`coeffs`, 2N-1 entries).
void plane_wave_column(const Run& run, int i, cplx gamma, int p, const std::vector<double>& slope,
                       const std::vector<double>& intercept, dov::LtrapWork& work,
                       std::vector<cplx>& coeffs, cplx* column) {
  const int N = run.N_ORDERS;
  dov::GET_LTRAP_COLUMN(N, run.KGRAT, gamma, run.perd, run.NPTS[i], slope.data(),
                        intercept.data(), run.PROFILE_X[i].data(), coeffs.data(), work);
  for (int l = 0; l < N; ++l) column[l] = coeffs[N - 1 + run.IORD[l] - p];
}

// N down-going and N up-going modes of an inner medium: down-going the N
// eigen-solutions of smallest direction key (DIRECTION_KEYS: Im rho, or the
// sign of Re rho where Im rho is only rounding), ascending, up-going the N of
// largest, largest first; each vector the top N rows of its eigenvector.
// Ranking the rounding residues of Im rho instead would put both waves of one
// order on the same side whenever several orders propagate in the layer, which
// makes the transfer matrices singular or mixes up the directions between the
// two interfaces of a layer.
void split_modes(int N, const std::vector<cplx>& rho, const CMat& eigvec,
                 std::vector<cplx>& rho_up, std::vector<cplx>& rho_dn, CMat& vec_up,
                 CMat& vec_dn) {
  const int n2 = 2 * N;
  std::vector<double> key(n2), sorted(n2);
  std::vector<int> perm(n2);
  dov::DIRECTION_KEYS(N, rho.data(), key.data());
  dov::D_CSORT(n2, key.data(), sorted.data(), perm.data());
  for (int j = 0; j < N; ++j) {
    const int d = perm[j], u = perm[n2 - 1 - j];
    rho_dn[j] = rho[d];
    rho_up[j] = rho[u];
    std::copy(eigvec.col(d), eigvec.col(d) + N, vec_dn.col(j));
    std::copy(eigvec.col(u), eigvec.col(u) + N, vec_up.col(j));
  }
}

void trace_interface(const Run& run, int i) {
  if (!run.l_info) return;
  rio::LineBuf lb;
  lb.A(" 200: Layer = ");
  lb.I(i, 2);
  lb.A(" Type = ");
  lb.I(run.PROFILE_TYPE[i], 2);
  rio::print_line(lb.view());
}

void check_truncation(int N, int nprop) {
  if (N <= nprop) fail(705, " order must be greater than just propagative orders");
}

void eigen_solution(const Run& run, int medium, CMat& eigvec, std::vector<cplx>& rho) {
  const int info =
      dov::GET_EIGENSOLUTION(run.N_ORDERS, run.ALPHA2_INV[medium].data(), run.BETA.data(),
                             run.ADOT.data(), run.AQ.data(), eigvec.data(), rho.data());
  // An unconverged eigen-solution would give garbage reported as success.
  if (info != 0) fail(706, " error: eigen-solution failed");
}

// Least decay of the modes of a medium that the stack reading marked
// (check_absorbing_profiles: a profile of k0 |Im n| d >= 150 reached by the
// light), as a fraction of the least decay |Im alpha| of its orders. A tilted
// facet makes modes whose decay along the normal of the base line is the
// medium's times the cosine of the facet's angle: 0.61 for the 52.7-degree
// facet of a CO2-laser grating, 0.40 to 0.55 for its 67- and 58-degree
// facets at 75 and 100 grooves/mm, 0.45 for a 63-degree echelle facet, at
// every N from 21 to 121; these gratings compute (X = 146 to 650). From
// MODE_DECAY_MIN down, the ratio no longer tells a steep facet from lost
// precision: over the 7 um glass ridge with 80-degree walls under a metal
// touching its top (X = 1517) the modes keep 0.175 at every N, over a 1 um
// ridge (X = 217) 0.27 to 0.19 at N = 41 to 81, and the absorption goes
// negative; a gold blaze of 10 degrees (an 80-degree return facet, X = 169)
// and gold lamellar ridges with 80-degree walls (X = 162) keep 0.18 to 0.2
// as well, and compute. There the truncation's hold on the profile decides
// (PROFILE_MISS_MAX).
constexpr double MODE_DECAY_MIN = 0.3;

// Largest relative miss of the normal wave numbers of a propagating order
// of a medium on the other side of the interface, sqrt(k0^2 eps - alpha_m^2)
// in closed form, by the nearest eigenvalue of that medium's eigen-solution
// in the interface's coordinates, that lets slowly decaying modes through.
// The miss measures how well N orders resolve the profile (its steep walls
// in wavelengths) and falls as N grows. On the refused side, where the
// results are off (negative absorption, R + T up to 3, or the TM absorption
// 0.01 away from its settled value): the ridges above 2e-3 to 0.25 at N = 21
// to 81 and 9e-4 to 1e-3 at N = 101 to 121; 10-degree blazes in gold, silver
// and aluminium 1.03e-3 to 1.2e-3 at N = 61 to 81. On the side let through,
// where the efficiencies settle (TE within 1e-3 of an independent
// Fourier-modal value): the 10-degree blazes 1.9e-4 to 4.6e-4 at N = 81 to
// 121, a gold blaze of 15 degrees (a 75-degree facet) 4.9e-4 from N = 41,
// the gold lamellar ridges 5.8e-4 at N = 41 and 1.7e-4 from N = 61. The
// examples miss by 3.7e-4 at most, the CO2-laser gratings by 1e-6 to 1e-4.
constexpr double PROFILE_MISS_MAX = 7e-4;

// Relative miss of medium `o`'s propagating normal wave numbers by its
// eigen-solution `rho` (2N values) at an interface; infinite where no order
// of that medium propagates, so that nothing is let through unmeasured.
double profile_miss(const Run& run, int o, const std::vector<cplx>& rho) {
  const int N = run.N_ORDERS;
  double miss = -1.0;
  for (int k = 0; k < N; ++k) {
    const cplx a = run.ALPHA[o][k];
    if (!(a.real() > std::fabs(a.imag()))) continue;  // not a propagating order
    double best = std::numeric_limits<double>::infinity();
    for (int j = 0; j < 2 * N; ++j)
      best = std::min(best, std::min(std::abs(rho[j] - a), std::abs(rho[j] + a)));
    miss = std::max(miss, best / std::abs(a));
  }
  return miss < 0.0 ? std::numeric_limits<double>::infinity() : miss;
}

// Refuses the eigen-solution `rho` (2N values) of medium m at interface i
// where its least decay falls below MODE_DECAY_MIN of its orders' and the
// eigen-solution `rho_o` of the medium o on the other side misses its
// propagating normal wave numbers by more than PROFILE_MISS_MAX.
void check_mode_decay(const Run& run, int i, int m, const std::vector<cplx>& rho, int o,
                      const std::vector<cplx>& rho_o) {
  const int N = run.N_ORDERS;
  double order_min = std::numeric_limits<double>::infinity();
  for (int k = 0; k < N; ++k) order_min = std::min(order_min, std::fabs(run.ALPHA[m][k].imag()));
  double mode_min = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 2 * N; ++k) mode_min = std::min(mode_min, std::fabs(rho[k].imag()));
  if (!(mode_min < MODE_DECAY_MIN * order_min)) return;
  if (profile_miss(run, o, rho_o) <= PROFILE_MISS_MAX) return;
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.2g", mode_min / order_min);
  fail(714, " error: profile too deep for the medium " + std::string(m == i ? "above" : "below") +
                " interface " + std::to_string(i) + ": its modes decay " + ratio +
                " times as fast as its orders; make the profile shallower, or the layer over "
                "it thicker where it is thinnest");
}

// Superstrate above interface i = nlayer: propagating orders as plane-wave
// columns, evanescent modes from the eigen-solution, sums of both directions.
void superstrate_modes(Run& run, int i, dov::LtrapWork& work) {
  const int N = run.N_ORDERS;
  const int np = run.NPROP_R;
  CMat& up = run.VEC_UP[i];
  CMat& dn = run.VEC_DN[i];
  dov::GET_PROPNEVA_ORDER2(N, np, run.ALPHA[i].data(), run.RHO_I.data(),
                           run.EIGVEC_I.data(), run.IORD.data(), run.ALPHA_R.data(),
                           run.RHO_UP_R.data(), run.RHO_DN_R.data(), up.col(np), dn.col(np),
                           run.ORDER_R.data());

  std::vector<double> slope, intercept;
  profile_segments(run.NPTS[i], run.PROFILE_X[i].data(), run.PROFILE_Y[i].data(), slope,
                   intercept);
  const bool flat = run.PROFILE_TYPE[i] == 1;
  std::vector<cplx> coeffs(2 * N - 1);
  for (int k = 0; k < np; ++k) {
    if (flat) {
      for (int l = 0; l < N; ++l) {
        up(l, k) = dov::GET_LFLAT(run.IORD[l] - run.ORDER_R[k]);
        dn(l, k) = dov::GET_LFLAT(run.IORD[l] - run.ORDER_R[k]);
      }
    } else {
      plane_wave_column(run, i, cplx(run.ALPHA_R[k], 0.0), run.ORDER_R[k], slope, intercept,
                        work, coeffs, up.col(k));
      plane_wave_column(run, i, cplx(-run.ALPHA_R[k], 0.0), run.ORDER_R[k], slope, intercept,
                        work, coeffs, dn.col(k));
    }
  }

  boundary_sums(run, up, 0, N, [&](int k) {
    return k < np ? cplx(-run.ALPHA_R[k], 0.0) : -run.RHO_UP_R[k - np];
  }, run.G_UP[i]);
  boundary_sums(run, dn, 0, N, [&](int k) {
    return k < np ? cplx(run.ALPHA_R[k], 0.0) : -run.RHO_DN_R[k - np];
  }, run.G_DN[i]);
}

// Substrate below interface 1: down-going modes only.
void substrate_modes(Run& run, dov::LtrapWork& work) {
  const int N = run.N_ORDERS;
  const int np = run.NPROP_T;
  CMat& dn = run.VEC_DN_PREV[1];
  // The field parts of the propagating eigen-solutions are not used: the
  // propagating orders become plane-wave columns below.
  CMat vec_prop(N, np);
  dov::GET_PROPNEVA_ORDER(2, N, np, run.ALPHA[0].data(), run.RHO_PREV.data(),
                          run.EIGVEC_PREV.data(), run.IORD.data(), run.ALPHA_T.data(),
                          run.RHO_DN_T.data(), vec_prop.data(), dn.col(np),
                          run.ORDER_T.data());

  std::vector<double> slope, intercept;
  profile_segments(run.NPTS[1], run.PROFILE_X[1].data(), run.PROFILE_Y[1].data(), slope,
                   intercept);
  const bool flat = run.PROFILE_TYPE[1] == 1;
  std::vector<cplx> coeffs(2 * N - 1);
  for (int k = 0; k < np; ++k) {
    if (flat) {
      for (int l = 0; l < N; ++l) dn(l, k) = dov::GET_LFLAT(run.IORD[l] - run.ORDER_T[k]);
    } else {
      plane_wave_column(run, 1, cplx(-run.ALPHA_T[k], 0.0), run.ORDER_T[k], slope, intercept,
                        work, coeffs, dn.col(k));
    }
  }

  boundary_sums(run, dn, 0, N, [&](int k) {
    return k < np ? cplx(run.ALPHA_T[k], 0.0) : -run.RHO_DN_T[k - np];
  }, run.G_DN_PREV[1]);
}

}  // namespace

void interface_pass(Run& run) {
  const int N = run.N_ORDERS;
  // Phase tables of the plane-wave columns: built for a profile's abscissae
  // once, and shared by the superstrate and the substrate when one interface
  // bounds both.
  dov::LtrapWork& work = run.LTRAP_WORK;
  for (int i = 1; i <= run.nlayer; ++i) {
    trace_interface(run, i);

    // Slope matrices; a sampled sinusoid is the polygon through its samples.
    if (run.PROFILE_TYPE[i] == 1)
      dov::GET_ADOT_FLAT(N, run.ADOT.data());
    else
      dov::GET_ADOT_TRAP(N, run.NPTS[i], run.perd, run.KGRAT, run.PROFILE_X[i].data(),
                         run.PROFILE_Y[i].data(), run.ADOT.data());
    dov::GET_AQ(N, run.ADOT.data(), run.AQ.data());

    // Both media of the interface in its coordinates, from AQ = ADOT^2.
    eigen_solution(run, i, run.EIGVEC_I, run.RHO_I);
    eigen_solution(run, i - 1, run.EIGVEC_PREV, run.RHO_PREV);
    if (run.DEEP_MEDIA[i] & Run::DEEP_ABOVE)
      check_mode_decay(run, i, i, run.RHO_I, i - 1, run.RHO_PREV);
    if (run.DEEP_MEDIA[i] & Run::DEEP_BELOW)
      check_mode_decay(run, i, i - 1, run.RHO_PREV, i, run.RHO_I);

    // From here on AQ is the identity plus ADOT^2, as the boundary sums need.
    CMat& aq = run.AQ;
    for (int k = 0; k < N; ++k) aq(k, k) = cplx(aq(k, k).real() + 1.0, aq(k, k).imag());

    // Medium above the interface.
    check_truncation(N, run.NPROP_R);
    if (i == run.nlayer) {
      superstrate_modes(run, i, work);
    } else {
      split_modes(N, run.RHO_I, run.EIGVEC_I, run.RHO_UP[i], run.RHO_DN[i], run.VEC_UP[i],
                  run.VEC_DN[i]);
      boundary_sums(run, run.VEC_DN[i], 0, N, [&](int k) { return -run.RHO_DN[i][k]; },
                    run.G_DN[i]);
      boundary_sums(run, run.VEC_UP[i], 0, N, [&](int k) { return -run.RHO_UP[i][k]; },
                    run.G_UP[i]);
    }

    // Medium below the interface.
    check_truncation(N, run.NPROP_T);
    if (i == 1) {
      substrate_modes(run, work);
    } else {
      split_modes(N, run.RHO_PREV, run.EIGVEC_PREV, run.RHO_UP_PREV[i], run.RHO_DN_PREV[i],
                  run.VEC_UP_PREV[i], run.VEC_DN_PREV[i]);
      boundary_sums(run, run.VEC_DN_PREV[i], 0, N, [&](int k) { return -run.RHO_DN_PREV[i][k]; },
                    run.G_DN_PREV[i]);
      boundary_sums(run, run.VEC_UP_PREV[i], 0, N, [&](int k) { return -run.RHO_UP_PREV[i][k]; },
                    run.G_UP_PREV[i]);
    }
  }
}

}  // namespace drv
