// The memory a run needs, estimated from its sizes before the large arrays
// exist, against the memory the process may take: the lower of what the
// system has available and what the address-space limit leaves. A run that
// cannot fit ends at once with both figures, instead of taking the machine's
// memory for minutes (or, under an address-space limit, leaving the
// linear-algebra library waiting for a work buffer it never gets).
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {
namespace {

constexpr double MIB = 1048576.0;
constexpr double UNKNOWN = std::numeric_limits<double>::infinity();

// The work buffer the linear-algebra library takes at its first call (OpenBLAS
// on x86-64: 128 MiB) and room for its bookkeeping.
constexpr double BLAS_WORK = 136.0 * MIB;

// MemAvailable of /proc/meminfo in bytes; infinity when not known.
double available_memory() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return UNKNOWN;
  double bytes = UNKNOWN;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      bytes = static_cast<double>(kib) * 1024.0;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

// Address space the process holds now, in bytes (0 when not known).
double address_space_in_use() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  unsigned long long pages = 0;
  const bool ok = std::fscanf(f, "%llu", &pages) == 1;
  std::fclose(f);
  return ok ? static_cast<double>(pages) * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0.0;
}

std::string mib(double bytes, bool up) {
  const double m = up ? std::ceil(bytes / MIB) : std::floor(bytes / MIB);
  if (!(m < 9e18)) return "9000000000000000000";
  return std::to_string(static_cast<long long>(m));
}

}  // namespace

// Per interface: the three mode-vector and three boundary-sum arrays of the
// media on its two sides and the two carried-mode arrays of the layer above
// it (N x N each), wave numbers and mode values (10 N), the profile points and
// the bookkeeping of some 40 arrays. Once: the four reflection/transmission
// matrices, ADOT and AQ, the two eigenvector arrays (2N x 2N), L_UP and L_DN
// (2N - 1 rows each), the substrate's plane-wave columns, the scratch of an
// eigen-solution, of the first interface or of a coupling step (at most 16
// N x N), the phase tables of one layer (at most 4 (2N - 1) doubles per
// segment of two merged profiles), the per-order vectors, the result rows
// (14 doubles and the text of a line each) and the work buffer of the
// linear-algebra library.
double run_memory_need(double N, double nlayer, double rows) {
  const double C = sizeof(cplx);
  const double NN = N * N;
  const double per_interface =
      C * NN * (8 + 2) + C * N * 10 + 2.0 * dov::K::MAXPTS * 8 + 40 * 64;
  const double once = C * NN * (4 + 2 + 8 + 4 + 1 + 16) +
                      2.0 * dov::K::MAXPTS * 4 * (2 * N) * 8 + 64 * N + rows * (14 * 8 + 256);
  return nlayer * per_interface + once + BLAS_WORK;
}

void check_run_memory(long long N, long long nlayer, long long rows) {
  const double need = run_memory_need(static_cast<double>(N), static_cast<double>(nlayer),
                                      static_cast<double>(rows));
  const double avail = available_memory();
  double as_limit = UNKNOWN;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    as_limit = static_cast<double>(rl.rlim_cur);
  // Under the address-space limit, what the process holds already counts.
  const double in_use = address_space_in_use();
  const bool by_limit = as_limit - in_use < avail;
  if (by_limit ? need + in_use <= as_limit : need <= avail) return;
  if (by_limit)
    fail(98, " error: not enough memory: needs " + mib(need + in_use, true) + " MiB, limit " +
                 mib(as_limit, false) + " MiB (address-space limit)");
  fail(98, " error: not enough memory: needs " + mib(need, true) + " MiB, limit " +
               mib(avail, false) + " MiB (available memory)");
}

}  // namespace drv
