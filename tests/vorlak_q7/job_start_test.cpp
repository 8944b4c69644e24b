// Start of a run as seen from outside: command line, banner and echo, control
// file, input and output-control files, the run-index suffix of the result
// name, the preparation of the result files and the console run header.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <map>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

namespace {

using e2e::code;

// The message of a failed run: a free-format record, so the text's own blank
// follows the record's.
std::string msg(const std::string& text) { return " " + text; }

const std::vector<std::string> kNoScan = {"0", "3", "0"};  // kind 3 replaces nothing

TEST(CommandLine, UnreadableOrMissingArgumentsGiveUsage) {
  const std::string usage =
      "  usage: vorlak_q7 scan_value scan_kind run_index [scan_value_2 scan_kind_2]";
  const std::vector<std::vector<std::string>> cases = {
      {},                              // nothing
      {"0.5", "0"},                    // run index missing
      {"x", "0", "0"},                 // scan value
      {"0.5", "1.5", "0"},             // kind must be an integer
      {"0.5", "0", "abc"},             // run index
      {"0.5", "0", "0", "y", "0"},     // fourth present but unreadable
  };
  for (const auto& args : cases) {
    e2e::Job job;
    e2e::Files().write_to(job);
    e2e::Result r = job.run(args);
    EXPECT_EQ(r.status, 120) << args.size();
    EXPECT_EQ(r.out, usage + "\n") << "nothing else is written, not even the banner";
  }
}

TEST(CommandLine, BannerAndEcho) {
  e2e::Job job;  // no job files: the run ends at the control file, after the echo
  e2e::Result one = job.run({"0.6328", "0", "-12"});
  const std::vector<std::string> banner = {
      "",
      " ************************************************",
      " * DOV Multilayer Nonparallel Grating Solver 1D *",
      " *  C-method, curvilinear coordinates           *",
      " *  Version 1.0                                 *",
      " *       Parallel Looping Implemented           *",
      " ************************************************",
      "",
      "",
  };
  std::vector<std::string> lines = one.lines();
  ASSERT_EQ(lines.size(), banner.size() + 3);
  for (std::size_t k = 0; k < banner.size(); ++k) EXPECT_EQ(lines[k], banner[k]) << k;

  // Echo: free-format items that read back to the values given.
  auto item_after = [](const std::string& line, const std::string& head) {
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    return line.substr(head.size());
  };
  double v = 0.0;
  int it = 0;
  ASSERT_TRUE(rio::parse_value(item_after(lines[9], " parameter :  "), v));
  EXPECT_EQ(v, 0.6328);
  ASSERT_TRUE(rio::parse_value(item_after(lines[10], " iter =  "), it));
  EXPECT_EQ(it, -12);
  EXPECT_EQ(lines[11], "  opening error vorlak.ctr");
  EXPECT_EQ(one.status, 100);

  e2e::Result two = job.run({"0.6328", "0", "3", "1.25", "2"});
  lines = two.lines();
  ASSERT_GE(lines.size(), 11u);
  std::string rest = item_after(lines[9], " parameter 1:  ");
  std::size_t sep = rest.find("  2:  ");
  ASSERT_NE(sep, std::string::npos) << lines[9];
  ASSERT_TRUE(rio::parse_value(rest.substr(0, sep), v));
  EXPECT_EQ(v, 0.6328);
  ASSERT_TRUE(rio::parse_value(rest.substr(sep + 6), v));
  EXPECT_EQ(v, 1.25);
}

// The run header shows the values after the scan values were applied.
TEST(CommandLine, ScanValuesReplaceByKind) {
  struct Case {
    std::vector<std::string> args;
    const char* angle;
    const char* wavelength;
    const char* truncation;
  };
  // The job: theta 10, lambda 0.5, orders -4..4.
  const Case cases[] = {
      {{"0.6328", "0", "0"}, "   10.00", "    632.800000", "   -4   thru    4"},
      {{"7.9", "1", "0"}, "   10.00", "    500.000000", "   -7   thru    7"},
      {{"-0.9", "1", "0"}, "   10.00", "    500.000000", "    0   thru    0"},
      {{"30", "2", "0"}, "   30.00", "    500.000000", "   -4   thru    4"},
      {{"45", "4", "0"}, "   10.00", "    500.000000", "   -4   thru    4"},   // azimuth
      {{"0.6", "3", "0"}, "   10.00", "    500.000000", "   -4   thru    4"},   // no kind 3
      {{"30", "2", "0", "0.7"}, "   30.00", "    700.000000", "   -4   thru    4"},  // kind 2 = 0
      {{"30", "2", "0", "0.7", "zz"}, "   30.00", "    700.000000", "   -4   thru    4"},
      {{"0.6", "0", "0", "0.7", "0"}, "   10.00", "    700.000000", "   -4   thru    4"},
      {{"3", "1", "0", "0.8", "0"}, "   10.00", "    800.000000", "   -3   thru    3"},
  };
  for (const Case& c : cases) {
    e2e::Job job;
    e2e::Files f;
    f.input = e2e::replace_line(f.input, 2, "10.0");
    f.write_to(job);
    e2e::Result r = job.run(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_TRUE(r.has_line(std::string(" Incidence Angle =") + c.angle)) << r.out;
    EXPECT_TRUE(r.has_line(std::string(" Wavelength =") + c.wavelength + " nm"));
    EXPECT_TRUE(r.has_line(std::string(" Truncation: ") + c.truncation));
  }
}

TEST(RunHeader, LinesByColumn) {
  e2e::Job job;
  e2e::Files f;
  f.input = e2e::replace_line(f.input, 2, "-12.346");
  f.stack = e2e::replace_line(f.stack, 1, "12345.678");  // perd too wide for F8.2
  f.write_to(job);
  e2e::Result r = job.run({"0.6328", "0", "0"});
  std::vector<std::string> lines = r.lines();
  std::size_t k = 0;
  while (k < lines.size() && lines[k].rfind(" Incidence Angle =", 0) != 0) ++k;
  ASSERT_LT(k + 5, lines.size()) << r.out;
  EXPECT_EQ(lines[k - 1], "");
  EXPECT_EQ(lines[k], " Incidence Angle =  -12.35");
  EXPECT_EQ(lines[k + 1], " Wavelength =    632.800000 nm");
  EXPECT_EQ(lines[k + 2], " Grating Period =********");
  EXPECT_EQ(lines[k + 3], " Truncation:    -4   thru    4");
  EXPECT_EQ(lines[k + 4], " Stack File: " + std::string("stack.txt") + std::string(251, ' '));
  EXPECT_EQ(lines[k + 5], "");
}

TEST(ControlFile, OpeningAndReading) {
  const std::string missing240 = std::string(300, 'q');
  struct Case {
    const char* what;
    std::string ctr;  // "" writes no control file
    bool ctr_present;
    std::string expected;
    int status;
  };
  const Case cases[] = {
      {"no control file", "", false, msg(" opening error vorlak.ctr"), 100},
      {"two names only", "in.txt\nstack.txt\n", true, msg(" read error vorlak.ctr"), 101},
      {"empty control file", "", true, msg(" read error vorlak.ctr"), 101},
      {"input missing", "nope.txt\nstack.txt\nout.txt\n", true,
       " opening error:  nope.txt" + std::string(232, ' '), 111},
      {"stack missing", "in.txt\nnope.txt\nout.txt\n", true,
       " opening error:  nope.txt" + std::string(232, ' '), 112},
      {"output control missing", "in.txt\nstack.txt\nnope.txt\n", true,
       " opening error:  nope.txt" + std::string(232, ' '), 113},
      {"long name cut to 240", "in.txt\n" + missing240 + "\nout.txt\n", true,
       " opening error:  " + std::string(240, 'q'), 112},
      {"quoted name with blanks", "in.txt\n'my stack.txt'\nout.txt\n", true,
       " opening error:  my stack.txt" + std::string(228, ' '), 112},
      // An unquoted name ends at a slash: the message says so.
      {"unquoted name with a slash", "in.txt\njobs/stack.txt\nout.txt\n", true,
       " opening error:  jobs" + std::string(236, ' ') +
           "; vorlak.ctr record 2 reads jobs/stack.txt unquoted, cut at its slash: quote the name",
       112},
  };
  for (const Case& c : cases) {
    e2e::Job job;
    e2e::Files f;
    f.write_to(job);
    job.remove("vorlak.ctr");
    if (c.ctr_present) job.write("vorlak.ctr", c.ctr);
    e2e::Result r = job.run(kNoScan);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.last_line(), c.expected) << c.what;
  }
}

TEST(ControlFile, HeldByAWriterForAllAttempts) {
  e2e::Job job;
  e2e::Files().write_to(job);
  int fd = ::open(job.path("vorlak.ctr").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  e2e::Result r = job.run(kNoScan);
  ::close(fd);
  EXPECT_EQ(r.status, 102);
  EXPECT_EQ(r.last_line(), msg(" opening error vorlak.ctr (locked)"));
}

// What is wrong with the control file is said at once, each with its own
// status; only a control file held by another program is waited for.
TEST(ControlFile, NotAFileOrUnreadableSaidAtOnce) {
  struct Case {
    const char* what;
    void (*make)(const e2e::Job&);
    std::string expected;
    int status;
  };
  const Case cases[] = {
      {"a folder", [](const e2e::Job& j) { ::mkdir(j.path("vorlak.ctr").c_str(), 0755); },
       " opening error vorlak.ctr (not a file)", 103},
      {"a FIFO", [](const e2e::Job& j) { ::mkfifo(j.path("vorlak.ctr").c_str(), 0644); },
       " opening error vorlak.ctr (not a file)", 103},
      {"a link to an endless device",
       [](const e2e::Job& j) { ::symlink("/dev/zero", j.path("vorlak.ctr").c_str()); },
       " opening error vorlak.ctr (not a file)", 103},
      {"a link to nothing",
       [](const e2e::Job& j) { ::symlink("gone.ctr", j.path("vorlak.ctr").c_str()); },
       " opening error vorlak.ctr", 100},
      {"no permission",
       [](const e2e::Job& j) {
         j.write("vorlak.ctr", e2e::Files().ctr);
         ::chmod(j.path("vorlak.ctr").c_str(), 0);
       },
       " opening error vorlak.ctr (no permission)", 104},
  };
  e2e::Limits limits;
  limits.seconds = 20;        // a run that waits fails rather than hangs
  limits.unprivileged = true;  // file permissions hold for root's tests too
  for (const Case& c : cases) {
    e2e::Job job;
    e2e::Files f;
    f.write_to(job);
    job.remove("vorlak.ctr");
    c.make(job);
    e2e::Result r = job.run(kNoScan, "", limits);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.last_line(), msg(c.expected)) << c.what;
  }
}

// Every message of the input and output-control files and of the stack head,
// and its status. Each row changes one line (0-based) of one file of the
// small valid job, or cuts the file after `keep` lines.
TEST(JobFiles, BrokenRecords) {
  struct Case {
    char file;  // 'i' input, 'o' output control, 's' stack
    int line;
    std::string repl;
    int keep;  // > 0: keep this many lines instead
    std::string expected;
    int status;
  };
  const Case cases[] = {
      {'i', 0, "x", 0, " read error: iomin,iomax", 11},
      {'i', 1, "", 1, " read error: iomin,iomax", 11},
      {'i', 2, "ten", 0, " read error: theta_i (input)", 12},
      {'i', 3, "x", 0, " read error: phi_i (input)", 13},
      {'i', 4, "0.5.5", 0, " read error: lambda (input)", 14},
      {'i', 5, "maybe", 0, " read error: pol_te/tm (input)", 15},
      {'i', 6, "", 6, " read error: pol_te/tm (input)", 15},
      {'i', 4, "0.0", 0, " error: lambda must be positive (input)", 18},
      {'i', 4, "-0.5", 0, " error: lambda must be positive (input)", 18},
      {'i', 0, "5", 0, " error: iomax below iomin (input)", 19},
      {'s', 0, "", 0, " read error stack ID ", 70},
      {'s', 0, "Q7_STACK", 0, " Select Q7 stack File ", 150},
      {'s', 0, "Q7_StackXY", 0, " Select Q7 stack File ", 150},
      {'s', 0, "Q7_Stack_v2", 0, " Select Q7 stack File ", 150},  // cut to Q7_Stack_v
      {'s', 1, "one", 0, " read error: perd (stack)", 20},
      {'s', 2, "1.5", 0, " read error: nlayer (stack)", 21},
      {'s', 2, "0", 0, " error: nlayer must be at least 1 (stack)", 25},
      {'s', 2, "-3", 0, " error: nlayer must be at least 1 (stack)", 25},
      {'s', 4, "(1.0,x)", 0, " read error: eps (stack, superstrate)", 17},
      {'s', 4, "(1.0,-0.1)", 0,
       " error: Imag(n)<0 (stack, superstrate): gain medium, Im(n^2)<0", 16},
      {'s', 5, "thick", 0, " read error: thickness (stack)", 28},
      {'s', 7, "", 7, " read error: eps (stack, substrate)", 17},
      {'s', 7, "(1.5,-1e-3)", 0,
       " error: Imag(n)<0 (stack, substrate): gain medium, Im(n^2)<0", 16},
      {'s', 8, "x", 0, " read error: thickness (stack)", 28},
      {'o', 0, "yes", 0, " read error: lfout", 51},
      {'o', 1, "six", 0, " read error: iout", 52},
      {'o', 2, "1", 0, " read error: l_info", 53},
      {'o', 3, "", 3, " read error: fname_out", 54},
      {'o', 4, "0.5", 0, " read error: i_eff", 55},
      {'o', 5, "x", 0, " read error: lpercent", 57},
      {'o', 6, "-2 x", 0, " read error: nop", 58},
      {'o', 9, "0 0.5", 0, " read error: nop", 58},
      {'o', 12, "", 12, " read error: fname out_mat", 59},
      {'o', 14, "style", 0, " read error: fname out_mat", 59},
      {'o', 15, "x", 0, " read error: fname out_mat", 59},
      {'o', 15, "T", 0, " read error: fname out_mat", 59},  // project switch on, no name
  };
  for (const Case& c : cases) {
    e2e::Job job;
    e2e::Files f;
    std::string& t = c.file == 'i' ? f.input : c.file == 'o' ? f.outctl : f.stack;
    t = c.keep > 0 ? e2e::keep_lines(t, c.keep) : e2e::replace_line(t, c.line, c.repl);
    if (c.file == 's' && c.line == 0 && c.repl.empty()) t.clear();
    f.write_to(job);
    e2e::Result r = job.run(kNoScan);
    EXPECT_EQ(r.status, c.status) << c.file << c.line << " " << c.repl;
    EXPECT_EQ(r.last_line(), msg(c.expected)) << c.file << c.line << " " << c.repl;
  }
}

// A job file that is no regular file (a FIFO would stop the open, an endless
// device the reading) cannot be opened: the run ends at once with the file's
// opening status (an index table: the read error of its material).
TEST(JobFiles, NotRegularFilesEndAtOnce) {
  struct Case {
    const char* file;
    int status;
    std::string expected;
  };
  const std::string pad240 = std::string(240, ' ');
  const Case cases[] = {
      {"in.txt", 111, " opening error:  in.txt" + pad240.substr(6)},
      {"stack.txt", 112, " opening error:  stack.txt" + pad240.substr(9)},
      {"out.txt", 113, " opening error:  out.txt" + pad240.substr(7)},
      {"glass.nk", 27,
       msg(" read error: eps (stack, interface 1): index table glass.nk cannot be opened or read")},
  };
  e2e::Limits limits;
  limits.seconds = 20;
  for (const Case& c : cases) {
    for (const char* kind : {"FIFO", "link to /dev/zero"}) {
      e2e::Files f;
      f.stack = e2e::replace_line(e2e::replace_line(f.stack, 10, "1"), 11, "glass.nk");
      e2e::Job job;
      f.write_to(job);
      job.remove(c.file);
      if (kind[0] == 'F') ::mkfifo(job.path(c.file).c_str(), 0644);
      else ::symlink("/dev/zero", job.path(c.file).c_str());
      e2e::Result r = job.run(kNoScan, "", limits);
      EXPECT_EQ(r.status, c.status) << c.file << " " << kind;
      EXPECT_EQ(r.last_line(), c.expected) << c.file << " " << kind;
    }
  }
}

// A record longer than 1 MiB in any job file ends the run with the file's name.
TEST(JobFiles, RecordLongerThan1MiB) {
  const std::string huge(2 << 20, 'x');  // 2 MiB, then the line end
  struct Case {
    const char* file;
    int line;  // the line of that file replaced
  };
  const Case cases[] = {{"vorlak.ctr", 1}, {"in.txt", 2}, {"stack.txt", 5},
                        {"out.txt", 3},    {"glass.nk", 0}};
  for (const Case& c : cases) {
    e2e::Files f;
    f.stack = e2e::replace_line(e2e::replace_line(f.stack, 10, "1"), 11, "glass.nk");
    std::string table = "glass\n2\n400 1.5 0\n600 1.5 0\n";
    const std::string name = c.file;
    std::string& t = name == "vorlak.ctr" ? f.ctr
                     : name == "in.txt"   ? f.input
                     : name == "stack.txt" ? f.stack
                     : name == "out.txt"  ? f.outctl
                                          : table;
    t = e2e::replace_line(t, c.line, huge);
    e2e::Job job;
    f.write_to(job);
    job.write("glass.nk", table);
    e2e::Result r = job.run(kNoScan);
    EXPECT_EQ(r.status, 105) << name;
    EXPECT_EQ(r.last_line(), msg(" read error: record longer than 1 MiB in " + name)) << name;
  }
}

// The same bound holds for a value that goes on over its record's end (a
// quote left open, the blanks inside a complex value) and for the count of
// the records left for the layers: the file is not followed to its end.
// Each file goes on for 3 MiB of short records after the value starts.
TEST(JobFiles, ValueOrCountRunningPast1MiB) {
  struct Case {
    const char* what;
    const char* file;
    int line;            // the file is cut here and goes on with `text`
    std::string text;
    const char* filler;  // then this, 3 MiB of it
  };
  const Case cases[] = {
      {"input name with an open quote", "vorlak.ctr", 0, "'in.txt\n", "ab \n"},
      {"fname_out with an open quote", "out.txt", 3, "\"res\n", "a, b/\n"},
      {"superstrate index left open", "stack.txt", 4, "(1.0,\n", "  \n"},
      {"nlayer 2, then one long record", "stack.txt", 2, "2\n", "xx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Files f;
    const std::string name = c.file;
    std::string& t = name == "vorlak.ctr" ? f.ctr : name == "out.txt" ? f.outctl : f.stack;
    t = e2e::keep_lines(t, c.line) + c.text;
    while (t.size() < (3u << 20)) t += c.filler;
    e2e::Job job;
    f.write_to(job);
    e2e::Result r = job.run(kNoScan);
    EXPECT_EQ(r.status, 105);
    EXPECT_EQ(r.last_line(), msg(" read error: record longer than 1 MiB in " + name));
  }
}

// The three job files are read interleaved in a fixed order: with two broken
// records in different files, the one read first names the failure.
TEST(JobFiles, InterleavedReadingOrder) {
  struct Edit {
    char file;  // 'i' input, 'o' output control, 's' stack
    int line;
    const char* repl;
  };
  struct Case {
    Edit first, second;  // `first` is read before `second`
    std::string expected;
    int status;
  };
  const Case cases[] = {
      {{'i', 1, "x"}, {'s', 0, "Q7_STACK"}, " read error: iomin,iomax", 11},
      {{'s', 0, "Q7_STACK"}, {'i', 2, "x"}, " Select Q7 stack File ", 150},
      {{'i', 6, "x"}, {'s', 1, "x"}, " read error: pol_te/tm (input)", 15},
      {{'s', 2, "x"}, {'o', 0, "x"}, " read error: nlayer (stack)", 21},
      {{'o', 2, "x"}, {'s', 4, "(1,x)"}, " read error: l_info", 53},
      {{'s', 5, "x"}, {'o', 4, "x"}, " read error: thickness (stack)", 28},
      {{'o', 14, "x"}, {'s', 7, "(1,x)"}, " read error: fname out_mat", 59},
      {{'o', 15, "x"}, {'s', 7, "(1,x)"}, " read error: fname out_mat", 59},
      {{'s', 7, "(1,x)"}, {'s', 9, "x"}, " read error: eps (stack, substrate)", 17},
  };
  for (const Case& c : cases) {
    e2e::Files f;
    for (const Edit& e : {c.first, c.second}) {
      std::string& t = e.file == 'i' ? f.input : e.file == 'o' ? f.outctl : f.stack;
      t = e2e::replace_line(t, e.line, e.repl);
    }
    e2e::Job job;
    f.write_to(job);
    e2e::Result r = job.run(kNoScan);
    EXPECT_EQ(r.status, c.status) << c.first.file << c.first.line << " before "
                                  << c.second.file << c.second.line;
    EXPECT_EQ(r.last_line(), msg(c.expected)) << c.first.file << c.first.line;
  }
}

TEST(JobFiles, AcceptedVariants) {
  // Values that pass: identifier with trailing blanks, pair split over two
  // records, no polarisation, a short note after a value.
  e2e::Files f;
  f.stack = e2e::replace_line(f.stack, 0, "'Q7_Stack  '");
  f.input = e2e::replace_line(f.input, 5, "F");
  f.input = e2e::replace_line(f.input, 6, "F   no TM either");
  f.outctl = e2e::replace_line(f.outctl, 6, "-2\n-2");
  e2e::Job job;
  f.write_to(job);
  e2e::Result r = job.run(kNoScan);
  EXPECT_TRUE(r.has_line(" Truncation:    -4   thru    4")) << r.out;
}

TEST(JobFiles, EllipsometryNeedsBothPolarisations) {
  struct Case {
    const char* i_eff;
    const char* te;
    const char* tm;
    bool fails;
  };
  const Case cases[] = {
      {"5", "T", "F", true}, {"15", "F", "T", true}, {"5", "F", "F", true},
      {"5", "T", "T", false}, {"4", "T", "F", false},
  };
  for (const Case& c : cases) {
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 4, c.i_eff);
    f.outctl = e2e::replace_line(f.outctl, 5, "x");  // would fail next with 57
    f.input = e2e::replace_line(f.input, 5, c.te);
    f.input = e2e::replace_line(f.input, 6, c.tm);
    e2e::Job job;
    f.write_to(job);
    e2e::Result r = job.run(kNoScan);
    if (c.fails) {
      EXPECT_EQ(r.status, 201) << c.i_eff << c.te << c.tm;
      EXPECT_EQ(r.last_line(),
                msg(" logical error: Check both TE and TM for ellipsometric parameters !"));
    } else {
      EXPECT_EQ(r.status, 57) << c.i_eff << c.te << c.tm;
    }
  }
}

TEST(RunIndex, SuffixAtFirstDoubleBlank) {
  struct Case {
    std::string name;
    int iter;
    std::string expected;
    bool fits;
  };
  const Case cases[] = {
      {"res", 7, "res7.txt", true},
      {"res", -123, "res123.txt", true},
      {"scan.dat", 2, "scan.dat2.txt", true},
      {"res", 9999, "res9999.txt", true},
      {"res", 10000, "res****.txt", true},
      {"res", -2147483647 - 1, "res****.txt", true},
      {"a  b", 7, "a7.txt", true},
      {"a b", 7, "a b7.txt", true},
      {std::string(252, 'n'), 7, std::string(252, 'n') + "7.txt", true},  // 257 characters
      {std::string(256, 'n'), 7, std::string(256, 'n').substr(0, 256) + "7.tx", false},
      {std::string(260, 'n'), 1, std::string(260, 'n'), false},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(drv::append_run_index(name, c.iter), c.fits) << c.name << " " << c.iter;
    std::string padded = c.expected;
    padded.resize(260, ' ');
    EXPECT_EQ(name, padded) << c.name << " " << c.iter;
  }
}

// Result names that cannot be formed end the run when results go to files.
// The names lie in a folder of 100 characters so that the file name itself
// stays within what the file system takes.
TEST(RunIndex, NameTooLongForResultFiles) {
  struct Case {
    int name_len;  // of the whole base name, folder included
    const char* iout;
    const char* iter;
    const char* lfout;
    int status;  // 0: the run gets past the output-control file
  };
  const Case cases[] = {
      {256, "6", "7", "T", 91},   // 256 + "7.txt" is 261
      {255, "6", "7", "T", 0},    // 260 exactly
      {256, "6", "7", "F", 0},    // no result files: nothing to name
      {255, "1", "0", "T", 91},   // per-order name 255 + "p01.re" is 261
      {254, "-3", "0", "T", 0},   // 260 exactly
      {260, "6", "0", "T", 0},    // summary file only
      {260, "4", "0", "F", 0},
  };
  const std::string folder(100, 'd');
  for (const Case& c : cases) {
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, c.lfout);
    f.outctl = e2e::replace_line(f.outctl, 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 3,
                               "'" + folder + "/" + std::string(c.name_len - 101, 'n') + "'");
    f.outctl = e2e::replace_line(f.outctl, 15, "x");  // stop after OUT_INIT with 59
    e2e::Job job;
    f.write_to(job);
    job.write(folder + "/keep", "");
    e2e::Result r = job.run({"0", "3", c.iter});
    SCOPED_TRACE(std::to_string(c.name_len) + " iout " + c.iout + " iter " + c.iter);
    if (c.status == 91) {
      EXPECT_EQ(r.status, 91);
      EXPECT_EQ(r.last_line(), msg(" error: fname_out too long"));
    } else {
      EXPECT_EQ(r.status, 59) << r.out;
    }
  }
}

// OUT_INIT as a run drives it: the summary file is created with a run-index
// name, old per-order files are deleted for a negative code, and a scan's
// first run (iter -1) turns the sign of a per-order code. The files are
// prepared once the results exist, just before the first is written: an old
// per-order file that was deleted holds only the run's new line.
TEST(ResultFiles, PreparedBeforeTheResults) {
  struct Case {
    const char* iout;
    const char* iter;
    const char* base;  // the result base name with its run index
    bool deleted;
  };
  const Case cases[] = {
      {"-1", "0", "res", true},       {"1", "0", "res", false},
      {"1", "-1", "res1.txt", true},  {"-1", "-1", "res1.txt", false},
      {"-2", "3", "res3.txt", false},  // -2 deletes transmitted files only
  };
  for (const Case& c : cases) {
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, c.iout);
    e2e::Job job;
    f.write_to(job);
    const std::string base = c.base;
    job.write(base + "m01.re", "old\n");
    job.write(base + ".rta", "old\n");  // i_eff 0 writes no ellipsometric file
    e2e::Result r = job.run({"0", "3", c.iter});
    SCOPED_TRACE(std::string("iout ") + c.iout + " iter " + c.iter);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(job.read(base + "m01.re").rfind("old\n", 0) == 0, !c.deleted);
    EXPECT_EQ(job.exists(base + ".rta"), !c.deleted);
  }

  // Summary code: the file is created under the suffixed name; a negative
  // code starts it afresh, a positive one keeps it.
  for (const char* iout : {"6", "-6"}) {
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, iout);
    e2e::Job job;
    f.write_to(job);
    job.write("res12.txt", "old line\n");
    e2e::Result r = job.run({"0", "3", "12"});
    EXPECT_EQ(r.status, 1) << r.out;
    std::string text = job.read("res12.txt");
    if (std::string(iout) == "6") {
      EXPECT_EQ(text.rfind("old line\nreflection\n", 0), 0u) << text;
    } else {
      EXPECT_EQ(text.rfind("parameter", 0), 0u) << text;  // new file with its header
      EXPECT_EQ(text.find("old line"), std::string::npos) << text;
    }
    EXPECT_FALSE(job.exists("res")) << "the base name without its suffix is never used";
  }

  // Without lfout nothing is prepared, whatever the code asks.
  e2e::Files f;
  f.outctl = e2e::replace_line(f.outctl, 1, "-1");
  e2e::Job job;
  f.write_to(job);
  job.write("resm01.re", "old\n");
  EXPECT_EQ(job.run(kNoScan).status, 1);
  EXPECT_EQ(job.read("resm01.re"), "old\n");
}

// Runs larger than the machine end before anything is allocated, written or
// deleted, with what they need and what there is. The job writes to files and
// asks for a fresh summary file, so an old one still there shows that nothing
// was prepared.
TEST(RunSize, LargerThanTheMachineEndsAtOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* first_orders;  // output control: first and last tabulated orders
    const char* last_orders;
    int status;
  };
  const Case cases[] = {
      {"2147483647 orders", {"1073741823", "1", "0"}, "-2 -2", "2 2", 98},
      {"4294967295 orders", {"2147483647", "1", "0"}, "-2 -2", "2 2", 98},
      {"two billion rows", {"0", "3", "0"}, "-2 -2", "2000000000 2", 98},
      {"reflected rows beyond 32 bits", {"0", "3", "0"}, "-2 -2", "2147483647 2", 99},
      {"transmitted rows beyond 32 bits", {"0", "3", "0"}, "-2 -2147483648", "2 0", 99},
  };
  for (const Case& c : cases) {
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, "-6");
    f.outctl = e2e::replace_line(f.outctl, 6, c.first_orders);
    f.outctl = e2e::replace_line(f.outctl, 7, c.last_orders);
    e2e::Job job;
    f.write_to(job);
    job.write("res", "old table\n");
    e2e::Limits limits;
    limits.seconds = 20;
    e2e::Result r = job.run(c.args, "", limits);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 98) {
      EXPECT_EQ(r.last_line().rfind("  error: not enough memory: needs ", 0), 0u) << r.last_line();
    } else {
      EXPECT_EQ(r.last_line(), msg(" error: tabulated order range too large (output control)"));
    }
    EXPECT_EQ(job.read("res"), "old table\n");
    EXPECT_FALSE(job.exists("energy_error.txt"));
  }
}

// Under an address-space or data-size limit the need includes what the
// process holds and the work buffer of the linear-algebra library, which
// would otherwise wait for ever for memory it cannot get. (AddressSanitizer
// reserves far more address space and data mappings than any such limit:
// not under the sanitizer.)
TEST(RunSize, AddressSpaceAndDataSizeLimits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own address space exceeds any such limit";
#endif
  struct Case {
    unsigned long long e2e::Limits::*limit;
    const char* wording;
  };
  const Case cases[] = {{&e2e::Limits::address_space, "address-space limit"},
                        {&e2e::Limits::data_size, "data-size limit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wording);
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, "6");
    e2e::Job job;
    f.write_to(job);
    e2e::Limits limits;
    limits.seconds = 60;
    limits.*c.limit = 100ull << 20;
    e2e::Result r = job.run({"0.6328", "0", "0"}, "", limits);
    EXPECT_EQ(r.status, 98);
    const std::string line = r.last_line();
    EXPECT_EQ(line.rfind("  error: not enough memory: needs ", 0), 0u) << line;
    EXPECT_NE(line.find(std::string(" MiB, limit 100 MiB (") + c.wording + ")"), std::string::npos)
        << line;
    EXPECT_FALSE(job.exists("res"));

    // A limit that leaves room: the run goes through.
    limits.*c.limit = 1ull << 30;
    r = job.run({"0.6328", "0", "0"}, "", limits);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(job.read("res").find("reflection"), std::string::npos);
  }
}

// The resident need goes against the lower of the available memory and what
// the memory cgroup leaves; the library's work buffer, address space that is
// mostly never touched, only against the address-space and data-size limits.
TEST(RunSize, EachLimitWithItsOwnWording) {
  constexpr double MiB = 1048576.0;
  const double small = drv::run_memory_need(21, 1, 10);  // a run at N = 21
  ASSERT_LT(small, 20 * MiB);
  struct Case {
    const char* what;
    drv::MemoryLimits lim;
    double need;
    std::string refused;  // the end of the message; "" when the run fits
  };
  auto with = [](auto field, double v, double held = 0.0) {
    drv::MemoryLimits l;
    l.*field = v;
    if (field == &drv::MemoryLimits::address_space) l.address_space_held = held;
    if (field == &drv::MemoryLimits::data_size) l.data_held = held;
    return l;
  };
  using L = drv::MemoryLimits;
  drv::MemoryLimits both;
  both.available = 80 * MiB;
  both.cgroup_free = 50 * MiB;
  const Case cases[] = {
      {"no limit at all", L{}, 1e15, ""},
      {"a host with 100 MiB free: a small run fits", with(&L::available, 100 * MiB), small, ""},
      {"a cgroup with 60 MiB left: a small run fits", with(&L::cgroup_free, 60 * MiB), small, ""},
      {"available memory", with(&L::available, 100 * MiB), 101 * MiB,
       "needs 101 MiB, limit 100 MiB (available memory)"},
      {"cgroup below the available memory", both, 60 * MiB,
       "needs 60 MiB, limit 50 MiB (cgroup memory limit)"},
      {"cgroup filled up", with(&L::cgroup_free, 0.0), small, "limit 0 MiB (cgroup memory limit)"},
      {"address space: the buffer and what is held count",
       with(&L::address_space, 150 * MiB, 20 * MiB), small,
       "limit 150 MiB (address-space limit)"},
      {"data size: the buffer and what is held count", with(&L::data_size, 150 * MiB, 20 * MiB),
       small, "limit 150 MiB (data-size limit)"},
      {"data size with room", with(&L::data_size, 300 * MiB, 20 * MiB), small, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      drv::check_memory_fit(c.need, c.lim);
      EXPECT_EQ(c.refused, "") << "the run was let through";
    } catch (const drv::RunExit& e) {
      EXPECT_EQ(e.status, 98);
      EXPECT_EQ(e.line.rfind("  error: not enough memory: needs ", 0), 0u) << e.line;
      ASSERT_NE(c.refused, "") << e.line;
      ASSERT_GE(e.line.size(), c.refused.size());
      EXPECT_EQ(e.line.substr(e.line.size() - c.refused.size()), c.refused);
    }
  }
  // Under the address-space and data-size limits the need shown includes the
  // whole buffer and what the process holds.
  try {
    drv::check_memory_fit(10 * MiB, with(&L::data_size, 100 * MiB, 7 * MiB));
    ADD_FAILURE() << "let through";
  } catch (const drv::RunExit& e) {
    const double shown = drv::run_address_need(10 * MiB) + 7 * MiB;
    EXPECT_NE(e.line.find("needs " + std::to_string(static_cast<long long>(std::ceil(shown / MiB))) +
                          " MiB"),
              std::string::npos)
        << e.line;
  }
}

// The memory cgroup's limit, read from fixture files laid out as the kernel
// shows them: /proc/self/cgroup and /proc/self/mountinfo name the cgroup and
// where its hierarchy is mounted.
TEST(RunSize, CgroupLimitFromItsFiles) {
  constexpr double MiB = 1048576.0;
  const double none = std::numeric_limits<double>::infinity();
  e2e::Job fs;  // a folder for the mounted hierarchies
  auto put = [&](const std::string& file, const std::string& text) { fs.write(file, text); };
  auto mib = [](double m) { return std::to_string(static_cast<long long>(m * MiB)); };
  // Version 2, mounted at "cg2 dir" (a blank in the mount point, octal-escaped
  // in mountinfo): the job's cgroup a/b with 100 MiB, 30 MiB used of which
  // 10 MiB inactive file cache; its parent a with 200 MiB of which 185 are used.
  put("cg2 dir/a/b/memory.max", mib(100) + "\n");
  put("cg2 dir/a/b/memory.current", mib(30) + "\n");
  put("cg2 dir/a/b/memory.stat", "anon 1\ninactive_file " + mib(10) + "\nactive_file 5\n");
  put("cg2 dir/a/memory.max", mib(200) + "\n");
  put("cg2 dir/a/memory.current", mib(185) + "\n");
  put("cg2 dir/c/memory.max", "max\n");
  put("cg2 dir/c/memory.current", mib(999) + "\n");
  put("cg2 dir/full/memory.max", mib(10) + "\n");
  put("cg2 dir/full/memory.current", mib(12) + "\n");
  // Version 1 memory hierarchy at cg1 (its usage counts the cache as well).
  put("cg1/job/memory.limit_in_bytes", mib(64) + "\n");
  put("cg1/job/memory.usage_in_bytes", mib(40) + "\n");
  put("cg1/job/memory.stat", "cache 1\ntotal_inactive_file " + mib(8) + "\n");
  put("cg1/memory.limit_in_bytes", "9223372036854771712\n");  // no limit
  put("cg1/free/memory.limit_in_bytes", "9223372036854771712\n");

  const std::string dir = fs.dir();
  const std::string esc = dir + "/cg2\\040dir";
  const std::string v2_mount = "41 31 0:38 / " + esc + " rw,relatime shared:9 - cgroup2 cgroup2 rw\n";
  const std::string v1_mount = "35 31 0:32 / " + dir + "/cg1 rw,relatime - cgroup cgroup rw,memory\n";
  const std::string other = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "32 31 0:29 / " + dir + "/cg1 rw - cgroup cgroup rw,cpu\n";
  struct Case {
    const char* what;
    std::string cgroup;
    std::string mountinfo;
    double free;
  };
  const Case cases[] = {
      {"v2: the parent leaves less", "0::/a/b\n", other + v2_mount, 15 * MiB},
      {"v2: the mount shows the cgroup itself, not its parent", "0::/a/b\n",
       "41 31 0:38 /a/b " + esc + "/a/b rw - cgroup2 cgroup2 rw\n", 80 * MiB},
      {"v2: no limit", "0::/c\n", v2_mount, none},
      {"v2: usage above the limit", "0::/full\n", v2_mount, 0.0},
      {"v2: the cgroup has no files", "0::/missing\n", v2_mount, none},
      {"v1 memory hierarchy", "4:memory:/job\n1:cpu:/\n0::/\n", other + v1_mount, 32 * MiB},
      {"v1 without a limit", "4:memory:/free\n", v1_mount, none},
      {"v1 and v2 mounted: the lower", "4:cpuacct,memory:/job\n0::/a/b\n",
       v1_mount + v2_mount, 15 * MiB},
      {"no cgroup mounted", "0::/a/b\n", other, none},
      {"no /proc files", "", "", none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drv::cgroup_memory_free(c.cgroup, c.mountinfo), c.free) << c.what;
  }
}

// The cleanup of old result files never deletes a job file: a result name
// that is one (by name, or the same file under another name) ends the run
// before anything is deleted.
TEST(ResultFiles, CleanupNeverDeletesAJobFile) {
  struct Case {
    const char* what;
    const char* iout;
    const char* iter;
    std::string fname_out;
    std::string ctr;  // the control file (names of the three job files)
    std::string refused;  // the result name in the message; "" when the run goes on
  };
  const std::string ctr = e2e::Files().ctr;
  const Case cases[] = {
      {"summary is the stack file", "-6", "0", "stack.txt", ctr, "stack.txt"},
      {"the same file by another name", "-4", "0", "'./stack.txt'", ctr, "./stack.txt"},
      {"summary is the control file", "-5", "0", "vorlak.ctr", ctr, "vorlak.ctr"},
      {"summary is the output control", "-9", "0", "out.txt", ctr, "out.txt"},
      {"summary is the index table", "-6", "0", "glass.nk", ctr, "glass.nk"},
      {"per-order file is the input file", "-1", "0", "res", "res000.re\nstack.txt\nout.txt\n",
       "res000.re"},
      {"per-order code turned by run index -1", "1", "-1", "res",
       "res1.txtm01.te\nstack.txt\nout.txt\n", ""},  // only reflected files are deleted
      {"per-order code turned by run index -1", "3", "-1", "res",
       "res1.txtm01.te\nstack.txt\nout.txt\n", "res1.txtm01.te"},
      {"the job names a link, the result the file", "-6", "0", "stack.txt",
       "in.txt\nlink.txt\nout.txt\n", "stack.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Files f;
    f.ctr = c.ctr;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 3, c.fname_out);
    f.stack = e2e::replace_line(e2e::replace_line(f.stack, 3, "1"), 4, "glass.nk");
    const std::string table = "glass\n2\n400 1.0 0\n600 1.0 0\n";
    e2e::Job job;
    f.write_to(job);
    job.write("glass.nk", table);
    if (c.ctr != ctr) {  // the input file under its other name
      const std::string input_name = c.ctr.substr(0, c.ctr.find('\n'));
      if (input_name != "in.txt") job.write(input_name, f.input);
      if (c.ctr.find("link.txt") != std::string::npos) {
        ASSERT_EQ(::symlink("stack.txt", job.path("link.txt").c_str()), 0);
      }
    }
    job.write("resm02.re", "old\n");  // deleted first when the cleanup runs
    e2e::Result r = job.run({"0", "3", c.iter});
    if (c.refused.empty()) {
      EXPECT_EQ(r.status, 1) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 92);
    EXPECT_EQ(r.last_line(), msg(" error: result file is a job file: " + c.refused));
    EXPECT_EQ(job.read("stack.txt"), f.stack);
    EXPECT_EQ(job.read("vorlak.ctr"), f.ctr);
    EXPECT_EQ(job.read("out.txt"), f.outctl);
    EXPECT_EQ(job.read("glass.nk"), table);
    EXPECT_EQ(job.read(c.ctr.substr(0, c.ctr.find('\n'))), f.input);
    EXPECT_TRUE(job.exists("resm02.re")) << "nothing is deleted";
  }

  // The tables of the substrate and of a layer are read after the output
  // control, but before anything is deleted: they are protected too.
  for (const std::string name : {"sub.nk", "layer.nk"}) {
    SCOPED_TRACE(name);
    e2e::Files f;
    f.outctl = e2e::replace_line(e2e::replace_line(f.outctl, 0, "T"), 1, "-6");
    f.outctl = e2e::replace_line(f.outctl, 3, name);
    const int model_line = name == "sub.nk" ? 6 : 10;
    f.stack = e2e::replace_line(e2e::replace_line(f.stack, model_line, "1"), model_line + 1, name);
    const std::string table = "t\n2\n400 1.5 0\n600 1.5 0\n";
    e2e::Job job;
    f.write_to(job);
    job.write(name, table);
    e2e::Result r = job.run(kNoScan);
    EXPECT_EQ(r.status, 92);
    EXPECT_EQ(r.last_line(), msg(" error: result file is a job file: " + name));
    EXPECT_EQ(job.read(name), table);
  }

  // A result name that is a link to a job file: deleting the link leaves the
  // file, so the run goes on.
  e2e::Files f;
  f.outctl = e2e::replace_line(e2e::replace_line(f.outctl, 0, "T"), 1, "-6");
  e2e::Job job;
  f.write_to(job);
  ASSERT_EQ(::symlink("stack.txt", job.path("res").c_str()), 0);
  EXPECT_EQ(job.run(kNoScan).status, 1);
  EXPECT_EQ(job.read("stack.txt"), f.stack);
}

// Every result file of a run is checked with the job, before the solution:
// a run that cannot deliver one of them is refused with the file's name and
// the reason, and leaves the folder as it was (before, these were found only
// after the solution: the end mark's missing file after the energy line had
// been appended, a missing folder after the whole solution, a folder among
// the per-order files after the earlier ones had been deleted; and results
// were appended into a job file named as the summary file).
TEST(ResultFiles, EveryResultFileCheckedWithTheJob) {
  const std::string no_entry = " (No such file or directory)";
  const std::string one_file = " are one file: give each result file its own";
  struct Case {
    const char* what;
    const char* iout;
    std::string fname_out;
    std::function<void(const e2e::Job&)> make;
    int status;
    std::string expected;
    std::string ctr = e2e::Files().ctr;
    const char* project = nullptr;  // the project file's record, when one is asked for
  };
  const auto none = [](const e2e::Job&) {};
  // Results of an earlier scan that a refused run must keep.
  const auto earlier = [](const char* name) {
    return [name](const e2e::Job& j) { j.write(name, "earlier results\n"); };
  };
  const auto link = [](const char* name, const char* target) {
    return [=](const e2e::Job& j) { ASSERT_EQ(::symlink(target, j.path(name).c_str()), 0); };
  };
  const Case cases[] = {
      {"end mark into a file that is not there", "0", "res", none, 95,
       " cannot open output file res" + no_entry},
      {"end mark into a folder that is not there", "0", "'results/run.txt'", none, 95,
       " cannot open output file results/run.txt" + no_entry},
      {"summary file in a folder that is not there", "6", "'results/run.txt'", none, 95,
       " cannot open output file results/run.txt" + no_entry},
      {"fresh summary file in a folder that is not there", "-6", "'results/run.txt'", none, 95,
       " cannot open output file results/run.txt" + no_entry},
      {"per-order files in a folder that is not there", "3", "'results/run.txt'", none, 95,
       " cannot open output file results/run.txtm02.re" + no_entry},
      {"a folder's name is a file", "4", "'in.txt/run'", none, 95,
       " cannot open output file in.txt/run (Not a directory)"},
      {"project file in a folder that is not there", "6", "res", none, 750,
       " Open error VorlakPRoject (.VPR) File results/p.vpr" + no_entry, e2e::Files().ctr,
       "'results/p.vpr'"},
      {"a folder among the per-order files the cleanup deletes", "-3", "res",
       [](const e2e::Job& j) {
         j.write("resm01.re", "old\n");
         ::mkdir(j.path("resp02.te").c_str(), 0755);
       },
       90, " error output initialization resp02.te (not a regular file)"},
      {"a FIFO at the summary name the cleanup deletes", "-4", "res",
       [](const e2e::Job& j) { ::mkfifo(j.path("res").c_str(), 0644); }, 90,
       " error output initialization res (not a regular file)"},
      {"summary file is the stack file", "6", "stack.txt", none, 92,
       " error: result file is a job file: stack.txt"},
      {"summary file is a link to the stack file", "4", "lnk", link("lnk", "stack.txt"), 92,
       " error: result file is a job file: lnk"},
      {"end mark into the output-control file", "0", "out.txt", none, 92,
       " error: result file is a job file: out.txt"},
      {"a per-order file is the input file", "1", "res", none, 92,
       " error: result file is a job file: res000.re", "res000.re\nstack.txt\nout.txt\n"},
      {"project file is the control file", "6", "res", none, 92,
       " error: result file is a job file: vorlak.ctr", e2e::Files().ctr, "vorlak.ctr"},
      // Empty names: every result name is formed from them (before, the
      // summary was deleted and the run ended with 238, or files were named
      // 000.re, m01.re, ..., or the end mark went nowhere with status 1).
      {"an empty result base name", "0", "''", none, 54,
       " error: fname_out is empty (output control, record 4)"},
      {"a result base name of blanks, per-order files", "1", "'   '", none, 54,
       " error: fname_out is empty (output control, record 4)"},
      // The per-order names end the base name at its first double blank:
      // before, '  x' gave 000.re, m01.re, ... with status 1.
      {"a result base name that begins with two blanks, per-order files", "-3", "'  x'",
       earlier("000.re"), 54,
       " error: fname_out is empty up to its first double blank, where the per-order and "
       "ellipsometric names end (output control, record 4)"},
      {"a slash as the result base name", "6", "/", earlier("energy_error.txt"), 54,
       " error: fname_out is empty (output control, record 4)"},
      {"an empty project-file name, the summary deleted first", "-6", "res", earlier("res"), 59,
       " error: project-file name is empty (output control, record 17)", e2e::Files().ctr,
       "''"},
      {"a slash as the project-file name", "6", "res", none, 59,
       " error: project-file name is empty (output control, record 17)", e2e::Files().ctr, "/"},
      // An unquoted name ends at a slash: the message says to quote it.
      {"an unquoted path cut to its folder", "6", "results/x",
       [](const e2e::Job& j) { ::mkdir(j.path("results").c_str(), 0755); }, 95,
       " cannot open output file results (not a regular file); record 4 reads results/x "
       "unquoted, cut at its slash: quote the name"},
      {"an unquoted absolute path read as nothing", "6", "/tmp/x", none, 54,
       " error: fname_out is empty (output control, record 4); record 4 reads /tmp/x unquoted, "
       "cut at its slash: quote the name"},
      {"an unquoted project-file path", "6", "res",
       [](const e2e::Job& j) { ::mkdir(j.path("p").c_str(), 0755); }, 750,
       " Open error VorlakPRoject (.VPR) File p (not a regular file); record 17 reads p/x.vpr "
       "unquoted, cut at its slash: quote the name",
       e2e::Files().ctr, "p/x.vpr"},
      {"the summary and an unquoted project-file path cut to the summary's name", "6", "p",
       none, 93,
       " error: summary file p and project file p" + one_file +
           "; record 17 reads p/x.vpr unquoted, cut at its slash: quote the name",
       e2e::Files().ctr, "p/x.vpr"},
      {"both names cut to one", "6", "p/x", none, 93,
       " error: summary file p and project file p" + one_file +
           "; record 4 reads p/x unquoted, cut at its slash: quote the name; record 17 reads "
           "p/y unquoted, cut at its slash: quote the name",
       e2e::Files().ctr, "p/y"},
      // Two result files that are one file (before: status 1 and files that
      // held each other's lines, or the cleanup took the energy lines).
      {"the summary is the energy-balance file", "6", "'energy_error.txt'",
       earlier("energy_error.txt"), 93,
       " error: summary file energy_error.txt and energy-balance file energy_error.txt" +
           one_file},
      {"the summary the cleanup deletes is the energy-balance file", "-6", "energy_error.txt",
       earlier("energy_error.txt"), 93,
       " error: summary file energy_error.txt and energy-balance file energy_error.txt" +
           one_file},
      {"the energy-balance file a link to the summary the cleanup deletes", "-6", "res",
       [&](const e2e::Job& j) {
         j.write("res", "earlier\n");
         link("energy_error.txt", "res")(j);
       },
       93, " error: summary file res and energy-balance file energy_error.txt" + one_file},
      {"the summary is the project file", "4", "p.vpr", earlier("p.vpr"), 93,
       " error: summary file p.vpr and project file p.vpr" + one_file, e2e::Files().ctr,
       "'p.vpr'"},
      {"the project file a dangling link to the summary", "6", "res", link("p.vpr", "res"), 93,
       " error: summary file res and project file p.vpr" + one_file, e2e::Files().ctr,
       "'p.vpr'"},
      {"two per-order files through a link", "1", "res",
       [&](const e2e::Job& j) {
         j.write("resp02.re", "earlier\n");
         link("resp01.re", "resp02.re")(j);
       },
       93, " error: per-order file resp01.re and per-order file resp02.re" + one_file},
      {"the end mark into the project file", "0", "p.vpr", earlier("p.vpr"), 93,
       " error: end-mark file p.vpr and project file p.vpr" + one_file, e2e::Files().ctr,
       "'p.vpr'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Files f;
    f.ctr = c.ctr;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 2, "T");  // the solution's trace lines
    f.outctl = e2e::replace_line(f.outctl, 3, c.fname_out);
    if (c.project != nullptr)
      f.outctl = e2e::replace_line(f.outctl, 15, std::string("T\n") + c.project);
    e2e::Job job;
    f.write_to(job);
    if (c.ctr != e2e::Files().ctr) job.write(c.ctr.substr(0, c.ctr.find('\n')), f.input);
    c.make(job);
    const auto before = e2e::folder_state(job);
    e2e::Limits limits;
    limits.seconds = 20;  // a run that waits fails rather than hangs
    for (int attempt = 0; attempt < 2; ++attempt) {  // a retry is refused alike
      const e2e::Result r = job.run(kNoScan, "", limits);
      EXPECT_EQ(r.status, code(c.status));
      EXPECT_EQ(r.last_line(), msg(c.expected));
      EXPECT_FALSE(e2e::solution_ran(r)) << "refused with the job, before the solution";
      EXPECT_EQ(e2e::folder_state(job), before);
    }
  }

  // The end mark goes into the file that is there, and nowhere else; a run
  // that is not refused shows the solution's trace.
  e2e::Files f;
  f.outctl = e2e::replace_line(e2e::replace_line(f.outctl, 0, "T"), 1, "0");
  f.outctl = e2e::replace_line(f.outctl, 2, "T");
  e2e::Job job;
  f.write_to(job);
  job.write("res", "earlier\n");
  const e2e::Result r = job.run(kNoScan);
  ASSERT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::solution_ran(r)) << r.out;
  EXPECT_EQ(job.read("res"), "earlier\n --- end of run ---\n\n");
  EXPECT_EQ(e2e::split_lines(job.read("energy_error.txt")).size(), 1u);
}

// The end mark may close each run's line in the energy-balance file: with a
// run index, the base name 'energy_error' names that file, and the run's
// energy line, written first, creates it. A name the cleanup deletes is a
// new file: a summary name that is a link to the energy-balance file takes
// the link, not the file's lines, and hard-linked per-order names part.
TEST(ResultFiles, EndMarkIntoTheEnergyBalanceFileAndLinksTheCleanupRemoves) {
  struct Case {
    const char* iout;
    const char* fname_out;
    const char* iter;
    const char* energy;  // the energy-balance file
  };
  const Case cases[] = {{"0", "'energy_error.txt'", "0", "energy_error.txt"},
                        {"0", "energy_error", "3", "energy_error3.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fname_out);
    e2e::Files f;
    f.outctl = e2e::replace_line(e2e::replace_line(f.outctl, 0, "T"), 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 3, c.fname_out);
    e2e::Job job;
    f.write_to(job);
    for (int run = 1; run <= 2; ++run) {
      ASSERT_EQ(job.run({"0", "3", c.iter}).status, 1);
      const std::vector<std::string> lines = e2e::split_lines(job.read(c.energy));
      ASSERT_EQ(lines.size(), 3u * run) << job.read(c.energy);
      for (int k = 0; k < run; ++k) {
        EXPECT_EQ(lines[3 * k].rfind("   0.000 ", 0), 0u) << lines[3 * k];  // the energy line
        EXPECT_EQ(lines[3 * k + 1], " --- end of run ---");
        EXPECT_EQ(lines[3 * k + 2], "");
      }
    }
  }

  e2e::Files f;
  f.outctl = e2e::replace_line(e2e::replace_line(f.outctl, 0, "T"), 1, "-6");
  f.outctl = e2e::replace_line(f.outctl, 3, "lnk");
  e2e::Job job;
  f.write_to(job);
  job.write("energy_error.txt", "earlier\n");
  ASSERT_EQ(::symlink("energy_error.txt", job.path("lnk").c_str()), 0);
  ASSERT_EQ(job.run(kNoScan).status, 1);
  const std::vector<std::string> energy = e2e::split_lines(job.read("energy_error.txt"));
  ASSERT_EQ(energy.size(), 2u);
  EXPECT_EQ(energy[0], "earlier");
  EXPECT_EQ(e2e::folder_state(job)["lnk"].rfind("parameter", 0), 0u) << "a file of its own";

  // Two per-order names of one file, both deleted first: each row gets a
  // fresh file of its own.
  e2e::Files g;
  g.outctl = e2e::replace_line(e2e::replace_line(g.outctl, 0, "T"), 1, "-1");
  e2e::Job linked;
  g.write_to(linked);
  linked.write("resp01.re", "old\n");
  ASSERT_EQ(::link(linked.path("resp01.re").c_str(), linked.path("resp02.re").c_str()), 0);
  ASSERT_EQ(linked.run(kNoScan).status, 1);
  for (const char* name : {"resp01.re", "resp02.re"}) {
    const std::vector<std::string> lines = e2e::split_lines(linked.read(name));
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_NE(lines[0], "old") << name;
  }
}

// Permissions: a folder that may not be written, a result file that may not
// be written, an old result file that may not be deleted. Run as user nobody
// when the tests run as root, for whom permissions hold.
TEST(ResultFiles, PermissionsCheckedWithTheJob) {
  const std::string denied = " (Permission denied)";
  struct Case {
    const char* what;
    const char* iout;
    bool folder_writable;
    const char* existing;  // a result file that is there
    bool read_only;        // and may not be written
    int status;
    std::string expected;
  };
  const Case cases[] = {
      {"summary file in a folder that may not be written", "6", false, nullptr, false, 95,
       " cannot open output file res" + denied},
      {"per-order files in a folder that may not be written", "1", false, nullptr, false, 95,
       " cannot open output file resm02.re" + denied},
      {"energy-balance file in a folder that may not be written", "0", false, "res", false, 95,
       " cannot open output file energy_error.txt" + denied},
      {"a summary file that may not be written", "5", true, "res", true, 95,
       " cannot open output file res" + denied},
      {"an old per-order file the cleanup cannot delete", "-2", false, "resp01.tm", false, 90,
       " error output initialization resp01.tm" + denied},
  };
  e2e::Limits limits;
  limits.unprivileged = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Files f;
    f.outctl = e2e::replace_line(e2e::replace_line(f.outctl, 0, "T"), 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 2, "T");  // the solution's trace lines
    e2e::Job job;
    f.write_to(job);
    if (c.existing != nullptr) {
      job.write(c.existing, "old\n");
      if (c.read_only) {
        ASSERT_EQ(::chmod(job.path(c.existing).c_str(), 0444), 0);
      }
    }
    if (c.folder_writable && ::geteuid() == 0) {
      // Run as nobody: the folder becomes nobody's, the file stays root's.
      ASSERT_EQ(::chown(job.dir().c_str(), 65534, 65534), 0);
    }
    if (!c.folder_writable) {
      ASSERT_EQ(::chmod(job.dir().c_str(), 0555), 0);
    }
    const auto before = e2e::folder_state(job);
    const e2e::Result r = job.run(kNoScan, "", limits);
    ::chmod(job.dir().c_str(), 0755);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.last_line(), msg(c.expected));
    EXPECT_FALSE(e2e::solution_ran(r)) << "refused with the job, before the solution";
    EXPECT_EQ(e2e::folder_state(job), before);
  }
}

// A result file must be a regular file or not be there yet. One that is a
// FIFO (whose open would wait for ever for a reader) ends the run at once
// with the open-failure status of its kind and a message that names it,
// before the run writes any of the result files checked with it.
TEST(ResultFiles, FifoInPlaceOfAResultFileEndsTheRun) {
  const std::string not_regular = " (not a regular file)";
  struct Case {
    const char* fifo;
    const char* iout;
    bool project;
    int status;
    std::string expected;
  };
  const Case cases[] = {
      {"res", "6", false, 95, " cannot open output file res" + not_regular},
      {"resp02.rm", "1", false, 95, " cannot open output file resp02.rm" + not_regular},
      {"energy_error.txt", "4", false, 95, " cannot open output file energy_error.txt" + not_regular},
      {"res", "0", false, 95, " cannot open output file res" + not_regular},  // the end mark
      {"proj.vpr", "6", true, 750, " Open error VorlakPRoject (.VPR) File proj.vpr" + not_regular},
  };
  e2e::Limits limits;
  limits.seconds = 20;  // a run that waits fails rather than hangs
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fifo) + " iout " + c.iout);
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 2, "T");  // the solution's trace lines
    if (c.project) f.outctl = e2e::replace_line(f.outctl, 15, "T\nproj.vpr");
    e2e::Job job;
    f.write_to(job);
    ASSERT_EQ(::mkfifo(job.path(c.fifo).c_str(), 0644), 0);
    e2e::Result r = job.run(kNoScan, "", limits);
    EXPECT_EQ(r.status, code(c.status));
    EXPECT_EQ(r.last_line(), msg(c.expected));
    EXPECT_FALSE(e2e::solution_ran(r)) << "refused with the job, before the solution";
    // Nothing of the run's results went anywhere else: no per-order or
    // energy file, a summary file with its header at most.
    for (const std::string& name : job.files()) {
      if (name == c.fifo || name == "in.txt" || name == "stack.txt" || name == "out.txt" ||
          name == "vorlak.ctr")
        continue;
      EXPECT_EQ(name, "res") << "written: " << name;
      EXPECT_EQ(job.read(name).find("reflection"), std::string::npos) << job.read(name);
    }
  }
}

// A result file whose last line was left without its line end (a run killed
// in the middle of its append): the next run starts its part on a line of
// its own, and every line it writes reads as a line of its kind.
TEST(ResultFiles, AppendAfterAPartialLastLine) {
  const std::string partial = "an earlier run's line\n0.5  -2  0.12";
  // Every blank-separated word of a line is a title or a number (a complex
  // value of the project file included).
  auto parses = [](const std::string& line) {
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      double v;
      rio::cplx z;
      if (w != "reflection" && w != "transmission" && !rio::parse_value(w, v) &&
          !rio::parse_value(w, z))
        return false;
    }
    return true;
  };
  struct Case {
    const char* iout;
    std::vector<std::string> files;  // each left with a partial last line
  };
  const Case cases[] = {{"6", {"res", "energy_error.txt", "proj.vpr"}}, {"1", {"resp01.re"}}};
  for (const Case& c : cases) {
    e2e::Files f;
    f.outctl = e2e::replace_line(f.outctl, 0, "T");
    f.outctl = e2e::replace_line(f.outctl, 1, c.iout);
    f.outctl = e2e::replace_line(f.outctl, 15, "T\nproj.vpr");
    e2e::Job job;
    f.write_to(job);
    for (const std::string& name : c.files) job.write(name, partial);
    e2e::Result r = job.run(kNoScan);
    ASSERT_EQ(r.status, 1) << r.out;
    for (const std::string& name : c.files) {
      SCOPED_TRACE(name);
      const std::string text = job.read(name);
      ASSERT_EQ(text.rfind(partial + "\n", 0), 0u) << text;
      const std::vector<std::string> lines = e2e::split_lines(text.substr(partial.size() + 1));
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines[0], "") << "the run's part starts right on the new line";
      for (const std::string& line : lines) EXPECT_TRUE(parses(line)) << "[" << line << "]";
      EXPECT_EQ(text.back(), '\n');
    }
  }
}

}  // namespace
