// Benchmark of whole runs: for each benchmark job and truncation, runs the
// stages of the program in-process and reports where the time goes (the best
// of the repeats for the whole run and for each stage).
//
//   bench_vorlak <jobs folder> [repeats]
//
// Every job folder under <jobs folder> is copied to a scratch folder and run
// at N = 21, 41 and 81 orders (scan kind 1). The eigen-solutions are timed
// by solving them once more after the interface pass, on the same matrices.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;

namespace {

double seconds_since(clk::time_point t0) {
  return std::chrono::duration<double>(clk::now() - t0).count();
}

struct Timing {
  double input = 0, pass = 0, eigen = 0, layers = 0, recursion = 0, results = 0;
};

// Re-solves the eigenproblems of the interface pass (two per interface) on
// the run's own slope matrices and returns the time they take.
double time_eigen(drv::Run& run) {
  const int N = run.N_ORDERS;
  dov::CMat vec(2 * N, 2 * N), adot(N, N), aq(N, N);
  std::vector<dov::cplx> rho(2 * N);
  double t = 0;
  for (int i = 1; i <= run.nlayer; ++i) {
    if (run.PROFILE_TYPE[i] == 1)
      dov::GET_ADOT_FLAT(N, adot.data());
    else
      dov::GET_ADOT_TRAP(N, run.NPTS[i], run.perd, run.KGRAT, run.PROFILE_X[i].data(),
                         run.PROFILE_Y[i].data(), adot.data());
    dov::GET_AQ(N, adot.data(), aq.data());
    auto t0 = clk::now();
    dov::GET_EIGENSOLUTION(N, run.ALPHA2_INV[i].data(), run.BETA.data(), adot.data(),
                           aq.data(), vec.data(), rho.data());
    dov::GET_EIGENSOLUTION(N, run.ALPHA2_INV[i - 1].data(), run.BETA.data(), adot.data(),
                           aq.data(), vec.data(), rho.data());
    t += seconds_since(t0);
  }
  return t;
}

Timing run_once(const std::string& scan_value) {
  Timing tm;
  drv::Run run;
  drv::JobFiles files;
  std::string a0 = "vorlak_q7", a1 = scan_value, a2 = "1", a3 = "0";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  auto t0 = clk::now();
  drv::read_command_line(run, 4, argv);
  drv::open_job_files(run, files);
  drv::read_job(run, files);
  drv::setup_run(run, files);
  tm.input = seconds_since(t0);
  t0 = clk::now();
  drv::interface_pass(run);
  tm.pass = seconds_since(t0);
  t0 = clk::now();
  drv::layer_transport(run);
  tm.layers = seconds_since(t0);
  t0 = clk::now();
  drv::first_interface_and_recursion(run);
  tm.recursion = seconds_since(t0);
  t0 = clk::now();
  drv::diffraction_results(run);
  drv::end_of_run(run);
  tm.results = seconds_since(t0);
  tm.eigen = time_eigen(run);
  return tm;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_vorlak <jobs folder> [repeats]\n");
    return 2;
  }
  dov::pin_blas_to_one_thread();
  const fs::path jobs = fs::absolute(argv[1]);
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<fs::path> folders;
  for (auto& e : fs::directory_iterator(jobs))
    if (e.is_directory()) folders.push_back(e.path());
  std::sort(folders.begin(), folders.end());

  const fs::path scratch = fs::temp_directory_path() / ("vorlak_bench_" + std::to_string(getpid()));
  // The stages write their console lines to standard output: keep them away
  // from the report, which goes to standard error.
  std::fflush(stdout);
  const int saved_out = dup(1);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  dup2(fileno(devnull), 1);

  std::fprintf(stderr, "%-10s %4s %9s %9s %9s %9s %9s %9s %9s\n", "job", "N", "total s", "eigen",
               "pass-rest", "layers", "recursion", "results", "input");
  for (const auto& folder : folders) {
    for (const char* half : {"10", "20", "40"}) {
      fs::remove_all(scratch);
      fs::copy(folder, scratch, fs::copy_options::recursive);
      fs::current_path(scratch);
      // Best of the repeats, stage by stage (the machine's noise only adds).
      Timing best{1e300, 1e300, 1e300, 1e300, 1e300, 1e300};
      double best_total = 1e300;
      for (int r = 0; r < repeats; ++r) {
        const Timing t = run_once(half);
        best_total = std::min(best_total, t.input + t.pass + t.layers + t.recursion + t.results);
        best.input = std::min(best.input, t.input);
        best.pass = std::min(best.pass, t.pass);
        best.eigen = std::min(best.eigen, t.eigen);
        best.layers = std::min(best.layers, t.layers);
        best.recursion = std::min(best.recursion, t.recursion);
        best.results = std::min(best.results, t.results);
      }
      std::fprintf(stderr, "%-10s %4d %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f\n",
                   folder.filename().c_str(), 2 * std::atoi(half) + 1, best_total, best.eigen,
                   best.pass - best.eigen, best.layers, best.recursion, best.results, best.input);
      fs::current_path(jobs);
    }
  }
  fs::remove_all(scratch);
  dup2(saved_out, 1);
  return 0;
}
