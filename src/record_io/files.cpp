// Console records and result files: every line goes out with one write(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "record_io/record_io.hpp"

namespace rio {

namespace {

// Writes all of `s` to fd 1 (a console or pipe line is short, so this is one
// write in practice; a partial write is completed rather than lost).
void write_stdout(const std::string& s) {
  std::fflush(stdout);  // keep order with anything printed through stdio
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(1, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void print_record(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += ' ';
  s += text;
  s += '\n';
  write_stdout(s);
}

void print_line(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 1);
  s += text;
  s += '\n';
  write_stdout(s);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

OutFile::~OutFile() { close(); }

bool OutFile::open_append(const std::string& path, bool create) {
  close();
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

bool OutFile::write_record(std::string_view line) {
  if (fd_ < 0) return false;
  std::string s;
  s.reserve(line.size() + 1);
  s += line;
  s += '\n';
  // One write: O_APPEND puts the whole line at the end of the file at once,
  // so lines of runs working side by side never interleave.
  ssize_t n;
  do {
    n = ::write(fd_, s.data(), s.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(s.size());
}

void OutFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace rio
