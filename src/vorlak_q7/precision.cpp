// The solution's own measure of its precision. The height jitter (about
// 1e-16 of a profile's height) makes two runs of one job differ by what
// rounding can make of the solution: where that reaches the efficiencies'
// leading digits, the run is refused (status 715) rather than written with
// status 1, before anything is deleted or written.
#include <algorithm>
#include <cmath>
#include <string>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {
namespace {

// Largest rounding bound of the first interface's solution that is let
// through (dov::RoundingBound: the change of the efficiencies that a relative
// rounding of each matrix entry can make, or with several interfaces the
// relative error of the whole solution). The bound hardly moves from run to
// run; the spread between runs was 1.2 to 5 times it. Metal sinusoids
// (n = 0.2 + 3.4i, 0.6328 um, period 1 um, six runs each): depth/period 1 at
// N = 41, bound 1.8e-5, spread 2.1e-5 (it must run: the runs at N = 21 and 41
// agree); at N = 43, 1.4e-4 and 1.9e-4; depth/period 0.5 at N = 61, 1.8e-5 and
// 2.7e-5, at N = 63, 4e-5 and 1.5e-4; depth/period 0.7 at 30 degrees, N = 45,
// 1.6e-5 and 2.6e-5, N = 49, 5.6e-5 and 8.8e-5. A glass sinusoid of
// depth/period 0.8: N = 57, 2.4e-5 and 4.5e-5; N = 59, 7.2e-5 and 1.6e-4.
constexpr double ROUNDING_MAX = 2.5e-5;

// Least reciprocal condition (LAPACK's estimate, 1-norm) of the recursion's
// factorisations that is let through: the three-interface benchmark job
// spread by 2e-7 at N = 81 (1.1e-11) and by 0.1 at N = 101 (1.9e-14).
constexpr double RCOND_RECURSION_MIN = 1e-13;

// In a stack without loss the energy balance over every propagating order
// checks the propagating amplitudes themselves: a rounding bound that rounding
// did not reach them with (a balance within BALANCE_CONFIRM) is let through.
// The indicators above bound every perturbation of the matrices, also those
// that reach only the evanescent modes: the benchmark's air/glass sinusoid has
// a bound of 1e-3 to 5e-2 at N = 161, but its runs agree to 2e-7 and its
// balance is 1e-8. Where the digits are lost, the balance shows it: 5e-5 for
// the glass sinusoid above at N = 61, 1.5e-2 for the three-interface job at
// N = 101.
constexpr double BALANCE_CONFIRM = 1e-5;

}  // namespace

void check_solution_precision(const Run& run) {
  std::string where;
  double confirm = 0.0;  // the balance that must confirm the loss in a lossless stack
  for (const bool te : {true, false}) {
    if (run.ROUNDING_FIRST[te ? 0 : 1] > ROUNDING_MAX) {
      if (where.empty()) where = te ? "interface 1, TE" : "interface 1, TM";
      confirm = std::max(confirm, std::fabs(1.0 - propagating_sum(run, te)));
    }
  }
  if (where.empty() && run.RCOND_RECURSION < RCOND_RECURSION_MIN) {
    where = run.RCOND_WHERE;
    confirm = std::max(std::fabs(1.0 - propagating_sum(run, true)),
                       std::fabs(1.0 - propagating_sum(run, false)));
  }
  if (where.empty()) return;
  if (lossless_stack(run) && confirm <= BALANCE_CONFIRM) return;
  fail(715, " error: precision lost at this truncation (" + where +
                "): beyond what the profile holds, try a smaller N");
}

}  // namespace drv
