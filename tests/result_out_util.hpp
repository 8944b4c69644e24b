// Helpers of the result-output tests: a scratch folder, file reading,
// capture of standard output, a file that takes no more data, and running a
// piece of code in a child process (for resource limits that must not touch
// the test program itself).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rot {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vq7_out_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries of the folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Lines of a text (a final newline ends the last line, it opens no new one).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

inline std::vector<std::string> file_lines(const std::string& path) {
  return lines_of(read_file(path));
}

// Blank-separated words of a line, read as numbers.
inline std::vector<double> numbers(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  std::string w;
  while (in >> w) v.push_back(std::strtod(w.c_str(), nullptr));
  return v;
}

// Runs `f` with standard output (descriptor 1) sent to a file and returns
// what it wrote there.
template <class F>
std::string capture_stdout(F&& f) {
  std::fflush(stdout);
  char name[] = "/tmp/vq7_stdout_XXXXXX";
  const int fd = ::mkstemp(name);
  const int saved = ::dup(1);
  ::dup2(fd, 1);
  f();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fd);
  std::string out = read_file(name);
  ::unlink(name);
  return out;
}

// A regular file that takes nothing more, as on a full disk: the file is
// made `size` bytes long (sparse) and, while the object lives, the process's
// file-size limit stands at that size (SIGXFSZ ignored), so every write at
// its end fails; smaller files are written as usual.
class FullFile {
 public:
  explicit FullFile(const std::string& path, off_t size = off_t{1} << 30) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    if (saved_.rlim_cur != RLIM_INFINITY && static_cast<off_t>(saved_.rlim_cur) < size)
      size = static_cast<off_t>(saved_.rlim_cur);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) std::abort();
    ::close(fd);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = saved_;
    lim.rlim_cur = static_cast<rlim_t>(size);
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) std::abort();
    size_ = size;
  }
  ~FullFile() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FullFile(const FullFile&) = delete;
  FullFile& operator=(const FullFile&) = delete;
  off_t size() const { return size_; }

 private:
  struct rlimit saved_ = {};
  void (*old_handler_)(int) = SIG_DFL;
  off_t size_ = 0;
};

// Runs `f` in a child process and returns its exit status (f's value);
// -1 when the child did not exit normally.
template <class F>
int in_child(F&& f) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(f());
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

}  // namespace rot
