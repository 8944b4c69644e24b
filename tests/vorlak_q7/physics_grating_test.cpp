// Gratings: the example sinusoid and a blazed metal grating against
// independent calculations, energy conservation of lossless stacks, its
// improvement with the truncation for polygon profiles, TE/TM identity
// without contrast, mirror symmetry at normal incidence, two ways of writing a
// conformal coating, convergence of a sinusoidal grating, reciprocity of an
// asymmetric stack, and the lossless limit of a weakly absorbing substrate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "vorlak_q7/physics_job.hpp"

namespace {

using phys::cplx;

// Period 1 um, lambda 0.6328 um, air over glass (n 1.5), 10 degrees.
phys::JobSetup grating(std::vector<std::string> layers, int iomax = 20, double theta = 10.0) {
  phys::JobSetup s;
  s.iomin = -iomax;
  s.iomax = iomax;
  s.perd = 1.0;
  s.theta = theta;
  s.layers = std::move(layers);
  return s;
}

// examples/sinusoid as it is (its 400-point polygon, N = 21) against
// reference values from an independent modal calculation of the same
// 400-point polygon (not this program's output), each good to about 3e-8. The height jitter differs from run to run: several runs.
TEST(PhysicsGrating, ExampleSinusoidMatchesAnIndependentCalculation) {
  struct Value {
    bool transmitted;
    int order;
    bool tm;
    double efficiency;
  };
  const Value values[] = {
      {false, -1, false, 0.01999411}, {false, 0, false, 0.00427002},
      {false, -1, true, 0.01581228},  {true, 0, false, 0.80978530},
      {true, 0, true, 0.87218214},
  };
  e2e::Job job;
  std::filesystem::copy(std::string(VORLAK_SOURCE_DIR) + "/examples/sinusoid", job.dir(),
                        std::filesystem::copy_options::recursive);
  // The project file, which holds the amplitudes in full precision.
  job.write("output.txt", e2e::replace_line(job.read("output.txt"), 15, "T\n'proj.vpr'"));
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const phys::Block b = phys::run_block(job, {"0.6328", "0", "0"});
    for (const Value& v : values) {
      const phys::Order* o = b.find(v.transmitted ? b.trans : b.refl, v.order);
      ASSERT_NE(o, nullptr) << "order " << v.order;
      EXPECT_NEAR(v.tm ? o->eff_tm() : o->eff_te(), v.efficiency, 3e-8)
          << (v.transmitted ? "transmitted" : "reflected") << " order " << v.order
          << (v.tm ? " TM" : " TE");
    }
  }
}

// A blazed metal grating: a sawtooth of period 0.105811 um and depth
// 0.0230467193 um on (2.8,8.4), lit at 0.232597 um and 0 degrees, reflects
// 0.850 into order 0 (TE) by an independent modal calculation with its
// vertical facet. The facet cannot be written (a polygon must close, a wall
// must be less than vertical); a triangle of the same depth whose apex stands
// near the period's end, with a steep return wall, comes close: with the apex
// at 0.9 of the period (a return wall of 65 degrees, a long facet of 13.6 in
// place of 12.3 degrees) 0.8539, steady to 1e-4 from N = 45 to 121.
TEST(PhysicsGrating, BlazedSawtoothAsATriangleNearTheIndependentValue) {
  const double perd = 0.105811, depth = 0.0230467193;
  e2e::Job job;
  phys::JobSetup s;
  s.iomin = -22;
  s.iomax = 22;
  s.perd = perd;
  s.lambda = 0.232597;
  s.n_sub = cplx(2.8, 8.4);
  s.layers = {phys::apex_triangle(1.0, 0.9 * perd, depth, 0.0)};
  s.write_to(job);
  const phys::Block b = phys::run_block(job);
  const phys::Order* r0 = b.find(b.refl, 0);
  ASSERT_NE(r0, nullptr);
  EXPECT_NEAR(r0->eff_te(), 0.850, 0.005);
}

struct StackCase {
  const char* name;
  std::vector<std::string> layers;
};

TEST(PhysicsGrating, LosslessSinusoidalStacksConserveEnergy) {
  const cplx film{2.0, 0.0};
  const StackCase cases[] = {
      {"sinusoid", {phys::sinusoid(1.0, 0.0, 0.1, 0.0)}},
      {"coated sinusoid", {phys::sinusoid(film, 0.0, 0.1, 0.1), phys::parallel(1.0, 0.0)}},
      {"sinusoid over a flat film",
       {phys::flat(film, 0.15), phys::sinusoid(1.0, 0.0, 0.1, 0.0)}},
      {"flat film over a sinusoid",
       {phys::sinusoid(film, 0.0, 0.1, 0.15), phys::flat(1.0, 0.0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Job job;
    grating(c.layers).write_to(job);
    const phys::Block b = phys::run_block(job);
    ASSERT_GE(b.refl.size(), 2u);  // a real grating: several orders
    double te, tm;
    phys::energy_error(b, te, tm);
    EXPECT_LT(std::fabs(te), 1e-6);
    EXPECT_LT(std::fabs(tm), 1e-6);
  }
}

TEST(PhysicsGrating, PolygonEnergyErrorFallsWithTruncation) {
  const StackCase cases[] = {
      {"triangle", {phys::apex_triangle(1.0, 0.4, 0.2, 0.0)}},
      {"trapezoid", {phys::trapezoid(1.0, 0.4, 70.0, 70.0, 0.2, 0.0)}},
      {"triangle over a sinusoid",
       {phys::sinusoid(2.0, 0.0, 0.05, 0.3), phys::apex_triangle(1.0, 0.4, 0.1, 0.0)}},
      {"sinusoid over a triangle",
       {phys::apex_triangle(2.0, 0.4, 0.1, 0.15), phys::sinusoid(1.0, 0.0, 0.1, 0.0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Job job;
    grating(c.layers).write_to(job);
    double prev_te = 1.0, prev_tm = 1.0;
    for (const char* iomax : {"8", "14", "20"}) {  // truncation from the command line
      SCOPED_TRACE(std::string("iomax ") + iomax);
      const phys::Block b = phys::run_block(job, {iomax, "1", "0"});
      double te, tm;
      phys::energy_error(b, te, tm);
      EXPECT_LT(std::fabs(te), prev_te);
      EXPECT_LT(std::fabs(tm), prev_tm);
      prev_te = std::fabs(te);
      prev_tm = std::fabs(tm);
    }
    EXPECT_LT(prev_te, 1e-2);
    EXPECT_LT(prev_tm, 1e-2);
  }
}

// Efficiencies that stray far from what energy allows are no result: the run
// ends with 712 before anything is written. The check itself, on set
// amplitudes, is tested in solution_test.cpp; end to end a gross failure
// serves: 85-degree walls on glass at N = 21, whose TE efficiencies sum to
// far above 1.1 (1.85 when measured), none of the transmitted orders
// tabulated. The TE numbers go into the summary lines whether or not TE is
// selected, so they are checked in a TM-only run as well: 76-degree walls at
// N = 21 (TE sums to 1.116, TM within 0.1 of 1) once wrote them with status
// 1; on the console alone they are not written and that run goes on.
TEST(PhysicsGrating, EfficienciesFarFromEnergyEndTheRun) {
  struct Case {
    const char* what;
    double walls;
    bool pol_te;
    bool summary;
    int status;
    const char* message;  // start of the message of a refused run
  };
  const Case cases[] = {
      {"85-degree walls, TE and TM selected", 85.0, true, true, 712,
       "  error: solution not physical (TE): "},
      {"76-degree walls, TM only, TE in the summary lines", 76.0, false, true, 712,
       "  error: solution not physical (TE, not selected but written): "},
      {"76-degree walls, TM only, on the console", 76.0, false, false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    phys::JobSetup j = grating({phys::trapezoid(1.0, 0.4, c.walls, c.walls, 0.2, 0.0)});
    j.pol_te = c.pol_te;
    j.lfout = c.summary;
    j.iout = 6;
    j.project = false;
    j.first_r = -3;
    j.last_r = 3;
    j.first_t = 0;
    j.last_t = -1;
    e2e::Job job;
    j.write_to(job);
    const std::vector<std::string> before = job.files();
    const e2e::Result r = phys::run(job, {"10", "1", "0"});
    EXPECT_EQ(r.status, e2e::code(c.status)) << r.out;
    if (c.status == 1) continue;
    const std::string line = r.last_line();
    EXPECT_EQ(line.rfind(c.message, 0), 0u) << line;
    EXPECT_NE(line.find(", above 1; not converged at this truncation"), std::string::npos) << line;
    EXPECT_EQ(job.files(), before);
  }
}

TEST(PhysicsGrating, UnitPermittivityGivesTMEqualToTE) {
  e2e::Job job;
  phys::JobSetup s =
      grating({phys::apex_triangle(1.0, 0.3, 0.15, 0.3), phys::sinusoid(1.0, 0.5, 0.1, 0.0)}, 8);
  s.n_sub = 1.0;
  s.write_to(job);
  const phys::Block b = phys::run_block(job);
  ASSERT_FALSE(b.refl.empty());
  ASSERT_FALSE(b.trans.empty());
  for (const auto* v : {&b.refl, &b.trans})
    for (const auto& o : *v) {
      EXPECT_EQ(o.te, o.tm) << "order " << o.p;
      EXPECT_NEAR(o.f_te, o.f_tm, 1e-14) << "order " << o.p;
    }
  // No contrast, no diffraction: all but the truncation error goes into
  // transmitted order 0.
  const phys::Order* t0 = b.find(b.trans, 0);
  ASSERT_NE(t0, nullptr);
  EXPECT_NEAR(t0->eff_te(), 1.0, 1e-4);
}

TEST(PhysicsGrating, SymmetricProfileAtNormalIncidenceDiffractsSymmetrically) {
  const StackCase cases[] = {
      {"trapezoid", {phys::trapezoid(1.0, 0.4, 60.0, 60.0, 0.3, 0.0)}},
      {"isosceles triangle", {phys::apex_triangle(1.0, 0.5, 0.2, 0.0)}},
      {"coated sinusoid", {phys::sinusoid(1.7, 0.5, 0.1, 0.1), phys::parallel(1.0, 0.0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Job job;
    grating(c.layers, 10, 0.0).write_to(job);
    const phys::Block b = phys::run_block(job);
    ASSERT_GE(b.refl.size(), 3u);
    for (const auto* v : {&b.refl, &b.trans})
      for (const auto& o : *v) {
        if (o.p <= 0) continue;
        const phys::Order* m = b.find(*v, -o.p);
        ASSERT_NE(m, nullptr) << "order " << -o.p;
        EXPECT_NEAR(o.eff_te(), m->eff_te(), 1e-8) << "order " << o.p;
        EXPECT_NEAR(o.eff_tm(), m->eff_tm(), 1e-8) << "order " << o.p;
        EXPECT_NEAR(o.angle, -m->angle, 1e-9);
      }
  }
}

TEST(PhysicsGrating, ConformalCoatingAsCopyEqualsCoatingAsPolygon) {
  // Trapezoid points as the program builds them (nm), written back in um.
  const double pi = 3.141592653589793, d = pi / 180.0, perd = 1000.0;
  const double W = 400.0, H = 200.0, aL = 65.0, aR = 75.0;
  const double xl = 0.5 * (perd - W), xr = 0.5 * (perd + W);
  const double qL = (0.5 * H) / std::tan(aL * d), qR = (0.5 * H) / std::tan(aR * d);
  const std::vector<std::pair<double, double>> trap = {
      {0.0, 0.0}, {(xl - qL) / 1000, 0.0}, {(xl + qL) / 1000, 0.2},
      {(xr - qR) / 1000, 0.2}, {(xr + qR) / 1000, 0.0}, {1.0, 0.0}};
  struct Case {
    const char* name;
    std::string base;
    std::vector<std::pair<double, double>> points;
  } cases[] = {
      {"triangle", phys::apex_triangle(1.8, 0.3, 0.1, 0.08), {{0, 0}, {0.3, 0.1}, {1.0, 0}}},
      {"trapezoid", phys::trapezoid(1.8, 0.4, aL, aR, 0.2, 0.08), trap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Job job;
    grating({c.base, phys::parallel(1.0, 0.0)}, 10).write_to(job);
    const phys::Block copy = phys::run_block(job);
    grating({c.base, phys::polygon(1.0, c.points, 0.0)}, 10).write_to(job);
    const phys::Block poly = phys::run_block(job);
    phys::expect_same_efficiencies(copy, poly, 1e-9);
  }
}

TEST(PhysicsGrating, SinusoidEfficienciesConvergeWithTruncation) {
  e2e::Job job;
  grating({phys::sinusoid(1.0, 0.0, 0.1, 0.0)}).write_to(job);
  const phys::Block b31 = phys::run_block(job, {"15", "1", "0"});
  const phys::Block b41 = phys::run_block(job, {"20", "1", "0"});
  phys::expect_same_efficiencies(b31, b41, 1e-5);
  // The efficiency of the first reflected order is far from negligible.
  const phys::Order* r1 = b41.find(b41.refl, -1);
  ASSERT_NE(r1, nullptr);
  EXPECT_GT(r1->eff_te(), 1e-3);
}

// Reciprocity: the reflected order p that leaves at angle theta_p from an
// incidence at theta carries the same efficiency as order p of the reverse
// path, incidence at -theta_p, which leaves at -theta. The stack is
// asymmetric (two sinusoids a fifth of a period apart), so nothing in the
// geometry makes the two runs alike.
TEST(PhysicsGrating, ReflectedEfficienciesAreReciprocal) {
  e2e::Job job;
  grating({phys::sinusoid(cplx(1.8, 0.0), 0.0, 0.08, 0.2),
           phys::sinusoid(1.0, 0.2, 0.06, 0.0)})
      .write_to(job);
  const phys::Block forward = phys::run_block(job, {"10", "2", "0", "20", "1"});
  for (int p : {-1, 1}) {
    const phys::Order* o = forward.find(forward.refl, p);
    ASSERT_NE(o, nullptr) << "order " << p;
    const phys::Block reverse = phys::run_block(job, {phys::num(-o->angle), "2", "0", "20", "1"});
    const phys::Order* r = reverse.find(reverse.refl, p);
    ASSERT_NE(r, nullptr) << "order " << p;
    EXPECT_NEAR(r->angle, -10.0, 1e-9) << "order " << p;
    EXPECT_GT(o->eff_te(), 1e-3) << "order " << p;
    EXPECT_NEAR(r->eff_te(), o->eff_te(), 1e-8) << "order " << p;
    EXPECT_NEAR(r->eff_tm(), o->eff_tm(), 1e-8) << "order " << p;
  }
}

// Every length of a job (wavelength, period, thicknesses, profile
// coordinates) times s gives the same efficiencies: the physics depends on
// length ratios only. Decimal scales change the values by rounding only (the
// transmitted normal wave numbers in single precision made them differ by
// 1e-8).
TEST(PhysicsGrating, EfficienciesDoNotDependOnTheLengthUnit) {
  auto job_at = [](double s) {
    phys::JobSetup j = grating({phys::trapezoid(1.8, 0.4 * s, 70.0, 70.0, 0.2 * s, 0.3 * s),
                                phys::sinusoid(1.5, 0.2 * s, 0.05 * s, 0.15 * s),
                                phys::apex_triangle(1.0, 0.3 * s, 0.1 * s, 0.0)},
                               10);
    j.perd = 1.0 * s;
    j.lambda = 0.6328 * s;
    return j;
  };
  e2e::Job job;
  job_at(1.0).write_to(job);
  const phys::Block ref = phys::run_block(job);
  ASSERT_GE(ref.refl.size(), 2u);
  ASSERT_GE(ref.trans.size(), 2u);
  for (double s : {0.01, 0.1, 10.0, 100.0, 1000.0}) {
    SCOPED_TRACE("scale " + std::to_string(s));
    job_at(s).write_to(job);
    phys::expect_same_efficiencies(phys::run_block(job), ref, 1e-12);
  }
}

// A substrate of vanishing absorption k: no transmitted order is tabulated,
// so the energy balance is the light that enters the substrate, and as k
// tends to 0 the run tends to the lossless one: the same reflected
// efficiencies (to the truncation's error, 1e-5 here: the lossless run takes
// the substrate's propagating waves as plane waves, the absorbing one from
// its eigen-solution) and a balance equal to the lossless transmission (plus
// the lossless balance). A coated trapezoidal ridge as in examples/coated
// (0.55 um, a lossless coating, N = 81). A substrate of k = 1e-17
// gave energy errors of -76 (TE) and -13 (TM) when the substrate's modes
// were split by the signs of their rounding-size Im rho.
TEST(PhysicsGrating, WeaklyAbsorbingSubstrateTendsToTheLosslessOne) {
  auto job_with = [](cplx n_sub) {
    phys::JobSetup j = grating({phys::trapezoid(cplx(2.415, 0.0), 0.3, 60.0, 60.0, 0.15, 0.05),
                                phys::parallel(1.0, 0.0)},
                               40);
    j.perd = 0.8;
    j.lambda = 0.55;
    j.theta = 0.0;
    j.n_sub = n_sub;
    return j;
  };
  e2e::Job job;
  job_with(1.5).write_to(job);
  const phys::Block lossless = phys::run_block(job);
  ASSERT_TRUE(lossless.has_trans);
  double t_te = 0.0, t_tm = 0.0, e_te, e_tm;
  for (const auto& o : lossless.trans) {
    t_te += o.eff_te();
    t_tm += o.eff_tm();
  }
  phys::energy_error(lossless, e_te, e_tm);
  ASSERT_GT(t_te, 0.5);
  ASSERT_LT(std::fabs(e_te) + std::fabs(e_tm), 1e-3);
  double first_te = 0.0, first_tm = 0.0;
  for (double k : {1e-30, 1e-17, 5e-16, 1e-15, 1e-12}) {
    SCOPED_TRACE("k " + phys::num(k));
    job_with(cplx(1.5, k)).write_to(job);
    const phys::Block b = phys::run_block(job);
    EXPECT_FALSE(b.has_trans);
    ASSERT_EQ(b.refl.size(), lossless.refl.size());
    for (std::size_t m = 0; m < b.refl.size(); ++m) {
      EXPECT_EQ(b.refl[m].p, lossless.refl[m].p);
      EXPECT_NEAR(b.refl[m].eff_te(), lossless.refl[m].eff_te(), 3e-5) << b.refl[m].p;
      EXPECT_NEAR(b.refl[m].eff_tm(), lossless.refl[m].eff_tm(), 3e-5) << b.refl[m].p;
    }
    double te, tm;
    phys::energy_error(b, te, tm);
    EXPECT_NEAR(te, t_te + e_te, 3e-5);
    EXPECT_NEAR(tm, t_tm + e_tm, 3e-5);
    // Continuous in k: down to k = 1e-30 the balance moves by rounding only.
    if (k == 1e-30) {
      first_te = te;
      first_tm = tm;
    }
    EXPECT_NEAR(te, first_te, 1e-12);
    EXPECT_NEAR(tm, first_tm, 1e-12);
  }
}

// A fine wavelength scan through the Rayleigh anomalies of order 1 (grazing
// in the superstrate at 1 - sin 10 degrees, in the substrate at
// 1.5 - sin 10 degrees, period 1 um): every value stays finite, and the
// energy balance stays small, at the anomaly itself too.
TEST(PhysicsGrating, ScanThroughRayleighAnomaliesStaysFinite) {
  e2e::Job job;
  grating({phys::sinusoid(1.0, 0.0, 0.1, 0.0)}, 10).write_to(job);
  const double s10 = std::sin(10.0 * 3.141592653589793 / 180.0);
  for (double anomaly : {1.0 - s10, 1.5 - s10}) {
    for (double rel : {-1e-3, -1e-6, -1e-9, -1e-12, 0.0, 1e-12, 1e-9, 1e-6, 1e-3}) {
      const double lambda = anomaly * (1.0 + rel);
      SCOPED_TRACE("lambda " + phys::num(lambda));
      const phys::Block b = phys::run_block(job, {phys::num(lambda), "0", "0"});
      for (const auto* v : {&b.refl, &b.trans})
        for (const auto& o : *v) {
          EXPECT_TRUE(std::isfinite(o.eff_te()) && std::isfinite(o.eff_tm())) << "order " << o.p;
          EXPECT_TRUE(std::isfinite(o.angle)) << "order " << o.p;
        }
      double te, tm;
      phys::energy_error(b, te, tm);
      EXPECT_LT(std::fabs(te), 1e-6);
      EXPECT_LT(std::fabs(tm), 1e-6);
    }
  }
}

}  // namespace

namespace {

// Two runs of one point differ by their height jitter (seeded from the clock,
// about 1e-16 of the profile's height). Two runs that both end with status 1
// agree to 1e-4 in every efficiency and in the energy balance; a run whose
// solution has lost that precision is refused (715) before anything is
// written. The deep metal sinusoid (depth/period 1, n = 0.2 + 3.4i, TM
// absorption 0.3346) gave 0.3155 and 0.3682 in two runs at N = 51, and 0.49
// or 712 at N = 81, with status 1 wherever it ended.
TEST(PhysicsGrating, RunsThatEndWithOneRepeat) {
  struct Case {
    const char* what;
    phys::JobSetup job;
    const char* iomax;
    bool must_run;  // else it may be refused, but runs that end with 1 agree
    int repeats = 2;
  };
  phys::JobSetup metal = grating({phys::sinusoid(1.0, 0.0, 0.5, 0.0)});
  metal.n_sub = cplx(0.2, 3.4);
  // The three-interface benchmark job: trapezoid, sinusoid, triangle.
  phys::JobSetup stack3 = grating({phys::trapezoid(2.0, 0.4, 60.0, 60.0, 0.2, 0.35),
                                   phys::sinusoid(1.46, 0.25, 0.1, 0.25),
                                   phys::apex_triangle(1.0, 0.3, 0.08, 0.0)});
  // A glass sinusoid under a conformal film of index 2: its conditioning
  // lies past the bounds at N = 81, but rounding does not reach the
  // propagating orders (energy balance 1e-7), and it runs.
  phys::JobSetup coating =
      grating({phys::sinusoid(2.0, 0.0, 0.15, 0.12), phys::parallel(1.0, 0.0)});
  // Gold at 10.6 um over a shallow sinusoid (period 10 um, depth 1 um, normal
  // incidence): its first-interface solve by elimination alone left a residual
  // of 1e-8 of the matrix's rounding in TM, and runs that ended with 1 spread
  // by 1e-4 to 2.4e-4 at N = 45 and by 1.5e-3 at N = 47.
  phys::JobSetup gold = grating({phys::sinusoid(1.0, 0.0, 0.5, 0.0)}, 20, 0.0);
  gold.perd = 10.0;
  gold.lambda = 10.6;
  gold.n_sub = cplx(12.2, 54.7);
  const Case cases[] = {
      {"gold sinusoid at 10.6 um, N = 45", gold, "22", true, 4},
      {"gold sinusoid at 10.6 um, N = 47", gold, "23", false, 4},
      {"deep metal sinusoid, N = 21", metal, "10", true},
      {"deep metal sinusoid, N = 41", metal, "20", true},
      {"deep metal sinusoid, N = 51", metal, "25", false},
      {"deep metal sinusoid, N = 81", metal, "40", false},
      {"coated sinusoid, N = 81", coating, "40", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Job job;
    phys::JobSetup j = c.job;
    j.lfout = true;
    j.iout = 6;
    j.write_to(job);
    std::vector<phys::Block> runs;
    for (int k = 0; k < c.repeats; ++k) {
      job.remove("proj.vpr");
      const std::vector<std::string> before = job.files();
      const e2e::Result r = phys::run(job, {c.iomax, "1", "0"});
      if (r.status == 1) {
        const auto blocks = phys::parse_project(job.read("proj.vpr"));
        ASSERT_EQ(blocks.size(), 1u);
        runs.push_back(blocks[0]);
        continue;
      }
      EXPECT_FALSE(c.must_run) << r.out;
      EXPECT_EQ(r.status, e2e::code(715)) << r.out;
      const std::string head = "  error: precision lost at this truncation (interface 1, T";
      EXPECT_EQ(r.last_line().rfind(head, 0), 0u) << r.last_line();
      EXPECT_NE(r.last_line().find("): beyond what the profile holds, try a smaller N"),
                std::string::npos)
          << r.last_line();
      EXPECT_EQ(job.files(), before);
    }
    for (std::size_t k = 1; k < runs.size(); ++k) {
      phys::expect_same_efficiencies(runs[0], runs[k], 1e-4);
      double te0, tm0, te1, tm1;
      phys::energy_error(runs[0], te0, tm0);
      phys::energy_error(runs[k], te1, tm1);
      EXPECT_NEAR(te0, te1, 1e-4);
      EXPECT_NEAR(tm0, tm1, 1e-4);
    }
  }

  // A visible echelle in aluminium (1.2,7.26): 79 grooves/mm, base angles 63
  // and 27 degrees, 0.6 um at 61.26 degrees (Littrow of order -37), N = 21:
  // the truncation holds neither the blazed order nor the digits.
  {
    phys::JobSetup echelle =
        grating({"6\n0\n(1,0)\n63 27\n0\n"}, 10, 61.26);
    echelle.perd = 1000.0 / 79.0;
    echelle.lambda = 0.6;
    echelle.n_sub = cplx(1.2, 7.26);
    e2e::Job job;
    echelle.write_to(job);
    const e2e::Result r = phys::run(job, {"0", "3", "0"});
    EXPECT_EQ(r.status, e2e::code(715)) << r.out;
  }

  // The three-interface job at N = 101: its layer couplings have lost the
  // digits (energy balance 1.5e-2 in TM, runs 0.1 apart), the first interface
  // has not.
  e2e::Job job;
  stack3.write_to(job);
  const e2e::Result r = phys::run(job, {"50", "1", "0"});
  EXPECT_EQ(r.status, e2e::code(715)) << r.out;
  EXPECT_EQ(r.last_line().rfind("  error: precision lost at this truncation (interface 2, medium ",
                                0),
            0u)
      << r.last_line();
}

}  // namespace
