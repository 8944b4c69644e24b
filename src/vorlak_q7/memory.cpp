// The memory a run needs, estimated from its sizes before the large arrays
// exist, against the memory the process may take. A run that cannot fit ends
// at once with its need and the limit it meets, instead of taking the
// machine's memory for minutes, being killed by its memory cgroup without a
// word, or (under an address-space or data-size limit) leaving the
// linear-algebra library waiting for a work buffer it never gets.
//
// Two needs: the resident one (the run arrays and the part of the library's
// work buffer that is touched) against what the system and the memory cgroups
// leave; and the address space, which adds the whole work buffer (reserved at
// the library's first call, mostly never touched), against RLIMIT_AS and
// RLIMIT_DATA.
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {
namespace {

constexpr double MIB = 1048576.0;
constexpr double UNKNOWN = std::numeric_limits<double>::infinity();

// The work buffer the linear-algebra library reserves at its first call
// (OpenBLAS on x86-64: 128 MiB of address space), and what it touches of it
// and of its bookkeeping (a run at N = 21 peaks at 6 MiB resident in all).
constexpr double BLAS_BUFFER = 128.0 * MIB;
constexpr double BLAS_RESIDENT = 8.0 * MIB;

// Whole text of a small file; "" when it cannot be read.
std::string read_text(const std::string& path, std::size_t max = std::size_t{1} << 20) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return text;
  char block[4096];
  std::size_t n;
  while (text.size() < max && (n = std::fread(block, 1, sizeof block, f)) > 0)
    text.append(block, n);
  std::fclose(f);
  return text;
}

// The lines of a text, one at a time.
struct Lines {
  std::string_view rest;
  bool next(std::string_view& line) {
    if (rest.empty()) return false;
    const std::size_t nl = rest.find('\n');
    line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return true;
  }
};

// Blank-separated fields of a line.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> v;
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && line[k] == ' ') ++k;
    const std::size_t b = k;
    while (k < line.size() && line[k] != ' ') ++k;
    if (k > b) v.push_back(line.substr(b, k - b));
  }
  return v;
}

bool in_list(std::string_view list, std::string_view item) {
  for (std::size_t b = 0; b <= list.size();) {
    std::size_t e = list.find(',', b);
    if (e == std::string_view::npos) e = list.size();
    if (list.substr(b, e - b) == item) return true;
    b = e + 1;
  }
  return false;
}

bool octal(char c) { return c >= '0' && c <= '7'; }

// A path of /proc/self/mountinfo, whose blanks and backslashes are written as
// octal escapes (\040).
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '\\' && k + 3 < s.size() && octal(s[k + 1]) && octal(s[k + 2]) && octal(s[k + 3])) {
      out += static_cast<char>((s[k + 1] - '0') * 64 + (s[k + 2] - '0') * 8 + (s[k + 3] - '0'));
      k += 3;
    } else {
      out += s[k];
    }
  }
  return out;
}

// A byte count of a cgroup file ("max" and anything else that is no number:
// none).
double bytes_in(const std::string& path) {
  const std::string text = read_text(path);
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return UNKNOWN;
  return static_cast<double>(v);
}

// The value of `key` in a memory.stat file; 0 when it is not there.
double stat_value(const std::string& path, std::string_view key) {
  const std::string text = read_text(path);
  Lines lines{text};
  std::string_view line;
  while (lines.next(line)) {
    const std::vector<std::string_view> f = fields(line);
    if (f.size() == 2 && f[0] == key) return std::strtod(std::string(f[1]).c_str(), nullptr);
  }
  return 0.0;
}

// What the cgroups of one hierarchy leave: from the folder of the process's
// cgroup up to the hierarchy's mount point, the least of limit minus usage,
// the usage less its inactive file cache (reclaimed before the limit is
// met).
double hierarchy_free(const std::string& mount, const std::string& folder, bool v2) {
  const char* limit_file = v2 ? "/memory.max" : "/memory.limit_in_bytes";
  const char* usage_file = v2 ? "/memory.current" : "/memory.usage_in_bytes";
  const char* inactive = v2 ? "inactive_file" : "total_inactive_file";
  double free = UNKNOWN;
  std::string dir = folder;
  for (;;) {
    // Version 1 writes "no limit" as the largest count of pages in bytes
    // (9223372036854771712 with 4 KiB pages).
    const double limit = bytes_in(dir + limit_file);
    if (limit < 0x1p62) {
      double usage = bytes_in(dir + usage_file);
      if (!(usage < UNKNOWN)) usage = 0.0;
      usage -= stat_value(dir + "/memory.stat", inactive);
      const double left = limit - (usage > 0.0 ? usage : 0.0);
      if (left < free) free = left > 0.0 ? left : 0.0;
    }
    if (dir.size() <= mount.size()) break;
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash < mount.size()) break;
    dir.resize(slash);
  }
  return free;
}

// Address space and data mappings the process holds now, in bytes (0 when
// not known); the data figure includes the stack.
void held_now(double& address_space, double& data) {
  address_space = data = 0.0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, dat = 0;
  const int n = std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text,
                            &lib, &dat);
  std::fclose(f);
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  if (n >= 1) address_space = static_cast<double>(size) * page;
  if (n >= 6) data = static_cast<double>(dat) * page;
}

// MemAvailable of /proc/meminfo in bytes; infinity when not known.
double available_memory() {
  const std::string text = read_text("/proc/meminfo");
  Lines lines{text};
  std::string_view line;
  while (lines.next(line)) {
    unsigned long long kib = 0;
    if (line.rfind("MemAvailable:", 0) == 0 &&
        std::sscanf(std::string(line).c_str(), "MemAvailable: %llu kB", &kib) == 1)
      return static_cast<double>(kib) * 1024.0;
  }
  return UNKNOWN;
}

double soft_limit(int resource) {
  struct rlimit rl;
  if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return UNKNOWN;
  return static_cast<double>(rl.rlim_cur);
}

std::string mib(double bytes, bool up) {
  const double m = up ? std::ceil(bytes / MIB) : std::floor(bytes / MIB);
  if (!(m < 9e18)) return "9000000000000000000";
  return std::to_string(static_cast<long long>(m));
}

[[noreturn]] void refuse(double need, double limit, const char* which) {
  fail(98, " error: not enough memory: needs " + mib(need, true) + " MiB, limit " +
               mib(limit, false) + " MiB (" + which + ")");
}

}  // namespace

double cgroup_memory_free(std::string_view proc_cgroup, std::string_view mountinfo) {
  // The process's cgroup in the unified hierarchy and in a memory hierarchy
  // of the first version.
  std::string path_v2, path_v1;
  bool has_v2 = false, has_v1 = false;
  Lines lines{proc_cgroup};
  std::string_view line;
  while (lines.next(line)) {
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    const std::string path(line.substr(b + 1));
    if (line.substr(0, a) == "0" && controllers.empty()) {
      path_v2 = path;
      has_v2 = true;
    } else if (in_list(controllers, "memory")) {
      path_v1 = path;
      has_v1 = true;
    }
  }
  double free = UNKNOWN;
  Lines mounts{mountinfo};
  while (mounts.next(line)) {
    // id parent dev root mount-point options [optional...] - type source super-options
    const std::vector<std::string_view> f = fields(line);
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size()) continue;
    const std::string_view type = f[dash + 1];
    const bool v2 = type == "cgroup2" && has_v2;
    const bool v1 = type == "cgroup" && has_v1 && dash + 3 < f.size() &&
                    in_list(f[dash + 3], "memory");
    if (!v2 && !v1) continue;
    const std::string root = unescape(f[3]);
    const std::string mount = unescape(f[4]);
    const std::string& path = v2 ? path_v2 : path_v1;
    // The mount shows the hierarchy from `root` on; a cgroup outside it (or
    // a path that climbs out of a namespace) is taken as the mounted one.
    std::string rel;
    if (root == "/") rel = path;
    else if (path.rfind(root, 0) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
      rel = path.substr(root.size());
    if (rel.find("/..") != std::string::npos) rel.clear();
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    const double left = hierarchy_free(mount, mount + rel, v2);
    if (left < free) free = left;
  }
  return free;
}

MemoryLimits process_memory_limits() {
  MemoryLimits lim;
  lim.available = available_memory();
  lim.cgroup_free = cgroup_memory_free(read_text("/proc/self/cgroup"),
                                       read_text("/proc/self/mountinfo", std::size_t{16} << 20));
  lim.address_space = soft_limit(RLIMIT_AS);
  lim.data_size = soft_limit(RLIMIT_DATA);
  held_now(lim.address_space_held, lim.data_held);
  return lim;
}

// The run arrays of the interfaces (N x N each, as setup_run makes them):
// per interface i the mode vectors and boundary sums of the media on its two
// sides (VEC_UP, VEC_DN, VEC_UP_PREV, VEC_DN_PREV and their four G arrays)
// and the two carried-mode arrays of layer i above it (VEC_UP_MOVED,
// VEC_DN_MOVED); interface 1 has no up-going arrays of the substrate and the
// top interface no layer above it: 10 nlayer - 4 in all. Per interface
// besides: wave numbers and mode values (at most 10 N), the profile points, the
// merged points of the layer above it (GAP_X, GAP_H: at most twice as many)
// and the bookkeeping of some 40 arrays. Once: the four reflection/transmission
// matrices, ADOT and AQ, the two eigenvector arrays (2N x 2N), L_UP and L_DN
// (2N - 1 rows each), the substrate's plane-wave columns, the scratch of an
// eigen-solution, of the first interface or of a coupling step (at most 16
// N x N), the phase tables of one layer (at most 4 (2N - 1) doubles per
// segment of two merged profiles), the per-order vectors, the result rows
// (14 doubles and the text of a line each) and what the linear-algebra
// library touches of its work buffer.
double run_memory_need(double N, double nlayer, double rows) {
  const double C = sizeof(cplx);
  const double NN = N * N;
  const double interface_arrays = C * NN * (10 * nlayer - 4);
  const double per_interface = C * N * 10 + 6.0 * dov::K::MAXPTS * 8 + 40 * 64;
  const double once = C * NN * (4 + 2 + 8 + 4 + 1 + 16) +
                      2.0 * dov::K::MAXPTS * 4 * (2 * N) * 8 + 64 * N + rows * (14 * 8 + 256);
  return interface_arrays + nlayer * per_interface + once + BLAS_RESIDENT;
}

double run_address_need(double resident) { return resident + BLAS_BUFFER; }

void check_memory_fit(double resident, const MemoryLimits& lim) {
  // Resident memory: the lower of what the system has available and what
  // the memory cgroups leave.
  if (!(resident <= lim.available && resident <= lim.cgroup_free)) {
    if (lim.cgroup_free < lim.available) refuse(resident, lim.cgroup_free, "cgroup memory limit");
    refuse(resident, lim.available, "available memory");
  }
  // Under an address-space or data-size limit, what the process holds
  // already counts, and so does the whole work buffer of the library.
  const double address = run_address_need(resident);
  if (!(address + lim.address_space_held <= lim.address_space))
    refuse(address + lim.address_space_held, lim.address_space, "address-space limit");
  if (!(address + lim.data_held <= lim.data_size))
    refuse(address + lim.data_held, lim.data_size, "data-size limit");
}

void check_run_memory(long long N, long long nlayer, long long rows) {
  check_memory_fit(run_memory_need(static_cast<double>(N), static_cast<double>(nlayer),
                                   static_cast<double>(rows)),
                   process_memory_limits());
}

}  // namespace drv
