// File layer: job files read under a shared lock, result files appended with
// one write per line, console records.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "record_io/record_io.hpp"

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rio_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

using JobFile = TempDir;
using ResultFile = TempDir;

TEST_F(JobFile, OpenFailsForMissingFileDirectoryAndExclusiveWriter) {
  using Why = rio::RecordReader::OpenError;
  rio::RecordReader r;
  EXPECT_FALSE(r.open(path("missing.txt")));
  EXPECT_EQ(r.open_error(), Why::MISSING);
  EXPECT_FALSE(r.is_open());
  EXPECT_FALSE(r.open(dir_));
  EXPECT_EQ(r.open_error(), Why::NOT_A_FILE);

  // Only regular files: a FIFO (whose open would wait for a writer) and an
  // endless device are refused at once.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", path("zero").c_str()), 0);
  for (const char* name : {"fifo", "zero"}) {
    EXPECT_FALSE(r.open(path(name))) << name;
    EXPECT_EQ(r.open_error(), Why::NOT_A_FILE) << name;
  }

  const std::string job = path("input.txt");
  write(job, "1 2\n");
  const int writer = ::open(job.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(r.open(job));  // a writer holds the file
  EXPECT_EQ(r.open_error(), Why::HELD);
  ::flock(writer, LOCK_UN);

  ASSERT_TRUE(r.open(job));
  EXPECT_EQ(r.open_error(), Why::NONE);
  EXPECT_EQ(r.id(), rio::file_id(job));
  EXPECT_EQ(r.id(), rio::entry_id(job));
  EXPECT_NE(::flock(writer, LOCK_EX | LOCK_NB), 0);  // and now we shut it out
  rio::RecordReader other;  // other readers share the file
  EXPECT_TRUE(other.open(job));
  other.close();

  // Moving the reader moves the lock with it.
  rio::RecordReader moved(std::move(r));
  EXPECT_FALSE(r.is_open());
  EXPECT_TRUE(moved.is_open());
  EXPECT_NE(::flock(writer, LOCK_EX | LOCK_NB), 0);
  int a = 0, b = 0;
  ASSERT_TRUE(moved.read({a, b}));
  EXPECT_EQ(a + b, 3);
  moved.close();
  EXPECT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  ::close(writer);
}

TEST_F(JobFile, ReadsRecordsAsNeededWithWindowsEndings) {
  const std::string job = path("stack.txt");
  write(job, "'Q7_Stack'\r\n0.5 2\r\n");
  rio::RecordReader r;
  ASSERT_TRUE(r.open(job));
  std::string id;
  ASSERT_TRUE(r.read({rio::Text{id, 10}}));
  EXPECT_EQ(id, "Q7_Stack");

  // Records are taken from the file as statements need them, not read up
  // front: a record appended now is still found.
  std::ofstream(job, std::ios::app | std::ios::binary) << "(1.5,0.1)\r\n";
  double perd = 0;
  int n = 0;
  rio::cplx idx;
  ASSERT_TRUE(r.read({perd, n}));
  EXPECT_EQ(perd, 0.5);
  EXPECT_EQ(n, 2);
  ASSERT_TRUE(r.read({idx}));
  EXPECT_EQ(idx, rio::cplx(1.5, 0.1));
  EXPECT_FALSE(r.read({n}));
}

TEST_F(JobFile, LongFileAcrossReadBlocks) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + " " + std::string(i % 37, 'x') + "\n";
  const std::string job = path("table.txt");
  write(job, text);
  rio::RecordReader r;
  ASSERT_TRUE(r.open(job));
  for (int i = 0; i < 5000; ++i) {
    int v = -1;
    ASSERT_TRUE(r.read({v}));
    ASSERT_EQ(v, i);
  }
  int v = -1;
  EXPECT_FALSE(r.read({v}));
}

// A record may be 1 MiB long; a longer one (or a file that is one endless
// line) ends the read with the file's name, however the file goes on.
TEST_F(JobFile, RecordLongerThanTheLimitEndsTheRead) {
  const std::string job = path("job.txt");
  const std::string longest(rio::RECORD_MAX, '7');
  write(job, "1\n" + longest + "\n" + longest + "7\n2\n");
  rio::RecordReader r;
  ASSERT_TRUE(r.open(job));
  int v = 0;
  std::string text;
  ASSERT_TRUE(r.read({v}));
  ASSERT_TRUE(r.read({rio::Text{text}}));
  EXPECT_EQ(text.size(), 260u);
  try {
    r.read({v});
    ADD_FAILURE() << "a record of RECORD_MAX + 1 characters was read";
  } catch (const rio::RecordTooLong& e) {
    EXPECT_EQ(e.path, job);
  }

  for (const std::string& body : {std::string(2 * rio::RECORD_MAX, ' '),  // no line end at all
                                  std::string(rio::RECORD_MAX + 1, 'x') + "\r\n"}) {
    write(job, body);
    ASSERT_TRUE(r.open(job));
    EXPECT_THROW(r.read({v}), rio::RecordTooLong);
  }
}

// A value that goes on over record ends (a quoted text, the blanks of a
// complex value) may run over RECORD_MAX characters, line ends included, and
// no more; the count of records ahead meets the record bound as a read does.
TEST_F(JobFile, ValueAndCountStopAtTheRecordBound) {
  const std::string job = path("job.txt");
  // A quoted text over records of 99 characters and their line ends, `len`
  // characters from its opening quote to its closing one.
  auto quoted = [](std::size_t len) {
    std::string t = "'";
    while (t.size() + 100 < len) t += std::string(99, 'q') + "\n";
    t += std::string(len - 1 - t.size(), 'q') + "'";
    return t;
  };
  struct Case {
    const char* what;
    std::string text;
    bool too_long;
  };
  const Case cases[] = {
      {"quoted text of RECORD_MAX characters", quoted(rio::RECORD_MAX) + "\n7\n", false},
      {"one character more", quoted(rio::RECORD_MAX + 1) + "\n7\n", true},
      {"quote never closed", quoted(3 * rio::RECORD_MAX).substr(0, 3 * rio::RECORD_MAX - 1), true},
      {"complex value over blank records", "(1.5," + std::string(3 * rio::RECORD_MAX, '\n') + "2)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(job, c.text);
    rio::RecordReader r;
    ASSERT_TRUE(r.open(job));
    std::string text;
    rio::cplx z;
    int v = 0;
    const bool is_text = c.text[0] == '\'';
    if (c.too_long) {
      try {
        is_text ? r.read({rio::Text{text}}) : r.read({z});
        ADD_FAILURE() << "read past the bound";
      } catch (const rio::RecordTooLong& e) {
        EXPECT_EQ(e.path, job);
      }
      continue;
    }
    ASSERT_TRUE(r.read({rio::Text{text}}));
    EXPECT_EQ(text, std::string(260, 'q'));
    ASSERT_TRUE(r.read({v}));
    EXPECT_EQ(v, 7);
  }

  // The count of records ahead: a record of RECORD_MAX characters counts, a
  // longer one ends the count even when the limit would stop it only after.
  write(job, "3\n" + std::string(rio::RECORD_MAX, 'x') + "\n1\n" +
                 std::string(rio::RECORD_MAX + 1, 'x') + "\n2\n");
  rio::RecordReader r;
  ASSERT_TRUE(r.open(job));
  int n = 0;
  ASSERT_TRUE(r.read({n}));
  EXPECT_EQ(r.records_ahead(2), 2u);
  EXPECT_THROW(r.records_ahead(3), rio::RecordTooLong);
}

// The records ahead that hold a value, counted from where the reading stands
// (in the buffer and in the file), without moving it.
TEST_F(JobFile, RecordsAheadCountsValuesWithoutReading) {
  std::string text = "head\n";
  for (int i = 0; i < 3000; ++i) text += i % 3 == 0 ? " \t\r\n" : std::to_string(i) + "\n";
  text += "last";  // no line end
  const std::string job = path("stack.txt");
  write(job, text);
  rio::RecordReader r;
  ASSERT_TRUE(r.open(job));
  std::string head;
  ASSERT_TRUE(r.read({rio::Text{head}}));
  EXPECT_EQ(r.records_ahead(100000), 2001u);
  EXPECT_EQ(r.records_ahead(7), 7u);
  int v = 0;
  ASSERT_TRUE(r.read({v}));
  EXPECT_EQ(v, 1);  // the blank record was passed over; the count moved nothing
  EXPECT_EQ(r.records_ahead(100000), 2000u);

  rio::RecordReader mem;
  mem.open_text("1\n\n, \n/\n");
  EXPECT_EQ(mem.records_ahead(10), 3u);
}

TEST_F(ResultFile, AppendCreateAndFailures) {
  const std::string out = path("res.txt");
  EXPECT_FALSE(rio::file_exists(out));
  rio::OutFile f;
  EXPECT_FALSE(f.open_append(out, false));  // must exist
  EXPECT_FALSE(f.is_open());
  EXPECT_FALSE(f.write_record("x"));
  ASSERT_TRUE(f.open_append(out, true));
  EXPECT_TRUE(f.write_record("first"));
  EXPECT_TRUE(f.write_record(""));
  f.close();
  EXPECT_TRUE(rio::file_exists(out));
  EXPECT_TRUE(rio::file_exists(dir_));
  ASSERT_TRUE(f.open_append(out, false));
  rio::LineBuf b;
  b.G(632.8, 10, 4);
  b.X(2);
  b.I(-3, 3);
  EXPECT_TRUE(f.write_record(b.view()));
  f.close();
  EXPECT_EQ(slurp(out), "first\n\n 632.8       -3\n");

  EXPECT_FALSE(f.open_append(path("no/such/dir.txt"), true));
  EXPECT_EQ(f.problem(), ENOENT);
}

// A result file must be a regular file or not be there yet: a FIFO (whose
// open would wait for a reader, or with one, never end), a device and a
// folder are refused at once, also through a link, and also while a reader
// holds the FIFO open.
TEST_F(ResultFile, NotARegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(path("read fifo").c_str(), 0644), 0);
  const int reader = ::open(path("read fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::symlink("fifo", path("link").c_str()), 0);
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  for (const std::string name : {"fifo", "read fifo", "link", "folder"}) {
    for (const bool create : {true, false}) {
      rio::OutFile f;
      EXPECT_FALSE(f.open_append(path(name.c_str()), create)) << name;
      EXPECT_EQ(f.problem(), rio::NOT_REGULAR) << name;
      EXPECT_FALSE(f.is_open());
    }
  }
  for (const char* device : {"/dev/null", "/dev/full"}) {
    rio::OutFile f;
    EXPECT_FALSE(f.open_append(device, false)) << device;
    EXPECT_EQ(f.problem(), rio::NOT_REGULAR) << device;
  }
  char c;
  EXPECT_EQ(::read(reader, &c, 1), 0) << "nothing reached the FIFO";
  ::close(reader);
}

// The end of a chain of links, each target relative to its link's folder: a
// name that is no link is itself; a chain that ends at nothing ends at the
// name a creating open makes (and whose folder must take it).
TEST_F(ResultFile, LinkTargetFollowsChainsToTheirEnd) {
  ASSERT_EQ(::mkdir(path("out").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("out/a", path("first").c_str()), 0);     // -> out/a
  ASSERT_EQ(::symlink("real.txt", path("out/a").c_str()), 0);  // -> out/real.txt
  ASSERT_EQ(::symlink("/no/such/folder/f", path("abs").c_str()), 0);
  EXPECT_EQ(rio::link_target(path("first")), path("out/real.txt"));
  EXPECT_EQ(rio::link_target(path("plain")), path("plain"));
  EXPECT_EQ(rio::link_target(path("abs")), "/no/such/folder/f");
  EXPECT_EQ(rio::append_problem(path("first"), true), 0);
  EXPECT_EQ(rio::append_problem(path("first"), false), ENOENT);
  EXPECT_EQ(rio::append_problem(path("abs"), true), ENOENT);
  write(path("out/real.txt"), "x\n");
  EXPECT_EQ(rio::link_target(path("first")), path("out/real.txt"));
}

TEST(Console, RecordsGoOutWholeAndInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(fds[1], 1);
  std::printf("stdio first|");
  rio::print_record(" error: lambda must be positive (input)");
  rio::print_line("  1.000    ");
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got, "stdio first|  error: lambda must be positive (input)\n  1.000    \n");
}

}  // namespace
