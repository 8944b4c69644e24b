// Console records and result files: every console line goes out with one
// write(2); every append to a result file goes out whole under its write lock
// or is taken back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::string problem_text(int problem) {
  if (problem == NOT_REGULAR) return "not a regular file";
  return std::strerror(problem);
}

namespace {

// The folder that holds the entry `path` ("." for a name without one).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// 0 when `folder` is a folder whose entries may be added or removed.
int folder_problem(const std::string& folder, struct stat& st) {
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

}  // namespace

std::string link_target(const std::string& path) {
  std::string at = path;
  char buf[4096];
  for (int hop = 0; hop < 40; ++hop) {  // the system's own limit on a chain of links
    const ssize_t n = ::readlink(at.c_str(), buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) break;
    const std::string link(buf, static_cast<std::size_t>(n));
    const std::string folder = folder_of(at);
    at = link[0] == '/' || folder == "." ? link : folder + "/" + link;
  }
  return at;
}

int append_problem(const std::string& path, bool create) {
  if (path.empty()) return ENOENT;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return NOT_REGULAR;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
  }
  if (errno != ENOENT) return errno;  // a part of the path is no folder, a loop, ...
  if (!create) return ENOENT;
  // A dangling symbolic link would be followed by the open: the folder of
  // the end of its chain is the one that must take the new file.
  return folder_problem(folder_of(link_target(path)), st);
}

int delete_problem(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return NOT_REGULAR;
  struct stat dir;
  if (const int p = folder_problem(folder_of(path), dir); p != 0) return p;
  const uid_t me = ::geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && st.st_uid != me && dir.st_uid != me)
    return EPERM;
  return 0;
}

OutFile::~OutFile() { close(); }

// The file is opened without waiting (O_NONBLOCK: opening a FIFO would wait
// for a reader, a device may never take the data) and refused unless the file
// opened is a regular one. It is opened for reading as well, so that an
// append can see whether the file ends with a line end; a file that may only
// be written is opened for writing alone.
bool OutFile::open_append(const std::string& path, bool create) {
  close();
  problem_ = 0;
  int flags = O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (create) flags |= O_CREAT;
  int fd = -1;
  for (int mode : {O_RDWR, O_WRONLY}) {
    do {
      fd = ::open(path.c_str(), flags | mode, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EACCES) break;
  }
  struct stat st;
  if (fd < 0) {
    // A FIFO without a reader (ENXIO) or a folder (EISDIR): not a file.
    problem_ = errno;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) problem_ = NOT_REGULAR;
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem_ = NOT_REGULAR;
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  return true;
}

namespace {

// The write lock of a result file (fcntl, whole file) while it is held; every
// run takes it around each of its appends. Where the file or its file system
// has no such locks the append goes on without it.
class WriteLock {
 public:
  explicit WriteLock(int fd) : fd_(fd) { held_ = set(F_WRLCK); }
  ~WriteLock() {
    if (held_) set(F_UNLCK);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  bool set(short type) {
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, however it grows
    int r;
    do {
      r = ::fcntl(fd_, F_SETLKW, &l);
    } while (r < 0 && errno == EINTR);
    return r == 0;
  }
  int fd_;
  bool held_;
};

}  // namespace

bool OutFile::append(std::string_view text) {
  if (fd_ < 0) return false;
  problem_ = 0;
  const WriteLock lock(fd_);
  struct stat st;
  const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  const off_t before = regular ? st.st_size : 0;
  // A file whose last line was left without its line end (a run killed in
  // the middle of its append) gets one first, so that this append's lines
  // stand whole on lines of their own.
  char last = '\n';
  if (before > 0 && ::pread(fd_, &last, 1, before - 1) != 1) last = '\n';
  const std::string_view pieces[2] = {last != '\n' && !text.empty() ? "\n" : "", text};
  // O_APPEND puts every piece at the end, which is this append's own end
  // while the lock is held; a short write is completed, not lost.
  std::size_t done = 0;  // bytes of this append in the file
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        problem_ = n < 0 ? errno : ENOSPC;
        // Take back what reached the file: only while it is the file's tail,
        // so that nothing of another writer is ever cut.
        if (regular && done > 0 && ::fstat(fd_, &st) == 0 &&
            st.st_size == before + static_cast<off_t>(done)) {
          int r;
          do {
            r = ::ftruncate(fd_, before);
          } while (r < 0 && errno == EINTR);
        }
        return false;
      }
      done += static_cast<std::size_t>(n);
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return true;
}

bool OutFile::write_record(std::string_view line) {
  if (fd_ < 0) return false;
  if (in_block_) {
    block_ += line;
    block_ += '\n';
    return true;
  }
  std::string s;
  s.reserve(line.size() + 1);
  s += line;
  s += '\n';
  return append(s);
}

void OutFile::begin_block() {
  block_.clear();
  in_block_ = true;
}

bool OutFile::commit_block() {
  in_block_ = false;
  const bool ok = append(block_);
  block_.clear();
  return ok;
}

void OutFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_block_ = false;
  block_.clear();
}

}  // namespace rio
