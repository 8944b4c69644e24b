// The failures of the solution itself, in process on a job read from texts:
// a singular matrix of the first interface or of the recursion (709) and
// results that are not finite (710). The matrices are made singular, or the
// results not finite, by hand between the stages; end to end, that such a
// run leaves the result files alone is tested with the other failures of the
// results (results_output_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "e2e.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

namespace {

using dov::cplx;
using dov::CMat;

// Air over glass with a flat film of index 1.3 between them when nlayer is
// 2 (one layer, so that the recursion runs), orders -4..4 at 10 degrees;
// the output control of the small valid job with its i_eff replaced. The
// stages up to the layer transport have run.
drv::Run solved_up_to_recursion(int nlayer, const char* i_eff = "0") {
  drv::Run run;
  drv::JobFiles files;
  files.input.open_text("-4\n4\n10.0\n0.0\n0.5\nT\nT\n");
  std::string stack = "Q7_Stack\n1.0\n" + std::to_string(nlayer) +
                      "\n0\n(1.0,0.0)\n0\n0\n(1.5,0.0)\n0\n1\n0\n(1.3,0.0)\n0.2\n";
  if (nlayer == 2) stack += "1\n0\n(1.0,0.0)\n0\n";
  files.stack.open_text(stack);
  files.outctl.open_text(e2e::replace_line(e2e::Files().outctl, 4, i_eff));
  run.STACK_NAME = "stack.txt";
  run.SCAN_KINDS[0] = 3;  // the scan value replaces nothing
  drv::read_job(run, files);
  drv::setup_run(run, files);
  drv::check_order_sets(run);
  drv::interface_pass(run);
  drv::layer_transport(run);
  return run;
}

void zero(CMat& m) { m = CMat(m.rows, m.cols); }

void fill(CMat& m, cplx v) {
  for (cplx& z : m.v) z = v;
}

// Runs `stage` and returns the line of the failure it ends the run with
// ("" when it does not), after checking its status.
std::string failure(const std::function<void()>& stage, int status) {
  try {
    stage();
  } catch (const drv::RunExit& e) {
    EXPECT_EQ(e.status, status);
    return e.line;
  }
  return "";
}

// Each case makes one factorised matrix exactly singular (zero blocks; with
// R = 0 the coupling matrices B R + A and D - R B are A and D).
TEST(Solution, SingularMatrixEndsTheRunNamingTheStep) {
  struct Case {
    std::function<void(drv::Run&)> make_singular;
    std::string line;
  };
  const Case cases[] = {
      {[](drv::Run& r) {  // block matrix with its first N columns zero
         zero(r.VEC_UP[1]);
         zero(r.G_UP[1]);
       },
       "  error: singular matrix (interface 1, TE)"},
      {[](drv::Run& r) { zero(r.VEC_UP_PREV[2]); },
       "  error: singular matrix (layer 1, up-going modes)"},
      {[](drv::Run& r) { zero(r.VEC_DN[1]); },
       "  error: singular matrix (layer 1, down-going modes)"},
      {[](drv::Run& r) {  // PROP_UP = 0 leaves R = 0 across the layer
         zero(r.VEC_UP_MOVED[1]);
         zero(r.VEC_DN_PREV[2]);
       },
       "  error: singular matrix (interface 2, medium below, TE)"},
      {[](drv::Run& r) {  // R stays 0 through COUPLE_T when its C is zero
         zero(r.VEC_UP_MOVED[1]);
         zero(r.G_DN_PREV[2]);
         zero(r.G_UP[2]);
       },
       "  error: singular matrix (interface 2, medium above, TE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    drv::Run run = solved_up_to_recursion(2);
    c.make_singular(run);
    EXPECT_EQ(failure([&] { drv::first_interface_and_recursion(run); }, 709), c.line);
  }

  // The same stack as it is: no failure.
  drv::Run run = solved_up_to_recursion(2);
  EXPECT_EQ(failure([&] { drv::first_interface_and_recursion(run); }, 1), "");
}

// Results built from a solution that holds an infinity or a NaN, or whose
// numbers overflow on the way to a result, end the run naming the
// polarisation (or the ellipsometric pair) before anything is written.
TEST(Solution, ResultsNotFiniteEndTheRun) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    const char* i_eff;
    std::function<void(drv::Run&)> spoil;
    std::string line;
  };
  const Case cases[] = {
      {"NaN reflection, TM", "0", [&](drv::Run& r) { fill(r.R_TM, cplx(nan, 0.0)); },
       "  error: solution not finite (TM)"},
      {"infinite transmission, TE", "0", [&](drv::Run& r) { fill(r.T_TE, cplx(0.0, inf)); },
       "  error: solution not finite (TE)"},
      {"both polarisations: TE named first", "0",
       [&](drv::Run& r) {
         fill(r.R_TE, cplx(nan, nan));
         fill(r.R_TM, cplx(nan, nan));
       },
       "  error: solution not finite (TE)"},
      {"finite amplitude whose efficiency overflows", "0",
       [](drv::Run& r) { fill(r.R_TE, cplx(1e200, 0.0)); }, "  error: solution not finite (TE)"},
      {"tan psi overflows", "5",
       [](drv::Run& r) {
         fill(r.R_TE, cplx(1e-160, 0.0));  // its modulus still above 0
         fill(r.R_TM, cplx(1e153, 0.0));  // its efficiency still finite
       },
       "  error: solution not finite (ellipsometric pair)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drv::Run run = solved_up_to_recursion(1, c.i_eff);
    drv::first_interface_and_recursion(run);
    c.spoil(run);
    EXPECT_EQ(failure([&] { drv::diffraction_results(run); }, 710), c.line);
  }

  // The solution as it is passes.
  drv::Run run = solved_up_to_recursion(1, "5");
  drv::first_interface_and_recursion(run);
  EXPECT_EQ(failure([&] { drv::diffraction_results(run); }, 1), "");
}

}  // namespace
