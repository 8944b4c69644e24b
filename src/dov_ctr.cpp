// dov_ctr: preparation of the result files of one run, and their names.
#include "dov_ctr.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <utility>
#include <unistd.h>

#include "record_io/record_io.hpp"

namespace outc {

std::string ORDER_TAG(int order) {
  const long long m = order < 0 ? -static_cast<long long>(order) : order;
  std::string tag(1, order > 0 ? 'p' : (order < 0 ? 'm' : '0'));
  if (m < 100) {
    tag += static_cast<char>('0' + m / 10);
    tag += static_cast<char>('0' + m % 10);
  } else {
    tag += std::to_string(m);
  }
  return tag;
}

int TAG_POSITION(const std::string& fname) {
  std::string name = fname.substr(0, FNAME_LEN);
  name.resize(FNAME_LEN, ' ');
  for (int k = 0; k + 1 < FNAME_LEN; ++k)
    if (name[k] == ' ' && name[k + 1] == ' ') return k + 1;
  // No pair of blanks within the field: the tag goes right after the name.
  const std::size_t last = name.find_last_not_of(' ');
  return last == std::string::npos ? 1 : static_cast<int>(last) + 2;
}

std::string SUMMARY_NAME(const std::string& fname) {
  std::string name = fname.substr(0, FNAME_LEN);
  const std::size_t last = name.find_last_not_of(' ');
  name.resize(last == std::string::npos ? 0 : last + 1);
  return name;
}

static std::string name_prefix(const std::string& fname, int TAG_POS) {
  const std::size_t n = TAG_POS > 1 ? static_cast<std::size_t>(TAG_POS - 1) : 0;
  return fname.substr(0, n);
}

std::string ORDER_FILE_NAME(const std::string& fname, int TAG_POS, int order, const char* ext) {
  return name_prefix(fname, TAG_POS) + ORDER_TAG(order) + ext;
}

std::string ELLIPS_FILE_NAME(const std::string& fname, int TAG_POS, const char* ext) {
  return name_prefix(fname, TAG_POS) + ext;
}

bool SUMMARY_HEADER(int iout, int i_eff, int NUM_STYLE, int POL_SEL, std::string& header) {
  if (iout < -6 || iout > 6) return false;
  const int a = std::abs(iout);
  if (a < 4) return false;  // per-order codes; propagating-only summaries
  if (POL_SEL < 1 || POL_SEL > 3) return false;
  const bool with_angles = i_eff >= 10;
  const int code = with_angles ? i_eff - 10 : i_eff;
  if (code == 4 || code >= 7) return false;
  if (code == 5 && POL_SEL != 1) return false;

  const bool narrow = NUM_STYLE == 2 || NUM_STYLE == 4 || NUM_STYLE == 6;
  const bool te = POL_SEL != 3;
  const bool tm = POL_SEL != 2;
  auto blanks = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };

  std::string h;
  if (code <= 3)
    h = "parameter    order";
  else if (code == 6)
    h = "parameter   order";
  else
    h = "parameter";
  if (with_angles) h += blanks(8) + "diffraction angle";

  if (code <= 3) {
    if (te) h += blanks(narrow ? 4 : 8) + "TE";
    if (tm) h += blanks(te ? (narrow ? 10 : 14) : (narrow ? 4 : 8)) + "TM";
  } else if (code == 5) {
    const char* tan = a == 4 ? "tan_r" : (a == 5 ? "tan_t" : "tan_psi");
    const char* cos = a == 4 ? "cos_r" : (a == 5 ? "cos_t" : "cos_delta");
    h += blanks(9) + tan + blanks(narrow ? 7 : 11) + cos;
  } else {  // code 6
    const int first = narrow ? 6 : 9;
    const int next = narrow ? 8 : 12;
    if (te) h += blanks(first) + "r_TE" + blanks(next) + "i_TE";
    if (tm) h += blanks(te ? next : first) + "r_TM" + blanks(next) + "i_TM";
  }
  header = std::move(h);
  return true;
}

std::vector<std::string> CLEANUP_FILES(int iout, int ORDER_FIRST_R, int ORDER_LAST_R,
                                       int ORDER_FIRST_T, int ORDER_LAST_T,
                                       const std::string& fname) {
  std::vector<std::string> names;
  if (iout <= -4) {
    names.push_back(SUMMARY_NAME(fname));
    return names;
  }
  const bool refl = iout == -1 || iout == -3;
  const bool trans = iout == -2 || iout == -3;
  const int TAG_POS = TAG_POSITION(fname);
  // Per table: the tagged TE and TM files of every tabulated order, then the
  // ellipsometric pair (untagged: one pair per table).
  auto table = [&](int first, int last, const char* te, const char* tm, const char* tan,
                   const char* cos) {
    for (long long o = first; o <= last; ++o)
      for (const char* ext : {te, tm})
        names.push_back(ORDER_FILE_NAME(fname, TAG_POS, static_cast<int>(o), ext));
    if (first <= last)
      for (const char* ext : {tan, cos}) names.push_back(ELLIPS_FILE_NAME(fname, TAG_POS, ext));
  };
  if (refl) table(ORDER_FIRST_R, ORDER_LAST_R, ".re", ".rm", ".rta", ".rco");
  if (trans) table(ORDER_FIRST_T, ORDER_LAST_T, ".te", ".tm", ".tta", ".tco");
  return names;
}

namespace {

// Deletes a result file that an earlier scan left behind: 0, or the errno of
// the failure. A file that is not there is passed over.
int delete_old(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates `path` holding `text` unless the file exists already (then another
// run of the scan created it, and it is left alone). Runs of a scan start side
// by side, so the summary file must never be seen without its header: the
// header is written into a private temporary file in the same folder, which is
// then hard-linked to the summary name. link(2) is atomic and fails with
// EEXIST when the name exists, so exactly one run's header lands and no line
// of another run can come before it. On file systems without hard links the
// file is created exclusively and the header written at once.
// A summary name that is a symbolic link to nothing yet is created at the end
// of its chain (where an append through the link would create it), so that
// it gets its header there. Returns 0, or the errno of the failure.
int create_with_text(const std::string& name, std::string_view text) {
  const std::string path = rio::link_target(name);
  const std::string folder = folder_of(path);
  static unsigned serial = 0;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = folder + ".vorlak_hdr." + std::to_string(::getpid()) + "." + std::to_string(serial++);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  const bool written = write_all(fd, text);
  int problem = written ? 0 : errno;
  if (::close(fd) != 0 && problem == 0) problem = errno;
  if (problem != 0) {
    ::unlink(tmp.c_str());
    return problem;
  }
  if (::link(tmp.c_str(), path.c_str()) == 0 || errno == EEXIST) {
    problem = 0;
  } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
      problem = errno == EEXIST ? 0 : errno;
    } else {
      problem = write_all(out, text) ? 0 : errno;
      if (::close(out) != 0 && problem == 0) problem = errno;
      if (problem != 0) ::unlink(path.c_str());
    }
  } else {
    problem = errno;
  }
  ::unlink(tmp.c_str());
  return problem;
}

// Creates an empty summary file unless it exists; another run that creates
// it at the same moment is no failure. Returns 0, or the errno of the failure.
int create_empty(const std::string& name) {
  const std::string path = rio::link_target(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace

void OUT_INIT(int /*UNIT_BASE*/, int iout, int i_eff, int NUM_STYLE, int POL_SEL,
              int ORDER_FIRST_R, int ORDER_LAST_R, int /*N_ORDERS*/, std::string fname,
              int& status, int& TAG_POS, std::string& FAILED_FILE, int& FAILED_PROBLEM,
              int ORDER_FIRST_T, int ORDER_LAST_T) {
  status = 0;
  auto failed = [&](const std::string& name, int problem) {
    status = -1;
    FAILED_FILE = name;
    FAILED_PROBLEM = problem;
  };
  if (iout > -4 && iout < 4) {
    TAG_POS = TAG_POSITION(fname);
    for (const std::string& name :
         CLEANUP_FILES(iout, ORDER_FIRST_R, ORDER_LAST_R, ORDER_FIRST_T, ORDER_LAST_T, fname)) {
      if (const int p = delete_old(name); p != 0) return failed(name, p);
    }
    return;
  }

  const std::string summary = SUMMARY_NAME(fname);
  if (iout < 0) {
    if (const int p = delete_old(summary); p != 0) return failed(summary, p);
  }
  // An existing file (kept for a positive iout) belongs to the running scan:
  // later runs append to it and write no second header.
  if (rio::file_exists(summary)) return;

  std::string header;
  const int p = SUMMARY_HEADER(iout, i_eff, NUM_STYLE, POL_SEL, header)
                    ? create_with_text(summary, header + "\n\n")
                    : create_empty(summary);
  // A failed header write counts as a failure too: a summary file without
  // its header would break the parsers that read the scan's table.
  if (p != 0) failed(summary, p);
}

}  // namespace outc
