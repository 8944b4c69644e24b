// Result dispatch: which rows of the two result tables go to the summary
// file, the per-order and ellipsometric files or the console, with which
// values, and how failed opens and writes are reported.
#include <gtest/gtest.h>

#include <cerrno>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dov_ctr.hpp"
#include "out_print.hpp"
#include "record_io/record_io.hpp"
#include "result_out_util.hpp"

using namespace outc;

namespace {

// A result table of consecutive orders, column-major rows x 14. Row of order
// o: TE efficiency 10 + o, TE amplitude 2i (phase 90, modulus 2), TM
// efficiency 20 + o, TM amplitude -3 (phase 180, modulus 3), angle 5 o.
struct Table {
  int first = 0;
  int n = 0;
  std::vector<double> d;
  Table() = default;
  Table(int first_order, int last_order) : first(first_order), n(last_order - first_order + 1) {
    d.assign(static_cast<std::size_t>(n) * ROW_COLS, 0.0);
    for (int o = first; o <= last_order; ++o) {
      at(o, 1) = 10 + o;
      at(o, 3) = 2;
      at(o, 10) = 20 + o;
      at(o, 11) = -3;
      at(o, 13) = 5 * o;
    }
  }
  double& at(int order, int col) {
    return d[static_cast<std::size_t>(order - first) + static_cast<std::size_t>(col - 1) * n];
  }
};

struct Call {
  bool lfout = true;
  int i_eff = 0;
  int iout = 4;
  int style = 1;
  int pol_sel = 1;
  bool pol_te = true, pol_tm = true;
  bool angles = false;
  double ellips[4] = {1.5, 2.25, 3.5, 4.75};
  int nparam = 1;
  double scan[2] = {632.8, 30.0};
  Table R{-1, 1}, T{-1, 1};
  std::string fname;
  int tag_pos = 0;
  std::string console;  // what the call printed
  std::string failed;   // the file of a failure, "" when none was named
  int problem = 0;      // and why

  int run() {
    int status = 99;
    if (tag_pos == 0) tag_pos = TAG_POSITION(fname);
    failed.clear();
    problem = 0;
    const std::string before = fname;
    console = rot::capture_stdout([&] {
      OUT_PRINT(lfout, i_eff, iout, style, pol_sel, 15, R.first, T.first, fname, pol_te, pol_tm,
                angles, ellips, nparam, scan, R.n, R.d.data(), T.n, T.d.data(), tag_pos, status,
                failed, problem);
    });
    EXPECT_EQ(fname, before) << "the base name is only read";
    if (status == 0) {
      EXPECT_EQ(failed, "");
    }
    return status;
  }
};

class Dispatch : public ::testing::Test {
 protected:
  rot::TempDir dir;
  Call call;
  void SetUp() override { call.fname = dir / "res"; }
  std::vector<std::string> summary() { return rot::file_lines(dir / "res"); }
  std::vector<std::string> console() { return rot::lines_of(call.console); }
};

using Lines = std::vector<std::string>;

TEST_F(Dispatch, ConsoleTablesWithoutFiles) {
  call.lfout = false;
  call.iout = 5;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(console(), (Lines{" reflection", " transmission", "  -1    9.00000000   19.00000000",
                              "   0   10.00000000   20.00000000",
                              "   1   11.00000000   21.00000000"}));

  call.iout = 4;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(console(), (Lines{" reflection", "  -1    9.00000000   19.00000000",
                              "   0   10.00000000   20.00000000",
                              "   1   11.00000000   21.00000000", " transmission"}));

  // Ellipsometric code: only the row of order 0 under each title.
  call.iout = 6;
  call.i_eff = 5;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(console(), (Lines{" reflection", "   0    1.50000000    2.25000000", " transmission",
                              "   0    3.50000000    4.75000000"}));

  // Empty tables have no title; codes 7 to 9 and per-order codes show no rows.
  call.R = Table();
  call.iout = 9;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(console(), Lines{" transmission"});
  EXPECT_TRUE(dir.entries().empty()) << "no file without lfout";
}

TEST_F(Dispatch, ConsoleRowLayouts) {
  struct Case {
    int code, pol_sel;
    bool angles;
    int order;
    const char* row;  // nullptr: no row
  };
  const Case cases[] = {
      {1, 1, false, 1, "   1   11.00000000     90.000   21.00000000    180.000"},
      {1, 2, false, 1, "   1   11.00000000     90.000"},
      {1, 3, false, 1, "   1   21.00000000    180.000"},
      {0, 2, false, 1, "   1   11.00000000"},
      {4, 3, false, 1, "   1   21.00000000"},
      {2, 1, false, 1, "   1    2.00000000     90.000    3.00000000    180.000"},
      {3, 1, false, 1, "   1     90.000    180.000"},
      {3, 3, false, 1, "   1    180.000"},
      {6, 1, false, 1, "   1    0.00000000    2.00000000   -3.00000000    0.00000000"},
      {6, 2, true, 1, "   1     5.0000     0.0000    0.00000000    2.00000000"},
      {0, 1, true, 1, "   1     5.0000     0.0000   11.00000000   21.00000000"},
      {5, 1, true, 0, "   0     0.0000     0.0000    1.50000000    2.25000000"},
      {5, 1, false, 1, nullptr},
      {5, 2, false, 0, nullptr},
      {1, 0, false, 1, nullptr},
      {7, 1, false, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " POL_SEL " + std::to_string(c.pol_sel));
    call.lfout = false;
    call.iout = 4;
    call.i_eff = c.code;
    call.pol_sel = c.pol_sel;
    call.angles = c.angles;
    call.R = Table(c.order, c.order);
    ASSERT_EQ(call.run(), 0);
    Lines want{" reflection"};
    if (c.row) want.push_back(c.row);
    want.push_back(" transmission");
    EXPECT_EQ(console(), want);
  }
}

TEST_F(Dispatch, SummaryBlocks) {
  call.iout = 4;
  ASSERT_EQ(call.run(), 0);
  Lines s = summary();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0], "reflection");
  for (int o = -1; o <= 1; ++o) {
    EXPECT_EQ(s[o + 2].size(), 51u);
    EXPECT_EQ(rot::numbers(s[o + 2]), (std::vector<double>{632.8, double(o), 10.0 + o, 20.0 + o}));
  }
  EXPECT_EQ(s[4], "");
  EXPECT_EQ(s[5], "");
  EXPECT_EQ(call.console, "");

  // A second run appends its block; iout 9 writes propagating orders only.
  for (int o = -1; o <= 1; ++o) call.R.at(o, 13) = -90;
  call.T.at(1, 13) = -90;
  call.iout = 9;
  ASSERT_EQ(call.run(), 0);
  s = summary();
  ASSERT_EQ(s.size(), 6u + 7u);
  EXPECT_EQ(Lines(s.begin() + 6, s.end()),
            (Lines{"reflection", "", "transmission", s[9], s[10], "", ""}));
  EXPECT_EQ(rot::numbers(s[9])[1], -1);
  EXPECT_EQ(rot::numbers(s[10])[1], 0);

  // iout 8: no reflection title, the transmission block; iout 10: only the
  // closing records.
  rot::write_file(dir / "res", "");
  call.iout = 8;
  ASSERT_EQ(call.run(), 0);
  call.iout = 10;
  ASSERT_EQ(call.run(), 0);
  s = summary();
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s, (Lines{"", "transmission", s[2], s[3], "", "", "", ""}));
  EXPECT_EQ(call.console, "");
}

TEST_F(Dispatch, NothingForCodeZero) {
  call.iout = 0;
  ASSERT_EQ(call.run(), 0);
  EXPECT_TRUE(dir.entries().empty());
  EXPECT_EQ(call.console, "");
}

TEST_F(Dispatch, SummaryLineValuesByQuantityCode) {
  struct Case {
    int code;
    bool angles;
    std::size_t length;  // 0: no line
    std::vector<double> refl, trans;  // after the scan value and the order
  };
  // Row of order 0: TE 10, TE amplitude 2i, TM 20, TM amplitude -3, angles 0.
  const std::vector<Case> cases = {
      {0, false, 51, {10, 20}, {10, 20}},
      {4, true, 83, {0, 0, 10, 20}, {0, 0, 10, 20}},
      {1, false, 83, {10, 90, 20, 180}, {10, 90, 20, 180}},
      {1, true, 111, {1e-17, 0, 10, 90, 20, 180}, {0, 0, 10, 90, 20, 180}},
      {2, false, 83, {2, 90, 3, 180}, {2, 90, 3, 180}},
      {2, true, 111, {1e-17, 0, 2, 90, 3, 180}, {0, 0, 2, 90, 3, 180}},
      {3, false, 51, {90, 180}, {90, 180}},
      {3, true, 83, {0, 0, 90, 180}, {0, 0, 90, 180}},
      {5, false, 51, {1.5, 2.25}, {3.5, 4.75}},
      {5, true, 83, {0, 0, 1.5, 2.25}, {0, 0, 3.5, 4.75}},
      {6, false, 83, {0, 2, -3, 0}, {0, 2, -3, 0}},
      {6, true, 111, {1e-17, 0, 0, 2, -3, 0}, {0, 0, 0, 2, -3, 0}},
      {7, false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + (c.angles ? " with angles" : ""));
    ::unlink((dir / "res").c_str());
    call.iout = 6;
    call.i_eff = c.code;
    call.angles = c.angles;
    call.pol_sel = 2;  // both polarisations all the same
    call.R = Table(0, 0);
    call.T = Table(0, 0);
    // The angles go to the angle fields of the six-value lines unchanged; the
    // four-value lines take them as values and zero them like values.
    call.R.at(0, 13) = 1e-17;
    ASSERT_EQ(call.run(), 0);
    const Lines s = summary();
    if (c.length == 0) {
      EXPECT_EQ(s, (Lines{"reflection", "", "transmission", "", ""}));
      continue;
    }
    ASSERT_EQ(s.size(), 7u);
    std::vector<double> refl = {632.8, 0}, trans = {632.8, 0};
    refl.insert(refl.end(), c.refl.begin(), c.refl.end());
    trans.insert(trans.end(), c.trans.begin(), c.trans.end());
    EXPECT_EQ(s[1].size(), c.length);
    EXPECT_EQ(rot::numbers(s[1]), refl) << s[1];
    EXPECT_EQ(rot::numbers(s[4]), trans) << s[4];
    if (c.angles && c.code != 1 && c.code != 2 && c.code != 6) {
      EXPECT_EQ(s[1].find('E'), std::string::npos) << "1e-17 written as zero: " << s[1];
    }
  }
  // Code 5 writes the row of order 0 only.
  ::unlink((dir / "res").c_str());
  call.i_eff = 5;
  call.angles = false;
  call.R = Table(-2, 2);
  call.T = Table(1, 2);
  ASSERT_EQ(call.run(), 0);
  const Lines s = summary();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(rot::numbers(s[1]), (std::vector<double>{632.8, 0, 1.5, 2.25}));
  EXPECT_EQ(s[3], "transmission");
}

TEST_F(Dispatch, PerOrderFiles) {
  const std::string base = dir / "res";
  // Transmission only, efficiency and phase, TE only.
  call.iout = 2;
  call.i_eff = 1;
  call.pol_tm = false;
  call.pol_sel = 2;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(dir.entries(), (Lines{"res000.te", "resm01.te", "resp01.te"}));
  for (int o = -1; o <= 1; ++o) {
    const Lines l = rot::file_lines(ORDER_FILE_NAME(base, call.tag_pos, o, ".te"));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].size(), 62u);
    EXPECT_EQ(rot::numbers(l[0]), (std::vector<double>{632.8, 10.0 + o, 90}));
  }
  EXPECT_EQ(call.console, "");

  // Code 4 writes efficiencies like code 0, to both polarisations' files;
  // the lines carry no angles and two scan values with NPARAM 2.
  for (const std::string& e : dir.entries()) ::unlink((dir / e).c_str());
  call.fname = base;
  call.i_eff = 4;
  call.pol_tm = true;
  call.angles = true;
  call.nparam = 2;
  call.style = -4;  // the per-order lines take the magnitude of the style
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(dir.entries().size(), 6u);
  EXPECT_EQ(rot::file_lines(ORDER_FILE_NAME(base, call.tag_pos, 1, ".tm")),
            Lines{"   632.8       30.00          21.0000"});
  EXPECT_EQ(rot::numbers(rot::file_lines(ORDER_FILE_NAME(base, call.tag_pos, 0, ".te"))[0]),
            (std::vector<double>{632.8, 30, 10}));

  // Amplitude and phase of an amplitude with more digits than a G15.8
  // shows: style 1 writes sixteen of them.
  for (const std::string& e : dir.entries()) ::unlink((dir / e).c_str());
  call.fname = base;
  call.iout = 1;
  call.i_eff = 2;
  call.style = 1;
  call.nparam = 1;
  call.R = Table(0, 0);
  call.R.at(0, 2) = 0.1234567890123456789;
  call.R.at(0, 3) = 0.0;
  ASSERT_EQ(call.run(), 0);
  const Lines l = rot::file_lines(ORDER_FILE_NAME(base, call.tag_pos, 0, ".re"));
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NE(l[0].find("1234567890123457    "), std::string::npos) << l[0];
  EXPECT_NEAR(rot::numbers(l[0])[1], 0.1234567890123456789, 1e-16);
  EXPECT_EQ(rot::numbers(l[0])[2], 0.0);
  EXPECT_EQ(dir.entries(), (Lines{"res000.re", "res000.rm"}));
}

TEST_F(Dispatch, EllipsometricFiles) {
  call.iout = 3;
  call.i_eff = 5;
  call.nparam = 2;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(dir.entries(), (Lines{"res.rco", "res.rta", "res.tco", "res.tta"}));
  const std::pair<const char*, double> files[] = {
      {".rta", 1.5}, {".rco", 2.25}, {".tta", 3.5}, {".tco", 4.75}};
  for (auto [ext, v] : files) {
    const Lines l = rot::file_lines(dir / (std::string("res") + ext));
    ASSERT_EQ(l.size(), 1u) << ext;
    EXPECT_EQ(rot::numbers(l[0]), (std::vector<double>{632.8, 30, v})) << ext;
  }

  // Without order 0, or without both polarisations, no file at all.
  for (const std::string& e : dir.entries()) ::unlink((dir / e).c_str());
  call.fname = dir / "res";
  call.R = Table(1, 3);
  call.T = Table(-3, -1);
  ASSERT_EQ(call.run(), 0);
  call.R = Table(-1, 1);
  call.pol_tm = false;
  ASSERT_EQ(call.run(), 0);
  EXPECT_TRUE(dir.entries().empty());
}

TEST_F(Dispatch, TagPositionInTheBaseName) {
  // In the job folder, with the base name blank-padded to its field.
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  call.fname = "res" + std::string(257, ' ');
  call.tag_pos = 4;
  call.iout = 1;
  call.R = Table(12, 12);
  const int status = call.run();
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(dir.entries(), (Lines{"resp12.re", "resp12.rm"}));
  EXPECT_EQ(rot::numbers(rot::file_lines(dir / "resp12.re")[0]), (std::vector<double>{632.8, 22}));
  EXPECT_EQ(rot::numbers(rot::file_lines(dir / "resp12.rm")[0]), (std::vector<double>{632.8, 32}));
}

TEST_F(Dispatch, StyleWithoutLayoutWritesOnlyTitlesAndEmptyFiles) {
  call.style = 7;
  call.iout = 6;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(summary(), (Lines{"reflection", "", "transmission", "", ""}));
  ::unlink((dir / "res").c_str());
  call.iout = 3;
  ASSERT_EQ(call.run(), 0);
  EXPECT_EQ(dir.entries().size(), 12u);  // 3 orders x 2 tables x 2 polarisations
  for (const std::string& e : dir.entries()) EXPECT_EQ(rot::read_file(dir / e), "") << e;
}

// A file that cannot be opened ends the call with status 1, naming the file
// and the system's reason, before anything is written.
TEST_F(Dispatch, FailedOpenEndsWithStatusOne) {
  // No folder for the summary file.
  call.fname = dir / "none/res";
  call.tag_pos = 0;
  EXPECT_EQ(call.run(), 1);
  EXPECT_EQ(call.failed, dir / "none/res");
  EXPECT_EQ(call.problem, ENOENT);
  // A per-order file in a missing folder: the first transmitted one.
  call.iout = 2;
  EXPECT_EQ(call.run(), 1);
  EXPECT_EQ(call.failed, dir / "none/resm01.te");
  EXPECT_EQ(call.problem, ENOENT);
}

// A result file that is there but is no regular file (a FIFO, whose open
// would wait for a reader; a device; a folder) ends the call with status 1
// and the failure naming it, before any file is written or created.
TEST_F(Dispatch, NotARegularFileEndsWithStatusOneBeforeAnyWrite) {
  struct Case {
    const char* what;
    int iout;
    int i_eff;
    const char* file;  // made in place of this result file
    char kind;         // 'p' FIFO, 'd' folder, 'l' link to /dev/null
  };
  const Case cases[] = {
      {"summary file, a FIFO", 6, 0, "res", 'p'},
      {"summary file, a folder", 4, 0, "res", 'd'},
      {"summary of propagating orders, a device", 9, 0, "res", 'l'},
      {"per-order file of the last reflected row, a FIFO", 1, 0, "resp01.rm", 'p'},
      {"transmitted per-order file, a device", 3, 0, "resm01.tm", 'l'},
      {"per-order file of order 0, a folder", 1, 0, "res000.re", 'd'},
      {"ellipsometric file, a FIFO", 3, 5, "res.tco", 'p'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rot::TempDir d;
    const std::string special = d / c.file;
    const int made = c.kind == 'p'   ? ::mkfifo(special.c_str(), 0644)
                     : c.kind == 'd' ? ::mkdir(special.c_str(), 0755)
                                     : ::symlink("/dev/null", special.c_str());
    ASSERT_EQ(made, 0);
    call.fname = d / "res";
    call.tag_pos = 0;
    call.iout = c.iout;
    call.i_eff = c.i_eff;
    EXPECT_EQ(call.run(), 1);
    EXPECT_EQ(call.failed, special);
    EXPECT_EQ(call.problem, rio::NOT_REGULAR);
    EXPECT_EQ(d.entries(), (Lines{c.file})) << "nothing else was created";
  }
}

// A failed write leaves the file as it was before the call: the summary
// block goes whole or not at all, after whole blocks of earlier runs.
TEST_F(Dispatch, FailedSummaryBlockEndsWithStatusTwo) {
  const std::string name = dir / "res";
  const std::string earlier = "reflection\nearlier run\n\n\n";
  rot::write_file(name, earlier);
  // Room for the title and part of the first line (file size limit in a
  // child process): the block stops in mid-line.
  const int status = rot::in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = earlier.size() + 11 + 20;
    struct rlimit lim = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 50;
    const int st = call.run();
    return st == 2 && (call.failed != name || call.problem != EFBIG) ? 51 : st;
  });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(rot::read_file(name), earlier);
  // The next run appends its whole block right after.
  ASSERT_EQ(call.run(), 0);
  const Lines s = summary();
  ASSERT_EQ(s.size(), 4u + 6u);
  EXPECT_EQ(s[4], "reflection");
  EXPECT_EQ(rot::numbers(s[5]), (std::vector<double>{632.8, -1, 9, 19}));

  // The same on a full disk, where nothing at all can be written.
  call.fname = dir / "full";
  rot::FullFile disk(call.fname);
  EXPECT_EQ(call.run(), 2);
  EXPECT_EQ(call.failed, dir / "full");
  EXPECT_EQ(call.problem, EFBIG);
  EXPECT_EQ(std::filesystem::file_size(dir / "full"), static_cast<std::uintmax_t>(disk.size()));
}

// A per-order or ellipsometric line that cannot be written ends the call with
// status 3, the failure naming the file; the lines written before it stay.
TEST_F(Dispatch, FailedPerOrderLineEndsWithStatusThree) {
  const std::string base = dir / "res";
  rot::FullFile disk(dir / "res000.re");  // a file that takes no more
  call.iout = 1;
  EXPECT_EQ(call.run(), 3);
  EXPECT_EQ(call.failed, dir / "res000.re");
  EXPECT_EQ(call.problem, EFBIG);
  EXPECT_EQ(dir.entries(), (Lines{"res000.re", "resm01.re", "resm01.rm"}));
  EXPECT_EQ(rot::file_lines(dir / "resm01.rm").size(), 1u);

  call.fname = base;
  call.tag_pos = 0;
  call.iout = 2;
  call.i_eff = 5;
  rot::FullFile disk2(dir / "res.tco");
  EXPECT_EQ(call.run(), 3);
  EXPECT_EQ(call.failed, dir / "res.tco");
  EXPECT_EQ(rot::file_lines(dir / "res.tta").size(), 1u);
}

}  // namespace
