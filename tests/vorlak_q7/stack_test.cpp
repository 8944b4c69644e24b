// The stack file: layer records of every type, their materials and profiles,
// the media and the run arrays of set-up. Profiles and set-up are checked on
// a Run read in-process from texts; the messages and statuses of broken layer
// records by running the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "e2e.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

namespace {

using e2e::code;

// Reads a whole job in-process: input (orders iomin..iomax, theta, lambda),
// a stack file of `nlayer` interfaces with period `perd` (um) made of the
// given layer records, and the output-control file of the small valid job.
struct Job {
  std::string perd = "1.0";
  int nlayer = 1;
  std::string superstrate = "0\n(1.0,0.0)\n";
  std::string substrate = "0\n(1.5,0.0)\n";
  std::string layers;
  std::string input = "-4\n4\n0.0\n0.0\n0.5\nT\nT\n";

  drv::Run load() const {
    drv::Run run;
    drv::JobFiles files;
    files.input.open_text(input);
    files.stack.open_text("Q7_Stack\n" + perd + "\n" + std::to_string(nlayer) + "\n" +
                          superstrate + "0\n" + substrate + "0\n" + layers);
    files.outctl.open_text(e2e::Files().outctl);
    run.STACK_NAME = "stack.txt";
    run.SCAN_KINDS[0] = 3;  // the scan value replaces nothing
    drv::read_job(run, files);
    drv::setup_run(run, files);
    return run;
  }
};

drv::Run load_layers(const std::string& layers, int nlayer = 1, const std::string& perd = "1.0") {
  Job j;
  j.layers = layers;
  j.nlayer = nlayer;
  j.perd = perd;
  return j.load();
}

// Runs the program on the small valid job whose stack keeps its first `keep`
// lines, with the interface count replaced by `nlayer` and `layers` appended.
e2e::Result run_stack(int keep, const std::string& nlayer, const std::string& layers = "") {
  e2e::Files f;
  f.stack = e2e::replace_line(e2e::keep_lines(f.stack, keep), 2, nlayer) + layers;
  e2e::Job job;
  f.write_to(job);
  return job.run({"0", "3", "0"});
}

void expect_points(const drv::Run& run, int i, const std::vector<double>& x,
                   const std::vector<double>& y, double tol) {
  ASSERT_EQ(run.NPTS[i], static_cast<int>(x.size()));
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_NEAR(run.PROFILE_X[i][k], x[k], tol) << "point " << k;
    EXPECT_NEAR(run.PROFILE_Y[i][k], y[k], tol) << "point " << k;
  }
  // Ends exactly at 0 and perd: the layer transport compares them exactly.
  EXPECT_EQ(run.PROFILE_X[i][0], 0.0);
  EXPECT_EQ(run.PROFILE_X[i][x.size() - 1], run.perd);
}

TEST(Profiles, FlatTrapezoidTrianglesByType) {
  struct Case {
    const char* what;
    std::string layer;  // type, material, shape records, thickness
    int profile_type;
    std::vector<double> x, y;
  };
  const Case cases[] = {
      {"flat", "1\n0\n(1,0)\n0.3\n", 1, {0, 1000}, {0, 0}},
      {"trapezoid W 0.4, 45/45, H 0.2", "4\n0\n(1,0)\n0.4\n45 45\n0.2\n0.3\n", 2,
       {0, 200, 400, 600, 800, 1000}, {0, 0, 200, 200, 0, 0}},
      {"asymmetric trapezoid", "4\n0\n(1,0)\n0.4\n45, 63.43494882292201\n0.2\n0.3\n", 2,
       {0, 200, 400, 650, 750, 1000}, {0, 0, 200, 200, 0, 0}},
      {"triangle by base angles 45/45", "6\n0\n(1,0)\n45 45\n0.3\n", 2, {0, 500, 1000},
       {0, 500, 0}},
      {"triangle by base angles 30/60", "6\n0\n(1,0)\n30 60\n0.3\n", 2, {0, 750, 1000},
       {0, 750 * std::tan(dov::K::PI / 6), 0}},
      {"triangle by apex", "7\n0\n(1,0)\n0.3 0.1\n0.3\n", 2, {0, 300, 1000}, {0, 100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drv::Run run = load_layers(c.layer);
    EXPECT_EQ(run.PROFILE_TYPE[1], c.profile_type);
    expect_points(run, 1, c.x, c.y, 1e-9);
    EXPECT_DOUBLE_EQ(run.thickness[1], 300.0);
  }
}

TEST(Profiles, SinusoidSamples) {
  drv::Run run = load_layers("3\n0\n(1,0)\n0.0\n0.1\n0\n");
  EXPECT_EQ(run.PROFILE_TYPE[1], 3);
  ASSERT_EQ(run.NPTS[1], 400);
  const auto& x = run.PROFILE_X[1];
  const auto& y = run.PROFILE_Y[1];
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 1000.0 / 399.0);
  EXPECT_EQ(x[399], 1000.0);
  EXPECT_NEAR(y[0], -100.0, 1e-12);  // lowest at 1000·x0
  for (int k = 0; k < 400; ++k)
    EXPECT_NEAR(y[k], 100.0 * std::sin(2 * dov::K::PI * (x[k] - 250.0) / 1000.0), 1e-11) << k;

  // Lowest point moved to x0 = 0.4 um: X = 400 - 750 < 0 wraps to 650.
  run = load_layers("3\n0\n(1,0)\n0.4\n0.05\n0\n");
  EXPECT_NEAR(run.PROFILE_Y[1][0], 50.0 * std::sin(2 * dov::K::PI * (0.0 - 650.0) / 1000.0),
              1e-11);

  // The last sample, (399·perd)/399, is set to exactly perd; for these
  // periods the quotient misses perd by one unit in the last place. (A
  // wavelength of 0.1 um is within 1e3 periods of the shortest.)
  for (const char* perd : {"1.326296547", "1.534253341", "0.00017", "1.0"}) {
    Job j;
    j.layers = "3\n0\n(1,0)\n0\n0.01\n0\n";
    j.perd = perd;
    j.input = "-4\n4\n0.0\n0.0\n0.1\nT\nT\n";
    run = j.load();
    EXPECT_EQ(run.PROFILE_X[1][399], run.perd) << perd;
    EXPECT_EQ(run.PROFILE_X[1][0], 0.0) << perd;
  }
}

TEST(Profiles, PolygonJitterAndParallelCopy) {
  const std::string polygon =
      "2\n0\n(1.3,0)\n5\n0 0\n0.25 0.1\n0.5 0.2\n0.75 0.1\n1.0 0\n0.0\n0.05\n";
  drv::Run run = load_layers(polygon + "0\n0\n(1,0)\n0\n", 2);
  EXPECT_EQ(run.PROFILE_TYPE[1], 2);
  // The jitter moves a height by a few 1e-17 of the largest height (200 nm).
  expect_points(run, 1, {0, 250, 500, 750, 1000}, {0, 100, 200, 100, 0}, 1e-12);
  // type 0 copies the points as they are, jitter included.
  EXPECT_EQ(run.PROFILE_TYPE[2], 2);
  ASSERT_EQ(run.NPTS[2], 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(run.PROFILE_X[2][k], run.PROFILE_X[1][k]);
    EXPECT_EQ(run.PROFILE_Y[2][k], run.PROFILE_Y[1][k]);
  }
  EXPECT_DOUBLE_EQ(run.thickness[1], 50.0);

  // A polygon whose largest height is 0 keeps its heights (no 0/0).
  run = load_layers("2\n0\n(1,0)\n3\n0 0\n0.5 -0.1\n1 0\n0\n0\n");
  expect_points(run, 1, {0, 500, 1000}, {0, -100, 0}, 0.0);

  // Ends off by rounding only are taken as 0 and perd.
  run = load_layers("2\n0\n(1,0)\n3\n1e-14 0\n0.15 0.1\n0.3000000000001 0\n0\n0\n", 1, "0.3");
  EXPECT_EQ(run.PROFILE_X[1][0], 0.0);
  EXPECT_EQ(run.PROFILE_X[1][2], run.perd);
}

// Each layer's two profiles are merged once, with the stack: GAP_X[i] holds
// every abscissa of both profiles once, in increasing order, and GAP_H[i] the
// local thickness there, upper profile + thickness - lower profile, each
// profile interpolated linearly between its own points (computed here
// independently). The stack of the benchmark's three interfaces: a trapezoid,
// a 400-point sinusoid and a triangle.
TEST(Profiles, LayersMergedOnceWithTheStack) {
  const drv::Run run = load_layers(
      "4\n0\n(2.0,0.0)\n0.4\n60.0 60.0\n0.2\n0.35\n"
      "3\n0\n(1.46,0.0)\n0.25\n0.1\n0.25\n"
      "7\n0\n(1.0,0.0)\n0.3 0.08\n0.0\n",
      3);
  auto height = [&](int i, double x) {  // profile i at x, linear between its points
    const std::vector<double>& px = run.PROFILE_X[i];
    const std::vector<double>& py = run.PROFILE_Y[i];
    int k = 0;
    while (k + 2 < run.NPTS[i] && px[k + 1] <= x) ++k;
    return py[k] + (py[k + 1] - py[k]) * (x - px[k]) / (px[k + 1] - px[k]);
  };
  ASSERT_EQ(run.GAP_X.size(), 3u);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE("layer " + std::to_string(i));
    const std::vector<double>& gx = run.GAP_X[i];
    const std::vector<double>& gh = run.GAP_H[i];
    ASSERT_EQ(gx.size(), gh.size());
    std::vector<double> all(run.PROFILE_X[i].begin(), run.PROFILE_X[i].begin() + run.NPTS[i]);
    all.insert(all.end(), run.PROFILE_X[i + 1].begin(),
               run.PROFILE_X[i + 1].begin() + run.NPTS[i + 1]);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(gx, all);
    for (std::size_t k = 0; k < gx.size(); ++k)
      EXPECT_NEAR(gh[k], height(i + 1, gx[k]) + run.thickness[i] - height(i, gx[k]), 1e-9)
          << "x " << gx[k];
  }
}

// A polygon closes when its last height lies within 1e-6 of its largest
// |height| of its first: rounded decimals (the same height written with
// fewer digits at one end) pass and are closed exactly, in any length unit;
// one step further the run ends (StackFile.InvalidProfiles).
TEST(Profiles, PolygonThatClosesToRoundingIsClosed) {
  struct Case {
    const char* what;
    const char* perd;
    std::string points;  // ns and the point records, um
  };
  const Case cases[] = {
      {"sawtooth height written with seven digits at the end", "0.105811",
       "3\n0 0.0230467193\n0.1 0\n0.105811 0.02304672\n"},
      {"step of 0.9e-6 of the largest |height|", "1.0", "3\n0 0.1\n0.5 -0.2\n1 0.10000018\n"},
      {"the same at a period of 1 km", "1e9",
       "3\n0 0.1e9\n0.5e9 -0.2e9\n1e9 0.10000018e9\n"},
      {"heights below zero only", "1.0", "3\n0 -0.1\n0.5 -0.3\n1 -0.10000025\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job j;
    j.perd = c.perd;
    j.layers = std::string("2\n0\n(1,0)\n") + c.points + "0\n0\n";
    const drv::Run run = j.load();
    const auto& y = run.PROFILE_Y[1];
    const double ymax = std::max({std::fabs(y[0]), std::fabs(y[1]), std::fabs(y[2])});
    // Closed up to the height jitter (some 1e-16 of the largest height).
    EXPECT_LE(std::fabs(y[2] - y[0]), 1e-15 * ymax);
  }
}

TEST(Media, PermittivitiesAndWaveNumbers) {
  // Two interfaces: medium 1 between them, the top record's index dropped.
  drv::Run run = load_layers("1\n0\n(1.2,0.1)\n0.1\n1\n0\n(2.0,0.0)\n0\n", 2);
  EXPECT_DOUBLE_EQ(run.EPS_MEDIUM[0].real(), 2.25);
  EXPECT_DOUBLE_EQ(run.EPS_MEDIUM[1].real(), 1.2 * 1.2 - 0.1 * 0.1);
  EXPECT_DOUBLE_EQ(run.EPS_MEDIUM[1].imag(), 2 * 1.2 * 0.1);
  EXPECT_EQ(run.EPS_MEDIUM[2], run.EPS_SUP);
  EXPECT_EQ(run.EPS_SUP, dov::cplx(1.0, 0.0));
  EXPECT_EQ(run.KSQ_MEDIUM[2], dov::cplx(run.K0SQ, 0.0));
  EXPECT_DOUBLE_EQ(run.KSQ_MEDIUM[1].imag(), run.K0SQ * run.EPS_MEDIUM[1].imag());
  for (int k = 0; k < run.N_ORDERS; ++k) {
    dov::cplx a = std::sqrt(run.KSQ_MEDIUM[1] - run.BETA2[k]);
    EXPECT_NEAR(std::abs(run.ALPHA[1][k] - a), 0.0, 1e-15) << k;
  }
}

TEST(Setup, ConstantsCountsAndArrayShapes) {
  Job j;
  j.input = "-4\n4\n30.0\n0.0\n0.45\nT\nT\n";
  j.layers = "1\n0\n(1,0)\n0\n";
  drv::Run run = j.load();
  const double pi = dov::K::PI;
  EXPECT_DOUBLE_EQ(run.LAMBDA_NM, 450.0);
  EXPECT_EQ(run.K0, (pi + pi) / 450.0);
  EXPECT_EQ(run.KGRAT, (pi + pi) / 1000.0);
  EXPECT_EQ(run.theta_i, 30.0);
  EXPECT_DOUBLE_EQ(run.THETA_RAD, 30.0 * pi / 180.0);
  EXPECT_DOUBLE_EQ(run.BETA0, run.K0 * 0.5);
  EXPECT_DOUBLE_EQ(run.ALPHA0, run.K0 * std::cos(pi / 6));
  EXPECT_DOUBLE_EQ(run.BETA[4], run.BETA0);
  EXPECT_DOUBLE_EQ(run.BETA[0], run.BETA0 - 4 * run.KGRAT);
  // beta/k0 = 0.5 + 0.45 p: |.| <= 1 for p = -3..1, <= 1.5 for p = -4..2.
  EXPECT_EQ(run.NPROP_R, 5);
  EXPECT_EQ(run.NEVA_R, 4);
  EXPECT_EQ(run.NPROP_T, 7);
  EXPECT_EQ(run.NEVA_T, 2);
  EXPECT_EQ(run.ORDER_R.size(), 5u);
  EXPECT_EQ(run.ALPHA_R.size(), 5u);
  EXPECT_EQ(run.ORDER_T.size(), 7u);
  EXPECT_EQ(run.RHO_DN_T.size(), 2u);

  const int N = 9;
  EXPECT_EQ(run.IORD.front(), -4);
  EXPECT_EQ(run.IORD.back(), 4);
  EXPECT_EQ(run.L_UP.rows, 2 * N - 1);
  EXPECT_EQ(run.L_UP.cols, N);
  EXPECT_EQ(run.EIGVEC_I.rows, 2 * N);
  EXPECT_EQ(run.RHO_I.size(), static_cast<std::size_t>(2 * N));
  EXPECT_EQ(run.VEC_UP[1].rows, N);
  // The substrate has no up-going modes: nothing kept for them.
  EXPECT_TRUE(run.VEC_UP_PREV[1].v.empty());
  EXPECT_TRUE(run.G_UP_PREV[1].v.empty());
  EXPECT_EQ(run.PROFILE_X[1].size(), 400u);
  // One interface: no layer between interfaces, so nothing to carry.
  for (const auto& m : run.VEC_UP_MOVED) EXPECT_TRUE(m.v.empty());
  // The TE pair starts as no reflection and full transmission.
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      EXPECT_EQ(run.R_TE(r, c), dov::cplx(0.0, 0.0));
      EXPECT_EQ(run.T_TE(r, c), dov::cplx(r == c ? 1.0 : 0.0, 0.0));
    }
  EXPECT_EQ(run.R_TM.rows, N);

  // An absorbing superstrate has no propagating order; one retained order.
  j.superstrate = "0\n(1.0,0.01)\n";
  j.input = "0\n0\n0.0\n0.0\n0.5\nT\nT\n";
  run = j.load();
  EXPECT_EQ(run.NPROP_R, 0);
  EXPECT_EQ(run.NEVA_R, 1);
  EXPECT_TRUE(run.ORDER_R.empty());
  EXPECT_EQ(run.L_UP.rows, 1);
  EXPECT_EQ(run.L_UP.cols, 1);
}

// The wavelength in nm (LAMBDA_NM, 1000 lambda) and in the run's length unit
// (LAMBDA_RUN, in 2^-UNIT_EXP nm, the power of two times a nm that puts the
// period in [512, 1024)), from which the wave numbers are formed.
TEST(Setup, WavelengthInNmAndInTheRunUnit) {
  struct Case {
    const char* perd;    // um
    const char* lambda;  // um
    int unit_exp;
    double perd_run;
  };
  const Case cases[] = {
      {"1.0", "0.45", 0, 1000.0},      // the unit is a nm
      {"2.0", "0.45", -1, 1000.0},     // 2 nm
      {"0.3", "0.45", 1, 600.0},       // 0.5 nm
      {"0.001", "0.00045", 9, 512.0},  // 2^-9 nm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("perd ") + c.perd);
    Job j;
    j.perd = c.perd;
    j.input = std::string("-1\n1\n0.0\n0.0\n") + c.lambda + "\nT\nT\n";
    j.layers = "1\n0\n(1,0)\n0\n";
    const drv::Run run = j.load();
    EXPECT_EQ(run.LAMBDA_NM, 1000.0 * std::stod(c.lambda));
    EXPECT_EQ(run.UNIT_EXP, c.unit_exp);
    EXPECT_EQ(run.perd, c.perd_run);
    EXPECT_EQ(run.LAMBDA_RUN, std::ldexp(run.LAMBDA_NM, c.unit_exp));
    EXPECT_EQ(run.K0, (dov::K::PI + dov::K::PI) / run.LAMBDA_RUN);
  }
}

// Messages and statuses of the layer records (the small valid job with its
// layer record replaced), and of materials given by an index table.
TEST(StackFile, BrokenLayerRecords) {
  struct Case {
    std::string layers;  // from the type record on
    int nlayer;
    std::string expected;
    int status;
  };
  const Case cases[] = {
      {"one\n", 1, " read error: type (stack)", 22},
      // A type without a meaning: the interface and the type read, before the
      // material (the message of a wrong file kind is the stack identifier's).
      {"8\nx\n", 1, " error: type 8 outside 0..7 (stack, interface 1)", 150},
      {"-1\nx\n", 1, " error: type -1 outside 0..7 (stack, interface 1)", 150},
      {"1\n0\n(1,0)\n0\n12\nx\n", 2, " error: type 12 outside 0..7 (stack, interface 2)", 150},
      {"0\n0\n(1,0)\n0\n", 1, " Parallel to previous must not be bottom layer", 700},
      {"1\n0\n(1,x)\n0\n", 1, " read error: eps (stack, interface 1)", 27},
      {"1\n0\n(1,-0.1)\n0\n", 1,  // index unused, still checked
       " error: Imag(n)<0 (stack, interface 1): gain medium, Im(n^2)<0", 26},
      {"1\n0\n(1,0)\nthick\n", 1, " read error: thickness (stack)", 28},
      {"1\n0\n(1,0)\n", 1, " read error: thickness (stack)", 28},  // file ends
      {"2\n0\n(1,0)\nfive\n", 1, " read error: ns (stack/RF)", 30},
      {"2\n0\n(1,0)\n2\n0 0\n1 x\n", 1, " read error: xs,ys (stack/RF)", 31},
      {"2\n0\n(1,0)\n2\n0 0\n1 0\nx\n", 1, " read error: x0 (stack/RF)", 33},
      {"3\n0\n(1,0)\n0\nx\n", 1, " read error: x0 (stack/RF)", 33},
      {"4\n0\n(1,0)\n0.4\n45 x\n", 1, " read error: x0 (stack/RF)", 33},
      {"4\n0\n(1,0)\n0.4\n45 45\nh\n", 1, " read error: x0 (stack/RF)", 33},
      {"6\n0\n(1,0)\n45 x\n", 1, " read error: x0 (stack/RF)", 33},
      {"7\n0\n(1,0)\nx 0.1\n", 1, " read error: x0 (stack/RF)", 33},
  };
  for (const Case& c : cases) {
    const e2e::Result r = run_stack(9, std::to_string(c.nlayer), c.layers);
    EXPECT_EQ(r.status, code(c.status)) << c.layers;
    EXPECT_EQ(r.last_line(), " " + c.expected) << c.layers;
  }
}

// Shapes that do not give a profile over one period end the run with the
// number of the interface, and the reason where it is more than that: a
// polygon that does not close (a step at the period's end, which gave
// meaningless results with status 1), a wall of 90 degrees or more (90
// degrees gave near-vertical walls with status 1 where the rounding of tan()
// left increasing abscissae).
TEST(StackFile, InvalidProfiles) {
  const std::string open =
      ": first and last heights differ, the profile must close over the period";
  const std::string wall =
      ": a wall of 90 degrees or more is vertical or overhangs, angles must be below 90";
  const std::string count = ": a polygon has 2 to 400 points";
  const std::string xs = ": the points must run from x = 0 to perd with x increasing strictly";
  struct Case {
    const char* what;
    std::string layers;
    int nlayer;
    int interface;
    std::string reason;
  };
  const Case cases[] = {
      {"one point", "2\n0\n(1,0)\n1\n0 0\n", 1, 1, count},
      {"401 points", "2\n0\n(1,0)\n401\n", 1, 1, count},
      {"last abscissa short of perd", "2\n0\n(1,0)\n3\n0 0\n0.5 0.1\n0.9 0\n0\n0\n", 1, 1, xs},
      {"first abscissa not 0", "2\n0\n(1,0)\n3\n0.1 0\n0.5 0.1\n1 0\n0\n0\n", 1, 1, xs},
      {"abscissae going back", "2\n0\n(1,0)\n4\n0 0\n0.6 0.1\n0.4 0.1\n1 0\n0\n0\n", 1, 1,
       xs},
      {"repeated abscissa", "2\n0\n(1,0)\n4\n0 0\n0.5 0.1\n0.5 0\n1 0\n0\n0\n", 1, 1, xs},
      {"trapezoid wider than the period", "4\n0\n(1,0)\n1.2\n45 45\n0.2\n0\n", 1, 1, xs},
      {"trapezoid of height 0", "4\n0\n(1,0)\n0.4\n45 45\n0\n0\n", 1, 1, xs},
      {"crossing flanks", "4\n0\n(1,0)\n0.1\n10 10\n0.2\n0\n", 1, 1, xs},
      {"apex outside the period", "7\n0\n(1,0)\n1.3 0.1\n0\n", 1, 1, xs},
      {"second interface", "1\n0\n(1,0)\n0.1\n7\n0\n(1,0)\n-0.2 0.1\n0\n", 2, 2, xs},
      {"sawtooth: a step of its whole height at the period's end",
       "2\n0\n(1,0)\n2\n0 0\n1 0.2\n0\n0\n", 1, 1, open},
      {"step of 2e-6 of the largest height",
       "2\n0\n(1,0)\n3\n0 0.1\n0.5 -0.2\n1 0.1000004\n0\n0\n", 1, 1, open},
      {"step of 2e-6 below a flat interface",
       "1\n0\n(1,0)\n0.5\n2\n0\n(1,0)\n3\n0 -0.1\n0.5 -0.3\n1 -0.1000006\n0\n0\n", 2, 2,
       open},
      {"trapezoid walls of 90 degrees, taller than its base",
       "4\n0\n(1,0)\n0.2\n90 90\n2.0\n0\n", 1, 1, wall},
      {"right wall of 90.5 degrees", "4\n0\n(1,0)\n0.4\n60 90.5\n0.2\n0\n", 1, 1, wall},
      {"triangle with a base angle of 90", "6\n0\n(1,0)\n90 45\n0\n", 1, 1, wall},
      {"apex left of the period", "6\n0\n(1,0)\n120 30\n0\n", 1, 1, wall},
      {"base angles of 180", "6\n0\n(1,0)\n90 90\n0\n", 1, 1, wall},
  };
  for (const Case& c : cases) {
    const e2e::Result r = run_stack(9, std::to_string(c.nlayer), c.layers);
    EXPECT_EQ(r.status, 32) << c.what;
    EXPECT_EQ(r.last_line(),
              "  error: invalid profile of interface " + std::to_string(c.interface) + c.reason)
        << c.what;
  }
}

// An interface count that the rest of the file cannot hold ends the run as
// soon as it is read, before any array is made for it; a file cut short by a
// record keeps the read error of that record.
TEST(StackFile, MoreInterfacesThanRecords) {
  struct Case {
    const char* nlayer;
    int keep;  // lines of the small valid stack kept (13: all)
    std::string expected;
    int status;
  };
  const Case cases[] = {
      {"10000000", 13, " error: nlayer larger than the layer records (stack)", 106},
      {"2147483647", 13, " error: nlayer larger than the layer records (stack)", 106},
      {"11", 13, " error: nlayer larger than the layer records (stack)", 106},  // 10 left
      {"10", 13, " read error: type (stack)", 22},
      {"1", 12, " read error: thickness (stack)", 28},
  };
  for (const Case& c : cases) {
    const e2e::Result r = run_stack(c.keep, c.nlayer);
    EXPECT_EQ(r.status, c.status) << c.nlayer;
    EXPECT_EQ(r.last_line(), " " + c.expected) << c.nlayer;
  }
}

// A stack of 1000 interfaces runs; the same stack at 2001 orders is far
// larger than any machine and ends before its arrays are made.
TEST(StackFile, ThousandInterfaces) {
  e2e::Files f;
  f.stack = e2e::replace_line(e2e::keep_lines(f.stack, 9), 2, "1000");
  for (int i = 1; i <= 1000; ++i)
    f.stack += i % 2 ? "1\n0\n(1.2,0.0)\n0.001\n" : "1\n0\n(1.4,0.0)\n0.001\n";
  f.outctl = e2e::replace_line(e2e::replace_line(f.outctl, 0, "T"), 1, "6");
  e2e::Job job;
  f.write_to(job);
  e2e::Result r = job.run({"0", "3", "0"});
  EXPECT_EQ(r.status, 1) << r.last_line();
  EXPECT_NE(job.read("res").find("transmission"), std::string::npos);

  job.remove("res");
  r = job.run({"1000", "1", "0"});
  EXPECT_EQ(r.status, 98);
  EXPECT_EQ(r.last_line().rfind("  error: not enough memory: needs ", 0), 0u) << r.last_line();
  EXPECT_FALSE(job.exists("res"));
}

TEST(StackFile, UnimplementedTypePausesThenEnds) {
  for (const char* input : {"", "\n", "any text\nmore\n"}) {
    e2e::Files f;
    f.stack = e2e::keep_lines(f.stack, 9) + "5\nnot read\n";
    e2e::Job job;
    f.write_to(job);
    e2e::Result r = job.run({"0", "3", "0"}, input);
    EXPECT_EQ(r.status, 199);
    std::vector<std::string> lines = r.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], " Sorry not yet implemented");
    EXPECT_EQ(lines.back(), " hit any key");
  }
}

// Material model 5 defines no index: a medium that names it ends the run
// instead of going on with an index of zero, naming the medium.
TEST(StackFile, MaterialModelFiveEndsTheRun) {
  // The value line of the superstrate's, the substrate's and the layer's record.
  const std::pair<int, const char*> media[] = {
      {4, "superstrate"}, {7, "substrate"}, {11, "interface 1"}};
  for (const auto& [line, medium] : media) {
    e2e::Files f;
    f.stack = e2e::replace_line(e2e::replace_line(f.stack, line - 1, "5"), line, "1\n2\n3\n4");
    e2e::Job job;
    f.write_to(job);
    const e2e::Result r = job.run({"0.6328", "0", "0"});
    EXPECT_EQ(r.status, 23) << medium;
    EXPECT_EQ(r.last_line(),
              std::string("  error: material model 5 gives no index (stack, ") + medium + ")");
  }
}

TEST(StackFile, IndexTableMaterials) {
  const std::string table = "test glass\n3\n600 1.50 0.0\n650 1.52 0.0\n700 1.54 0.0\n";
  struct Case {
    const char* what;
    int line;  // stack line replaced (3-4 superstrate, 6-7 substrate, 10-11 layer)
    std::string repl;
    const char* lambda;
    std::string expected;
    int status;
  };
  // Outside the table the message names the table, the medium, the table's
  // wavelengths and the run's, in nm: a table written in um shows at once.
  const Case cases[] = {
      {"superstrate below the table", 4, "glass.txt", "0.5",
       " error: lambda outside index table glass.txt (stack, superstrate): 500 nm, table 600 to "
       "700 nm",
       24},
      {"substrate above the table", 7, "glass.txt", "0.8",
       " error: lambda outside index table glass.txt (stack, substrate): 800 nm, table 600 to "
       "700 nm",
       24},
      {"layer below the table", 11, "glass.txt", "0.5",
       " error: lambda outside index table glass.txt (stack, interface 1): 500 nm, table 600 to "
       "700 nm",
       24},
      {"table in um", 7, "micro.txt", "0.65",
       " error: lambda outside index table micro.txt (stack, substrate): 650 nm, table 0.6 to "
       "0.7 nm",
       24},
      {"table without rows", 7, "empty.txt", "0.65",
       " error: lambda outside index table empty.txt (stack, substrate): 650 nm, the table has "
       "no rows",
       24},
      // The medium and the table that failed are named.
      {"superstrate table missing", 4, "nofile.txt", "0.65",
       " read error: eps (stack, superstrate): index table nofile.txt cannot be opened or read",
       17},
      {"substrate table missing", 7, "nofile.txt", "0.65",
       " read error: eps (stack, substrate): index table nofile.txt cannot be opened or read", 17},
      {"layer table missing", 11, "nofile.txt", "0.65",
       " read error: eps (stack, interface 1): index table nofile.txt cannot be opened or read",
       27},
      // An unquoted table name ends at a slash (a path given as no value at
      // all when it starts with one): the message says so.
      {"table name cut at a slash", 7, "tables/glass.txt", "0.65",
       " read error: eps (stack, substrate): index table tables cannot be opened or read; its "
       "stack record reads tables/glass.txt unquoted, cut at its slash: quote the name",
       17},
      {"absolute table name unquoted", 11, "/tmp/glass.txt", "0.65",
       " read error: eps (stack, interface 1); its stack record reads /tmp/glass.txt unquoted, "
       "cut at its slash: quote the name",
       27},
  };
  for (const Case& c : cases) {
    e2e::Files f;
    const int code_line = c.line - 1;
    f.stack = e2e::replace_line(f.stack, code_line, "1");
    f.stack = e2e::replace_line(f.stack, c.line, c.repl);
    e2e::Job job;
    f.write_to(job);
    job.write("glass.txt", table);
    job.write("micro.txt", "glass in um\n3\n0.6 1.50 0.0\n0.65 1.52 0.0\n0.7 1.54 0.0\n");
    job.write("empty.txt", "no rows\n0\n");
    e2e::Result r = job.run({c.lambda, "0", "0"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.last_line(), " " + c.expected) << c.what;
  }
  // Within the table the run goes on.
  e2e::Files f;
  f.stack = e2e::replace_line(e2e::replace_line(f.stack, 6, "1"), 7, "glass.txt");
  e2e::Job job;
  f.write_to(job);
  job.write("glass.txt", table);
  EXPECT_EQ(job.run({"0.65", "0", "0"}).status, 1);
}

}  // namespace
