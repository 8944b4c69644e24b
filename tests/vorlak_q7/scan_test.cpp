// Runs of a scan working side by side: 32 processes of the program started at
// the same moment in one folder, each with its own wavelength, all appending
// to the same summary file, energy-balance file and project file, or to the
// same per-order or ellipsometric files. Every line must arrive whole, every
// run's lines exactly once and in the run's own order, the summary header
// exactly once at the top, and every summary and project block in one piece.
// The outcome is compared with the same runs made one after the other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorlak_q7/physics_job.hpp"

namespace {

constexpr int RUNS = 32;

// A trapezoidal air/glass grating with orders -3..3, all tabulated, results
// to the summary file (both tables, efficiencies, style 1) and the project
// file. At wavelengths 0.52..0.737 um orders -1..1 propagate in air and -2..2
// in glass, so each block holds propagating and evanescent rows. A trapezoid
// (unlike a sinusoid or polygon) gets no random height jitter, so a run gives
// the same digits whether it runs alone or beside others.
phys::JobSetup scan_job() {
  phys::JobSetup s;
  s.perd = 1.0;
  s.iomin = -3;
  s.iomax = 3;
  s.first_r = s.first_t = -3;
  s.last_r = s.last_t = 3;
  s.layers = {phys::trapezoid(1.0, 0.5, 80.0, 80.0, 0.05, 0.0)};
  s.lfout = true;
  s.iout = 6;
  return s;
}

std::vector<std::string> scan_values() {
  std::vector<std::string> v;
  for (int k = 0; k < RUNS; ++k) {
    char b[16];
    std::snprintf(b, sizeof b, "%.3f", 0.52 + 0.007 * k);
    v.push_back(b);
  }
  return v;
}

// Starts one process per argument list in `dir`, all held at a closed gate
// (a pipe whose write end the parent keeps) until every one of them exists,
// then released together. Standard input is empty; standard output and error
// go to files in `spool`, outside the job folder. A child that cannot be
// started fails the test with the step that failed (its status stays -1).
std::vector<e2e::Result> run_together(const std::string& dir, const std::string& spool,
                                      const std::vector<std::vector<std::string>>& arg_lists) {
  const std::size_t n = arg_lists.size();
  std::vector<e2e::Result> results(n);
  std::vector<std::vector<std::string>> argv_s(n);
  std::vector<std::vector<char*>> argv(n);
  std::vector<std::string> outs(n), errs(n);
  for (std::size_t k = 0; k < n; ++k) {
    argv_s[k].push_back(VORLAK_BINARY);
    argv_s[k].insert(argv_s[k].end(), arg_lists[k].begin(), arg_lists[k].end());
    for (auto& s : argv_s[k]) argv[k].push_back(s.data());
    argv[k].push_back(nullptr);
    outs[k] = spool + "/out" + std::to_string(k);
    errs[k] = spool + "/err" + std::to_string(k);
  }
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "harness: pipe: " << std::strerror(errno) << " (no run started)";
    return results;
  }
  std::vector<pid_t> pids(n, -1);
  std::vector<std::unique_ptr<e2e::ChildReport>> reports(n);
  for (std::size_t k = 0; k < n; ++k) {
    reports[k] = std::make_unique<e2e::ChildReport>();
    if (const std::string e = reports[k]->setup_error(); !e.empty()) {
      ADD_FAILURE() << "harness: " << e << " (run " << k << " not started)";
      break;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      ADD_FAILURE() << "harness: fork: " << std::strerror(errno) << " (run " << k << " not started)";
      break;
    }
    if (pid == 0) {
      const e2e::ChildReport& report = *reports[k];
      ::close(gate[1]);
      const int fi = ::open("/dev/null", O_RDONLY);
      const int fo = fi < 0 ? -1 : ::open(outs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int fe = fo < 0 ? -1 : ::open(errs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fe < 0) report.fail("open of /dev/null or the standard output or error file");
      if (::chdir(dir.c_str()) != 0) report.fail("chdir to the job folder");
      if (::dup2(fi, 0) < 0 || ::dup2(fo, 1) < 0 || ::dup2(fe, 2) < 0) report.fail("dup2");
      char c;
      while (::read(gate[0], &c, 1) > 0) {
      }  // end of file: the gate is open
      ::close(gate[0]);
      ::alarm(120);
      ::execv(argv[k][0], argv[k].data());
      report.fail("exec of the program");
    }
    reports[k]->parent_side();
    pids[k] = pid;
  }
  ::close(gate[0]);
  ::close(gate[1]);  // every child now sees end of file and starts
  for (std::size_t k = 0; k < n; ++k) {
    if (pids[k] < 0) continue;
    const int status = e2e::wait_status(pids[k]);
    if (status < 0) {
      ADD_FAILURE() << "harness: waitpid: " << std::strerror(errno) << " (run " << k << ")";
      continue;
    }
    if (const std::string e = reports[k]->read(); !e.empty()) {
      ADD_FAILURE() << "harness: " << e << " (run " << k << " did not start)";
      continue;
    }
    results[k].status = status;
    std::FILE* f = std::fopen(outs[k].c_str(), "rb");
    if (f) {
      char buf[4096];
      std::size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) results[k].out.append(buf, got);
      std::fclose(f);
    }
    f = std::fopen(errs[k].c_str(), "rb");
    if (f) {
      char buf[4096];
      std::size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) results[k].err.append(buf, got);
      std::fclose(f);
    }
  }
  return results;
}

// What one run writes when it runs alone.
struct Alone {
  std::string header;                 // first two lines of a fresh summary file
  std::vector<std::string> summary;   // the run's block lines after them
  std::vector<std::string> numbers;   // its number lines, in order
  std::string energy;                 // its energy-balance line
  std::string project;                // its project block, lines joined by '\n'
};

// A summary number line: the scan value in the G10.4 field of columns 1-10.
bool is_number_line(const std::string& l) {
  return !l.empty() && l != "reflection" && l != "transmission";
}

std::map<std::string, Alone> runs_alone(const std::vector<std::string>& values) {
  std::map<std::string, Alone> ref;
  e2e::Job job;
  scan_job().write_to(job);
  for (const auto& v : values) {
    SCOPED_TRACE("alone at " + v);
    for (const char* f : {"res", "energy_error.txt", "proj.vpr"}) job.remove(f);
    const e2e::Result r = phys::run(job, {v, "0", "0"});
    EXPECT_EQ(r.status, 1) << r.out;
    Alone a;
    const auto s = e2e::split_lines(job.read("res"));
    if (s.size() < 2) {
      ADD_FAILURE() << "no summary file";
      continue;
    }
    a.header = s[0] + "\n" + s[1];
    a.summary.assign(s.begin() + 2, s.end());
    for (const auto& l : a.summary)
      if (is_number_line(l)) a.numbers.push_back(l);
    a.energy = job.read("energy_error.txt");
    a.project = job.read("proj.vpr");
    ref[v] = a;
  }
  return ref;
}

// Splits a project file at its "reflection" titles (run index 0: a block
// begins with its title).
std::vector<std::string> project_blocks(const std::string& text) {
  std::vector<std::string> blocks;
  for (const auto& l : e2e::split_lines(text)) {
    if (l == "reflection" || blocks.empty()) blocks.emplace_back();
    blocks.back() += l + "\n";
  }
  return blocks;
}

class SideBySideScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    values_ = new std::vector<std::string>(scan_values());
    alone_ = new std::map<std::string, Alone>(runs_alone(*values_));
  }
  static void TearDownTestSuite() {
    delete values_;
    delete alone_;
  }

  // One round: the sixteen runs at once in a fresh folder, the summary file
  // either missing (its header made by whichever run gets there first) or
  // already started with its header, as an earlier part of a scan leaves it.
  void round(bool summary_exists) {
    ASSERT_EQ(alone_->size(), static_cast<std::size_t>(RUNS));
    const Alone& first = alone_->begin()->second;
    e2e::Job job;
    scan_job().write_to(job);
    if (summary_exists) job.write("res", first.header + "\n");
    std::vector<std::vector<std::string>> args;
    for (const auto& v : *values_) args.push_back({v, "0", "0"});
    const auto results =
        run_together(job.dir(), std::filesystem::path(job.dir()).parent_path().string(), args);
    for (std::size_t k = 0; k < results.size(); ++k) {
      EXPECT_EQ(results[k].status, 1) << (*values_)[k] << "\n" << results[k].out;
      EXPECT_EQ(results[k].err, "") << (*values_)[k];
    }

    // Nothing left behind but the job files and the three shared files.
    EXPECT_EQ(job.files(), (std::vector<std::string>{"energy_error.txt", "in.txt", "out.txt",
                                                     "proj.vpr", "res", "stack.txt",
                                                     "vorlak.ctr"}));

    // Summary: the header once, at the top; then the runs' lines, each whole
    // and each exactly once, every run's number lines in their own order.
    const std::string text = job.read("res");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto lines = e2e::split_lines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0] + "\n" + lines[1], first.header);
    std::vector<std::string> got(lines.begin() + 2, lines.end());
    std::vector<std::string> want;
    for (const auto& [v, a] : *alone_) want.insert(want.end(), a.summary.begin(), a.summary.end());
    EXPECT_EQ(std::count(got.begin(), got.end(), "reflection"), RUNS);
    EXPECT_EQ(std::count(got.begin(), got.end(), "transmission"), RUNS);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "lines lost, doubled or torn";
    for (const auto& [v, a] : *alone_) {
      std::vector<std::string> mine;
      const std::string field = a.numbers.empty() ? std::string("?") : a.numbers[0].substr(0, 10);
      for (std::size_t k = 2; k < lines.size(); ++k)
        if (lines[k].compare(0, 10, field) == 0) mine.push_back(lines[k]);
      EXPECT_EQ(mine, a.numbers) << "run " << v;
    }
    // Each run's block in one piece: the lines after the header fall into
    // blocks that are, one for one, the blocks of the runs alone.
    const std::size_t block = first.summary.size();
    ASSERT_EQ(lines.size(), 2 + block * RUNS);
    std::vector<std::string> blocks, alone_blocks;
    for (std::size_t k = 2; k < lines.size(); k += block) {
      std::string b;
      for (std::size_t j = k; j < k + block; ++j) b += lines[j] + "\n";
      blocks.push_back(b);
    }
    for (const auto& [v, a] : *alone_) {
      std::string b;
      for (const auto& l : a.summary) b += l + "\n";
      alone_blocks.push_back(b);
    }
    std::sort(blocks.begin(), blocks.end());
    std::sort(alone_blocks.begin(), alone_blocks.end());
    EXPECT_EQ(blocks, alone_blocks) << "a run's block was cut by another run's lines";

    // Energy balance: one whole line per run.
    got = e2e::split_lines(job.read("energy_error.txt"));
    want.clear();
    for (const auto& [v, a] : *alone_) want.push_back(a.energy.substr(0, a.energy.size() - 1));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    // Project file: sixteen blocks, each in one piece as the run wrote it.
    got = project_blocks(job.read("proj.vpr"));
    want.clear();
    for (const auto& [v, a] : *alone_) want.push_back(a.project);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(RUNS));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "a block was cut by another run's lines";
  }

  static std::vector<std::string>* values_;
  static std::map<std::string, Alone>* alone_;
};

std::vector<std::string>* SideBySideScan::values_ = nullptr;
std::map<std::string, Alone>* SideBySideScan::alone_ = nullptr;

// The reference runs themselves: each number line whole, led by its own scan
// value in the G10.4 field, the energy line and project block of the run.
TEST_F(SideBySideScan, EachRunAloneWritesWholeLinesOfItsScanValue) {
  ASSERT_EQ(alone_->size(), static_cast<std::size_t>(RUNS));
  for (const auto& [v, a] : *alone_) {
    SCOPED_TRACE(v);
    EXPECT_EQ(a.header, "parameter    order        TE              TM\n");
    // Reflection: 7 rows, transmission: 7 rows, then two empty lines.
    ASSERT_EQ(a.summary.size(), 19u);
    EXPECT_EQ(a.summary[0], "reflection");
    EXPECT_EQ(a.summary[8], "");
    EXPECT_EQ(a.summary[9], "transmission");
    EXPECT_EQ(a.summary[17], "");
    EXPECT_EQ(a.summary[18], "");
    ASSERT_EQ(a.numbers.size(), 14u);
    for (std::size_t k = 0; k < a.numbers.size(); ++k) {
      const std::string& l = a.numbers[k];
      EXPECT_EQ(l.size(), 51u) << l;
      EXPECT_EQ(std::strtod(l.substr(0, 10).c_str(), nullptr), std::strtod(v.c_str(), nullptr))
          << l;
      EXPECT_EQ(l.substr(10, 2), "  ");
      EXPECT_EQ(std::atoi(l.substr(12, 3).c_str()), static_cast<int>(k % 7) - 3) << l;
    }
    const auto e = phys::numbers(a.energy);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0], std::strtod(v.c_str(), nullptr));
    EXPECT_EQ(a.energy.size(), 63u);  // 62 columns and the newline
    const auto blocks = phys::parse_project(a.project);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].refl.size(), 3u);
    EXPECT_EQ(blocks[0].trans.size(), 5u);
  }
  // The runs differ: no two project blocks or number lines are alike.
  std::vector<std::string> blocks;
  for (const auto& [v, a] : *alone_) blocks.push_back(a.project);
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
}

TEST_F(SideBySideScan, RunsAppendToAStartedSummaryFile) {
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    round(true);
  }
}

TEST_F(SideBySideScan, RunsRaceToCreateTheSummaryFile) {
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    round(false);
  }
}

// Per-order (or ellipsometric) files of a scan: every run adds one line to
// each of them. Rounds of the runs at once leave in every file one whole line
// per run (29 columns: the scan value in G12.4, 2X, one G15.8 value) and
// nothing else in the folder.
void per_order_rounds(int i_eff, const std::vector<std::string>& result_files) {
  const auto values = scan_values();
  std::vector<double> want;
  for (const auto& v : values) want.push_back(std::strtod(v.c_str(), nullptr));
  std::sort(want.begin(), want.end());
  std::vector<std::vector<std::string>> args;
  for (const auto& v : values) args.push_back({v, "0", "0"});
  std::vector<std::string> folder = {"in.txt", "out.txt", "stack.txt", "vorlak.ctr"};
  folder.insert(folder.end(), result_files.begin(), result_files.end());
  std::sort(folder.begin(), folder.end());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    e2e::Job job;
    phys::JobSetup s = scan_job();
    s.iout = 3;
    s.i_eff = i_eff;
    s.project = false;
    s.write_to(job);
    const auto results =
        run_together(job.dir(), std::filesystem::path(job.dir()).parent_path().string(), args);
    for (std::size_t k = 0; k < results.size(); ++k) {
      EXPECT_EQ(results[k].status, 1) << values[k] << "\n" << results[k].out;
      EXPECT_EQ(results[k].err, "") << values[k];
    }
    EXPECT_EQ(job.files(), folder);
    for (const auto& name : result_files) {
      SCOPED_TRACE(name);
      const std::string text = job.read(name);
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n');
      std::vector<double> got;
      for (const auto& l : e2e::split_lines(text)) {
        EXPECT_EQ(l.size(), 29u) << l;
        const auto v = phys::numbers(l);
        EXPECT_EQ(v.size(), 2u) << l;
        if (!v.empty()) got.push_back(v[0]);
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << "lines lost, doubled or torn";
    }
  }
}

TEST(SideBySideScanFiles, PerOrderFilesGetOneWholeLinePerRun) {
  std::vector<std::string> files;
  for (const char* tag : {"m03", "m02", "m01", "000", "p01", "p02", "p03"})
    for (const char* ext : {".re", ".rm", ".te", ".tm"})
      files.push_back(std::string("res") + tag + ext);
  per_order_rounds(0, files);
}

TEST(SideBySideScanFiles, EllipsometricFilesGetOneWholeLinePerRun) {
  per_order_rounds(5, {"res.rco", "res.rta", "res.tco", "res.tta"});
}

// The end mark into the energy-balance file (iout 0): each run's energy line
// and its end mark stand together, whatever the runs side by side append.
TEST(SideBySideScanFiles, EndMarkFollowsItsOwnEnergyLine) {
  const auto values = scan_values();
  std::vector<std::vector<std::string>> args;
  for (const auto& v : values) args.push_back({v, "0", "0"});
  e2e::Job job;
  phys::JobSetup s = scan_job();
  s.iout = 0;
  s.fname_out = "energy_error.txt";
  s.project = false;
  s.write_to(job);
  const auto results =
      run_together(job.dir(), std::filesystem::path(job.dir()).parent_path().string(), args);
  for (std::size_t k = 0; k < results.size(); ++k)
    EXPECT_EQ(results[k].status, 1) << values[k] << "\n" << results[k].out;
  const std::vector<std::string> lines = e2e::split_lines(job.read("energy_error.txt"));
  ASSERT_EQ(lines.size(), 3 * values.size());
  std::vector<double> got, want;
  for (std::size_t k = 0; k < lines.size(); k += 3) {
    const auto v = phys::numbers(lines[k]);
    ASSERT_EQ(v.size(), 3u) << lines[k];
    got.push_back(v[0]);
    EXPECT_EQ(lines[k + 1], " --- end of run ---");
    EXPECT_EQ(lines[k + 2], "");
  }
  for (const auto& v : values) want.push_back(std::strtod(v.c_str(), nullptr));
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

}  // namespace
