// Result-file preparation: names of the result files, deletion of old files,
// creation of the summary file with its header, also by runs that start at
// the same moment.
#include <gtest/gtest.h>

#include <cerrno>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "dov_ctr.hpp"
#include "record_io/record_io.hpp"
#include "result_out_util.hpp"

using namespace outc;

namespace {

// What OUT_INIT handed back about a failure.
struct Failure {
  std::string file = "unset";
  int problem = -99;
};

// OUT_INIT with the arguments that matter for the summary file.
int init_summary(const std::string& name, int iout, int i_eff, int style, int pol_sel,
                 Failure* failure = nullptr) {
  int status = 99, tag_pos = -5;
  Failure f;
  OUT_INIT(15, iout, i_eff, style, pol_sel, -1, 1, 3, name, status, tag_pos, f.file, f.problem,
           -1, 1);
  EXPECT_EQ(tag_pos, -5) << "TAG_POS is set only for the per-order codes";
  if (status == 0) {
    EXPECT_EQ(f.file, "unset") << "a failure's name is set only on failure";
  }
  if (failure != nullptr) *failure = f;
  return status;
}

TEST(ResultFileNames, OrderTags) {
  const std::pair<int, const char*> cases[] = {
      {5, "p05"},   {-12, "m12"},   {0, "000"},     {99, "p99"},     {-99, "m99"},
      {1, "p01"},   {100, "p100"},  {-123, "m123"}, {4567, "p4567"},
  };
  for (auto [order, tag] : cases) EXPECT_EQ(ORDER_TAG(order), tag) << order;
}

TEST(ResultFileNames, TagPositionAndDerivedNames) {
  const std::string padded_res = std::string("res") + std::string(257, ' ');
  EXPECT_EQ(TAG_POSITION("res"), 4);
  EXPECT_EQ(TAG_POSITION(padded_res), 4);
  EXPECT_EQ(TAG_POSITION("res7.txt"), 9);
  EXPECT_EQ(TAG_POSITION("a b"), 4);           // a single blank is part of the name
  EXPECT_EQ(TAG_POSITION("ab  cd"), 3);        // cut at the first double blank
  EXPECT_EQ(TAG_POSITION(std::string(260, 'x')), 261);  // no pair: right after the name
  EXPECT_EQ(TAG_POSITION(std::string(259, 'x') + " "), 260);
  EXPECT_EQ(TAG_POSITION(""), 1);

  EXPECT_EQ(ORDER_FILE_NAME("res7.txt", 9, 1, ".re"), "res7.txtp01.re");
  EXPECT_EQ(ORDER_FILE_NAME(padded_res, 4, -3, ".tm"), "resm03.tm");
  EXPECT_EQ(ELLIPS_FILE_NAME("res7.txt", 9, ".rta"), "res7.txt.rta");
  EXPECT_EQ(ORDER_FILE_NAME("ab  cd", 3, 0, ".rm"), "ab000.rm");
  EXPECT_EQ(ELLIPS_FILE_NAME("ab  cd", 3, ".tco"), "ab.tco");
  EXPECT_EQ(SUMMARY_NAME("ab  cd" + std::string(254, ' ')), "ab  cd");
  EXPECT_EQ(SUMMARY_NAME(padded_res), "res");
}

// Header line of a new summary file, checked word by word (first column of
// each word, 1-based) and by its length.
TEST(SummaryHeader, WordColumns) {
  struct Case {
    int iout, i_eff, style, pol_sel;
    int length;
    std::vector<std::pair<const char*, int>> words;
  };
  const std::vector<Case> cases = {
      {4, 0, 1, 1, 44, {{"parameter", 1}, {"order", 14}, {"TE", 27}, {"TM", 43}}},
      {4,
       10,
       1,
       1,
       69,
       {{"parameter", 1}, {"order", 14}, {"diffraction angle", 27}, {"TE", 52}, {"TM", 68}}},
      {5, 6, 2, 1, 63,
       {{"parameter", 1}, {"order", 13}, {"r_TE", 24}, {"i_TE", 36}, {"r_TM", 48}, {"i_TM", 60}}},
      {6, 5, 1, 1, 45, {{"parameter", 1}, {"tan_psi", 19}, {"cos_delta", 37}}},
      // Narrow spacing, one polarisation, the other summary codes.
      {4, 0, 4, 1, 36, {{"order", 14}, {"TE", 23}, {"TM", 35}}},
      {4, 0, 1, 3, 28, {{"order", 14}, {"TM", 27}}},
      {5, 1, 6, 3, 24, {{"order", 14}, {"TM", 23}}},
      {6, 3, 3, 2, 28, {{"order", 14}, {"TE", 27}}},
      {-4, 5, 1, 1, 39, {{"parameter", 1}, {"tan_r", 19}, {"cos_r", 35}}},
      {5, 5, 2, 1, 35, {{"parameter", 1}, {"tan_t", 19}, {"cos_t", 31}}},
      {6, 16, 1, 2, 71, {{"order", 13}, {"diffraction angle", 26}, {"r_TE", 52}, {"i_TE", 68}}},
      {6, 6, 1, 3, 46, {{"order", 13}, {"r_TM", 27}, {"i_TM", 43}}},
      // A negative quantity code takes the header of codes 3 or less.
      {4, -1, 1, 1, 44, {{"parameter", 1}, {"order", 14}, {"TE", 27}, {"TM", 43}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("iout " + std::to_string(c.iout) + " i_eff " + std::to_string(c.i_eff) +
                 " style " + std::to_string(c.style) + " POL_SEL " + std::to_string(c.pol_sel));
    rot::TempDir dir;
    const std::string name = dir / "sum.txt";
    ASSERT_EQ(init_summary(name, c.iout, c.i_eff, c.style, c.pol_sel), 0);
    const std::vector<std::string> lines = rot::file_lines(name);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "");
    const std::string& h = lines[0];
    EXPECT_EQ(static_cast<int>(h.size()), c.length) << "[" << h << "]";
    std::string rest = h;
    for (auto [word, col] : c.words) {
      EXPECT_EQ(h.find(word), static_cast<std::size_t>(col - 1)) << word << " [" << h << "]";
      if (h.find(word) != std::string::npos)
        rest.replace(h.find(word), std::string(word).size(), std::string(word).size(), ' ');
    }
    if (c.words.front().second != 1) rest.replace(0, 9, 9, ' ');  // "parameter" not listed
    EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos) << "unexpected text [" << h << "]";
  }
}

TEST(SummaryHeader, CodesWithoutHeaderCreateAnEmptyFile) {
  struct Case {
    int iout, i_eff, pol_sel;
  };
  const Case cases[] = {
      {7, 0, 1}, {8, 1, 1}, {9, 6, 1}, {-7, 0, 1}, {12, 0, 1},  // propagating-only summaries
      {4, 4, 1}, {5, 14, 1},                                   // code 4
      {6, 7, 1}, {4, 17, 1}, {4, 9, 1},                        // codes 7 or more
      {4, 0, 0}, {5, 1, 4},                                    // no polarisation
      {6, 5, 2}, {6, 15, 3},                                   // ellipsometric, one polarisation
      {INT_MIN, 0, 1}, {INT_MAX, 0, 1},                        // extreme codes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("iout " + std::to_string(c.iout) + " i_eff " + std::to_string(c.i_eff));
    rot::TempDir dir;
    const std::string name = dir / "sum.txt";
    EXPECT_EQ(init_summary(name, c.iout, c.i_eff, 1, c.pol_sel), 0);
    EXPECT_TRUE(rot::exists(name));
    EXPECT_EQ(rot::read_file(name), "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"sum.txt"});  // no temporary left
  }
}

TEST(SummaryHeader, ExistingFileIsKeptOrReplaced) {
  rot::TempDir dir;
  const std::string name = dir / "sum.txt";
  // A positive code keeps the file of the running scan and adds no header.
  rot::write_file(name, "old\n");
  EXPECT_EQ(init_summary(name, 5, 0, 1, 1), 0);
  EXPECT_EQ(rot::read_file(name), "old\n");
  EXPECT_EQ(init_summary(name, 7, 0, 1, 1), 0);
  EXPECT_EQ(rot::read_file(name), "old\n");
  // A negative code starts afresh: with a header, or empty without one.
  EXPECT_EQ(init_summary(name, -5, 0, 1, 1), 0);
  EXPECT_EQ(rot::file_lines(name),
            (std::vector<std::string>{"parameter    order        TE              TM", ""}));
  EXPECT_EQ(init_summary(name, -7, 0, 1, 1), 0);
  EXPECT_EQ(rot::read_file(name), "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sum.txt"});
  // The name given with its blank padding is the same file.
  EXPECT_EQ(init_summary(name + std::string(20, ' '), -4, 0, 1, 2), 0);
  EXPECT_EQ(rot::file_lines(name)[0], "parameter    order        TE");
}

TEST(SummaryHeader, FailuresAreReported) {
  rot::TempDir dir;
  // The folder does not exist: the file cannot be created, with or without
  // header; the file and the system's reason come back.
  for (int iout : {4, 7}) {
    Failure f;
    EXPECT_EQ(init_summary(dir / "no/sum.txt", iout, 0, 1, 1, &f), -1);
    EXPECT_EQ(f.file, dir / "no/sum.txt");
    EXPECT_EQ(f.problem, ENOENT);
  }
  // An old summary that cannot be deleted (a folder stands in its place).
  ASSERT_EQ(::mkdir((dir / "busy").c_str(), 0755), 0);
  rot::write_file(dir / "busy/x", "x");
  Failure f;
  EXPECT_EQ(init_summary(dir / "busy", -4, 0, 1, 1, &f), -1);
  EXPECT_EQ(f.file, dir / "busy");
  EXPECT_EQ(f.problem, EISDIR);

  // The header cannot be written (no room for a single byte): failure, and
  // neither a header-less summary file nor a temporary file is left behind.
  const std::string name = dir / "sum.txt";
  const int child = rot::in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 50;
    Failure f;
    if (init_summary(name, 4, 0, 1, 1, &f) != -1) return 1;
    return f.file == name && f.problem == EFBIG ? 0 : 2;
  });
  EXPECT_EQ(child, 0);
  EXPECT_FALSE(rot::exists(name));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"busy"});
}

// Runs of a scan that start at the same moment: the header is written exactly
// once, and every run's line comes after it.
TEST(SummaryHeader, SimultaneousRunsWriteOneHeader) {
  constexpr int kRuns = 16;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    rot::TempDir dir;
    const std::string name = dir / "scan.txt";
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    std::fflush(nullptr);
    for (int r = 0; r < kRuns; ++r) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        (void)!::read(gate[0], &c, 1);  // all runs start when the gate opens
        int status = 0, tag_pos = 0, problem = 0;
        std::string failed;
        OUT_INIT(15, 4, 0, 1, 1, 0, 0, 1, name, status, tag_pos, failed, problem, 0, 0);
        if (status != 0) ::_exit(2);
        rio::OutFile f;
        if (!f.open_append(name, false)) ::_exit(3);
        if (!f.write_record("run " + std::to_string(r))) ::_exit(4);
        ::_exit(0);
      }
      pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate: every read returns
    for (pid_t pid : pids) {
      int ws = 0;
      ::waitpid(pid, &ws, 0);
      EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    }
    const std::vector<std::string> lines = rot::file_lines(name);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRuns + 2));
    EXPECT_EQ(lines[0], "parameter    order        TE              TM");
    EXPECT_EQ(lines[1], "");
    for (int i = 2; i < kRuns + 2; ++i) EXPECT_EQ(lines[i].rfind("run ", 0), 0u) << lines[i];
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"scan.txt"});
  }
}

// Per-order codes: TAG_POS and the deletion of old per-order and
// ellipsometric files.
class OldFiles : public ::testing::Test {
 protected:
  rot::TempDir dir;
  std::string base = dir / "res";
  int tag_pos_expected = static_cast<int>(base.size()) + 1;

  void make(const std::vector<std::string>& names) {
    for (const std::string& n : names) rot::write_file(dir / n, "x\n");
  }
  Failure failure;
  // The reflected range first..last; the transmitted one the same unless given.
  int init(int iout, int first, int last, int n_orders, int& tag_pos, int first_t = 0,
           int last_t = -1) {
    int status = 77;
    if (first_t > last_t) first_t = first, last_t = last;
    OUT_INIT(15, iout, 0, 1, 1, first, last, n_orders, base + std::string(40, ' '), status,
             tag_pos, failure.file, failure.problem, first_t, last_t);
    return status;
  }
};

TEST_F(OldFiles, NegativeCodeDeletesTheFilesOfItsTables) {
  make({"resm03.re", "resm03.rm", "res.rta", "res.rco", "resm03.te", "res.tta", "resp01.re"});
  int tag_pos = 0;
  EXPECT_EQ(init(-1, -3, -3, 1, tag_pos), 0);
  EXPECT_EQ(tag_pos, tag_pos_expected);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"res.tta", "resm03.te", "resp01.re"}));
}

// Every tabulated row of each table the code selects, whatever the
// truncation: a fresh start keeps no old line in the files the run writes
// (before, only the N_ORDERS orders from the first reflected one went, for
// both tables, and the last rows' files kept their old lines).
TEST_F(OldFiles, EveryTabulatedRowOfTheSelectedTables) {
  std::vector<std::string> all;
  for (int o = -3; o <= 2; ++o)
    for (const char* e : {".re", ".rm", ".te", ".tm"})
      all.push_back(ORDER_FILE_NAME("res", 4, o, e));
  for (const char* e : {".rta", ".rco", ".tta", ".tco"}) all.push_back(std::string("res") + e);
  struct Case {
    int iout, first_r, last_r, first_t, last_t;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      // Reflection -2..2 and transmission -1..2 with three retained orders.
      {-3, -2, 2, -1, 2,
       {"resm02.te", "resm02.tm", "resm03.re", "resm03.rm", "resm03.te", "resm03.tm"}},
      // Transmission only; a reversed reflected range changes nothing.
      {-2, 2, -2, -3, 0,
       {"res.rco", "res.rta", "resm01.re", "resm01.rm", "resm02.re", "resm02.rm", "resm03.re",
        "resm03.rm", "resp01.re", "resp01.rm", "resp01.te", "resp01.tm", "resp02.re", "resp02.rm",
        "resp02.te", "resp02.tm", "res000.re", "res000.rm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iout);
    make(all);
    int tag_pos = 0;
    EXPECT_EQ(init(c.iout, c.first_r, c.last_r, 3, tag_pos, c.first_t, c.last_t), 0);
    std::vector<std::string> left = c.left;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.entries(), left);
    for (const std::string& n : dir.entries()) ::unlink((dir / n).c_str());
  }
}

TEST_F(OldFiles, PositiveCodesDeleteNothingAndMissingFilesAreNoFailure) {
  make({"res000.re", "res000.te", "res.rta"});
  for (int iout : {0, 1, 2, 3}) {
    int tag_pos = 0;
    EXPECT_EQ(init(iout, 0, 0, 1, tag_pos), 0);
    EXPECT_EQ(tag_pos, tag_pos_expected);
  }
  EXPECT_EQ(dir.entries().size(), 3u);
  int tag_pos = 0;
  EXPECT_EQ(init(-2, -5, 5, 11, tag_pos), 0);  // most files are not there
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"res.rta", "res000.re"}));
}

TEST_F(OldFiles, FailedDeletionStopsTheSequence) {
  make({"resm02.re", "res.rta", "resm01.re"});
  ASSERT_EQ(::mkdir((dir / "resm02.rm").c_str(), 0755), 0);
  rot::write_file(dir / "resm02.rm/keep", "x");
  int tag_pos = 0;
  EXPECT_EQ(init(-1, -2, 0, 3, tag_pos), -1);
  EXPECT_EQ(tag_pos, tag_pos_expected);  // set before the deletions
  EXPECT_EQ(failure.file, dir / "resm02.rm");
  EXPECT_EQ(failure.problem, EISDIR);
  // resm02.re went; the files after the failed one stay.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"res.rta", "resm01.re", "resm02.rm"}));
}

}  // namespace
