// Benchmark of what a user waits for: whole fresh processes of vorlak_q7,
// against the dense linear algebra that no implementation can avoid.
//
//   bench_vorlak <jobs folder> <vorlak_q7> <bench_empty> [repeats] [reference vorlak_q7]
//
// Every job folder under <jobs folder> is run at N = 21, 41, 81 and 161
// orders (scan kind 1) in a scratch copy. Per case and repeat, in turn:
//   - vorlak_q7 as a fresh process (wall time, peak resident memory), and the
//     reference program the same way when one is given;
//   - vorlak_q7 without arguments (it ends with its usage line before any
//     file is read: the start-up), the reference program the same way, and
//     the empty program linked to the same libraries;
//   - this program once more as a fresh process (--stages), which runs the
//     stages of one run in-process, timing each from its own start, and
//     records, with the run's own matrices, the dense calls that no
//     implementation avoids: the two eigenproblems (ZGEEVX) per interface,
//     the LU factorisations and solves (ZGETRF, ZGETRS) of the first
//     interface and of every layer's coupling; it times them at once (warm)
//     and writes them to a file;
//   - this program as a fresh process (--floor) that reads them and times
//     them again: the dense floor, paid as in a run of its own (the first
//     touch of the linear algebra's work memory and buffers, cold caches).
// Both children set up their heap as vorlak_q7 does at the start of main.
// Figures are medians of the repeats; the ratios are taken repeat by repeat
// (whole run / dense floor, whole run / reference, ...), then their medians,
// so that a drift of the shared machine's speed between repeats cancels.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "dov_aux/lapack.hpp"
#include "vorlak_q7/heap.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

extern char** environ;

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;
using dov::cplx;
using dov::CMat;

namespace {

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clk::now().time_since_epoch())
      .count();
}
double secs(long long ns) { return static_cast<double>(ns) * 1e-9; }

// ---------------------------------------------------------------- the child

// The dense floor of a finished run: its eigenproblems and LU solves, each
// recorded with copies of its inputs, then timed call by call. The stages
// child times them right after the run (warm: the code and the work memory
// of the linear algebra have just served the run), and writes them to a file
// that a fresh process (--floor) reads and times again (cold, as in a run).
struct Floor {
  double eig = 0.0, lu = 0.0;
};

struct FloorCall {
  int kind = 0;  // 0: GET_EIGENSOLUTION (ZGEEVX), 1: ZGETRF + ZGETRS
  int n = 0, nrhs = 0;
  std::vector<cplx> a, b, c, d;  // eigen: ALPHA2_INV, ADOT, AQ; LU: matrix, right-hand sides
  std::vector<double> beta;
};

std::vector<FloorCall> floor_calls(const drv::Run& run) {
  const int N = run.N_ORDERS;
  const std::size_t n = static_cast<std::size_t>(N);
  std::vector<FloorCall> calls;
  CMat adot(N, N), aq(N, N);
  for (int i = 1; i <= run.nlayer; ++i) {
    // The slope matrices of the interface, as the interface pass forms them.
    if (run.PROFILE_TYPE[i] == 1)
      dov::GET_ADOT_FLAT(N, adot.data());
    else
      dov::GET_ADOT_TRAP(N, run.NPTS[i], run.perd, run.KGRAT, run.PROFILE_X[i].data(),
                         run.PROFILE_Y[i].data(), adot.data());
    dov::GET_AQ(N, adot.data(), aq.data());
    for (int medium : {i, i - 1}) {
      FloorCall f;
      f.kind = 0;
      f.n = N;
      f.a.assign(run.ALPHA2_INV[medium].begin(), run.ALPHA2_INV[medium].end());
      f.beta.assign(run.BETA.begin(), run.BETA.end());
      f.c.assign(adot.v.begin(), adot.v.end());
      f.d.assign(aq.v.begin(), aq.v.end());
      calls.push_back(std::move(f));
    }
  }
  auto lu = [&](int m, const cplx* a, int nrhs, const cplx* b) {
    FloorCall f;
    f.kind = 1;
    f.n = m;
    f.nrhs = nrhs;
    f.a.assign(a, a + static_cast<std::size_t>(m) * m);
    f.b.assign(b, b + static_cast<std::size_t>(m) * nrhs);
    calls.push_back(std::move(f));
  };
  // First interface: the 2N block matrix, N right-hand sides, TE and TM.
  CMat m(2 * N, 2 * N), e(2 * N, N);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t r = 0; r < n; ++r) {
      m(r, j) = run.VEC_UP[1](r, j);
      m(N + r, j) = run.G_UP[1](r, j);
      m(r, N + j) = run.VEC_DN_PREV[1](r, j);
      m(N + r, N + j) = run.G_DN_PREV[1](r, j);
      e(r, j) = run.VEC_DN[1](r, j);
      e(N + r, j) = run.G_DN[1](r, j);
    }
  for (int pol = 0; pol < 2; ++pol) lu(2 * N, m.data(), N, e.data());
  // Every layer: the two left divisions of the transfer matrices, and per
  // polarisation the factorisations of the two couplings with their solves
  // (2N right-hand sides from the right, N from the left), on mode matrices
  // of the same order.
  CMat rt(N, 2 * N);
  for (int i = 1; i < run.nlayer; ++i) {
    const int u = i + 1;
    std::copy(run.VEC_UP[u].v.begin(), run.VEC_UP[u].v.end(), rt.v.begin());
    std::copy(run.VEC_DN[u].v.begin(), run.VEC_DN[u].v.end(), rt.v.begin() + n * n);
    lu(N, run.VEC_UP_PREV[u].data(), N, run.VEC_UP_MOVED[i].data());
    lu(N, run.VEC_DN[i].data(), N, run.VEC_DN_MOVED[i].data());
    for (int pol = 0; pol < 2; ++pol) {
      lu(N, run.VEC_DN_PREV[u].data(), 2 * N, rt.data());
      lu(N, run.G_UP[u].data(), N, run.G_DN[u].data());
    }
  }
  return calls;
}

// Each call once on fresh copies of its inputs (copies not timed; the
// outputs are new memory, as in a run).
Floor time_floor(const std::vector<FloorCall>& calls) {
  Floor f;
  for (const FloorCall& c : calls) {
    std::vector<cplx> a = c.a, b = c.b;
    std::vector<int> ipiv(static_cast<std::size_t>(c.n));
    if (c.kind == 0) {
      CMat vec(2 * c.n, 2 * c.n, CMat::uninit);
      std::vector<cplx> rho(2 * static_cast<std::size_t>(c.n));
      const long long t0 = now_ns();
      dov::GET_EIGENSOLUTION(c.n, a.data(), c.beta.data(), c.c.data(), c.d.data(), vec.data(),
                             rho.data());
      f.eig += secs(now_ns() - t0);
    } else {
      int info = 0;
      int n = c.n, nrhs = c.nrhs;
      const long long t0 = now_ns();
      zgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
      zgetrs_("N", &n, &nrhs, a.data(), &n, ipiv.data(), b.data(), &n, &info, 1);
      f.lu += secs(now_ns() - t0);
    }
  }
  return f;
}

// The recorded calls as raw records: kind, n, nrhs, then the arrays.
template <typename T>
void put(std::FILE* f, const std::vector<T>& v) {
  const std::size_t k = v.size();
  std::fwrite(&k, sizeof k, 1, f);
  if (k > 0) std::fwrite(v.data(), sizeof(T), k, f);
}
template <typename T>
bool get(std::FILE* f, std::vector<T>& v) {
  std::size_t k = 0;
  if (std::fread(&k, sizeof k, 1, f) != 1) return false;
  v.resize(k);
  return k == 0 || std::fread(v.data(), sizeof(T), k, f) == k;
}

bool write_calls(const char* path, const std::vector<FloorCall>& calls) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  for (const FloorCall& c : calls) {
    const int head[3] = {c.kind, c.n, c.nrhs};
    std::fwrite(head, sizeof head, 1, f);
    put(f, c.a);
    put(f, c.b);
    put(f, c.c);
    put(f, c.d);
    put(f, c.beta);
  }
  return std::fclose(f) == 0;
}

std::vector<FloorCall> read_calls(const char* path) {
  std::vector<FloorCall> calls;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return calls;
  int head[3];
  while (std::fread(head, sizeof head, 1, f) == 1) {
    FloorCall c;
    c.kind = head[0];
    c.n = head[1];
    c.nrhs = head[2];
    if (!get(f, c.a) || !get(f, c.b) || !get(f, c.c) || !get(f, c.d) || !get(f, c.beta)) break;
    calls.push_back(std::move(c));
  }
  std::fclose(f);
  return calls;
}

// The recorded calls timed in this fresh process; writes eig and lu.
int child_floor(const char* calls_path, const char* report) {
  drv::set_up_heap();
  dov::pin_blas_to_one_thread();
  const std::vector<FloorCall> calls = read_calls(calls_path);
  if (calls.empty()) return 2;
  const Floor f = time_floor(calls);
  std::FILE* out = std::fopen(report, "w");
  if (out == nullptr) return 2;
  std::fprintf(out, "%.9f %.9f\n", f.eig, f.lu);
  return std::fclose(out) == 0 ? 0 : 2;
}

// One run in this fresh process, stage by stage, then its dense floor (warm;
// its calls are also written to `calls_path` for the cold floor). Writes one
// line: start, input, pass, layers, recursion, results, eig, lu.
int child_stages(long long spawned_ns, const char* half, const char* report,
                 const char* calls_path) {
  const long long t_main = now_ns();
  drv::set_up_heap();
  std::fflush(stdout);
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);  // the stages' console lines
  drv::Run run;
  drv::JobFiles files;
  std::string a0 = "vorlak_q7", a1 = half, a2 = "1", a3 = "0";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  double t[6] = {secs(t_main - spawned_ns), 0, 0, 0, 0, 0};
  long long t0 = now_ns();
  auto lap = [&](int k) {
    const long long t1 = now_ns();
    t[k] = secs(t1 - t0);
    t0 = t1;
  };
  dov::pin_blas_to_one_thread();
  drv::read_command_line(run, 4, argv);
  drv::open_job_files(run, files);
  drv::read_job(run, files);
  drv::setup_run(run, files);
  drv::check_order_sets(run);
  drv::check_result_files(run, files);
  lap(1);
  drv::interface_pass(run);
  lap(2);
  drv::layer_transport(run);
  lap(3);
  drv::first_interface_and_recursion(run);
  lap(4);
  // A solution that has lost its precision (715) or is far from converged
  // (712) ends the run once its results are formed (the jobs at N = 161):
  // computed in full, only not written, and timed as it is.
  bool physical = true;
  try {
    drv::diffraction_results(run);
  } catch (const drv::RunExit& e) {
    if (e.status != 712 && e.status != 715) throw;
    physical = false;
  }
  if (physical) {
    drv::prepare_result_files(run);
    if (run.L_PROJECT_OUT) drv::write_project_file(run);
    drv::end_of_run(run);
  }
  lap(5);
  const std::vector<FloorCall> calls = floor_calls(run);
  const Floor f = time_floor(calls);
  if (!write_calls(calls_path, calls)) return 2;
  std::FILE* out = std::fopen(report, "w");
  if (out == nullptr) return 2;
  std::fprintf(out, "%.9f %.9f %.9f %.9f %.9f %.9f %.9f %.9f\n", t[0], t[1], t[2], t[3], t[4],
               t[5], f.eig, f.lu);
  std::fclose(out);
  return 0;
}

// --------------------------------------------------------------- the driver

struct Proc {
  double wall = 0.0;
  double peak_mib = 0.0;
  int status = -1;
};

// Runs argv as a fresh process with standard output and error to /dev/null
// and waits for it: wall time from just before the spawn, peak resident
// memory of the process.
Proc run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Proc p;
  pid_t pid = 0;
  const long long t0 = now_ns();
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(2);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  p.wall = secs(now_ns() - t0);
  p.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&fa);
  return p;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Medians of the repeats of one case.
struct Case {
  std::vector<double> whole, peak, ref_whole, ref_peak, ref_start, start, empty;
  std::vector<std::vector<double>> child;  // 8 figures per repeat
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--stages") == 0)
    return child_stages(std::atoll(argv[2]), argv[3], argv[4], argv[5]);
  if (argc == 4 && std::strcmp(argv[1], "--floor") == 0) return child_floor(argv[2], argv[3]);
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench_vorlak <jobs folder> <vorlak_q7> <bench_empty> [repeats] "
                 "[reference vorlak_q7]\n");
    return 2;
  }
  const fs::path jobs = fs::absolute(argv[1]);
  const std::string prog = fs::absolute(argv[2]).string();
  const std::string empty = fs::absolute(argv[3]).string();
  const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  const std::string ref = argc > 5 ? fs::absolute(argv[5]).string() : std::string();
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::vector<fs::path> folders;
  for (auto& e : fs::directory_iterator(jobs))
    if (e.is_directory()) folders.push_back(e.path());
  std::sort(folders.begin(), folders.end());
  const fs::path scratch = fs::temp_directory_path() / ("vorlak_bench_" + std::to_string(getpid()));
  const std::string report = (scratch.string() + ".txt");
  const std::string report_floor = (scratch.string() + ".floor.txt");
  const std::string calls = (scratch.string() + ".calls");

  std::printf("whole-process medians of %d repeats, seconds; floor = ZGEEVX + ZGETRF/ZGETRS alone "
              "in a fresh process (warm: right after the run); ratios repeat by repeat, then "
              "medians\n",
              repeats);
  std::printf("%-9s %4s %8s %8s %8s %6s %8s %8s %6s %6s | %7s %7s %7s %7s %7s %7s | %6s",
              "job", "N", "whole", "floor", "warm", "ratio", "start", "empty", "st/em", "w/f+e",
              "t:start", "input", "pass", "layers", "recurs", "results", "MiB");
  if (!ref.empty())
    std::printf(" | %8s %6s %6s %6s %8s %6s", "ref", "ratio", "MiB", "w/ref", "r:start", "s/rs");
  std::printf("\n");
  std::fflush(stdout);

  for (const auto& folder : folders) {
    for (const char* half : {"10", "20", "40", "80"}) {
      fs::remove_all(scratch);
      fs::copy(folder, scratch, fs::copy_options::recursive);
      fs::current_path(scratch);
      Case c;
      for (int r = 0; r < repeats + 1; ++r) {  // the first round warms the file cache
        const Proc w = run_process({prog, half, "1", "0"});
        Proc rw;
        if (!ref.empty()) rw = run_process({ref, half, "1", "0"});
        const Proc s = run_process({prog});
        Proc rs;
        if (!ref.empty()) rs = run_process({ref});
        const Proc e = run_process({empty});
        run_process({self, "--stages", std::to_string(now_ns()), half, report, calls});
        run_process({self, "--floor", calls, report_floor});
        std::vector<double> fig(10, 0.0);
        std::ifstream in(report), in_floor(report_floor);
        for (int k = 0; k < 8; ++k) in >> fig[k];
        in_floor >> fig[8] >> fig[9];
        // 712 or 715 (arriving as 200, 203): the solution was computed in
        // full, its results refused (see child_stages).
        const bool refused = w.status == (712 & 0xff) || w.status == (715 & 0xff);
        if (refused && r > 0)
          std::fprintf(stderr, "%s N=%d: run ended with %d (results refused), timed\n",
                       folder.filename().c_str(), 2 * std::atoi(half) + 1,
                       w.status == (712 & 0xff) ? 712 : 715);
        if ((w.status != 1 && !refused) || !in || !in_floor) {
          std::fprintf(stderr, "%s N=%d: run failed (status %d)\n", folder.filename().c_str(),
                       2 * std::atoi(half) + 1, w.status);
          return 1;
        }
        if (r == 0) continue;
        c.whole.push_back(w.wall);
        c.peak.push_back(w.peak_mib);
        c.ref_whole.push_back(rw.wall);
        c.ref_peak.push_back(rw.peak_mib);
        c.ref_start.push_back(rs.wall);
        c.start.push_back(s.wall);
        c.empty.push_back(e.wall);
        c.child.push_back(fig);
      }
      auto child_median = [&](int k) {
        std::vector<double> v;
        for (const auto& f : c.child) v.push_back(f[k]);
        return median(v);
      };
      // Ratios repeat by repeat (each pair run close together in time, so
      // that a drift of the shared machine's speed cancels), then medians.
      std::vector<double> floors, warm, ratio, wfe, stem, ref_ratio, whole_ref, start_ref;
      for (std::size_t r = 0; r < c.child.size(); ++r) {
        const std::vector<double>& f = c.child[r];
        floors.push_back(f[8] + f[9]);
        warm.push_back(f[6] + f[7]);
        ratio.push_back(c.whole[r] / floors.back());
        wfe.push_back(c.whole[r] / (floors.back() + c.empty[r]));
        stem.push_back(c.start[r] / c.empty[r]);
        if (!ref.empty()) {
          ref_ratio.push_back(c.ref_whole[r] / floors.back());
          whole_ref.push_back(c.whole[r] / c.ref_whole[r]);
          start_ref.push_back(c.start[r] / c.ref_start[r]);
        }
      }
      const double whole = median(c.whole), floor = median(floors);
      const double start = median(c.start), emp = median(c.empty);
      std::printf("%-9s %4d %8.4f %8.4f %8.4f %6.2f %8.4f %8.4f %6.2f %6.2f | %7.4f %7.4f %7.4f "
                  "%7.4f %7.4f %7.4f | %6.1f",
                  folder.filename().c_str(), 2 * std::atoi(half) + 1, whole, floor,
                  median(warm), median(ratio), start, emp, median(stem), median(wfe),
                  child_median(0), child_median(1), child_median(2), child_median(3),
                  child_median(4), child_median(5), median(c.peak));
      if (!ref.empty()) {
        const double rwhole = median(c.ref_whole);
        std::printf(" | %8.4f %6.2f %6.1f %6.2f %8.4f %6.2f", rwhole, median(ref_ratio),
                    median(c.ref_peak), median(whole_ref), median(c.ref_start), median(start_ref));
      }
      std::printf("\n");
      std::fflush(stdout);
      fs::current_path(jobs);
    }
  }
  fs::remove_all(scratch);
  fs::remove(report);
  fs::remove(report_floor);
  fs::remove(calls);
  return 0;
}
