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
// When the harness itself cannot start the program (fork, a file of its own,
// the change of user, the folder, a limit, exec, the copy of the program), the
// calling test fails with a message that names the step, and the result's
// status is -1: never a status the program could have given.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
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
  int status = -1;   // exit status; 128 + signal number when killed by a signal;
                     // -1 when the harness could not run the program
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
                              // whom file permissions hold (a copy of the program in
                              // the job's temporary folder, which nobody can reach
                              // wherever the build tree lives)
  long long file_size = -1;   // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it (it holds
                              // for the captured standard output too); -1 leaves it
};

// The steps of a child between fork and exec report their failure to the
// parent through a close-on-exec pipe: the child writes the step and errno and
// ends; a successful exec closes the pipe with nothing written. Only
// async-signal-safe calls in the child (the parent may run threads).
class ChildReport {
 public:
  ChildReport() {
    if (::pipe2(fd_, O_CLOEXEC) != 0) fd_[0] = fd_[1] = -1;
  }
  ~ChildReport() {
    for (int fd : fd_)
      if (fd >= 0) ::close(fd);
  }
  ChildReport(const ChildReport&) = delete;
  ChildReport& operator=(const ChildReport&) = delete;

  // "" when the pipe is there; else why not (the caller does not fork).
  std::string setup_error() const {
    return fd_[0] < 0 ? std::string("pipe: ") + std::strerror(errno) : std::string();
  }
  // In the child: reports that `step` failed (with errno) and ends the child.
  [[noreturn]] void fail(const char* step) const noexcept {
    Message m{};
    m.err = errno;
    for (std::size_t k = 0; step[k] != '\0' && k + 1 < sizeof m.step; ++k) m.step[k] = step[k];
    [[maybe_unused]] ssize_t n = ::write(fd_[1], &m, sizeof m);
    ::_exit(127);
  }
  // In the parent, right after fork: lets the pipe close when the child execs.
  void parent_side() {
    if (fd_[1] >= 0) ::close(fd_[1]);
    fd_[1] = -1;
  }
  // In the parent, once the child has ended: "" when it reached exec, else
  // the step that failed and why.
  std::string read() const {
    Message m{};
    ssize_t n;
    while ((n = ::read(fd_[0], &m, sizeof m)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof m)) return {};
    return std::string(m.step) + ": " + std::strerror(m.err);
  }

 private:
  struct Message {
    int err;
    char step[120];
  };
  int fd_[2] = {-1, -1};
};

// Waits for `pid`; the status as Result holds it, -1 (with errno) when waitpid fails.
inline int wait_status(pid_t pid) {
  int ws = 0;
  while (::waitpid(pid, &ws, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return -1;
}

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
    Result r;
    const bool drop = limits.unprivileged && geteuid() == 0;
    std::string program = VORLAK_BINARY;
    if (drop) {
      // User nobody must reach the program and the job folder: the build tree
      // may sit in a private folder (a clone in root's home), so nobody runs a
      // copy of the program in a folder of its own under the job's temporary
      // folder, which (like the job folder) it may pass through.
      const std::filesystem::path bin = root_ / "bin";
      std::error_code ec;
      std::filesystem::create_directory(bin, ec);
      if (!ec) std::filesystem::permissions(bin, std::filesystem::perms(0755), ec);
      if (!ec)
        std::filesystem::copy_file(VORLAK_BINARY, bin / "vorlak_q7",
                                   std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) std::filesystem::permissions(bin / "vorlak_q7", std::filesystem::perms(0755), ec);
      if (ec || ::chmod(root_.c_str(), 0711) != 0 || ::chmod(dir().c_str(), 0711) != 0) {
        ADD_FAILURE() << "harness: copy of " << VORLAK_BINARY << " for user nobody into " << bin
                      << " failed: " << (ec ? ec.message() : std::strerror(errno))
                      << " (the program did not run)";
        return r;
      }
      program = (bin / "vorlak_q7").string();
    }
    std::vector<std::string> argv_s;
    argv_s.push_back(program);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);

    const std::string jobdir = dir();
    ChildReport report;
    if (const std::string e = report.setup_error(); !e.empty()) {
      ADD_FAILURE() << "harness: " << e << " (the program did not run)";
      return r;
    }
    pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "harness: fork: " << std::strerror(errno) << " (the program did not run)";
      return r;
    }
    if (pid == 0) {
      int fi = ::open(in.c_str(), O_RDONLY);
      if (fi < 0) report.fail("open of the standard input file");
      int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int fe = fo < 0 ? -1 : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fo < 0 || fe < 0) report.fail("open of the standard output or error file");
      if (dup2(fi, 0) < 0 || dup2(fo, 1) < 0 || dup2(fe, 2) < 0) report.fail("dup2");
      if (drop) {
        if (setgroups(0, nullptr) != 0) report.fail("setgroups (no supplementary groups)");
        if (setgid(65534) != 0) report.fail("setgid to group 65534");
        if (setuid(65534) != 0) report.fail("setuid to user nobody (65534)");
      }
      if (chdir(jobdir.c_str()) != 0)
        report.fail(drop ? "chdir to the job folder as user nobody" : "chdir to the job folder");
      if (limits.address_space > 0) {
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = limits.address_space;
        if (setrlimit(RLIMIT_AS, &rl) != 0) report.fail("setrlimit RLIMIT_AS");
      }
      if (limits.data_size > 0) {
        const struct rlimit rl = {limits.data_size, limits.data_size};
        if (setrlimit(RLIMIT_DATA, &rl) != 0) report.fail("setrlimit RLIMIT_DATA");
      }
      if (limits.file_size >= 0) {
        const struct rlimit lim = {static_cast<rlim_t>(limits.file_size),
                                   static_cast<rlim_t>(limits.file_size)};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) report.fail("setrlimit RLIMIT_FSIZE");
      }
      alarm(limits.seconds);
      execv(argv[0], argv.data());
      report.fail(drop ? "exec of the program as user nobody" : "exec of the program");
    }
    report.parent_side();
    const int status = wait_status(pid);
    if (status < 0) {
      ADD_FAILURE() << "harness: waitpid: " << std::strerror(errno);
      return r;
    }
    if (const std::string e = report.read(); !e.empty()) {
      ADD_FAILURE() << "harness: " << e << " (the program did not run: " << argv[0] << ")"
                    << (drop ? "; user nobody must pass through every folder above " +
                                   root_.string() + " (TMPDIR sets where it goes)"
                             : std::string());
      return r;
    }
    r.status = status;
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

// The entries of a job folder with what they hold: a regular file its
// contents, a symbolic link "-> " and its target, a folder "<folder>",
// anything else "<not a regular file>". A refused run leaves it as it was.
inline std::map<std::string, std::string> folder_state(const Job& job) {
  std::map<std::string, std::string> state;
  for (const std::string& name : job.files()) {
    struct stat st;
    if (::lstat(job.path(name).c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096] = {};
      (void)!::readlink(job.path(name).c_str(), target, sizeof target - 1);
      state[name] = std::string("-> ") + target;
    } else if (S_ISDIR(st.st_mode)) {
      state[name] = "<folder>";
    } else {
      state[name] = S_ISREG(st.st_mode) ? job.read(name) : "<not a regular file>";
    }
  }
  return state;
}

// A console line that only the solution prints (the interface pass's trace,
// with l_info T): a run refused with the job never shows it.
inline constexpr const char* SOLUTION_TRACE = " 200: Layer =";
inline bool solution_ran(const Result& r) {
  return r.out.find(SOLUTION_TRACE) != std::string::npos;
}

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
