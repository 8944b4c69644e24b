// The failures of the solution itself, in process on a job read from texts:
// a singular matrix of the first interface or of the recursion (709) and
// results that are not finite (710). The matrices are made singular, or the
// results not finite, by hand between the stages; end to end, that such a
// run leaves the result files alone is tested with the other failures of the
// results (results_output_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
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

// The efficiencies' check itself (712) on set amplitudes. A stack of air over
// a substrate of permittivity 2.25 (or 2.25 + 0.5i), one layer medium between
// them; two reflected orders (normal wave numbers 1 and 0.5, the incident one
// 1) and one transmitted order (1.5). Each order gets the amplitude that
// gives it the efficiency asked, the same in TE and TM unless the case says
// otherwise: |r|^2 alpha/alpha0, |t|^2 alpha/alpha0 (TE) and
// |t|^2 Re(eps_sup alpha/(eps_sub alpha0)) (TM).
struct SetEfficiencies {
  double r0 = 0.5, r1 = 0.3, t0 = 0.2;  // TE; TM the same unless tm_scale
  double tm_scale = 1.0;                // TM efficiencies = TE times this
  cplx eps_sub{2.25, 0.0};
  cplx eps_layer{1.69, 0.0};
  bool pol_te = true, pol_tm = true;
  bool lfout = false;
  int iout_abs = 0;
  bool project = false;
};

drv::Run run_with(const SetEfficiencies& e) {
  drv::Run run;
  run.nlayer = 2;
  run.EPS_SUP = 1.0;
  run.EPS_SUB = e.eps_sub;
  run.EPS_MEDIUM = {e.eps_sub, e.eps_layer, 1.0};
  run.ALPHA0 = 1.0;
  run.NPROP_R = 2;
  run.NPROP_T = 1;
  run.ALPHA_R = {1.0, 0.5};
  run.ALPHA_T = {1.5};
  run.IZERO = 0;
  // Tabulated: reflected order 0 only, no transmitted order; the check does
  // not look at what is tabulated.
  run.ORDER_FIRST_R = run.ORDER_LAST_R = 0;
  run.ORDER_FIRST_T = 0;
  run.ORDER_LAST_T = -1;
  run.pol_te = e.pol_te;
  run.pol_tm = e.pol_tm;
  run.lfout = e.lfout;
  run.IOUT_ABS = e.iout_abs;
  run.L_PROJECT_OUT = e.project;
  for (CMat* m : {&run.R_TE, &run.R_TM, &run.T_TE, &run.T_TM}) *m = CMat(2, 2);
  const cplx g = (run.EPS_SUP * 1.5) / (run.EPS_SUB * run.ALPHA0);
  for (const bool te : {true, false}) {
    const double s = te ? 1.0 : e.tm_scale;
    CMat& r = te ? run.R_TE : run.R_TM;
    CMat& t = te ? run.T_TE : run.T_TM;
    r(0, 0) = std::sqrt(s * e.r0 / 1.0);
    r(1, 0) = cplx(0.0, std::sqrt(s * e.r1 / 0.5));
    t(0, 0) = std::sqrt(s * e.t0 / (te ? 1.5 : g.real()));
  }
  return run;
}

TEST(Solution, EfficienciesCheckOnSetAmplitudes) {
  const std::string above = "  error: solution not physical (TE): efficiencies sum to 1.2, above 1";
  const std::string lossless =
      "  error: solution not physical (TE): efficiencies sum to 0.85 in a lossless stack";
  struct Case {
    const char* what;
    SetEfficiencies e;
    std::string line;  // start of the message; "" when the run goes on
  };
  auto with = [](std::function<void(SetEfficiencies&)> f) {
    SetEfficiencies e;
    f(e);
    return e;
  };
  const Case cases[] = {
      {"sum 1.2", with([](auto& e) { e.r1 = 0.5; }), above},
      {"sum 1.05: written, the energy balance shows the miss", with([](auto& e) { e.r1 = 0.35; }),
       ""},
      {"sum exactly 1", SetEfficiencies{}, ""},
      {"sum 0.85, lossless stack", with([](auto& e) { e.r1 = 0.15; }), lossless},
      {"sum 0.85, absorbing substrate", with([](auto& e) {
         e.r1 = 0.15;
         e.eps_sub = cplx(2.25, 0.5);
       }),
       ""},
      {"sum 0.85, absorbing layer medium", with([](auto& e) {
         e.r1 = 0.15;
         e.eps_layer = cplx(1.69, 1e-3);
       }),
       ""},
      {"sum 1.2 with an absorbing substrate", with([](auto& e) {
         e.r1 = 0.5;
         e.eps_sub = cplx(2.25, 0.5);
       }),
       above},
      {"excess in untabulated orders: reflected -1 and transmitted 0 carry 1.0",
       with([](auto& e) {
         e.r0 = 0.2;
         e.r1 = 0.6;
         e.t0 = 0.4;
       }),
       above},
      {"TM alone off", with([](auto& e) { e.tm_scale = 1.2; }),
       "  error: solution not physical (TM): efficiencies sum to 1.2, above 1"},
      {"TE off, not selected, console only", with([](auto& e) {
         e.r1 = 0.5;
         e.tm_scale = 1.0 / 1.2;  // TM sums to 1
         e.pol_te = false;
       }),
       ""},
      {"TE off, not selected, per-order files only", with([](auto& e) {
         e.r1 = 0.5;
         e.tm_scale = 1.0 / 1.2;  // TM sums to 1
         e.pol_te = false;
         e.lfout = true;
         e.iout_abs = 3;
       }),
       ""},
      {"TE off, not selected, written in the summary lines", with([](auto& e) {
         e.r1 = 0.5;
         e.tm_scale = 1.0 / 1.2;  // TM sums to 1
         e.pol_te = false;
         e.lfout = true;
         e.iout_abs = 6;
       }),
       "  error: solution not physical (TE, not selected but written): efficiencies sum to 1.2"},
      {"TE off, not selected, written in the project file", with([](auto& e) {
         e.r1 = 0.5;
         e.tm_scale = 1.0 / 1.2;  // TM sums to 1
         e.pol_te = false;
         e.project = true;
       }),
       "  error: solution not physical (TE, not selected but written): efficiencies sum to 1.2"},
      {"TM off, not selected, console only", with([](auto& e) {
         e.tm_scale = 0.8;
         e.pol_tm = false;
       }),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const drv::Run run = run_with(c.e);
    const std::string line = failure([&] { drv::check_passive_results(run); }, 712);
    if (c.line.empty())
      EXPECT_EQ(line, "");
    else
      EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
  }
}

}  // namespace
