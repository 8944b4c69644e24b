// Results and end of run, end to end: the project file, the result tables on
// the console, the ellipsometric pair, the failures of the result steps, the
// energy-balance file, the end mark, the trace lines and the final pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <regex>

#include "vorlak_q7/physics_job.hpp"

namespace {

using phys::cplx;

// One flat interface, air over glass, period 0.2 um: only order 0 propagates.
phys::JobSetup flat_job() {
  phys::JobSetup s;
  s.perd = 0.2;
  s.layers = {phys::flat(1.0, 0.0)};
  return s;
}

// A sinusoidal grating with several propagating orders on both sides.
phys::JobSetup grating_job() {
  phys::JobSetup s;
  s.perd = 1.0;
  s.iomin = -6;
  s.iomax = 6;
  s.theta = 10.0;
  s.layers = {phys::sinusoid(1.0, 0.0, 0.1, 0.0)};
  return s;
}

TEST(ResultsProjectFile, BlockLayoutAndOrdering) {
  e2e::Job job;
  grating_job().write_to(job);
  ASSERT_EQ(phys::run(job, {"0", "3", "0"}).status, 1);
  const std::string text = job.read("proj.vpr");
  const auto lines = e2e::split_lines(text);
  // Run index 0: no parameter line; the count in I5.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "reflection");
  const auto blocks = phys::parse_project(text);
  ASSERT_EQ(blocks.size(), 1u);
  const phys::Block& b = blocks[0];
  EXPECT_FALSE(b.has_param);
  ASSERT_EQ(b.refl.size(), 3u);  // orders -1..1 in air at 10 degrees
  EXPECT_EQ(lines[1], "    3");
  ASSERT_TRUE(b.has_trans);
  ASSERT_EQ(b.trans.size(), 5u);  // orders -2..2 in glass
  for (const auto* v : {&b.refl, &b.trans})
    for (std::size_t k = 1; k < v->size(); ++k) EXPECT_LT((*v)[k - 1].p, (*v)[k].p);
  EXPECT_EQ(b.refl[0].p, -1);
  EXPECT_EQ(b.trans[0].p, -2);
  // Second angle column and the reflected angle of the incident order.
  EXPECT_EQ(b.refl[1].angle2, 0.0);
  EXPECT_NEAR(b.refl[1].angle, 10.0, 1e-12);
}

TEST(ResultsProjectFile, RunsAppendBlocksHeadedByTheirScanValue) {
  e2e::Job job;
  grating_job().write_to(job);
  ASSERT_EQ(phys::run(job, {"0.25", "3", "3"}).status, 1);
  ASSERT_EQ(phys::run(job, {"-1.5", "3", "4"}).status, 1);
  const std::string text = job.read("proj.vpr");
  const auto lines = e2e::split_lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "    0.250000");  // F12.6
  const auto blocks = phys::parse_project(text);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks[0].has_param);
  EXPECT_EQ(blocks[0].param, 0.25);
  EXPECT_EQ(blocks[1].param, -1.5);
  EXPECT_EQ(blocks[0].refl.size(), blocks[1].refl.size());
}

TEST(ResultsProjectFile, AbsorbingSubstrateHasNoTransmissionPart) {
  e2e::Job job;
  phys::JobSetup s = grating_job();
  s.n_sub = cplx(0.2, 3.5);  // a metal
  s.write_to(job);
  const e2e::Result r = phys::run(job, {"0", "3", "0"});
  ASSERT_EQ(r.status, 1) << r.out;
  const std::string text = job.read("proj.vpr");
  EXPECT_EQ(text.find("transmission"), std::string::npos);
  const auto blocks = phys::parse_project(text);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_FALSE(blocks[0].has_trans);
  ASSERT_EQ(blocks[0].refl.size(), 3u);
  // The console has no transmission table either.
  EXPECT_FALSE(r.has_line(" transmission"));
  EXPECT_TRUE(r.has_line(" reflection"));
}

// Console rows of a table: the lines after its title up to the next empty
// line or line of text, as numbers.
std::vector<std::vector<double>> console_rows(const e2e::Result& r, const std::string& title) {
  std::vector<std::vector<double>> rows;
  const auto lines = r.lines();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] != title) continue;
    for (std::size_t j = k + 1; j < lines.size(); ++j) {
      const std::string& l = lines[j];
      if (l.empty() || std::any_of(l.begin(), l.end(), [](unsigned char c) { return std::isalpha(c); }))
        break;
      rows.push_back(phys::numbers(l));
    }
    break;
  }
  return rows;
}

TEST(ResultsTables, RowsPercentAnglesAndNonPropagatingOrders) {
  e2e::Job job;
  phys::JobSetup s = flat_job();
  s.theta = 30.0;
  s.i_eff = 10;  // efficiencies with the angle columns
  s.lpercent = true;
  s.first_r = -1;
  s.last_r = 1;
  s.first_t = 0;
  s.last_t = 5;  // order 5 lies outside -3..3
  s.l_info = true;
  s.write_to(job);
  const e2e::Result r = phys::run(job, {"0", "3", "0"});
  ASSERT_EQ(r.status, 1) << r.out;

  const double pi = 3.141592653589793;
  const double c1 = std::cos(30.0 * pi / 180), sn = std::sin(30.0 * pi / 180);
  const double c2 = std::sqrt(1.5 * 1.5 - sn * sn) / 1.5;
  const double rs = (c1 - 1.5 * c2) / (c1 + 1.5 * c2);
  const double rp = (1.5 * c1 - c2) / (1.5 * c1 + c2);

  const auto refl = console_rows(r, " reflection");
  ASSERT_EQ(refl.size(), 3u);
  for (const auto& row : refl) ASSERT_EQ(row.size(), 5u);  // order, 2 angles, TE, TM
  EXPECT_EQ(refl[0][0], -1);
  EXPECT_EQ(refl[0][1], -90.0);
  EXPECT_EQ(refl[0][3], 0.0);
  EXPECT_EQ(refl[1][0], 0);
  EXPECT_NEAR(refl[1][1], 30.0, 1e-4);
  EXPECT_EQ(refl[1][2], 0.0);
  EXPECT_NEAR(refl[1][3], 100 * rs * rs, 1e-6);  // per cent
  EXPECT_NEAR(refl[1][4], 100 * rp * rp, 1e-6);

  const auto trans = console_rows(r, " transmission");
  ASSERT_EQ(trans.size(), 6u);
  EXPECT_NEAR(trans[0][1], std::asin(sn / 1.5) * 180 / pi, 1e-4);
  EXPECT_NEAR(trans[0][3], 100 * (1 - rs * rs), 1e-6);
  for (std::size_t k = 1; k < trans.size(); ++k) {
    EXPECT_EQ(trans[k][1], -90.0) << "order " << trans[k][0];
    EXPECT_EQ(trans[k][3], 0.0);
    EXPECT_EQ(trans[k][4], 0.0);
  }
  // Energy sums add the plain efficiencies; the errors are then in per cent.
  std::smatch m;
  const std::string out = r.out;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(" Error_TE =(.{12}) {5}Error_TM =(.{12})")));
  EXPECT_LT(std::fabs(std::stod(m[1].str())), 1e-4);
  EXPECT_LT(std::fabs(std::stod(m[2].str())), 1e-4);
}

TEST(ResultsTables, EmptyReflectionRangeWritesNoReflectionTable) {
  e2e::Job job;
  phys::JobSetup s = flat_job();
  s.first_r = 1;
  s.last_r = 0;
  s.write_to(job);
  const e2e::Result r = phys::run(job, {"0", "3", "0"});
  ASSERT_EQ(r.status, 1);
  EXPECT_FALSE(r.has_line(" reflection"));
  EXPECT_TRUE(r.has_line(" transmission"));
}

// Ranges reversed by 2^31 orders (first 2147483647, last -2147483648): the
// row count, last - first + 1, lies below the 32-bit range; such a range has
// no rows, on the console and in the summary file alike, and the run ends
// well (a sanitizer report of an overflow fails the run in the harness).
TEST(ResultsTables, RangeReversedBeyond32BitsHasNoRows) {
  for (const bool lfout : {false, true}) {
    SCOPED_TRACE(lfout ? "summary file" : "console");
    e2e::Job job;
    phys::JobSetup s = flat_job();
    s.lfout = lfout;
    s.first_r = s.first_t = 2147483647;
    s.last_r = s.last_t = -2147483647 - 1;
    s.write_to(job);
    const e2e::Result r = phys::run(job, {"0", "3", "0"});
    ASSERT_EQ(r.status, 1) << r.out;
    const std::string table = lfout ? job.read("res") : r.out;
    EXPECT_EQ(table.find("reflection"), std::string::npos) << table;
    EXPECT_EQ(table.find("transmission"), std::string::npos) << table;
    EXPECT_EQ(table.find("*** "), std::string::npos) << table;  // an order beyond I3
    if (lfout) {
      // The header and its empty line, then the run's block: its two closing
      // empty lines and nothing else.
      EXPECT_EQ(table.rfind("parameter", 0), 0u) << table;
      EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table;
    }
  }
}

TEST(ResultsTables, EllipsometricPairOfOrderZero) {
  // Normal incidence on glass: R_TE = -0.2 and R_TM = 0.2 (tan psi 1, cos
  // delta -1); T_TE = -0.8 and T_TM = -1.2 (tan psi 1.5, cos delta 1).
  e2e::Job job;
  phys::JobSetup s = flat_job();
  s.i_eff = 5;
  s.write_to(job);
  const e2e::Result r = phys::run(job, {"0", "3", "0"});
  ASSERT_EQ(r.status, 1) << r.out;
  const auto refl = console_rows(r, " reflection");
  ASSERT_EQ(refl.size(), 1u);
  ASSERT_EQ(refl[0].size(), 3u);
  EXPECT_NEAR(refl[0][1], 1.0, 1e-6);
  EXPECT_NEAR(refl[0][2], -1.0, 1e-6);
  const auto trans = console_rows(r, " transmission");
  ASSERT_EQ(trans.size(), 1u);
  ASSERT_EQ(trans[0].size(), 3u);
  EXPECT_NEAR(trans[0][1], 1.5, 1e-6);
  EXPECT_NEAR(trans[0][2], 1.0, 1e-6);
}

struct FailCase {
  const char* name;
  std::function<void(phys::JobSetup&, const e2e::Job&)> set;
  int status;
  std::string line;
};

TEST(ResultsFailures, StatusesOfTheResultSteps) {
  const std::string order = "  order must be greater than just propagative orders";
  const std::string incident = "  error: incident order 0 does not propagate in the superstrate";
  const std::string lossy_sup =
      "  error: absorbing superstrate: it must be lossless, an index (n,0), for the incident "
      "order 0 to propagate";
  const std::string no_open = "  cannot open output file ";
  // A device in place of a result file (a link to /dev/full): refused as no
  // regular file. (A write that fails: FileSizeLimitLeavesWholeLines.)
  auto dev_full = [](const char* name) {
    return [name](const e2e::Job& job) {
      std::filesystem::create_symlink("/dev/full", job.path(name));
    };
  };
  auto to_dev_full = dev_full("res");
  const FailCase cases[] = {
      {"all retained orders propagate above",
       [](phys::JobSetup& s, const e2e::Job&) { s.iomin = s.iomax = 0; }, 705, order},
      {"all retained orders propagate below",
       [](phys::JobSetup& s, const e2e::Job&) {
         s.perd = 1.0;
         s.lambda = 0.5;
         s.iomin = -2;
         s.iomax = 2;
         s.n_sub = 3.0;
       },
       705, order},
      {"absorbing superstrate",
       [](phys::JobSetup& s, const e2e::Job&) { s.n_sup = cplx(1.0, 0.1); }, 707, lossy_sup},
      {"order 0 not retained",
       [](phys::JobSetup& s, const e2e::Job&) {
         s.iomin = 1;
         s.iomax = 4;
       },
       707, incident},
      {"project file in a missing folder",
       [](phys::JobSetup& s, const e2e::Job&) { s.project_name = "nodir/proj.vpr"; }, 750,
       "  Open error VorlakPRoject (.VPR) File nodir/proj.vpr (No such file or directory)"},
      {"transmitted TE amplitude exactly zero",  // a thick absorbing film
       [](phys::JobSetup& s, const e2e::Job&) {
         s.i_eff = 5;
         s.layers = {phys::flat(cplx(1.5, 1.0), 1000.0), phys::flat(1.0, 0.0)};
       },
       60, "  error: division by zero"},
      {"per-order file cannot be opened",
       [](phys::JobSetup& s, const e2e::Job&) {
         s.lfout = true;
         s.iout = 1;
         s.fname_out = "nodir/res";
       },
       95, no_open + "nodir/resm99.re (No such file or directory)"},
      {"end mark without a result file",
       [](phys::JobSetup& s, const e2e::Job&) {
         s.lfout = true;
         s.iout = 0;
       },
       95, no_open + "res (No such file or directory)"},
      {"summary file is a device",
       [&](phys::JobSetup& s, const e2e::Job& job) {
         s.lfout = true;
         s.iout = 4;
         to_dev_full(job);
       },
       95, no_open + "res (not a regular file)"},
      {"end mark's file is a device",
       [&](phys::JobSetup& s, const e2e::Job& job) {
         s.lfout = true;
         s.iout = 0;
         to_dev_full(job);
       },
       95, no_open + "res (not a regular file)"},
      {"per-order file is a device",
       [&](phys::JobSetup& s, const e2e::Job& job) {
         s.lfout = true;
         s.iout = 1;
         dev_full("res000.re")(job);
       },
       95, no_open + "res000.re (not a regular file)"},
      {"ellipsometric file is a device",
       [&](phys::JobSetup& s, const e2e::Job& job) {
         s.lfout = true;
         s.iout = 2;
         s.i_eff = 5;
         dev_full("res.tta")(job);
       },
       95, no_open + "res.tta (not a regular file)"},
      {"energy file is a device",
       [&](phys::JobSetup& s, const e2e::Job& job) {
         s.lfout = true;
         s.iout = 5;
         dev_full("energy_error.txt")(job);
       },
       95, no_open + "energy_error.txt (not a regular file)"},
      {"project file is a device",
       [&](phys::JobSetup&, const e2e::Job& job) { dev_full("proj.vpr")(job); }, 750,
       "  Open error VorlakPRoject (.VPR) File proj.vpr (not a regular file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Job job;
    phys::JobSetup s = flat_job();
    c.set(s, job);
    s.write_to(job);
    const e2e::Result r = phys::run(job, {"0", "3", "0"});
    EXPECT_EQ(r.status, c.status % 256) << r.out;  // the platform keeps 8 bits
    EXPECT_EQ(r.last_line(), c.line);
    EXPECT_FALSE(std::filesystem::is_regular_file(job.path("proj.vpr")))
        << "every case is refused before the project block";
    // Failed before any result line: no table title on the console.
    EXPECT_FALSE(r.has_line(" reflection"));
  }
}

// A run that cannot give its results leaves every result file as it was:
// the order sets are checked with the job, and the files are prepared (old
// ones deleted for a negative code, the summary file created with its header)
// only once the results exist and are finite. Each failure runs with a
// summary code and a per-order code that delete old files, and with a summary
// code that would create a missing summary file. The failures of the
// solution (706, 709) and the finite check (710) end the run on the same road
// as the results' own (60): before the files are prepared; the inputs that
// once reached them end to end are refused with the job now.
TEST(ResultsFailures, NothingDeletedOrWrittenBeforeTheResults) {
  struct Case {
    const char* name;
    std::function<void(phys::JobSetup&)> set;
    int status;
    std::string line;
  };
  const std::string order = "  order must be greater than just propagative orders";
  const std::string incident = "  error: incident order 0 does not propagate in the superstrate";
  const std::string lossy_sup =
      "  error: absorbing superstrate: it must be lossless, an index (n,0), for the incident "
      "order 0 to propagate";
  const Case cases[] = {
      {"all retained orders propagate above", [](phys::JobSetup& s) { s.iomin = s.iomax = 0; },
       705, order},
      {"all retained orders propagate below",
       [](phys::JobSetup& s) {
         s.perd = 1.0;
         s.lambda = 0.5;
         s.iomin = -2;
         s.iomax = 2;
         s.n_sub = 3.0;
       },
       705, order},
      {"absorbing superstrate", [](phys::JobSetup& s) { s.n_sup = cplx(1.0, 0.1); }, 707,
       lossy_sup},
      {"order 0 not retained",
       [](phys::JobSetup& s) {
         s.iomin = 1;
         s.iomax = 4;
       },
       707, incident},
      {"transmitted TE amplitude exactly zero",  // a thick absorbing film
       [](phys::JobSetup& s) {
         s.i_eff = 5;
         s.layers = {phys::flat(cplx(1.5, 1.0), 1000.0), phys::flat(1.0, 0.0)};
       },
       60, "  error: division by zero"},
  };
  const std::vector<std::string> old_files = {"res", "res000.re", "res000.tm", "res.rta",
                                              "energy_error.txt", "proj.vpr"};
  for (const Case& c : cases) {
    for (const int iout : {-6, -3, 6}) {
      SCOPED_TRACE(std::string(c.name) + ", iout " + std::to_string(iout));
      e2e::Job job;
      phys::JobSetup s = flat_job();
      s.lfout = true;
      s.iout = iout;
      s.first_r = s.first_t = -2;
      s.last_r = s.last_t = 2;
      c.set(s);
      s.write_to(job);
      if (iout < 0)
        for (const std::string& f : old_files) job.write(f, "old " + f + "\n");
      const auto before = job.files();
      const e2e::Result r = phys::run(job, {"0", "3", "0"});
      EXPECT_EQ(r.status, c.status % 256) << r.out;
      EXPECT_EQ(r.last_line(), c.line);
      EXPECT_EQ(job.files(), before);  // nothing deleted, no file created
      if (iout < 0) {
        for (const std::string& f : old_files) EXPECT_EQ(job.read(f), "old " + f + "\n") << f;
      }
    }
  }
}

// The file-size limit reached in the middle of a run's line or block, as
// `ulimit -f` or a filling disk leave it: the file keeps the whole lines of
// earlier runs and nothing of the failed run, which ends with its status and
// names the file; the next run appends its part as it would have.
TEST(ResultsFailures, FileSizeLimitLeavesWholeLines) {
  struct Case {
    const char* file;
    std::function<void(phys::JobSetup&)> set;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"res", [](phys::JobSetup& s) { s.lfout = true; s.iout = 6; }, 96,
       "  write error output file res (File too large)"},
      {"res", [](phys::JobSetup& s) { s.lfout = true; s.iout = 0; }, 96,  // end mark
       "  write error output file res (File too large)"},
      {"res000.re", [](phys::JobSetup& s) { s.lfout = true; s.iout = 1; }, 81,
       "  write error: res000.re"},
      {"res.rco",
       [](phys::JobSetup& s) {
         s.lfout = true;
         s.iout = 1;
         s.i_eff = 5;
       },
       82, "  write error: res.rco"},
      {"energy_error.txt", [](phys::JobSetup& s) { s.lfout = true; s.iout = 4; }, 83,
       "  write error: energy_error.txt"},
      {"proj.vpr", [](phys::JobSetup& s) { s.project = true; }, 84, "  write error: proj.vpr"},
  };
  // Earlier runs' lines, more than the console output of a run (the limit
  // holds for the captured standard output too).
  std::string earlier;
  for (int k = 0; k < 100; ++k) earlier += "earlier run " + std::to_string(k) + ", a whole line\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.status));
    e2e::Job job;
    phys::JobSetup s = flat_job();
    s.project = false;
    s.first_r = s.first_t = -1;
    s.last_r = s.last_t = 1;
    c.set(s);
    s.write_to(job);
    // What one run appends.
    job.write(c.file, earlier);
    ASSERT_EQ(phys::run(job, {"0", "3", "0"}).status, 1);
    const std::string after = job.read(c.file);
    ASSERT_EQ(after.compare(0, earlier.size(), earlier), 0);
    const std::string mine = after.substr(earlier.size());
    ASSERT_FALSE(mine.empty());
    // The limit falls within the second line of a block, within a one-line
    // append.
    const std::size_t first = mine.find('\n') + 1;
    const std::size_t cut = mine.size() > first + 4 ? first + 4 : first / 2;
    job.write(c.file, earlier);
    const e2e::Result r =
        job.run({"0", "3", "0"}, "", e2e::Limits{.file_size = static_cast<long long>(earlier.size() + cut)});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.last_line(), c.line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(job.read(c.file), earlier);
    // The next run on the same file.
    ASSERT_EQ(phys::run(job, {"0", "3", "0"}).status, 1);
    EXPECT_EQ(job.read(c.file), earlier + mine);
  }
}

TEST(ResultsEndOfRun, EnergyBalanceFileNamedByRunIndex) {
  const struct {
    const char* iter;
    const char* name;
  } cases[] = {{"0", "energy_error.txt"},
               {"7", "energy_error7.txt"},
               {"-7", "energy_error7.txt"},
               {"-42", "energy_error42.txt"},
               {"12345", "energy_error****.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iter);
    e2e::Job job;
    phys::JobSetup s = grating_job();
    s.lfout = true;
    s.iout = 5;
    s.l_info = true;
    s.write_to(job);
    const e2e::Result r = phys::run(job, {"0.5", "3", c.iter});
    ASSERT_EQ(r.status, 1) << r.out;
    const auto lines = e2e::split_lines(job.read(c.name));
    ASSERT_EQ(lines.size(), 1u) << "no " << c.name;
    const auto v = phys::numbers(lines[0]);
    ASSERT_EQ(v.size(), 3u);  // scan value, Error_TE, Error_TM
    EXPECT_EQ(v[0], 0.5);
    EXPECT_LT(std::fabs(v[1]), 1e-6);
    EXPECT_LT(std::fabs(v[2]), 1e-6);
    // Nothing of the balance on the console, whatever l_info says.
    EXPECT_EQ(r.out.find("Error_TE"), std::string::npos);
    EXPECT_EQ(r.out.find("hit any key"), std::string::npos);
  }
}

// The energy errors in per cent wherever they are written: the energy-balance
// file (iout 4) and the console's trace line (iout 1, l_info).
TEST(ResultsEndOfRun, UnselectedPolarisationAndPercent) {
  for (const int iout : {4, 1}) {
    SCOPED_TRACE("iout " + std::to_string(iout));
    e2e::Job job;
    phys::JobSetup s = flat_job();
    s.layers = {phys::flat(cplx(1.8, 0.4), 0.05), phys::flat(1.0, 0.0)};  // absorbing film
    s.pol_tm = false;
    s.lpercent = true;
    s.lfout = true;
    s.iout = iout;
    s.l_info = true;
    s.write_to(job);
    const e2e::Result r = phys::run(job, {"0", "3", "0"});
    ASSERT_EQ(r.status, 1) << r.out;
    const auto blocks = phys::parse_project(job.read("proj.vpr"));
    ASSERT_EQ(blocks.size(), 1u);
    double te, tm;
    phys::energy_error(blocks[0], te, tm);
    ASSERT_GT(te, 0.01);  // the film absorbs
    double err_te, err_tm;
    if (iout == 4) {
      const auto lines = e2e::split_lines(job.read("energy_error.txt"));
      ASSERT_EQ(lines.size(), 1u);
      const auto v = phys::numbers(lines[0]);
      ASSERT_EQ(v.size(), 3u);
      err_te = v[1];
      err_tm = v[2];
    } else {
      std::smatch m;
      const std::string out = r.out;
      ASSERT_TRUE(std::regex_search(out, m, std::regex(" Error_TE =(.{12}) {5}Error_TM =(.{12})")))
          << out;
      err_te = std::stod(m[1].str());
      err_tm = std::stod(m[2].str());
    }
    EXPECT_NEAR(err_te, 100 * te, iout == 4 ? 1e-9 : 1e-6 * 100 * te);  // G23.16, E12.6
    EXPECT_EQ(err_tm, 0.0);
  }
}

TEST(ResultsEndOfRun, EndMarkAppendedToExistingResultFile) {
  e2e::Job job;
  phys::JobSetup s = flat_job();
  s.lfout = true;
  s.iout = 0;
  s.write_to(job);
  job.write("res", "earlier\n");
  const e2e::Result r = phys::run(job, {"0", "3", "0"});
  ASSERT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(job.read("res"), "earlier\n --- end of run ---\n\n");
  EXPECT_TRUE(job.exists("energy_error.txt"));
  EXPECT_EQ(r.out.find("hit any key"), std::string::npos);
}

TEST(ResultsEndOfRun, ConsoleBalanceTraceLinesAndPause) {
  e2e::Job job;
  phys::JobSetup s = flat_job();
  s.perd = 1.0;
  s.l_info = true;
  s.iomin = -3;
  s.iomax = 3;
  // Flat, sinusoid, parallel copy: layer combinations 7 and 9.
  s.layers = {phys::flat(2.0, 0.2), phys::sinusoid(1.7, 0.0, 0.05, 0.1),
              phys::parallel(1.0, 0.0)};
  s.write_to(job);
  const e2e::Result r = phys::run(job, {"0", "3", "0"});  // stdin at end of file
  ASSERT_EQ(r.status, 1) << r.out;
  std::vector<std::string> trace;
  for (const auto& l : r.lines())
    if (l.rfind(" 200:", 0) == 0 || l.rfind(" 220:", 0) == 0 || l.rfind(" Coupling:", 0) == 0)
      trace.push_back(l);
  const std::vector<std::string> expected = {
      " 200: Layer =  1 Type =  1", " 200: Layer =  2 Type =  3", " 200: Layer =  3 Type =  3",
      " 220: Layer =  1 Type =  7", " 220: Layer =  2 Type =  9", " Coupling: Layer =  1",
      " Coupling: Layer =  2"};
  EXPECT_EQ(trace, expected);

  const auto lines = r.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 1], " hit any key to finish");
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2],
                               std::regex(" Error_TE =.{12} {5}Error_TM =.{12}")))
      << lines[lines.size() - 2];
  EXPECT_EQ(lines[lines.size() - 3], "");
}

// Per-order files only (iout 1 to 3): results go to files, yet the balance
// goes to the console (the error line only with l_info), no energy-balance
// file, no end mark and no pause.
TEST(ResultsEndOfRun, PerOrderFilesPutTheBalanceOnTheConsole) {
  for (const bool info : {true, false}) {
    SCOPED_TRACE(info ? "l_info" : "no l_info");
    e2e::Job job;
    phys::JobSetup s = flat_job();
    s.lfout = true;
    s.iout = 2;
    s.l_info = info;
    s.write_to(job);
    const e2e::Result r = phys::run(job, {"0", "3", "0"});
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(job.exists("energy_error.txt"));
    EXPECT_FALSE(job.exists("res"));
    EXPECT_EQ(r.out.find("hit any key"), std::string::npos);
    const auto lines = r.lines();
    ASSERT_GE(lines.size(), 2u);
    if (info) {
      EXPECT_EQ(lines[lines.size() - 2], "");
      // Both errors in E12.6.
      const std::string e126 = "[ 0-]\\.[0-9]{6}E[-+][0-9]{2}";
      EXPECT_TRUE(std::regex_match(lines.back(),
                                   std::regex(" Error_TE =" + e126 + " {5}Error_TM =" + e126)))
          << lines.back();
    } else {
      EXPECT_EQ(lines.back(), "");
      EXPECT_EQ(r.out.find("Error_TE"), std::string::npos);
    }
  }
}

TEST(ResultsEndOfRun, NoTraceWithoutInfo) {
  e2e::Job job;
  flat_job().write_to(job);
  const e2e::Result r = phys::run(job, {"0", "3", "0"});
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find(" 200:"), std::string::npos);
  EXPECT_EQ(r.out.find("Error_TE"), std::string::npos);
  const auto lines = r.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 1], " hit any key to finish");
  EXPECT_EQ(lines[lines.size() - 2], "");
}

}  // namespace
