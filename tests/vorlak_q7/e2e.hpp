// End-to-end harness: runs the built vorlak_q7 program in a fresh temporary
// folder and hands back what it printed and its exit status.
//
//   e2e::Job job;                                   // new empty job folder
//   job.write("vorlak.ctr", "in.txt\nstack.txt\nout.txt\n");
//   job.write("in.txt", ...);  ...
//   e2e::Result r = job.run({"0.6328", "0", "0"});  // stdin at end of file
//   EXPECT_EQ(r.status, 1);
//   EXPECT_TRUE(r.has_line(" Incidence Angle =    0.00"));
//   std::string summary = job.read("res.txt");
//
// job.dir() is the program's current folder (job files and result files);
// stdout and stderr are captured outside it, so the folder holds only what the
// test and the program wrote. Everything is removed when the Job goes.
// e2e::Files holds a small valid job (one flat interface) to start from.
// A sanitizer report on the program's stderr fails the calling test.
// A run is killed after 120 s (a pause that never ends fails the test rather
// than hanging the suite); e2e::Limits sets a shorter time, an address-space
// or data-size limit, or a run as an unprivileged user.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

// The exit status as a process sees it: statuses above 255 (700, 705, ...)
// arrive modulo 256 on POSIX systems. Compare with EXPECT_EQ(r.status, code(700)).
inline int code(int status) { return status & 0xff; }

// A text split at '\n' (a last line without '\n' is kept).
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> v;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      v.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) v.push_back(cur);
  return v;
}

struct Result {
  int status = -1;   // exit status; 128 + signal number when killed by a signal
  std::string out;   // everything written to standard output
  std::string err;   // standard error (sanitizer reports end up here)

  // stdout split at '\n' (a last line without '\n' is kept).
  std::vector<std::string> lines() const { return split_lines(out); }
  bool has_line(const std::string& l) const {
    for (const auto& x : lines())
      if (x == l) return true;
    return false;
  }
  // The last line of stdout ("" when none): where a failing run's message is.
  std::string last_line() const {
    auto v = lines();
    return v.empty() ? std::string() : v.back();
  }
};

// Limits of one run of the program.
struct Limits {
  unsigned seconds = 120;                // killed after this (status 128 + SIGALRM)
  unsigned long long address_space = 0;  // RLIMIT_AS in bytes; 0 leaves it as it is
  unsigned long long data_size = 0;      // RLIMIT_DATA in bytes; 0 leaves it as it is
  bool unprivileged = false;  // when the tests run as root: run as user nobody, for
                              // whom file permissions hold
  long long file_size = -1;   // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it (it holds
                              // for the captured standard output too); -1 leaves it
};

class Job {
 public:
  Job() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlak_e2e_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    std::filesystem::create_directory(root_ / "job");
  }
  ~Job() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  std::string dir() const { return (root_ / "job").string(); }
  std::string path(const std::string& name) const { return (root_ / "job" / name).string(); }

  // Writes a file in the job folder (relative name; subfolders are created).
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::path p = root_ / "job" / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
  }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(root_ / "job" / name);
  }
  // Whole file in the job folder; "" when it does not exist.
  std::string read(const std::string& name) const { return slurp(root_ / "job" / name); }
  void remove(const std::string& name) const {
    std::error_code ec;
    std::filesystem::remove(root_ / "job" / name, ec);
  }
  // Names of the files in the job folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(root_ / "job"))
      v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  // Runs the program in the job folder with these arguments; `stdin_text` is
  // its standard input (empty: end of file at once).
  Result run(const std::vector<std::string>& args, const std::string& stdin_text = "",
             const Limits& limits = {}) const {
    const std::string in = (root_ / "stdin").string();
    const std::string out = (root_ / "stdout").string();
    const std::string err = (root_ / "stderr").string();
    {
      std::ofstream f(in, std::ios::binary | std::ios::trunc);
      f << stdin_text;
    }
    std::vector<std::string> argv_s;
    argv_s.push_back(VORLAK_BINARY);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);

    const std::string jobdir = dir();
    const bool drop = limits.unprivileged && geteuid() == 0;
    if (drop) {  // nobody must reach the job folder
      ::chmod(root_.c_str(), 0711);
      ::chmod(jobdir.c_str(), 0711);
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      int fi = ::open(in.c_str(), O_RDONLY);
      int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fi < 0 || fo < 0 || fe < 0) _exit(250);
      if (drop && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(252);
      if (chdir(jobdir.c_str()) != 0) _exit(250);
      if (limits.address_space > 0) {
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = limits.address_space;
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(253);
      }
      if (limits.data_size > 0) {
        const struct rlimit rl = {limits.data_size, limits.data_size};
        if (setrlimit(RLIMIT_DATA, &rl) != 0) _exit(253);
      }
      dup2(fi, 0);
      dup2(fo, 1);
      dup2(fe, 2);
      if (limits.file_size >= 0) {
        const struct rlimit lim = {static_cast<rlim_t>(limits.file_size),
                                   static_cast<rlim_t>(limits.file_size)};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(252);
      }
      alarm(limits.seconds);
      execv(argv[0], argv.data());
      _exit(251);
    }
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0) {
    }
    Result r;
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    else if (WIFSIGNALED(ws)) r.status = 128 + WTERMSIG(ws);
    r.out = slurp(out);
    r.err = slurp(err);
    // A sanitizer build reports memory and undefined-behaviour faults on
    // stderr; any such report fails the test that ran the program.
    if (r.err.find("Sanitizer") != std::string::npos ||
        r.err.find("runtime error:") != std::string::npos)
      ADD_FAILURE() << "sanitizer report from vorlak_q7:\n" << r.err;
    return r;
  }

 private:
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::filesystem::path root_;
};

// `text` with its line k (0-based) replaced by `line`; `line` may hold
// several lines ("a\nb") or be cut away entirely with keep_lines.
inline std::string replace_line(const std::string& text, int k, const std::string& line) {
  std::string out;
  int n = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += n == k ? line : text.substr(start, end - start);
    out += '\n';
    start = end + 1;
    ++n;
  }
  return out;
}
// The first n lines of `text`.
inline std::string keep_lines(const std::string& text, int n) {
  std::size_t pos = 0;
  for (int k = 0; k < n && pos < text.size(); ++k) {
    std::size_t e = text.find('\n', pos);
    pos = e == std::string::npos ? text.size() : e + 1;
  }
  return text.substr(0, pos);
}

// A minimal valid job: one flat interface between air and glass (n 1.5),
// orders -4..4 (more than propagate in either medium), tabulated -2..2,
// normal incidence, lambda 0.5 um, period 1 um, results to the console only
// (lfout F). Tests start from it and change records with replace_line; line
// numbers (0-based): input 0 iomin .. 6 pol_tm; stack 0 identifier, 1 perd,
// 2 nlayer, 3-4 superstrate, 5 its thickness, 6-7 substrate, 8 its thickness,
// 9 type, 10-11 material above, 12 thickness; output control 0 lfout, 1 iout,
// 2 l_info, 3 fname_out, 4 i_eff, 5 lpercent, 6-9 pairs, 10-13 names,
// 14 NUM_STYLE, 15 project switch.
struct Files {
  std::string ctr = "in.txt\nstack.txt\nout.txt\n";
  std::string input =
      "-4\n"      // iomin
      "4\n"       // iomax
      "0.0\n"     // theta_i
      "0.0\n"     // phi_i
      "0.5\n"     // lambda
      "T\n"       // pol_te
      "T\n";      // pol_tm
  std::string stack =
      "Q7_Stack\n"
      "1.0\n"          // perd
      "1\n"            // nlayer
      "0\n(1.0,0.0)\n" // superstrate: index given directly
      "0.0\n"          // its thickness (unused)
      "0\n(1.5,0.0)\n" // substrate
      "0.0\n"
      "1\n"            // interface 1: flat
      "0\n(1.0,0.0)\n" // medium above it
      "0.0\n";         // thickness
  std::string outctl =
      "F\n"           // lfout
      "6\n"           // iout
      "F\n"           // l_info
      "res\n"         // fname_out
      "0\n"           // i_eff
      "F\n"           // lpercent
      "-2 -2\n"       // first orders R, T
      "2 2\n"         // last orders R, T
      "0 0\n0 0\n"    // unused pairs
      "a\nb\nc\nd\n"  // unused names
      "1\n"           // NUM_STYLE
      "F\n";          // project file off

  void write_to(const Job& job) const {
    job.write("vorlak.ctr", ctr);
    job.write("in.txt", input);
    job.write("stack.txt", stack);
    job.write("out.txt", outctl);
  }
};

}  // namespace e2e
