// Result-file appends: a record or a block reaches the file whole or not at
// all, and every append waits for the write lock that another run holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "record_io/record_io.hpp"
#include "result_out_util.hpp"

namespace {

TEST(ResultAppend, BlockReachesTheFileOnlyWhenCommitted) {
  rot::TempDir dir;
  const std::string name = dir / "res.txt";
  rot::write_file(name, "earlier\n");
  rio::OutFile f;
  ASSERT_TRUE(f.open_append(name, false));
  f.begin_block();
  EXPECT_TRUE(f.write_record("reflection"));
  EXPECT_TRUE(f.write_record(""));
  EXPECT_EQ(rot::read_file(name), "earlier\n");
  EXPECT_TRUE(f.commit_block());
  EXPECT_EQ(rot::read_file(name), "earlier\nreflection\n\n");
  // After the block, records go out one by one again.
  EXPECT_TRUE(f.write_record("single"));
  EXPECT_EQ(rot::read_file(name), "earlier\nreflection\n\nsingle\n");
  // A block that is not committed is dropped with the file.
  f.begin_block();
  f.write_record("dropped");
  f.close();
  EXPECT_EQ(rot::read_file(name), "earlier\nreflection\n\nsingle\n");
}

// The file-size limit cuts an append short (the first write takes what fits,
// the next one fails): what reached the file is taken back.
TEST(ResultAppend, FailedAppendIsTakenBack) {
  rot::TempDir dir;
  const std::string name = dir / "res.txt";
  const std::string earlier = "first run\n\nsecond run\n";
  rot::write_file(name, earlier);
  const int status = rot::in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = earlier.size() + 8;
    struct rlimit lim = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 50;
    rio::OutFile f;
    if (!f.open_append(name, false)) return 51;
    if (f.write_record("a line longer than eight")) return 52;
    f.begin_block();
    f.write_record("ok");
    f.write_record("then a line past the limit");
    if (f.commit_block()) return 53;
    if (!f.write_record("fits")) return 54;  // 5 bytes: within the limit
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rot::read_file(name), earlier + "fits\n");

  // A file that takes nothing at all: the append fails from its first byte
  // on and leaves the file as it was.
  const std::string none = dir / "full.txt";
  rot::FullFile disk(none);
  rio::OutFile full;
  ASSERT_TRUE(full.open_append(none, false));
  EXPECT_FALSE(full.write_record("no room"));
  full.begin_block();
  full.write_record("no room");
  EXPECT_FALSE(full.commit_block());
  struct stat st;
  ASSERT_EQ(::stat(none.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, disk.size());
}

// A file whose last line lacks its line end (a run killed in the middle of
// its append): the next append starts on a line of its own; one that fails
// is taken back with its line end, leaving the partial line as it was.
TEST(ResultAppend, AfterAPartialLineOnANewLine) {
  rot::TempDir dir;
  const std::string name = dir / "res.txt";
  const std::string killed = "whole\npart";
  rot::write_file(name, killed);
  const int status = rot::in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = killed.size() + 3;  // the line end and two characters
    struct rlimit lim = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 50;
    rio::OutFile f;
    if (!f.open_append(name, false)) return 51;
    return f.write_record("title") ? 52 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rot::read_file(name), killed);

  rio::OutFile f;
  ASSERT_TRUE(f.open_append(name, false));
  f.begin_block();
  f.write_record("title");
  f.write_record("");
  ASSERT_TRUE(f.commit_block());
  EXPECT_TRUE(f.write_record("line"));
  EXPECT_EQ(rot::read_file(name), killed + "\ntitle\n\nline\n");
  f.close();

  // A file that may only be written (where permissions hold, its end cannot
  // be read back) is appended to as before.
  rot::write_file(name, "a\n");
  ASSERT_EQ(::chmod(name.c_str(), 0200), 0);
  ASSERT_TRUE(f.open_append(name, false));
  EXPECT_TRUE(f.write_record("b"));
  f.close();
  ::chmod(name.c_str(), 0644);
  EXPECT_EQ(rot::read_file(name), "a\nb\n");
}

// True when /proc/locks lists a lock of process `pid`, held or (`waiting`)
// waited for: the lines of waiting processes carry "->".
bool listed_in_locks(pid_t pid, bool waiting) {
  std::ifstream locks("/proc/locks");
  std::string line;
  std::string who(1, ' ');
  who.append(std::to_string(pid)).push_back(' ');
  while (std::getline(locks, line))
    if ((line.find("->") != std::string::npos) == waiting && line.find(who) != std::string::npos)
      return true;
  return false;
}

// Another run holds the write lock: an append waits until it is released, so
// it never lands among the other run's lines.
TEST(ResultAppend, AppendWaitsForTheWriteLock) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks";
  rot::TempDir dir;
  const std::string name = dir / "res.txt";
  rot::write_file(name, "");
  int locked[2], go[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::fflush(nullptr);
  // The other run: takes the lock, then writes its block in two pieces when
  // told to, and releases the lock by ending.
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLKW, &l) != 0) ::_exit(2);
    (void)!::write(locked[1], "L", 1);
    char c;
    (void)!::read(go[0], &c, 1);
    (void)!::write(fd, "other 1\n", 8);
    (void)!::write(fd, "other 2\n", 8);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(locked[0], &c, 1), 1);
  int ws = 0;
  if (!listed_in_locks(holder, false)) {  // /proc/locks of another pid namespace
    (void)!::write(go[1], "G", 1);
    ::waitpid(holder, &ws, 0);
    GTEST_SKIP() << "locks not listed by process";
  }
  const pid_t appender = ::fork();
  if (appender == 0) {
    rio::OutFile f;
    ::_exit(f.open_append(name, false) && f.write_record("mine") ? 0 : 3);
  }
  // Wait until the appender is seen waiting for the lock; if it ends
  // first, it did not wait.
  bool waited = false;
  while (!(waited = listed_in_locks(appender, true))) {
    if (::waitpid(appender, &ws, WNOHANG) == appender) break;
    ::usleep(1000);
  }
  EXPECT_TRUE(waited) << "the append did not wait for the lock";
  (void)!::write(go[1], "G", 1);
  ::waitpid(holder, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  if (waited) {
    ::waitpid(appender, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  }
  EXPECT_EQ(rot::read_file(name), "other 1\nother 2\nmine\n");
  for (int fd : {locked[0], locked[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
