// Input values without a physical meaning: each is refused with its own
// message and status, and a refused job leaves the result files as they were
// (none created, none deleted, also with a code that asks for deletion).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vorlak_q7/physics_job.hpp"

namespace {

using e2e::code;
using phys::cplx;

// The stack of e2e::Files cut after the substrate, with these layer records.
std::string stack_with(const std::vector<std::string>& layers) {
  e2e::Files f;
  std::string s = e2e::replace_line(e2e::keep_lines(f.stack, 9), 2, std::to_string(layers.size()));
  for (const auto& l : layers) s += l;
  return s;
}

// The lines of a material record that replace the superstrate (3-4),
// substrate (6-7) or layer (10-11) record of e2e::Files.
std::string with_material(const std::string& stack, int first_line, const std::string& record) {
  return e2e::replace_line(e2e::replace_line(stack, first_line + 1, ""), first_line, record);
}

TEST(InputChecks, ValuesWithoutMeaningAreRefusedBeforeAnyResultFile) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(e2e::Files&)> edit;
    std::vector<std::string> args;
    std::string message;
    int status;
  };
  const std::vector<std::string> no_scan = {"0", "3", "0"};
  auto input = [](int line, const char* v) {
    return [=](e2e::Files& f) { f.input = e2e::replace_line(f.input, line, v); };
  };
  auto stack_line = [](int line, const char* v) {
    return [=](e2e::Files& f) { f.stack = e2e::replace_line(f.stack, line, v); };
  };
  auto material = [](int first_line, std::string record) {
    return [=](e2e::Files& f) { f.stack = with_material(f.stack, first_line, record); };
  };
  auto layers = [](std::vector<std::string> l) {
    return [=](e2e::Files& f) { f.stack = stack_with(l); };
  };
  const std::string lambda_range = " error: lambda out of range (input)";
  const std::string theta_range = " error: theta_i must lie between -90 and 90 degrees (input)";
  const std::string crossing12 =
      " error: interfaces 1 and 2 cross: negative layer thickness (stack)";
  auto index_range = [](const std::string& medium) {
    return " error: refractive index out of range (stack, " + medium + ")";
  };
  const std::string too_long = " error: lambda too long for perd (stack, superstrate)";
  auto gain = [](const std::string& medium) {
    return " error: Imag(n)<0 (stack, " + medium + "): gain medium, Im(n^2)<0";
  };
  // Im n > 0 with Re n < 0: the message must not claim Im n < 0.
  auto gain_neg_n = [](const std::string& medium) {
    return " error: Re(n)<0 with Imag(n)>0 (stack, " + medium + "): gain medium, Im(n^2)<0";
  };
  // Heights beyond 100 times the larger of the period (1 um) and the
  // wavelength (0.5 um), each named by what the record calls it.
  auto too_large = [](const std::string& what, const std::string& um) {
    return " error: " + what + " too large (stack, interface 1): " + um +
           " um, at most 100 um (100 times the larger of perd and lambda)";
  };
  // A polygon's points may lie up to 1e6 times that length from its base
  // line (a lift); its depth is bounded as the other types' heights.
  auto lifted_too_far = [](const std::string& um) {
    return " error: height too large (stack, interface 1): " + um +
           " um, at most 1e+06 um (1e6 times the larger of perd and lambda)";
  };
  auto optical = [](int i) {
    return " error: optical thickness out of range (stack, interface " + std::to_string(i) + ")";
  };
  const Case cases[] = {
      {"lambda Infinity", input(4, "Infinity"), no_scan, lambda_range, 18},
      {"lambda 1e309", input(4, "1e309"), no_scan, lambda_range, 18},
      {"lambda 1e200 (no wave number)", input(4, "1e200"), no_scan, lambda_range, 18},
      {"scan value 1.7e308", input(4, "0.5"), {"1.7e308", "0", "0"}, lambda_range, 18},
      {"theta_i 90", input(2, "90"), no_scan, theta_range, 34},
      {"theta_i -95 by scan", input(2, "0"), {"-95", "2", "0"}, theta_range, 34},
      {"theta_i NaN", input(2, "NaN"), no_scan, theta_range, 34},
      {"theta_i at grazing to within rounding", input(2, "89.99999"), no_scan,
       " error: theta_i too close to 90 degrees (input)", 35},
      {"perd 0", stack_line(1, "0"), no_scan, " error: perd must be positive (stack)", 36},
      {"perd NaN", stack_line(1, "NaN"), no_scan, " error: perd must be positive (stack)", 36},
      {"perd Infinity", stack_line(1, "Infinity"), no_scan, " error: perd out of range (stack)",
       36},
      {"superstrate index zero", material(3, "0\n(0,0)"), no_scan,
       " error: refractive index is zero (stack, superstrate)", 37},
      {"substrate index left unset by a slash", material(6, "0\n/"), no_scan,
       " error: refractive index is zero (stack, substrate)", 37},
      {"layer index zero", material(10, "0\n(0.0,0.0)"), no_scan,
       " error: refractive index is zero (stack, interface 1)", 37},
      {"dispersion formula outside its domain", material(6, "6\n-2\n0\n0\n0\n0"), no_scan,
       " error: refractive index not finite (stack, substrate)", 38},
      {"index table row with k < 0", material(6, "1\ntable.nk"), no_scan,
       " error: index table gives n<=0 or k<0 (stack, substrate)", 39},
      {"layer thickness NaN", layers({phys::flat(2.0, nan), phys::flat(1.0, 0.0)}), no_scan,
       " error: thickness not finite (stack, interface 1)", 40},
      {"sinusoid amplitude infinite", layers({phys::sinusoid(1.0, 0.0, inf, 0.0)}), no_scan,
       " error: profile value not finite (stack, interface 1)", 41},
      {"polygon height NaN",
       layers({phys::flat(2.0, 0.2), phys::polygon(1.0, {{0, 0}, {0.5, nan}, {1, 0}}, 0.0)}),
       no_scan, " error: profile value not finite (stack, interface 2)", 41},
      {"flat film of thickness -0.1", layers({phys::flat(2.0, -0.1), phys::flat(1.0, 0.0)}),
       no_scan, crossing12, 42},
      {"conformal coating of thickness -0.01",
       layers({phys::sinusoid(2.0, 0.0, 0.1, -0.01), phys::parallel(1.0, 0.0)}), no_scan,
       crossing12, 42},
      {"amplitude 90 um above a 0.05 um layer",
       layers({phys::flat(2.0, 0.05), phys::sinusoid(1.0, 0.0, 90.0, 0.0)}), no_scan, crossing12,
       42},
      {"upper layer of three interfaces",
       layers({phys::flat(2.0, 0.2), phys::sinusoid(1.5, 0.5, 0.05, 0.04),
               phys::trapezoid(1.0, 0.4, 60.0, 60.0, 0.2, 0.0)}),
       no_scan, " error: interfaces 2 and 3 cross: negative layer thickness (stack)", 42},
      // Values that gave NaN or impossible numbers with status 1.
      {"superstrate index (-1,0): negative efficiencies", material(3, "0\n(-1,0)"), no_scan,
       " error: real part of refractive index not positive (stack, superstrate)", 43},
      {"substrate index (0,2)", material(6, "0\n(0,2)"), no_scan,
       " error: real part of refractive index not positive (stack, substrate)", 43},
      // Gain media, Im(n^2) < 0, whatever gives the index: they gave R + T of
      // about 4, or above 1, with status 1.
      {"film (-1.5,0.5): the permittivity of (1.5,-0.5)",
       layers({phys::flat(cplx(-1.5, 0.5), 0.1), phys::flat(1.0, 0.0)}), no_scan,
       gain_neg_n("interface 1"), 26},
      {"film of model 6 with c = -0.1: k < 0",
       layers({"1\n6\n3\n0\n-0.1\n1\n0\n0.1\n", phys::flat(1.0, 0.0)}), no_scan,
       gain("interface 1"), 26},
      {"substrate of model 6 with c = -0.1", material(6, "6\n3\n0\n-0.1\n1\n0"), no_scan,
       gain("substrate"), 16},
      {"substrate (-1.5,0.5)", material(6, "0\n(-1.5,0.5)"), no_scan, gain_neg_n("substrate"),
       16},
      // Drude (model 4) of negative third value: Im eps < 0, which the index
      // formula once turned into the absorbing conjugate with status 1.
      {"substrate of model 4 with c = -1", material(6, "4\n1\n0.1\n-1"), no_scan,
       gain("substrate"), 16},
      {"film of model 4 with c = -1",
       layers({"1\n4\n1\n0.1\n-1\n0.1\n", phys::flat(1.0, 0.0)}), no_scan,
       gain("interface 1"), 26},
      // A negative k given directly stays refused where the square is no gain.
      {"film (-1.5,-0.5)", layers({phys::flat(cplx(-1.5, -0.5), 0.1), phys::flat(1.0, 0.0)}),
       no_scan, " error: Imag(n)<0 (stack, interface 1): k must not be negative", 26},
      {"film (0,-0.5)", layers({phys::flat(cplx(0.0, -0.5), 0.1), phys::flat(1.0, 0.0)}),
       no_scan, " error: Imag(n)<0 (stack, interface 1): k must not be negative", 26},
      {"superstrate index 1e-160: squares to a subnormal", material(3, "0\n(1e-160,0)"),
       no_scan, index_range("superstrate"), 44},
      {"substrate index 1e-90: TM sums NaN", material(6, "0\n(1e-90,0)"), no_scan,
       index_range("substrate"), 44},
      {"film index 1e-90", layers({phys::flat(1e-90, 0.2), phys::flat(1.0, 0.0)}), no_scan,
       index_range("interface 1"), 44},
      {"coating index 1e20", layers({phys::sinusoid(1e20, 0.0, 0.1, 0.05), phys::parallel(1.0, 0.0)}),
       no_scan, index_range("interface 1"), 44},
      {"Cauchy coefficient 1e30 in a grating layer",
       layers({"3\n3\n1.5\n1e30\n0\n0\n0.1\n0.2\n", phys::flat(1.0, 0.0)}), no_scan,
       index_range("interface 1"), 44},
      {"lambda 1e14 um by scan over a 1 um period", input(4, "0.5"), {"1e14", "0", "0"}, too_long,
       45},
      {"lambda 1e50 um", input(4, "1e50"), no_scan, too_long, 45},
      {"superstrate index 1e-4: 5000 periods in the superstrate", material(3, "0\n(1e-4,0)"),
       no_scan, too_long, 45},
      {"layer of 1e30 um", layers({phys::sinusoid(2.0, 0.0, 0.1, 1e30), phys::parallel(1.0, 0.0)}),
       no_scan, optical(1), 46},
      {"flat film of 1.1e6 wavelengths", layers({phys::flat(4.0, 1.1e6 * 0.5 / 4.0), phys::flat(1.0, 0.0)}),
       no_scan, optical(1), 46},
      // Thickness record 1e6 - 0.1 wavelengths, its deepest point 1e6 + 0.3.
      {"layer 2 of three, beyond the bound below its sinusoid's troughs only",
       layers({phys::flat(2.0, 0.2), phys::sinusoid(2.0, 0.0, 0.1, (1e6 - 0.1) * 0.5 / 2.0),
               phys::flat(1.0, 0.0)}),
       no_scan, optical(2), 46},
      // Profiles of absurd size: an amplitude of 1e290 um looped forever in
      // the eigen-solver, 1e305 um ended with the deep-profile status over
      // glass where nothing absorbs (its depth overflowed), and heights of
      // 1e306 um, finite as read, were told "heights must be finite".
      {"sinusoid amplitude 1e290 um", layers({phys::sinusoid(1.0, 0.0, 1e290, 0.0)}), no_scan,
       too_large("amplitude", "1e+290"), 48},
      {"sinusoid amplitude 1e305 um over glass", layers({phys::sinusoid(1.0, 0.0, 1e305, 0.0)}),
       no_scan, too_large("amplitude", "1e+305"), 48},
      {"sinusoid amplitude -101 um", layers({phys::sinusoid(1.0, 0.0, -101.0, 0.0)}), no_scan,
       too_large("amplitude", "-101"), 48},
      // Shown in full: "100 um, at most 100 um" would name no fault.
      {"sinusoid amplitude 100.0001 um", layers({phys::sinusoid(1.0, 0.0, 100.0001, 0.0)}),
       no_scan, too_large("amplitude", "100.0001"), 48},
      {"trapezoid height 1e306 um", layers({phys::trapezoid(1.0, 0.4, 60.0, 60.0, 1e306, 0.0)}),
       no_scan, too_large("height", "1e+306"), 48},
      {"apex height 1e306 um", layers({phys::apex_triangle(1.0, 0.5, 1e306, 0.0)}), no_scan,
       too_large("apex height", "1e+306"), 48},
      {"polygon height 1e306 um",
       layers({phys::polygon(1.0, {{0, 0}, {0.5, 1e306}, {1, 0}}, 0.0)}), no_scan,
       lifted_too_far("1e+306"), 48},
      {"polygon lifted by 1.1e6 um",
       layers({phys::polygon(1.0, {{0, 1.1e6}, {0.5, 1.1e6 + 0.1}, {1, 1.1e6}}, 0.0)}), no_scan,
       lifted_too_far("1.1e+06"), 48},
      {"polygon of depth 150 um, lifted by 1000 um",
       layers({phys::polygon(1.0, {{0, 1000}, {0.5, 1150}, {1, 1000}}, 0.0)}), no_scan,
       too_large("depth", "150"), 48},
      {"base angles of 89.9999 degrees: apex 2.9e5 um high",
       layers({"6\n0\n(1.0,0.0)\n89.9999 89.9999\n0.0\n"}), no_scan,
       too_large("apex height of the base angles", "286479"), 48},
      {"layer of 1e306 um: finite, beyond the run's unit",
       layers({phys::sinusoid(2.0, 0.0, 0.1, 1e306), phys::parallel(1.0, 0.0)}), no_scan,
       optical(1), 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Files f;
    f.input = e2e::replace_line(f.input, 4, "0.5");
    f.outctl = e2e::replace_line(f.outctl, 0, "T");   // results to files ...
    f.outctl = e2e::replace_line(f.outctl, 1, "-6");  // ... old summary file deleted first
    c.edit(f);
    e2e::Job job;
    f.write_to(job);
    job.write("res", "old\n");
    job.write("table.nk", "t\n3\n400 1.5 0.01\n450 1.5 -0.01\n600 1.5 0.01\n");
    const std::vector<std::string> before = job.files();
    const e2e::Result r = phys::run(job, c.args);
    EXPECT_EQ(r.status, code(c.status)) << r.out;
    EXPECT_EQ(r.last_line(), " " + c.message);
    EXPECT_EQ(job.files(), before);
    EXPECT_EQ(job.read("res"), "old\n");
  }
}

// Interfaces that touch are no crossing: a conformal copy at thickness 0, an
// apex that reaches the flat interface above, and two sinusoids of the same
// shape at thickness 0 (each with its own height jitter, so the local
// thickness is a rounding residue of either sign). They run, and give what
// the same stack with a gap of 1e-6 um gives.
TEST(InputChecks, InterfacesThatTouchAreAccepted) {
  const cplx film{2.0, 0.0};
  const std::function<std::vector<std::string>(double)> cases[] = {
      [&](double gap) {
        return std::vector<std::string>{phys::sinusoid(film, 0.0, 0.1, gap),
                                        phys::parallel(1.0, 0.0)};
      },
      [&](double gap) {
        return std::vector<std::string>{phys::apex_triangle(film, 0.4, 0.2, 0.2 + gap),
                                        phys::flat(1.0, 0.0)};
      },
      [&](double gap) {
        return std::vector<std::string>{phys::sinusoid(film, 0.0, 0.1, gap),
                                        phys::sinusoid(1.0, 0.0, 0.1, 0.0)};
      },
  };
  for (const auto& layers : cases) {
    SCOPED_TRACE(layers(0.0)[0]);
    phys::Block b[2];
    for (int k = 0; k < 2; ++k) {
      e2e::Job job;
      phys::JobSetup s;
      s.iomin = -10;
      s.iomax = 10;
      s.perd = 1.0;
      s.theta = 10.0;
      s.layers = layers(k == 0 ? 0.0 : 1e-6);
      s.write_to(job);
      b[k] = phys::run_block(job);
    }
    phys::expect_same_efficiencies(b[0], b[1], 1e-5);
  }
}

}  // namespace

// Values just inside the bounds of the refractive index, of the wavelength in
// the superstrate over the period and of a layer's optical thickness run, and
// the lossless stacks among them keep their energy balance.
TEST(InputChecks, ValuesJustInsideTheBoundsKeepTheEnergyBalance) {
  struct Case {
    const char* what;
    std::function<void(phys::JobSetup&)> edit;
  };
  const Case cases[] = {
      {"lambda 900 periods, sinusoid at 45 degrees",
       [](phys::JobSetup& j) {
         j.lambda = 900.0;
         j.theta = 45.0;
       }},
      {"lambda 900 periods, trapezoid at 80 degrees, N = 41",
       [](phys::JobSetup& j) {
         j.lambda = 900.0;
         j.theta = 80.0;
         j.iomin = -20;
         j.iomax = 20;
         j.layers = {phys::trapezoid(1.0, 0.4, 60.0, 60.0, 0.3, 0.0)};
       }},
      {"superstrate index 0.01, lambda 5 um: 500 periods in the superstrate",
       [](phys::JobSetup& j) {
         j.n_sup = 0.01;
         j.lambda = 5.0;
         j.layers = {phys::sinusoid(0.01, 0.0, 0.1, 0.0)};
       }},
      {"coating of 0.9e6 wavelengths",
       [](phys::JobSetup& j) {
         j.layers = {phys::sinusoid(1.5, 0.0, 0.1, 0.9e6 * 0.6328 / 1.5),
                     phys::parallel(1.0, 0.0)};
       }},
      {"layer of 0.9e6 wavelengths between two sinusoids",
       [](phys::JobSetup& j) {
         j.layers = {phys::sinusoid(2.0, 0.0, 0.1, 0.9e6 * 0.6328 / 2.0 - 0.2),
                     phys::sinusoid(1.0, 0.3, 0.1, 0.0)};
       }},
      {"substrate index 1e-10", [](phys::JobSetup& j) { j.n_sub = 1e-10; }},
      {"coating index 1e-10",
       [](phys::JobSetup& j) {
         j.layers = {phys::sinusoid(1e-10, 0.0, 0.1, 0.05), phys::parallel(1.0, 0.0)};
       }},
      {"flat film of index 1e10, 0.9e6 wavelengths",
       [](phys::JobSetup& j) {
         j.layers = {phys::flat(1e10, 0.9e6 * 0.6328 / 1e10), phys::flat(1.0, 0.0)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    phys::JobSetup j;
    j.iomin = -10;
    j.iomax = 10;
    j.perd = 1.0;
    j.theta = 10.0;
    j.layers = {phys::sinusoid(1.0, 0.0, 0.1, 0.0)};
    c.edit(j);
    e2e::Job job;
    j.write_to(job);
    const phys::Block b = phys::run_block(job);
    double te, tm;
    phys::energy_error(b, te, tm);
    EXPECT_LT(std::fabs(te), 1e-6);
    EXPECT_LT(std::fabs(tm), 1e-6);
  }
}

// A film is its permittivity n^2: indices of a real n^2 are no gain and run
// ((-1.5,0) as (1.5,0); (0,0.5), a lossless metal, computes alike twice and
// keeps the energy balance).
TEST(InputChecks, IndicesOfTheSamePermittivityComputeAlike) {
  struct Case {
    const char* what;
    cplx film, same;
  };
  const Case cases[] = {
      {"(-1.5,0) as (1.5,0)", {-1.5, 0.0}, {1.5, 0.0}},
      {"(0,0.5) as itself", {0.0, 0.5}, {0.0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    phys::Block b[2];
    for (int k = 0; k < 2; ++k) {
      phys::JobSetup j;
      j.iomin = -1;
      j.iomax = 1;
      j.theta = 10.0;
      j.layers = {phys::flat(k == 0 ? c.film : c.same, 0.1), phys::flat(1.0, 0.0)};
      e2e::Job job;
      j.write_to(job);
      b[k] = phys::run_block(job);
    }
    phys::expect_same_efficiencies(b[0], b[1], 1e-14);
    if (c.film.imag() == 0.0 || c.film.real() == 0.0) {
      double te, tm;
      phys::energy_error(b[0], te, tm);
      EXPECT_LT(std::fabs(te), 1e-6);
      EXPECT_LT(std::fabs(tm), 1e-6);
    }
  }
}

// Every length of a job times s leaves the bounds where they were: a job just
// inside one runs at every scale, with the same efficiencies, and one just
// outside is refused at every scale. Up to a period of 10 km the scale
// degraded the energy balance to 1e-5 and beyond 1e-45 um gave NaN.
TEST(InputChecks, BoundsDoNotDependOnTheLengthUnit) {
  struct Case {
    const char* what;
    double lambda, film;  // um; the film is a sinusoid under a conformal copy
    int status;
    double amp = 0.1;  // um, the sinusoid's amplitude
  };
  const Case cases[] = {
      {"reference", 0.6328, 0.05, 1},
      {"lambda 900 periods", 900.0, 0.05, 1},
      {"lambda 1100 periods", 1100.0, 0.05, 45},
      {"film of 0.9e6 wavelengths", 0.6328, 0.9e6 * 0.6328 / 1.5, 1},
      {"film of 1.1e6 wavelengths", 0.6328, 1.1e6 * 0.6328 / 1.5, 46},
      {"amplitude of 101 periods", 0.6328, 0.05, 48, 101.0},
  };
  for (const Case& c : cases) {
    phys::Block ref;
    for (double s : {1.0, 1e-60, 1e-20, 1e20, 1e60}) {
      SCOPED_TRACE(std::string(c.what) + ", scale " + phys::num(s));
      phys::JobSetup j;
      j.iomin = -10;
      j.iomax = 10;
      j.theta = 10.0;
      j.perd = s;
      j.lambda = c.lambda * s;
      j.layers = {phys::sinusoid(1.5, 0.0, c.amp * s, c.film * s), phys::parallel(1.0, 0.0)};
      e2e::Job job;
      j.write_to(job);
      if (c.status != 1) {
        EXPECT_EQ(phys::run(job, {"0", "3", "0"}).status, c.status);
        continue;
      }
      const phys::Block b = phys::run_block(job);
      double te, tm;
      phys::energy_error(b, te, tm);
      EXPECT_LT(std::fabs(te), 1e-6);
      EXPECT_LT(std::fabs(tm), 1e-6);
      if (s == 1.0) ref = b;
      else phys::expect_same_efficiencies(b, ref, 1e-7);
    }
  }
}

// The bound on a profile's heights follows the larger of the period and the
// wavelength: an amplitude of 150 periods is refused at 0.5 um (bound 100 um)
// and computed at 200 um (bound 20000 um), where it keeps its energy balance
// to some 1e-2. A sinusoid's x0 moved by whole periods is the same profile:
// x0 = 1e305 um (whose place in the unit once overflowed to "heights must be
// finite") gives what its remainder modulo the period gives, and 7.25 what
// 0.25 gives.
TEST(InputChecks, ProfileSizesAgainstPeriodAndWavelength) {
  auto job_with = [](double x0, double amp) {
    phys::JobSetup j;
    j.iomin = -10;
    j.iomax = 10;
    j.theta = 10.0;
    j.perd = 1.0;
    j.layers = {phys::sinusoid(1.5, x0, amp, 0.0)};
    return j;
  };
  {
    e2e::Job job;
    job_with(0.0, 150.0).write_to(job);
    const e2e::Result r = phys::run(job, {"0.5", "0", "0"});
    EXPECT_EQ(r.status, code(48)) << r.out;
    const phys::Block b = phys::run_block(job, {"200", "0", "0"});
    double te, tm;
    phys::energy_error(b, te, tm);
    EXPECT_LT(std::fabs(te), 0.05);
    EXPECT_LT(std::fabs(tm), 0.05);
  }
  const double pairs[][2] = {{1e305, std::fmod(1e305, 1.0)}, {7.25, 0.25}, {-3.75, 0.25}};
  for (const auto& p : pairs) {
    SCOPED_TRACE("x0 " + phys::num(p[0]));
    phys::Block b[2];
    for (int k = 0; k < 2; ++k) {
      e2e::Job job;
      job_with(p[k], 0.1).write_to(job);
      b[k] = phys::run_block(job);
    }
    phys::expect_same_efficiencies(b[0], b[1], 1e-12);
  }
}

// A polygon lifted above (or sunk below) its base line, as heights measured
// from a common reference write it, is the same grating with its reference
// line moved, and computes, though its heights lie beyond the depth bound
// (100 um here; a lift of 150 um was once refused with it). Alone on glass,
// a lift L moves the reference line of both outer media: every amplitude
// turns by a phase in closed form, exp(-i (alpha_0 + alpha_m) L) reflected
// and exp(-i (alpha_0 - alpha_m) L) transmitted (alpha the normal wave
// numbers), its modulus unchanged. Over a layer, a top polygon lifted by L at
// thickness 0 gives the efficiencies of the unlifted one at thickness L.
TEST(InputChecks, LiftedPolygonIsTheSameGrating) {
  const double lambda = 0.5, theta = 10.0;
  auto job_with = [&](std::vector<std::string> layers) {
    phys::JobSetup j;
    j.iomin = -10;
    j.iomax = 10;
    j.theta = theta;
    j.lambda = lambda;
    j.perd = 1.0;
    j.layers = std::move(layers);
    return j;
  };
  auto ridge = [](double lift, double thick) {
    return phys::polygon(1.0, {{0, lift}, {0.3, lift + 0.1}, {0.5, lift}, {1, lift}}, thick);
  };
  auto block = [](const phys::JobSetup& j) {
    e2e::Job job;
    j.write_to(job);
    return phys::run_block(job);
  };
  const double k0 = 2.0 * M_PI / lambda;
  const phys::Block flat_ref = block(job_with({ridge(0.0, 0.0)}));
  for (const double lift : {150.0, -150.0}) {
    SCOPED_TRACE("lift " + phys::num(lift));
    const phys::Block b = block(job_with({ridge(lift, 0.0)}));
    ASSERT_EQ(b.refl.size(), flat_ref.refl.size());
    ASSERT_EQ(b.trans.size(), flat_ref.trans.size());
    const double a0 = k0 * std::cos(theta * M_PI / 180.0);
    for (const bool t : {false, true}) {
      const auto& ref = t ? flat_ref.trans : flat_ref.refl;
      const auto& got = t ? b.trans : b.refl;
      const double n = t ? 1.5 : 1.0;
      for (std::size_t k = 0; k < ref.size(); ++k) {
        const double am = k0 * n * std::cos(ref[k].angle * M_PI / 180.0);
        const cplx turn = std::exp(cplx(0.0, -(a0 + (t ? -am : am)) * lift));
        EXPECT_LT(std::abs(got[k].te - ref[k].te * turn), 1e-10) << "order " << ref[k].p;
        EXPECT_LT(std::abs(got[k].tm - ref[k].tm * turn), 1e-10) << "order " << ref[k].p;
      }
    }
  }
  const std::string under = phys::sinusoid(1.3, 0.0, 0.1, 0.0);
  const phys::Block thick = block(job_with({phys::sinusoid(1.3, 0.0, 0.1, 150.0), ridge(0.0, 0.0)}));
  const phys::Block lifted = block(job_with({under, ridge(150.0, 0.0)}));
  phys::expect_same_efficiencies(lifted, thick, 1e-9);
}

// A metal on a profile deep for its decay, where the incident light reaches
// that profile: when its eigen-solution holds modes decaying far more slowly
// than any of its orders can (spurious modes), the run is refused after the
// solution and before anything is written. The metal (12,100) over a 7 um
// glass ridge at 2.9 um whose top touches the air gave R + T = 1.09 (TM) with
// status 1, and so did the same metal as a substrate or as a conformal
// coating. Gratings in use, as deep for their metal, compute: a CO2-laser
// grating in aluminium is checked against an independent modal calculation.
// Touching dielectric layers are accepted (above); a metal layer that keeps
// 0.05 um over the ridge screens it and reflects as the flat air/metal
// interface.
TEST(InputChecks, DeepProfilesForADecayingMedium) {
  const cplx metal{12.0, 100.0};
  auto deep = [](const char* side, int i) {
    return std::string(" error: profile too deep for the medium ") + side + " interface " +
           std::to_string(i) + ": its modes decay ";
  };
  const std::string above1 = deep("above", 1), below1 = deep("below", 1), below2 = deep("below", 2);
  // Glass ridge 2 um wide at half its 7 um height, sidewalls of 80 degrees,
  // period 10 um, 2.9 um at 30 degrees, orders -10..10.
  auto job_with = [](std::vector<std::string> layers, cplx n_sub) {
    phys::JobSetup j;
    j.iomin = -10;
    j.iomax = 10;
    j.perd = 10.0;
    j.lambda = 2.9;
    j.theta = 30.0;
    j.n_sub = n_sub;
    j.layers = std::move(layers);
    j.lfout = true;
    j.iout = -6;
    return j;
  };
  struct Case {
    const char* what;
    phys::JobSetup job;
    std::string message;  // start of the 714 message; empty: the run succeeds; "-": it runs,
                          // without a loss to check
    const char* iomax = "10";
  };
  // A blazed gold grating as such lasers use: period 6.667 um, base angles
  // 52.9 and 37.1 degrees, 10.6 um in the -1st-order Littrow mount.
  phys::JobSetup littrow = job_with({"6\n0\n(1,0)\n52.9 37.1\n0\n"}, cplx(12.2, 54.7));
  littrow.perd = 6.666666666666667;
  littrow.lambda = 10.6;
  littrow.theta = 52.655255645985214;
  const Case cases[] = {
      {"metal touching the ridge's top, flat metal/air above (modes at 0.17)",
       job_with({phys::trapezoid(metal, 2.0, 80.0, 80.0, 7.0, 7.0), phys::flat(1.0, 0.0)}, 1.46),
       above1 + "0.17 times"},
      {"the same, 1e-3 um of metal over the top (screening 0.22)",
       job_with({phys::trapezoid(metal, 2.0, 80.0, 80.0, 7.0, 7.001), phys::flat(1.0, 0.0)},
                1.46),
       above1 + "0.17 times"},
      // At N = 21 its modes keep 0.44 of the decay and it runs (an absorption
      // of -0.017 in TE); from N = 41 on they fall to 0.27 and below.
      {"metal touching the top of a 1 um ridge (k0 kappa depth 217), N = 41",
       job_with({phys::trapezoid(metal, 2.0, 80.0, 80.0, 1.0, 1.0), phys::flat(1.0, 0.0)}, 1.46),
       above1 + "0.2", "20"},
      {"metal substrate under a 7 um ridge of air",
       job_with({phys::trapezoid(1.0, 2.0, 80.0, 80.0, 7.0, 0.0)}, metal), below1 + "0.17 times"},
      {"metal coating of 0.01 um over a 7 um ridge: its top interface",
       job_with({phys::trapezoid(metal, 2.0, 80.0, 80.0, 7.0, 0.01), phys::parallel(1.0, 0.0)},
                1.46),
       below2 + "0.17 times"},
      {"metal touching the top of a 0.3 um ridge (k0 kappa depth 65)",
       job_with({phys::trapezoid(metal, 2.0, 80.0, 80.0, 0.3, 0.3), phys::flat(1.0, 0.0)}, 1.46),
       ""},
      {"gold CO2-laser grating in Littrow, 150 lines/mm (k0 kappa depth 104)", littrow, ""},
      {"0.01 um of metal over the 7 um ridge (screening 2.2)",
       job_with({phys::trapezoid(metal, 2.0, 80.0, 80.0, 7.0, 7.01), phys::flat(1.0, 0.0)}, 1.46),
       ""},
      // Not judged (no decay); its R + T of 10.7 at N = 21 (0.76 at N = 81)
      // ends the run after the solution, still before anything is written.
      {"touching lossless film over the 7 um ridge",
       job_with({phys::trapezoid(2.0, 2.0, 80.0, 80.0, 7.0, 7.0), phys::flat(1.0, 0.0)}, 1.46),
       "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Job job;
    c.job.write_to(job);
    job.write("res", "old\n");
    const std::vector<std::string> before = job.files();
    const e2e::Result r = phys::run(job, {c.iomax, "1", "0"});
    if (c.message == "-") {
      EXPECT_EQ(r.status, code(712)) << r.out;
      EXPECT_EQ(job.files(), before);
      EXPECT_EQ(job.read("res"), "old\n");
      // At N = 81 the same stack misses a quarter of the light, though no
      // medium absorbs: refused as well.
      const e2e::Result r81 = phys::run(job, {"40", "1", "0"});
      EXPECT_EQ(r81.status, code(712));
      EXPECT_NE(r81.last_line().find("in a lossless stack; not converged at this truncation"),
                std::string::npos)
          << r81.last_line();
      EXPECT_EQ(job.files(), before);
      continue;
    }
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 1) << r.out;
      const auto blocks = phys::parse_project(job.read("proj.vpr"));
      ASSERT_EQ(blocks.size(), 1u);
      double te, tm;  // the absorption
      phys::energy_error(blocks[0], te, tm);
      EXPECT_GE(te, 0.0);
      EXPECT_GE(tm, 0.0);
      continue;
    }
    EXPECT_EQ(r.status, code(714)) << r.out;
    EXPECT_EQ(r.last_line().rfind(" " + c.message, 0), 0u) << r.last_line();
    EXPECT_NE(r.last_line().find("; make the profile shallower, or the layer over it thicker "
                                 "where it is thinnest"),
              std::string::npos)
        << r.last_line();
    EXPECT_EQ(job.files(), before);
    EXPECT_EQ(job.read("res"), "old\n");
  }

  // The CO2-laser grating in aluminium (23.887,86.929) at 10.6 um, 150
  // grooves/mm, base angles 52.7 and 37.3 degrees, in the Littrow mount of
  // order -1 (k0 kappa depth 166): its modes keep 0.61 of the decay at every
  // N. An independent Fourier-modal calculation converges to R0 = 0.8266 and
  // R-1 = 0.1633 (TE); the efficiencies' sum settles with N.
  {
    phys::JobSetup co2 = job_with({"6\n0\n(1,0)\n52.7 37.3\n0\n"}, cplx(23.887, 86.929));
    co2.perd = 6.666666666666667;
    co2.lambda = 10.6;
    co2.theta = 52.66;
    co2.lfout = false;
    e2e::Job job;
    co2.write_to(job);
    const phys::Block b81 = phys::run_block(job, {"40", "1", "0"});
    const phys::Order* r0 = b81.find(b81.refl, 0);
    const phys::Order* rm1 = b81.find(b81.refl, -1);
    ASSERT_NE(r0, nullptr);
    ASSERT_NE(rm1, nullptr);
    EXPECT_NEAR(r0->eff_te(), 0.8266, 1e-3);
    EXPECT_NEAR(rm1->eff_te(), 0.1633, 1e-3);
    const phys::Block b41 = phys::run_block(job, {"20", "1", "0"});
    double te81, tm81, te41, tm41;
    phys::energy_error(b81, te81, tm81);
    phys::energy_error(b41, te41, tm41);
    EXPECT_NEAR(te41, te81, 1e-3);
    EXPECT_NEAR(tm41, tm81, 1e-3);
    EXPECT_GT(te81, 0.0);  // the absorption
    EXPECT_GT(tm81, 0.0);
  }

  // Steep walls on a gold profile as deep for its decay (10.6 um): their
  // modes keep 0.18 to 0.19 of the decay, as over the ridges above, but the
  // truncation resolves these profiles and they compute. Independent values:
  // a TE Fourier-modal calculation of the same profiles (200 staircase
  // layers, 241 orders; to about 5e-4).
  struct Steep {
    const char* what;
    phys::JobSetup job;
    const char* iomax;
    std::vector<std::pair<int, double>> r_te;  // reflected orders and their independent values
  };
  auto gold_at = [&](std::vector<std::string> layers, double perd, double theta) {
    phys::JobSetup j = job_with(std::move(layers), cplx(12.2, 54.7));
    j.perd = perd;
    j.lambda = 10.6;
    j.theta = theta;
    j.lfout = false;
    return j;
  };
  const Steep steep[] = {
      {"gold lamellar ridges, walls of 80 degrees, 5 um high (k0 kappa depth 162), N = 81",
       gold_at({phys::trapezoid(1.0, 5.0, 80.0, 80.0, 5.0, 0.0)}, 10.0, 10.0), "40",
       {{0, 0.5720}, {-1, 0.3986}}},
      {"gold blaze of 10 degrees, a 90-degree apex, 30.5 um (169), Littrow of order -1, N = 101",
       gold_at({"6\n0\n(1,0)\n10 80\n0\n"}, 30.5, 10.0), "50", {{-1, 0.8417}, {1, 0.0578}}},
  };
  for (const Steep& s : steep) {
    SCOPED_TRACE(s.what);
    e2e::Job job;
    s.job.write_to(job);
    const phys::Block b = phys::run_block(job, {s.iomax, "1", "0"});
    for (const auto& [order, value] : s.r_te) {
      const phys::Order* o = b.find(b.refl, order);
      ASSERT_NE(o, nullptr) << order;
      EXPECT_NEAR(o->eff_te(), value, 1e-3) << order;
    }
    double te, tm;  // the absorption
    phys::energy_error(b, te, tm);
    EXPECT_GT(te, 0.0);
    EXPECT_GT(tm, 0.0);
  }

  // The judgement and the screening are dimensionless: every length times s
  // refuses the touching layer and runs the screened one alike.
  for (double sc : {1e-20, 1e20}) {
    SCOPED_TRACE("scale " + phys::num(sc));
    for (double over : {0.0, 0.05}) {
      phys::JobSetup j = job_with({phys::trapezoid(metal, 2.0 * sc, 80.0, 80.0, 7.0 * sc,
                                                   (7.0 + over) * sc),
                                   phys::flat(1.0, 0.0)},
                                  1.46);
      j.perd = 10.0 * sc;
      j.lambda = 2.9 * sc;
      j.lfout = false;
      e2e::Job job;
      j.write_to(job);
      EXPECT_EQ(phys::run(job, {"0", "3", "0"}).status, over == 0.0 ? code(714) : 1);
    }
  }

  // Screened by 0.05 um of the metal (absorption sum 10.8), the ridge leaves
  // the reflectance of the flat air/metal interface, and nothing is
  // transmitted within it.
  e2e::Job job;
  phys::JobSetup j = job_with(
      {phys::trapezoid(metal, 2.0, 80.0, 80.0, 7.0, 7.05), phys::flat(1.0, 0.0)}, 1.46);
  j.lfout = false;
  j.write_to(job);
  const phys::Block b = phys::run_block(job);
  const double th = std::acos(-1.0) / 6.0;  // 30 degrees
  const double c = std::cos(th), s = std::sin(th);
  const cplx ct = std::sqrt(1.0 - (s / metal) * (s / metal));
  const phys::Order* r0 = b.find(b.refl, 0);
  ASSERT_NE(r0, nullptr);
  EXPECT_NEAR(r0->eff_te(), std::norm((c - metal * ct) / (c + metal * ct)), 1e-8);
  EXPECT_NEAR(r0->eff_tm(), std::norm((metal * c - ct) / (metal * c + ct)), 1e-8);
  double sum_te = 0.0, sum_tm = 0.0;  // every other order, reflected or transmitted
  for (const auto* v : {&b.refl, &b.trans})
    for (const auto& o : *v) {
      if (&o == r0) continue;
      sum_te += o.eff_te();
      sum_tm += o.eff_tm();
    }
  EXPECT_LT(sum_te, 1e-8);
  EXPECT_LT(sum_tm, 1e-8);
}
