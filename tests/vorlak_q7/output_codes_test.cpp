// Result files by output code, end to end: for one small grating job and a
// table of (iout, i_eff, NUM_STYLE, lpercent), the files a run leaves, the
// shape of every line in them, and the numbers on those lines. The numbers
// are checked against the console table of the same job (lfout off, iout 6,
// same quantity code), each pair to the precision the two texts carry, and
// the efficiencies and the energy balance against the amplitudes of the
// project file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dov_ctr.hpp"
#include "vorlak_q7/physics_job.hpp"

namespace {

// A trapezoidal ridge on glass (no random jitter: the runs are repeatable),
// 10 degrees, lambda 0.6328 um, period 1 um, orders -4..4 retained and -2..2
// tabulated: orders -1..1 propagate in air, -2..2 in glass.
phys::JobSetup codes_job() {
  phys::JobSetup s;
  s.perd = 1.0;
  s.theta = 10.0;
  s.iomin = -4;
  s.iomax = 4;
  s.first_r = s.first_t = -2;
  s.last_r = s.last_t = 2;
  s.layers = {phys::trapezoid(1.0, 0.4, 75.0, 80.0, 0.08, 0.0)};
  return s;
}

const std::vector<std::string> RUN_ARGS = {"0.6328", "0", "0"};
constexpr double PARAM = 0.6328;
const std::vector<int> ALL = {-2, -1, 0, 1, 2};
const std::vector<int> PROP_R = {-1, 0, 1};

// A number as written, with half a unit of its last written digit: the
// distance within which the written text lies from the value behind it.
struct Num {
  double v = 0.0;
  double half = 0.5;
};

std::vector<Num> nums(const std::string& line) {
  std::vector<Num> out;
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && line[k] == ' ') ++k;
    if (k == line.size()) break;
    std::size_t e = line.find(' ', k);
    if (e == std::string::npos) e = line.size();
    const std::string t = line.substr(k, e - k);
    k = e;
    Num n;
    n.v = std::strtod(t.c_str(), nullptr);
    const std::size_t dot = t.find('.');
    if (dot != std::string::npos) {
      const std::size_t ex = t.find_first_of("Ee", dot);
      const int digits = static_cast<int>((ex == std::string::npos ? t.size() : ex) - dot - 1);
      const int exp10 = ex == std::string::npos ? 0 : std::atoi(t.c_str() + ex + 1);
      n.half = 0.5 * std::pow(10.0, exp10 - digits);
    }
    out.push_back(n);
  }
  return out;
}

// `got` and `want` are two writings of the same values.
void expect_same(const std::vector<Num>& got, const std::vector<Num>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_LE(std::fabs(got[k].v - want[k].v),
              got[k].half + want[k].half + 1e-12 * std::fabs(want[k].v))
        << what << ", value " << k << ": " << got[k].v << " against " << want[k].v;
}

std::vector<Num> tail(const std::vector<Num>& v, std::size_t from, std::size_t to) {
  return std::vector<Num>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}

// The console table of the job for one quantity code: per order, the row's
// numbers after the order (angles first when asked for).
struct Console {
  std::map<int, std::vector<Num>> refl, trans;
};

// Expected width of a console row: I4, then F14.8 per value and F11.3 per
// phase, and two F11.4 angles with +10.
int console_width(int code, bool angles) {
  const int base[] = {32, 54, 54, 26, 32, 32, 60};
  return base[code] + (angles ? 22 : 0);
}

Console console_table(int i_eff, bool lpercent) {
  Console c;
  e2e::Job job;
  phys::JobSetup s = codes_job();
  s.i_eff = i_eff;
  s.lpercent = lpercent;
  s.write_to(job);
  const e2e::Result r = phys::run(job, RUN_ARGS);  // stdin at end of file ends the pause
  EXPECT_EQ(r.status, 1) << r.out;
  const int code = i_eff % 10;
  const bool angles = i_eff >= 10;
  const auto lines = r.lines();
  std::map<int, std::vector<Num>>* table = nullptr;
  std::size_t k = 0;
  for (; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    if (l == " reflection") {
      table = &c.refl;
    } else if (l == " transmission") {
      table = &c.trans;
    } else if (table && !l.empty()) {
      EXPECT_EQ(static_cast<int>(l.size()), console_width(code, angles)) << l;
      const auto n = nums(l);
      if (n.empty()) continue;
      (*table)[static_cast<int>(n[0].v)] = tail(n, 1, n.size());
    } else if (table) {
      break;  // the empty line before the energy balance
    }
  }
  // Rows of every tabulated order (only order 0 for the ellipsometric
  // pair), then the empty line and the pause.
  const std::size_t rows = code == 5 ? 1 : ALL.size();
  EXPECT_EQ(c.refl.size(), rows);
  EXPECT_EQ(c.trans.size(), rows);
  EXPECT_EQ(lines.size(), k + 2);
  EXPECT_EQ(r.last_line(), " hit any key to finish");
  return c;
}

const Console& console_for(int i_eff, bool lpercent) {
  static std::map<std::pair<int, bool>, Console> cache;
  const auto key = std::make_pair(i_eff, lpercent);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, console_table(i_eff, lpercent)).first;
  return it->second;
}

// Efficiency of an order from the project amplitudes; 0 for an order that
// does not propagate (it has no record there).
double efficiency(const phys::Block& b, bool trans, int order, bool te) {
  const phys::Order* o = b.find(trans ? b.trans : b.refl, order);
  if (!o) return 0.0;
  return te ? o->eff_te() : o->eff_tm();
}

struct Case {
  int iout, i_eff, style;
  bool lpercent;
  const char* header;  // first line of the summary file; nullptr: none
  int summary_width;   // length of a summary number line
  int order_width;     // length of a per-order or ellipsometric line
  int energy_width;    // length of the energy-balance line; 0: no such file
};

const char* const H0 = "parameter    order        TE              TM";
const char* const H0_NARROW_ANGLES = "parameter    order        diffraction angle    TE          TM";
const char* const H5_NARROW = "parameter         tan_psi       cos_delta";
const char* const H5_ANGLES =
    "parameter        diffraction angle         tan_psi           cos_delta";
const char* const H6_NARROW = "parameter   order      r_TE        i_TE        r_TM        i_TM";
const char* const H6_ANGLES =
    "parameter   order        diffraction angle         r_TE            i_TE            r_TM"
    "            i_TM";

const Case CASES[] = {
    // iout 0: only the energy line, and the end mark in the existing fname_out.
    {0, 0, 1, false, nullptr, 0, 0, 62},
    // Per-order and ellipsometric files: one line each, no angles.
    {1, 0, 1, false, nullptr, 0, 29, 0},
    {2, 1, 2, false, nullptr, 0, 38, 0},
    {3, 2, 3, false, nullptr, 0, 46, 0},
    {3, 3, 4, false, nullptr, 0, 25, 0},
    {3, 6, 5, false, nullptr, 0, 46, 0},
    {3, 5, 6, false, nullptr, 0, 25, 0},
    {1, 14, 1, true, nullptr, 0, 29, 0},
    // Summary file: every quantity code with and without angles, every style.
    {4, 0, 1, false, H0, 51, 0, 62},
    {5, 10, 2, false, H0_NARROW_ANGLES, 67, 0, 38},
    {6, 1, 3, false, H0, 80, 0, 46},
    {6, 11, 4, false, H0_NARROW_ANGLES, 92, 0, 38},
    {6, 2, 5, false, H0, 80, 0, 46},
    {6, 12, 6, false, H0_NARROW_ANGLES, 95, 0, 38},
    {6, 3, 1, false, H0, 51, 0, 62},
    {6, 13, 2, false, H0_NARROW_ANGLES, 67, 0, 38},
    {6, 4, 3, false, nullptr, 48, 0, 46},
    {6, 5, 4, false, H5_NARROW, 40, 0, 38},
    {6, 15, 5, true, H5_ANGLES, 80, 0, 46},
    {6, 6, 6, false, H6_NARROW, 64, 0, 38},
    {6, 16, 1, false, H6_ANGLES, 111, 0, 62},
    {6, 0, 1, true, H0, 51, 0, 62},
    // Propagating orders only, no header.
    {7, 0, 1, false, nullptr, 51, 0, 62},
    {8, 10, 2, false, nullptr, 67, 0, 38},
    {9, 1, 1, true, nullptr, 83, 0, 62},
};

std::string case_name(const Case& c) {
  return "iout " + std::to_string(c.iout) + " i_eff " + std::to_string(c.i_eff) + " style " +
         std::to_string(c.style) + (c.lpercent ? " per cent" : "");
}

// The efficiencies on a line of quantity code 0, 1 or 4 (values after the
// angles): TE first, TM after it (after the TE phase for code 1).
void expect_efficiencies(const std::vector<Num>& values, int code, double te, double tm,
                         double scale, const std::string& what) {
  if (code != 0 && code != 1 && code != 4) return;
  if (values.size() >= 1) {
    EXPECT_LE(std::fabs(values[0].v - scale * te), values[0].half + 1e-12 * scale) << what << " TE";
  }
  const std::size_t k = code == 1 ? 2 : 1;
  if (values.size() > k) {
    EXPECT_LE(std::fabs(values[k].v - scale * tm), values[k].half + 1e-12 * scale) << what << " TM";
  }
}

TEST(OutputCodes, ResultFilesByCode) {
  for (const Case& c : CASES) {
    const std::string name = case_name(c);
    SCOPED_TRACE(name);
    const int code = c.i_eff % 10;
    const bool angles = c.i_eff >= 10;
    const double scale = c.lpercent ? 100.0 : 1.0;
    const Console& con = console_for(c.i_eff, c.lpercent);

    e2e::Job job;
    phys::JobSetup s = codes_job();
    s.lfout = true;
    s.iout = c.iout;
    s.i_eff = c.i_eff;
    s.lpercent = c.lpercent;
    s.write_to(job);
    {
      // NUM_STYLE is line 15 of the output-control file.
      auto ol = e2e::split_lines(job.read("out.txt"));
      ASSERT_GT(ol.size(), 14u);
      ol[14] = std::to_string(c.style);
      std::string text;
      for (const auto& l : ol) text += l + "\n";
      job.write("out.txt", text);
    }
    if (c.iout == 0) job.write("res", "earlier\n");
    const e2e::Result r = phys::run(job, RUN_ARGS);
    ASSERT_EQ(r.status, 1) << r.out;
    // Results went to files: no table, no balance and no pause on the console.
    EXPECT_FALSE(r.has_line(" reflection"));
    EXPECT_FALSE(r.has_line(" transmission"));
    EXPECT_EQ(r.out.find("hit any key"), std::string::npos);

    const auto blocks = phys::parse_project(job.read("proj.vpr"));
    ASSERT_EQ(blocks.size(), 1u);
    const phys::Block& b = blocks[0];
    ASSERT_EQ(b.refl.size(), PROP_R.size());  // the job is the one described above
    ASSERT_EQ(b.trans.size(), ALL.size());

    // The files of the run, and nothing else.
    std::set<std::string> want = {"in.txt", "out.txt", "proj.vpr", "stack.txt", "vorlak.ctr"};
    if (c.iout == 0 || c.iout >= 4) want.insert({"res", "energy_error.txt"});
    const bool refl_files = c.iout == 1 || c.iout == 3;
    const bool trans_files = c.iout == 2 || c.iout == 3;
    const char* const tags[] = {"m02", "m01", "000", "p01", "p02"};
    // (file, side, TE) of every per-order or ellipsometric file expected.
    struct OrderFile {
      std::string name;
      bool trans, te;
      int order;
    };
    std::vector<OrderFile> order_files;
    for (int side = 0; side < 2; ++side) {
      if (!(side == 0 ? refl_files : trans_files)) continue;
      const bool tr = side == 1;
      if (code == 5) {
        order_files.push_back({tr ? "res.tta" : "res.rta", tr, true, 0});
        order_files.push_back({tr ? "res.tco" : "res.rco", tr, false, 0});
        continue;
      }
      for (int k = 0; k < 5; ++k) {
        order_files.push_back({std::string("res") + tags[k] + (tr ? ".te" : ".re"), tr, true, ALL[k]});
        order_files.push_back({std::string("res") + tags[k] + (tr ? ".tm" : ".rm"), tr, false, ALL[k]});
      }
    }
    for (const auto& f : order_files) want.insert(f.name);
    const auto files = job.files();
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), want);

    // Per-order lines: the scan value, then the TE or TM half of the
    // console row's values (never the angles); ellipsometric files: tan psi
    // (.rta/.tta) or cos delta (.rco/.tco) of order 0.
    for (const auto& f : order_files) {
      SCOPED_TRACE(f.name);
      const auto l = e2e::split_lines(job.read(f.name));
      ASSERT_EQ(l.size(), 1u);
      EXPECT_EQ(static_cast<int>(l[0].size()), c.order_width) << l[0];
      const auto n = nums(l[0]);
      ASSERT_FALSE(n.empty());
      EXPECT_EQ(n[0].v, PARAM);
      const auto row_it = (f.trans ? con.trans : con.refl).find(f.order);
      ASSERT_NE(row_it, (f.trans ? con.trans : con.refl).end());
      const std::vector<Num> row = tail(row_it->second, angles ? 2 : 0, row_it->second.size());
      std::vector<Num> part;
      if (code == 5) {
        part = tail(row, f.te ? 0 : 1, f.te ? 1 : 2);
      } else {
        const std::size_t h = row.size() / 2;
        part = f.te ? tail(row, 0, h) : tail(row, h, row.size());
      }
      const std::vector<Num> values = tail(n, 1, n.size());
      expect_same(values, part, f.name);
      if (!values.empty() && code != 5) {
        const double eff = efficiency(b, f.trans, f.order, f.te);
        if (code == 0 || code == 1 || code == 4) {
          EXPECT_LE(std::fabs(values[0].v - scale * eff), values[0].half + 1e-12 * scale);
        }
      }
    }

    // Summary file: header and empty line when the code has one, the
    // reflection block, the transmission block after an empty line, two
    // empty lines; a number line holds the scan value, the order and the
    // console row's numbers.
    if (c.iout >= 4) {
      const auto l = e2e::split_lines(job.read("res"));
      std::size_t k = 0;
      auto next = [&]() -> std::string { return k < l.size() ? l[k++] : std::string("<missing>"); };
      if (c.header) {
        EXPECT_EQ(next(), c.header);
        EXPECT_EQ(next(), "");
      }
      const bool refl = c.iout == 4 || c.iout == 6 || c.iout == 7 || c.iout == 9;
      const bool trans = c.iout == 5 || c.iout == 6 || c.iout == 8 || c.iout == 9;
      for (int side = 0; side < 2; ++side) {
        const bool tr = side == 1;
        if (!(tr ? trans : refl)) continue;
        if (tr) {
          EXPECT_EQ(next(), "");
        }
        EXPECT_EQ(next(), tr ? "transmission" : "reflection");
        const std::vector<int> orders =
            code == 5 ? std::vector<int>{0} : (!tr && c.iout >= 7 ? PROP_R : ALL);
        for (int o : orders) {
          const std::string line = next();
          SCOPED_TRACE(line);
          EXPECT_EQ(static_cast<int>(line.size()), c.summary_width);
          const auto n = nums(line);
          ASSERT_GE(n.size(), 2u);
          EXPECT_EQ(n[0].v, PARAM);
          EXPECT_EQ(n[1].v, o);
          const auto& row = (tr ? con.trans : con.refl).at(o);
          expect_same(tail(n, 2, n.size()), row, "summary");
          if (n.size() == row.size() + 2) {
            expect_efficiencies(tail(n, angles ? 4 : 2, n.size()), code,
                                efficiency(b, tr, o, true), efficiency(b, tr, o, false), scale,
                                "summary");
          }
        }
      }
      EXPECT_EQ(next(), "");
      EXPECT_EQ(next(), "");
      EXPECT_EQ(k, l.size()) << "more lines than expected";
    }

    // iout 0: the end mark after what fname_out held, then an empty line.
    if (c.iout == 0) {
      const auto l = e2e::split_lines(job.read("res"));
      ASSERT_EQ(l.size(), 3u);
      EXPECT_EQ(l[0], "earlier");
      EXPECT_NE(l[1].find_first_not_of(' '), std::string::npos);
      EXPECT_EQ(l[2], "");
    }

    // Energy balance: the scan value, then 1 - the sum of the efficiencies
    // of every propagating order, per polarisation (in per cent on request).
    if (c.energy_width > 0) {
      const auto l = e2e::split_lines(job.read("energy_error.txt"));
      ASSERT_EQ(l.size(), 1u);
      EXPECT_EQ(static_cast<int>(l[0].size()), c.energy_width) << l[0];
      const auto n = nums(l[0]);
      ASSERT_EQ(n.size(), 3u);
      EXPECT_EQ(n[0].v, PARAM);
      double te = 0.0, tm = 0.0;
      phys::energy_error(b, te, tm);
      EXPECT_LE(std::fabs(n[1].v - scale * te), n[1].half + 1e-12 * scale) << l[0];
      EXPECT_LE(std::fabs(n[2].v - scale * tm), n[2].half + 1e-12 * scale) << l[0];
    }
  }
}

// A code that the README does not define is refused as the output-control
// file is read, with the status of its record and what is allowed, whether
// results go to files or not; nothing is created or written. Before, these
// ended with status 1 and files without numbers (NUM_STYLE 0 or 7: titles
// only; i_eff 7: titles only; iout 12: two empty lines).
TEST(OutputCodes, CodesWithoutAMeaningAreRefused) {
  struct Case {
    int line;  // of the output-control file (0-based)
    const char* value;
    std::string expected;
    int status;
  };
  const Case cases[] = {
      {1, "12", "  error: iout 12 outside -9..9 (output control)", 52},
      {1, "-10", "  error: iout -10 outside -9..9 (output control)", 52},
      {1, "-2147483648", "  error: iout -2147483648 outside -9..9 (output control)", 52},
      {4, "7", "  error: i_eff 7 outside 0..6 and 10..16 (output control)", 55},
      {4, "9", "  error: i_eff 9 outside 0..6 and 10..16 (output control)", 55},
      {4, "17", "  error: i_eff 17 outside 0..6 and 10..16 (output control)", 55},
      {4, "-1", "  error: i_eff -1 outside 0..6 and 10..16 (output control)", 55},
      {14, "0", "  error: NUM_STYLE 0 outside 1..6 and -1..-6 (output control)", 59},
      {14, "7", "  error: NUM_STYLE 7 outside 1..6 and -1..-6 (output control)", 59},
      {14, "-7", "  error: NUM_STYLE -7 outside 1..6 and -1..-6 (output control)", 59},
  };
  for (const Case& c : cases) {
    for (const char* lfout : {"T", "F"}) {
      SCOPED_TRACE(std::string("line ") + std::to_string(c.line) + " " + c.value + " lfout " +
                   lfout);
      e2e::Files f;
      f.outctl = e2e::replace_line(f.outctl, 0, lfout);
      f.outctl = e2e::replace_line(f.outctl, 2, "T");  // the solution's trace lines
      f.outctl = e2e::replace_line(f.outctl, c.line, c.value);
      e2e::Job job;
      f.write_to(job);
      job.write("res", "earlier\n");
      const auto before = e2e::folder_state(job);
      const e2e::Result r = job.run({"0", "3", "0"});
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.last_line(), c.expected);
      EXPECT_FALSE(e2e::solution_ran(r)) << "refused as it is read, before the solution";
      EXPECT_EQ(e2e::folder_state(job), before);
    }
  }
}

// The edges of the defined codes run, and a negative NUM_STYLE writes the
// per-order and energy-balance lines in the style of its magnitude and no
// summary line (titles and empty lines only).
TEST(OutputCodes, EdgesOfTheDefinedCodesRun) {
  struct Case {
    const char* iout;
    const char* i_eff;
    const char* style;
  };
  const Case cases[] = {{"-9", "16", "6"}, {"9", "10", "-1"}, {"-6", "0", "-6"},
                        {"3", "6", "-3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.iout) + " " + c.i_eff + " " + c.style);
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 4, c.i_eff);
    f.outctl = e2e::replace_line(f.outctl, 14, c.style);
    e2e::Job job;
    f.write_to(job);
    const e2e::Result r = job.run({"0", "3", "0"});
    ASSERT_EQ(r.status, 1) << r.out;
    const bool negative = c.style[0] == '-';
    if (std::abs(std::atoi(c.iout)) >= 4) {
      const std::vector<std::string> lines = e2e::split_lines(job.read("res"));
      bool numbers = false;
      for (const std::string& l : lines)
        numbers = numbers || (!l.empty() && l != "reflection" && l != "transmission" &&
                              l.rfind("parameter", 0) != 0);
      EXPECT_EQ(numbers, !negative) << job.read("res");
      EXPECT_EQ(e2e::split_lines(job.read("energy_error.txt")).size(), 1u);
    } else {
      const std::vector<std::string> lines = e2e::split_lines(job.read("res000.te"));
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_FALSE(lines[0].empty());
    }
  }
}

}  // namespace

namespace {

// A fresh start of the per-order files deletes the files of every tabulated
// row of the tables the code selects, whatever the truncation: no old line
// stays in a file this run writes (before, only the first N orders of the
// reflected range went: with rows -6..6 and N = 9, the files of orders 3 to 6
// kept their old lines and got this run's after them, with status 1).
TEST(OutputCodes, FreshPerOrderFilesForEveryTabulatedRow) {
  struct Case {
    const char* iout;
    const char* iter;
    std::string prefix;            // of the per-order names
    std::vector<const char*> ext;  // the files the run writes
  };
  const Case cases[] = {{"-3", "0", "sp", {".re", ".rm", ".te", ".tm"}},
                        {"1", "-1", "sp1.txt", {".re", ".rm"}}};  // a scan's first run
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.iout) + " iter " + c.iter);
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 3, "sp");
    f.outctl = e2e::replace_line(f.outctl, 6, "-6 -6");
    f.outctl = e2e::replace_line(f.outctl, 7, "6 6");
    e2e::Job job;
    f.write_to(job);  // truncation -4..4: N = 9
    std::vector<std::string> names;
    for (int o = -6; o <= 6; ++o)
      for (const char* e : c.ext) names.push_back(c.prefix + outc::ORDER_TAG(o) + e);
    for (const std::string& n : names) job.write(n, "OLD LINE\n");
    ASSERT_EQ(job.run({"0", "3", c.iter}).status, 1);
    for (const std::string& n : names) {
      const std::vector<std::string> lines = e2e::split_lines(job.read(n));
      ASSERT_EQ(lines.size(), 1u) << n << ":\n" << job.read(n);
      EXPECT_NE(lines[0], "OLD LINE") << n;
    }
  }
}

// A summary name that is a symbolic link to a file not there yet: the run
// creates the file at the end of the link, with its header (before, the
// header's hard link met the link's own name and took the file as there
// already: the file began with "reflection").
TEST(OutputCodes, SummaryCreatedThroughADanglingLinkGetsItsHeader) {
  e2e::Files f;
  f.outctl = e2e::replace_line(f.outctl, 0, "T");
  f.outctl = e2e::replace_line(f.outctl, 3, "sinusoid_summary.txt");
  e2e::Job job;
  f.write_to(job);
  ASSERT_EQ(::mkdir(job.path("out").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("out/real.txt", job.path("sinusoid_summary.txt").c_str()), 0);
  for (int run = 1; run <= 2; ++run) {
    ASSERT_EQ(job.run({"0", "3", "0"}).status, 1);
    const std::vector<std::string> lines = e2e::split_lines(job.read("out/real.txt"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "parameter    order        TE              TM");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "reflection");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "reflection"), run);
  }
  EXPECT_EQ(e2e::folder_state(job)["sinusoid_summary.txt"], "-> out/real.txt");
}

}  // namespace
