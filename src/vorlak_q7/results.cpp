// Diffraction results: from the incident column of the reflection and
// transmission matrices, per tabulated order the efficiencies, amplitudes and
// diffraction angle (TE and TM), the ellipsometric pair of order 0 on request
// and the energy balance; then the checks that all of it is finite, that the
// solution kept its precision and that the efficiencies' sums are possible,
// before any result file is prepared or written.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {
namespace {

constexpr int COLS = 14;

// |z|^2 as the real part of z times its conjugate.
double abs2(cplx z) { return z.real() * z.real() + z.imag() * z.imag(); }

// Position of order p in `orders`, -1 when p does not propagate there.
int find_order(const std::vector<int>& orders, int nprop, int p) {
  for (int m = 0; m < nprop; ++m)
    if (orders[m] == p) return m;
  return -1;
}

// Diffraction angle in degrees of order p; -90 when the order does not
// propagate.
double diffraction_angle(const Run& run, int p, double n_out) {
  const double x = diffraction_sine(run, p, n_out);
  if (std::fabs(x) > 1.0) return -90.0;
  return std::asin(x) / run.DEG2RAD;
}

// tan psi and cos delta from the TE and TM amplitudes of order 0.
void ellipsometric_pair(const Run& run, cplx te, cplx tm, double& tan_psi, double& cos_delta) {
  const double phase_te = dov::PHASE(te);
  const double amp_te = dov::AMPLITUDE(te);
  const double phase_tm = dov::PHASE(tm);
  const double amp_tm = dov::AMPLITUDE(tm);
  if (amp_te == 0.0) fail(60, " error: division by zero");
  tan_psi = amp_tm / amp_te;
  cos_delta = std::cos((phase_tm - phase_te) * run.DEG2RAD);
}

// TE and TM efficiencies of the propagating order at position m of ORDER_R
// (reflection) or ORDER_T (transmission).
void order_efficiencies(const Run& run, bool transmission, int m, double& eff_te,
                        double& eff_tm) {
  const CMat& te = transmission ? run.T_TE : run.R_TE;
  const CMat& tm = transmission ? run.T_TM : run.R_TM;
  const double a_te = abs2(te(m, run.IZERO)), a_tm = abs2(tm(m, run.IZERO));
  if (transmission) {
    eff_te = a_te * run.ALPHA_T[m] / run.ALPHA0;
    eff_tm = a_tm * tm_transmission_factor(run, run.ALPHA_T[m]);
  } else {
    const double f = run.ALPHA_R[m] / run.ALPHA0;
    eff_te = a_te * f;
    eff_tm = a_tm * f;
  }
}

struct TableSide {
  int first, nrows;
  const std::vector<int>& orders;
  int nprop;
  const CMat& te;
  const CMat& tm;
  double n_out;         // real index of the medium the order leaves into
  bool transmission;
  std::vector<double>& rows;
  double* ellips;       // two elements of ELLIPS
};

void build_table(Run& run, const TableSide& s) {
  const int nr = s.nrows;
  for (int r = 0; r < nr; ++r) {
    const int p = s.first + r;
    double* row = s.rows.data() + r;  // column c at row[c * nr]
    row[12 * nr] = -90.0;
    const int m = find_order(s.orders, s.nprop, p);
    if (m < 0) continue;

    const cplx a_te = s.te(m, run.IZERO), a_tm = s.tm(m, run.IZERO);
    double eff_te, eff_tm;
    order_efficiencies(run, s.transmission, m, eff_te, eff_tm);
    if (run.pol_te) run.SUM_TE += eff_te;
    if (run.pol_tm) run.SUM_TM += eff_tm;
    if (p == 0 && run.QTY_CODE == 5) ellipsometric_pair(run, a_te, a_tm, s.ellips[0], s.ellips[1]);

    row[0] = in_result_unit(run, eff_te);
    row[1 * nr] = a_te.real();
    row[2 * nr] = a_te.imag();
    row[9 * nr] = in_result_unit(run, eff_tm);
    row[10 * nr] = a_tm.real();
    row[11 * nr] = a_tm.imag();
    row[12 * nr] = diffraction_angle(run, p, s.n_out);
  }
}

// Rows of a tabulated range first..last: counted in 64 bits, since a range
// reversed by up to 2^32 - 1 orders has a count below the 32-bit range; such
// a range, like any reversed one, has no rows. The job start bounds a forward
// range to INT_MAX rows.
int row_count(int first, int last) {
  const long long rows = static_cast<long long>(last) - first + 1;
  return rows > 0 ? static_cast<int>(rows) : 0;
}

// True when every row of `rows` (nrows x COLS) is finite in column c.
bool column_finite(const std::vector<double>& rows, int nrows, int c) {
  for (int r = 0; r < nrows; ++r)
    if (!std::isfinite(rows[r + static_cast<std::size_t>(c) * nrows])) return false;
  return true;
}

// True when the incident column of `amp` is finite, with its modulus, in the
// rows of the nprop propagating orders (all that any result takes from it).
bool amplitudes_finite(const CMat& amp, int nprop, int izero) {
  for (int m = 0; m < nprop; ++m)
    if (!std::isfinite(dov::AMPLITUDE(amp(m, izero)))) return false;
  return true;
}

// The first check of the results, before any is written: every number that
// goes to a result file, the project file or the console (amplitudes, their
// moduli and phases, efficiency factors, efficiencies, the energy balance,
// the ellipsometric pair, the angles) is finite. A solution that holds an
// infinity or a NaN (a nearly singular system, an overflow) ends the run,
// naming the polarisation, before a file is prepared or written.
void check_finite_results(const Run& run) {
  for (const bool te : {true, false}) {
    bool ok = amplitudes_finite(te ? run.R_TE : run.R_TM, run.NPROP_R, run.IZERO) &&
              amplitudes_finite(te ? run.T_TE : run.T_TM, run.NPROP_T, run.IZERO) &&
              std::isfinite(in_result_unit(run, te ? run.Error_TE : run.Error_TM));
    for (int m = 0; ok && m < run.NPROP_R; ++m) ok = std::isfinite(run.ALPHA_R[m] / run.ALPHA0);
    for (int m = 0; ok && m < run.NPROP_T; ++m)
      ok = std::isfinite(te ? run.ALPHA_T[m] / run.ALPHA0
                            : tm_transmission_factor(run, run.ALPHA_T[m]));
    // Efficiency and the amplitude's two parts: columns 1-3 (TE), 10-12 (TM).
    for (int c = te ? 0 : 9; ok && c < (te ? 3 : 12); ++c)
      ok = column_finite(run.REFL_ROWS, run.NROWS_R, c) &&
           column_finite(run.TRANS_ROWS, run.NROWS_T, c);
    if (!ok) fail(710, std::string(" error: solution not finite (") + (te ? "TE" : "TM") + ")");
  }
  for (const double e : run.ELLIPS)
    if (!std::isfinite(e)) fail(710, " error: solution not finite (ellipsometric pair)");
  if (!column_finite(run.REFL_ROWS, run.NROWS_R, 12) ||
      !column_finite(run.TRANS_ROWS, run.NROWS_T, 12))
    fail(710, " error: solution not finite (diffraction angles)");
}

// How far the efficiencies of one polarisation, summed over every
// propagating order, may stray from what energy allows before the solution
// is taken as no physical result. Every medium is passive (gain media are
// refused with the job), so the sum is at most 1, and exactly 1 in a stack
// without loss. A truncated solution misses that by its truncation error,
// which the energy balance shows and which lies far below this bound in a
// solution worth writing; beyond it the numbers are not a result: 80-degree
// walls on glass at N = 21 gave 1.262, a lossless film touching a 7 um ridge
// 10.7 at N = 21 and 0.76 at N = 81, with status 1 before this check.
constexpr double EXCESS_MAX = 0.1;

// Whether the numbers of a polarisation go anywhere: a selected one goes to
// the console rows and the per-order files, and both go, selected or not, into
// every summary line (lfout with |iout| 4 to 9) and into the project file.
bool polarisation_written(const Run& run, bool te) {
  return (te ? run.pol_te : run.pol_tm) || (run.lfout && run.IOUT_ABS >= 4) || run.L_PROJECT_OUT;
}

}  // namespace

bool lossless_stack(const Run& run) {
  if (run.EPS_SUB.imag() != 0.0) return false;
  for (int i = 1; i < run.nlayer; ++i)
    if (run.EPS_MEDIUM[i].imag() != 0.0) return false;
  return true;
}

double propagating_sum(const Run& run, bool te) {
  double sum = 0.0;
  for (const bool transmission : {false, true}) {
    const int nprop = transmission ? run.NPROP_T : run.NPROP_R;
    for (int m = 0; m < nprop; ++m) {
      double eff_te, eff_tm;
      order_efficiencies(run, transmission, m, eff_te, eff_tm);
      sum += te ? eff_te : eff_tm;
    }
  }
  return sum;
}

void check_passive_results(const Run& run) {
  const bool lossless = lossless_stack(run);
  for (const bool te : {true, false}) {
    if (!polarisation_written(run, te)) continue;
    const double sum = propagating_sum(run, te);
    const bool excess = sum - 1.0 > EXCESS_MAX;
    if (!excess && !(lossless && 1.0 - sum > EXCESS_MAX)) continue;
    const bool selected = te ? run.pol_te : run.pol_tm;
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", sum);
    fail(712, std::string(" error: solution not physical (") + (te ? "TE" : "TM") +
                  (selected ? "" : ", not selected but written") + "): efficiencies sum to " +
                  text + (excess ? ", above 1" : " in a lossless stack") +
                  "; not converged at this truncation");
  }
}

int result_rows(const Run& run, bool transmission) {
  if (!transmission) return row_count(run.ORDER_FIRST_R, run.ORDER_LAST_R);
  if (run.NPROP_T == 0) return 0;  // no transmitted order propagates
  return row_count(run.ORDER_FIRST_T, run.ORDER_LAST_T);
}

double diffraction_sine(const Run& run, int p, double n_out) {
  return (run.N_SUP.real() * std::sin(run.THETA_RAD) + p * run.LAMBDA_RUN / run.perd) / n_out;
}

double in_result_unit(const Run& run, double fraction) {
  return run.lpercent ? fraction * 100.0 : fraction;
}

double tm_transmission_factor(const Run& run, double alpha) {
  const double a = run.EPS_SUP.real() * alpha, b = run.EPS_SUP.imag() * alpha;
  const double c = run.EPS_SUB.real() * run.ALPHA0, d = run.EPS_SUB.imag() * run.ALPHA0;
  return (a * c + b * d) / (c * c + d * d);
}

void diffraction_results(Run& run) {
  // The incident wave is order 0 of the superstrate; set-up has refused a
  // run whose order 0 does not propagate there.
  run.IZERO = find_order(run.ORDER_R, run.NPROP_R, 0);
  if (run.IZERO < 0) fail(707, " error: incident order 0 does not propagate in the superstrate");

  run.SUM_TE = 0.0;
  run.SUM_TM = 0.0;
  std::vector<int>().swap(run.BETA_INDEX);

  rio::print_line("");  // empty record

  run.NROWS_R = result_rows(run, false);
  run.REFL_ROWS.assign(static_cast<std::size_t>(run.NROWS_R) * COLS, 0.0);
  build_table(run, TableSide{run.ORDER_FIRST_R, run.NROWS_R, run.ORDER_R, run.NPROP_R, run.R_TE,
                             run.R_TM, run.N_SUP.real(), false, run.REFL_ROWS, run.ELLIPS});

  run.NROWS_T = result_rows(run, true);
  run.TRANS_ROWS.assign(static_cast<std::size_t>(run.NROWS_T) * COLS, 0.0);
  build_table(run, TableSide{run.ORDER_FIRST_T, run.NROWS_T, run.ORDER_T, run.NPROP_T, run.T_TE,
                             run.T_TM, run.N_SUB.real(), true, run.TRANS_ROWS, run.ELLIPS + 2});

  // Energy balance; a polarisation that is not selected keeps its sum, 0.
  run.Error_TE = run.pol_te ? 1.0 - run.SUM_TE : run.SUM_TE;
  run.Error_TM = run.pol_tm ? 1.0 - run.SUM_TM : run.SUM_TM;

  check_finite_results(run);
  check_solution_precision(run);
  check_passive_results(run);
}

}  // namespace drv
