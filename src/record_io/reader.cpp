// Free-format (list-directed) reading of job files, record by record.
//
// A record is one line (a trailing CR of a CR LF ending is dropped). The file
// is read in blocks as records are needed, never beyond.
//
// Within a statement, as a Fortran runtime reads it:
//  - values are separated by blanks (also tabs), a comma, or the end of a
//    record; records that hold no value are passed over;
//  - a comma with no value before it (at the start of the statement or right
//    after another comma) is a null value: its slot keeps what it held;
//  - a slash ends the statement: the slots not yet filled keep what they held
//    and the statement succeeds;
//  - a quoted text may go on over the end of its record (the pieces are joined
//    without a separator); so may the blanks inside a complex value; a value
//    may not run over more than RECORD_MAX characters, line ends included (a
//    quote left open is not followed to the end of the file);
//  - repeat counts (r*c) are not recognised.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "record_io/record_io.hpp"

namespace rio {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A 32-bit integer: optional sign and decimal digits only.
bool parse_int(std::string_view t, int& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// A real: [sign] digits [. digits] [exponent], at least one digit in the
// mantissa; the exponent is a letter E, D or Q (either case) with an optional
// sign, or a sign alone, then digits (1.5d0, 1.5D+02, 1.5+3, -.5, 3.). Also
// Inf, Infinity and NaN in any letter case. Overflow gives an infinity and
// underflow zero.
bool parse_real(std::string_view t, double& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  const std::string_view rest = t.substr(i);
  if (iequal(rest, "inf") || iequal(rest, "infinity")) {
    out = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (iequal(rest, "nan")) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Mantissa: digits with an optional point, at least one digit.
  const std::size_t m0 = i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  const std::string_view mant = t.substr(m0, i - m0);
  long long exp10 = 0;
  if (i < t.size()) {
    const char c = lower(t[i]);
    if (c == 'e' || c == 'd' || c == 'q') ++i;
    else if (c != '+' && c != '-') return false;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      if (exp10 < 1000000000LL) exp10 = exp10 * 10 + (t[i] - '0');
    }
    if (eneg) exp10 = -exp10;
  }
  // Normalised form for from_chars: mantissa, 'e', exponent.
  std::string norm(mant);
  norm += 'e';
  char eb[24];
  norm.append(eb, std::to_chars(eb, eb + sizeof eb, exp10).ptr);
  double v = 0.0;
  auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v, std::chars_format::scientific);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: decide by the decimal order of the first
    // non-zero digit of the mantissa.
    long long order = exp10;
    std::size_t k = 0;
    while (k < mant.size() && (mant[k] == '0' || mant[k] == '.')) ++k;
    const std::size_t point = mant.find('.');
    const std::size_t int_end = point == std::string_view::npos ? mant.size() : point;
    if (k < int_end) order += static_cast<long long>(int_end - k);
    else order -= static_cast<long long>(k - int_end - 1);
    v = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != norm.data() + norm.size()) {
    return false;
  }
  out = neg ? -v : v;
  return true;
}

// A logical: an optional point, then T or F (either case); whatever follows up
// to the end of the value is ignored (T, .TRUE., true, .t all read as true).
bool parse_logical(std::string_view t, bool& out) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '.') ++i;
  if (i == t.size()) return false;
  const char c = lower(t[i]);
  if (c == 't') out = true;
  else if (c == 'f') out = false;
  else return false;
  return true;
}

}  // namespace

// Walks the values of one statement over the records of a reader (or over a
// single text when there is no reader).
class Scanner {
 public:
  Scanner(RecordReader* r, std::string rec) : r_(r), rec_(std::move(rec)) {}

  enum Step { VALUE, NUL, SLASH, FAIL };

  // Moves to the start of the next value. VALUE: a value starts at pos();
  // NUL: a null value (slot unchanged); SLASH: end of statement; FAIL: end of
  // data.
  Step next() {
    for (;;) {
      while (p_ < rec_.size() && is_blank(rec_[p_])) ++p_;
      if (p_ == rec_.size()) {
        if (!more()) return FAIL;
        continue;
      }
      const char c = rec_[p_];
      if (c == '/') return SLASH;
      if (c == ',') {
        ++p_;
        if (comma_ok_) {
          comma_ok_ = false;
          continue;
        }
        return NUL;
      }
      comma_ok_ = true;
      return VALUE;
    }
  }

  // Plain token at the cursor (up to a blank, comma, slash or record end).
  std::string_view token() {
    const std::size_t b = p_;
    while (p_ < rec_.size() && !ends_value(rec_[p_])) ++p_;
    return std::string_view(rec_).substr(b, p_ - b);
  }

  bool at_value_end() const { return p_ == rec_.size() || ends_value(rec_[p_]); }

  std::size_t pos() const { return p_; }

  // At a slash that more of a name follows directly (`results/x`, `/tmp/x`):
  // an unquoted name written with a slash ends there, and the rest is lost. A
  // slash that a blank or a comma follows ends the statement before a note.
  bool at_slash_with_more() const {
    return p_ + 1 < rec_.size() && rec_[p_] == '/' && !is_blank(rec_[p_ + 1]) &&
           rec_[p_ + 1] != ',';
  }
  // The name as written from `b`, slashes included, up to its blank, comma or
  // record end (a note after it left out).
  std::string written_from(std::size_t b) const {
    std::size_t e = b;
    while (e < rec_.size() && !is_blank(rec_[e]) && rec_[e] != ',') ++e;
    return rec_.substr(b, e - b);
  }

  // Skips blanks within a value, going on over record ends.
  bool skip_blanks_over_records() {
    for (;;) {
      while (p_ < rec_.size() && is_blank(rec_[p_])) ++p_;
      if (p_ < rec_.size()) return true;
      if (!more_in_value()) return false;
    }
  }

  // (re,im) with blanks allowed around both parts.
  bool complex_value(cplx& out) {
    if (rec_[p_] != '(') return false;
    begin_value();
    ++p_;
    double re = 0, im = 0;
    if (!skip_blanks_over_records() || !part(re)) return false;
    if (!skip_blanks_over_records() || rec_[p_] != ',') return false;
    ++p_;
    if (!skip_blanks_over_records() || !part(im)) return false;
    if (!skip_blanks_over_records() || rec_[p_] != ')') return false;
    ++p_;
    end_value();
    if (!at_value_end()) return false;
    out = cplx(re, im);
    return true;
  }

  // A text, quoted or not.
  bool text_value(std::string& out, std::size_t max) {
    const char q = rec_[p_];
    std::string v;
    if (q == '\'' || q == '"') {
      begin_value();
      ++p_;
      for (;;) {
        if (p_ == rec_.size()) {
          if (!more_in_value()) return false;
          continue;
        }
        const char c = rec_[p_++];
        if (c == q) {
          if (p_ < rec_.size() && rec_[p_] == q) {
            v += q;
            ++p_;
            continue;
          }
          break;
        }
        v += c;
      }
      end_value();
      if (!at_value_end()) return false;
    } else {
      const std::size_t b = p_;
      v = std::string(token());
      if (at_slash_with_more()) cut_ = written_from(b);
    }
    if (v.size() > max) v.resize(max);
    out = std::move(v);
    return true;
  }

  // Reads one value into the slot; false when it does not suit the slot.
  bool value(const Slot& s) {
    switch (s.kind) {
      case Slot::INT: {
        int v;
        if (!parse_int(token(), v)) return false;
        *static_cast<int*>(s.p) = v;
        return true;
      }
      case Slot::DOUBLE: {
        double v;
        if (!parse_real(token(), v)) return false;
        *static_cast<double*>(s.p) = v;
        return true;
      }
      case Slot::LOGICAL: {
        bool v;
        if (!parse_logical(token(), v)) return false;
        *static_cast<bool*>(s.p) = v;
        return true;
      }
      case Slot::COMPLEX: {
        cplx v;
        if (!complex_value(v)) return false;
        *static_cast<cplx*>(s.p) = v;
        return true;
      }
      case Slot::TEXT:
        return text_value(*static_cast<std::string*>(s.p), s.max);
    }
    return false;
  }

 private:
  bool more() {
    if (r_ == nullptr || !r_->next_record(rec_)) return false;
    p_ = 0;
    return true;
  }

  // A value that may go on over record ends starts at the cursor.
  void begin_value() {
    taken_ = 0;
    mark_ = p_;
  }

  // The next record, within a value: the characters the value has run over
  // (from its start, line ends included) may not pass RECORD_MAX.
  bool more_in_value() {
    if (r_ == nullptr) return false;
    taken_ += rec_.size() - mark_ + 1;
    mark_ = 0;
    if (taken_ > RECORD_MAX) throw RecordTooLong(r_->path_);
    return more();
  }

  // The end of a value at the cursor, checked against the same bound.
  void end_value() const {
    if (taken_ > 0 && taken_ + (p_ - mark_) > RECORD_MAX) throw RecordTooLong(r_->path_);
  }

  // Real part of a complex value: ends at a blank, comma or parenthesis.
  bool part(double& v) {
    const std::size_t b = p_;
    while (p_ < rec_.size() && !is_blank(rec_[p_]) && rec_[p_] != ',' && rec_[p_] != ')' &&
           rec_[p_] != '/')
      ++p_;
    return parse_real(std::string_view(rec_).substr(b, p_ - b), v);
  }

  RecordReader* r_;
  std::string rec_;
  std::size_t p_ = 0;
  bool comma_ok_ = false;  // a comma here separates rather than makes a null value
  std::size_t taken_ = 0;  // characters of earlier records that the current value ran over
  std::size_t mark_ = 0;   // where the current value starts in the record (0 on later records)

 public:
  // An unquoted name cut at a slash, as written ("" when none).
  std::string cut_;
};

RecordReader::~RecordReader() { close(); }

RecordReader::RecordReader(RecordReader&& o) noexcept
    : data_(std::move(o.data_)),
      pos_(o.pos_),
      fd_(o.fd_),
      open_(o.open_),
      eof_(o.eof_),
      path_(std::move(o.path_)),
      id_(o.id_),
      open_error_(o.open_error_),
      cut_(std::move(o.cut_)) {
  o.fd_ = -1;
  o.open_ = false;
  o.data_.clear();
  o.pos_ = 0;
}

RecordReader& RecordReader::operator=(RecordReader&& o) noexcept {
  if (this != &o) {
    close();
    data_ = std::move(o.data_);
    pos_ = o.pos_;
    fd_ = o.fd_;
    open_ = o.open_;
    eof_ = o.eof_;
    path_ = std::move(o.path_);
    id_ = o.id_;
    open_error_ = o.open_error_;
    cut_ = std::move(o.cut_);
    o.fd_ = -1;
    o.open_ = false;
    o.data_.clear();
    o.pos_ = 0;
  }
  return *this;
}

namespace {

RecordReader::OpenError open_failure(int err) {
  using E = RecordReader::OpenError;
  if (err == ENOENT || err == ENOTDIR) return E::MISSING;
  if (err == EACCES || err == EPERM) return E::NO_PERMISSION;
  return E::FAILED;
}

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino, true}; }

}  // namespace

FileId entry_id(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? id_of(st) : FileId{};
}

FileId file_id(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? id_of(st) : FileId{};
}

// A FIFO, a device or a directory is refused before it is opened (opening a
// FIFO waits for a writer, and a device may never end); the open itself does
// not wait either, and the file opened is checked again, in case the name
// was changed in between.
bool RecordReader::open(const std::string& path) {
  close();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    open_error_ = open_failure(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    open_error_ = OpenError::NOT_A_FILE;
    return false;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    open_error_ = open_failure(errno);
    return false;
  }
  OpenError why = OpenError::NONE;
  if (::fstat(fd, &st) != 0) why = OpenError::FAILED;
  else if (!S_ISREG(st.st_mode)) why = OpenError::NOT_A_FILE;
  else if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
    why = errno == EWOULDBLOCK ? OpenError::HELD : OpenError::FAILED;
  if (why != OpenError::NONE) {
    ::close(fd);
    open_error_ = why;
    return false;
  }
  fd_ = fd;
  open_ = true;
  eof_ = false;
  data_.clear();
  pos_ = 0;
  path_ = path;
  id_ = id_of(st);
  return true;
}

void RecordReader::open_text(std::string text) {
  close();
  data_ = std::move(text);
  pos_ = 0;
  eof_ = true;
  open_ = true;
}

void RecordReader::close() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
  open_ = false;
  eof_ = true;
  data_.clear();
  pos_ = 0;
  path_.clear();
  id_ = FileId{};
  open_error_ = OpenError::NONE;
  cut_.clear();
}

bool RecordReader::next_record(std::string& line) {
  if (!open_) return false;
  for (;;) {
    const std::size_t nl = data_.find('\n', pos_);
    const std::size_t len = (nl != std::string::npos ? nl : data_.size()) - pos_;
    if (len > RECORD_MAX) throw RecordTooLong(path_);
    if (nl != std::string::npos) {
      line.assign(data_, pos_, nl - pos_);
      pos_ = nl + 1;
      break;
    }
    if (eof_ || fd_ < 0) {
      if (pos_ >= data_.size()) return false;  // no further record
      line.assign(data_, pos_, std::string::npos);
      pos_ = data_.size();
      break;
    }
    // Keep only the unread part, then read the next block.
    if (pos_ > 0) {
      data_.erase(0, pos_);
      pos_ = 0;
    }
    char block[8192];
    const ssize_t n = ::read(fd_, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;  // end of file; a read error ends the data as well
      continue;
    }
    data_.append(block, static_cast<std::size_t>(n));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool RecordReader::read(std::initializer_list<Slot> slots) {
  std::string rec;
  if (!next_record(rec)) return false;
  Scanner sc(this, std::move(rec));
  cut_.clear();
  bool first = true;
  for (const Slot& s : slots) {
    switch (sc.next()) {
      case Scanner::FAIL: return false;
      case Scanner::SLASH:
        if (first && sc.at_slash_with_more()) cut_ = sc.written_from(sc.pos());
        return true;
      case Scanner::NUL: break;
      case Scanner::VALUE:
        if (!sc.value(s)) return false;
        if (!sc.cut_.empty()) cut_ = sc.cut_;
        break;
    }
    first = false;
  }
  return true;
}

std::size_t RecordReader::records_ahead(std::size_t limit) const {
  if (!open_) return 0;
  std::size_t count = 0;
  bool value = false;      // the current record holds a value
  std::size_t length = 0;  // characters of the current record so far
  auto scan = [&](const char* p, std::size_t n) {
    for (std::size_t k = 0; k < n && count < limit; ++k) {
      if (p[k] == '\n') {
        if (value) ++count;
        value = false;
        length = 0;
      } else {
        if (++length > RECORD_MAX) throw RecordTooLong(path_);
        if (!is_blank(p[k])) value = true;
      }
    }
    return count < limit;
  };
  bool more = scan(data_.data() + pos_, data_.size() - pos_);
  if (more && fd_ >= 0 && !eof_) {
    // The rest of the file, from where the reading stands, without moving it.
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    char block[65536];
    while (more && at >= 0) {
      const ssize_t n = ::pread(fd_, block, sizeof block, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += n;
      more = scan(block, static_cast<std::size_t>(n));
    }
  }
  if (value && count < limit) ++count;  // a last record without its line end
  return count;
}

bool parse_value(std::string_view text, Slot slot) {
  Scanner sc(nullptr, std::string(text));
  if (sc.next() != Scanner::VALUE) return false;
  return sc.value(slot);
}

}  // namespace rio
