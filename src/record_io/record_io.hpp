// Fortran-style records: free-format (list-directed) reading of job files,
// fixed-width edit descriptors and free-format output records, and the file
// layer the program reads and appends through.
//
// Reading: every read statement starts at a new record (line) and takes its
// values in order, separated by blanks or commas; the rest of the record is
// ignored; a statement that needs more values goes on with the next records.
// A value that does not suit its field, or a file that ends before the value,
// fails the whole statement (the caller turns that into its own message).
//
// Writing: a formatted line is built in a fixed buffer (no streams, no locale)
// and appended to a result file, alone or with the other lines of the run's
// block, in one locked append that reaches the file whole or not at all, so
// that runs working side by side never interleave or tear lines or blocks.
#pragma once

#include <complex>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace rio {

using cplx = std::complex<double>;

// A text field of a read statement: at most `max` characters are kept
// (260 for names, 10 for the stack identifier).
struct Text {
  std::string& s;
  std::size_t max = 260;
};

// One value slot of a read statement.
struct Slot {
  enum Kind { INT, DOUBLE, LOGICAL, COMPLEX, TEXT } kind;
  void* p;
  std::size_t max = 260;
  Slot(int& v) : kind(INT), p(&v) {}
  Slot(double& v) : kind(DOUBLE), p(&v) {}
  Slot(bool& v) : kind(LOGICAL), p(&v) {}
  Slot(cplx& v) : kind(COMPLEX), p(&v) {}
  Slot(Text t) : kind(TEXT), p(&t.s), max(t.max) {}
};

class Scanner;

// The longest record a job file may hold (characters, line end not counted).
inline constexpr std::size_t RECORD_MAX = std::size_t{1} << 20;

// Thrown by a read that meets a record longer than RECORD_MAX, or a value
// that runs over more than RECORD_MAX characters (line ends included): a file
// that is no text file, one endless line or a quote that is never closed is
// not read any further. `path` names the file as it was opened.
struct RecordTooLong : std::exception {
  std::string path;
  explicit RecordTooLong(std::string p) : path(std::move(p)) {}
  const char* what() const noexcept override { return "record too long"; }
};

// Identity of a file (device and inode); `valid` false when unknown.
struct FileId {
  unsigned long long dev = 0, ino = 0;
  bool valid = false;
  bool operator==(const FileId& o) const { return valid && o.valid && dev == o.dev && ino == o.ino; }
};

// Identity of the directory entry `path` itself (a symbolic link is not
// followed): the file that deleting `path` would remove.
FileId entry_id(const std::string& path);
// Identity of the file `path` leads to (links followed).
FileId file_id(const std::string& path);

// Reads free-format records from a text file opened for reading with a shared
// advisory lock (flock LOCK_SH) held while it is open, so that cooperating
// writers (which take LOCK_EX) are shut out while the job is read. Only
// regular files are read: a FIFO, a device or a directory is refused at once
// (the open never waits), and a record longer than RECORD_MAX, or a value
// that runs over more than RECORD_MAX characters of records (a quote left
// open), ends the read with RecordTooLong.
class RecordReader {
 public:
  // Why the last open failed.
  enum class OpenError { NONE, MISSING, NOT_A_FILE, NO_PERMISSION, HELD, FAILED };

  RecordReader() = default;
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  RecordReader(RecordReader&& o) noexcept;
  RecordReader& operator=(RecordReader&& o) noexcept;

  // Opens an existing regular file for reading with the shared lock; false
  // when the file does not exist, is no regular file, cannot be opened or a
  // writer holds it (open_error() tells which).
  bool open(const std::string& path);
  OpenError open_error() const { return open_error_; }
  // Identity of the open file (not valid for an in-memory text).
  FileId id() const { return id_; }
  // Reads from an in-memory text (tests, command-line values).
  void open_text(std::string text);
  void close();
  bool is_open() const { return open_; }

  // One read statement: fills the slots in order. Returns false on a read
  // error or end of file; slots already filled keep their new values, the
  // others keep what they held.
  bool read(std::initializer_list<Slot> slots);

  // How many of the records not read yet hold a value (a character other than
  // a blank, a tab or a CR), counted up to `limit` at most; the reading
  // position does not move. Every read statement takes at least one such
  // record, so this bounds the statements the rest of the file can satisfy.
  // A record longer than RECORD_MAX met on the way ends the count with
  // RecordTooLong, as a read would.
  std::size_t records_ahead(std::size_t limit) const;

  // After a read: the name as written (up to its blank or comma, a note
  // after it left out) when the statement lost characters to a slash, that
  // is, an unquoted text ended at a slash that more of the name follows
  // directly (`results/x` reads as `results`), or the statement's first value
  // was such a slash (`/tmp/x` reads as no value); "" otherwise. A name
  // holding a slash must be quoted.
  const std::string& cut_at_slash() const { return cut_; }

 private:
  friend class Scanner;
  bool next_record(std::string& line);
  std::string data_;   // unread part of the file (or the in-memory text)
  std::size_t pos_ = 0;
  int fd_ = -1;
  bool open_ = false;
  bool eof_ = true;    // nothing more to read from fd_
  std::string path_;
  FileId id_;
  OpenError open_error_ = OpenError::NONE;
  std::string cut_;
};

// Reads one free-format value from a text such as a command-line argument.
// Returns false (value unchanged) when the text holds no value of that kind.
bool parse_value(std::string_view text, Slot slot);

// True when a file (or anything) exists at `path`.
bool file_exists(const std::string& path);
// The entry that `path` leads to through symbolic links: `path` itself when
// it is no link, else the last name of its chain of links (each target taken
// relative to the folder of its link). For a link that leads to nothing (a
// dangling link) this is the name that a creating open of `path` makes.
std::string link_target(const std::string& path);

// Why a result file could not be used, as the checks below and OutFile say:
// 0 when nothing stands in the way, NOT_REGULAR when something other than a
// regular file is there (a folder, a FIFO, a device), else the errno value of
// the system's reason (ENOENT: the file or its folder is missing; EACCES: no
// permission; EROFS: a read-only file system; ...).
inline constexpr int NOT_REGULAR = -1;
// The reason as a message says it: "not a regular file" or the system's text.
std::string problem_text(int problem);
// Whether a result file can be appended to under `path` (links followed):
// a regular file that may be written, or, when `create` is set and nothing
// is there, a name in an existing folder that may be written. Nothing is
// created or opened.
int append_problem(const std::string& path, bool create);
// Whether the directory entry `path` can be deleted: nothing there, or a
// regular file or a symbolic link in a folder that may be written (in a
// folder with the sticky bit, the entry or the folder must be the user's own,
// unless the user is the superuser). Nothing is deleted.
int delete_problem(const std::string& path);

// A formatted line under construction, in a fixed buffer. Fields stand side by
// side; each field fills exactly its width (asterisks when the value does not
// fit). Edit descriptors as a Fortran runtime writes them.
class LineBuf {
 public:
  static constexpr int CAP = 2048;
  void clear() { len_ = 0; gap_ = 0; }
  std::string_view view() const { return {buf_, static_cast<std::size_t>(len_)}; }
  int length() const { return len_; }

  void I(long long v, int w);             // Iw
  void F(double v, int w, int d);         // Fw.d
  void E(double v, int w, int d);         // Ew.d
  void ES(double v, int w, int d);        // ESw.d
  void G(double v, int w, int d);         // Gw.d
  void X(int n);                          // nX: a gap of n blanks before the next field
                                          // (a gap with no field after it adds nothing)
  void A(std::string_view s, int w);      // Aw: first w characters, blank-padded on the right
  void A(std::string_view s);             // A: the whole text

  // Free-format (list-directed) output items: each item is preceded by one
  // blank, so a record " v1 v2 ..." begins with the record's blank. Numbers
  // are written so that they read back to the same value.
  void list(int v);
  void list(double v);
  void list(cplx v);
  void list(std::string_view s);

 private:
  void put(const char* s, int n);
  void field(const char* s, int n, int w);  // right-aligned; n < 0 or n > w: asterisks
  void number(double v, int w, int d, char kind);
  char buf_[CAP];
  int len_ = 0;
  int gap_ = 0;  // blanks of pending nX gaps
};

// Free-format message record on standard output: " " + text + newline, one
// write. Used for the program's messages (whose texts begin with their own
// blank) and titles.
void print_record(std::string_view text);
// A formatted line on standard output (no record blank added), one write.
void print_line(std::string_view text);

// A result file open for appending (the program's "file number").
//
// Every append goes to the end of the file in one piece under the file's
// write lock (an fcntl lock on the whole file, taken by every run for every
// append and held only while it writes), so nothing of another run comes
// between the lines of one append. An append to a file whose last line has no
// line end (the partial line of a run that was killed while it appended)
// starts with a line end, so that its own lines stand whole. An append that
// cannot be written in full (a full disk, the file-size limit) is taken back:
// the file is cut to its size before the append, so it keeps only whole lines
// and the appends of other runs stay as they are.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Opens `path` for appending; creates it when missing if `create` is set,
  // otherwise the file must exist. Only a regular file is opened (links
  // followed): a FIFO, a device or a folder is refused at once, without
  // waiting. False on failure (problem() tells why).
  bool open_append(const std::string& path, bool create = true);
  // The reason of the last failed open or write (a value for problem_text):
  // NOT_REGULAR (something other than a regular file is there), an errno
  // value, or 0 when none is known.
  int problem() const { return problem_; }
  // Appends `line` and a newline as one record. Within a block the record is
  // kept for commit_block() and reported as written. False when the write
  // fails.
  bool write_record(std::string_view line);
  // Starts a block: the records written from now on are kept in memory and
  // reach the file together with commit_block().
  void begin_block();
  // Appends the records of the block as one append and ends the block. False
  // when they could not be written (nothing of them then stays in the file).
  bool commit_block();
  // Closes the file; records of a block not committed are dropped.
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  bool append(std::string_view text);
  int fd_ = -1;
  int problem_ = 0;
  bool in_block_ = false;
  std::string block_;
};

}  // namespace rio
