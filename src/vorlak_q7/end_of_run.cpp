// End of run: the result tables go to the result output, the energy balance
// to its file or the console, the end mark is appended to the summary file
// when no tables are written there, and a run without result files pauses
// before it ends with status 1. Every write to a result file is checked: a
// failed one has been taken back by the file layer and ends the run with a
// status of its own and a message naming the file.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "OUT_CTRL.hpp"
#include "out_print.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

// "energy_error.txt" for run index 0, else the run-index digits before ".txt".
std::string energy_file_name(int iter) {
  if (iter == 0) return "energy_error.txt";
  return "energy_error" + run_index_digits(iter) + ".txt";
}

namespace {

// The line that closes a run's output in fname_out.
constexpr std::string_view END_MARK = " --- end of run ---";

}  // namespace

void fail_not_a_file(const std::string& name, bool project) {
  const std::string why = name + " (not a regular file)";
  if (project) fail(750, " Open error VorlakPRoject (.VPR) File " + why);
  fail(95, " cannot open output file " + why);
}

void wait_for_line() {
  char c;
  for (;;) {
    const ssize_t n = ::read(0, &c, 1);
    if (n <= 0 || c == '\n') return;
  }
}

int end_of_run(Run& run) {
  // The energy-balance and end-mark files were checked with the job
  // (check_result_files); their opens check again.
  const bool energy_file = run.lfout && (run.IOUT_ABS == 0 || run.IOUT_ABS >= 4);
  const bool end_mark = run.lfout && run.IOUT_ABS == 0;
  int status = 0;
  outc::OUT_PRINT(run.lfout, run.QTY_CODE, run.IOUT_ABS, run.NUM_STYLE, run.POL_SEL, UNIT_BASE,
                  run.ORDER_FIRST_R, run.ORDER_FIRST_T, run.fname_out, run.pol_te, run.pol_tm,
                  run.WITH_ANGLES, run.ELLIPS, run.NPARAM, run.SCAN_PARAMS, run.NROWS_R,
                  run.REFL_ROWS.data(), run.NROWS_T, run.TRANS_ROWS.data(), run.TAG_POS, status);
  std::vector<double>().swap(run.REFL_ROWS);
  std::vector<double>().swap(run.TRANS_ROWS);
  if (status == 1) fail(95, " cannot open output file ");
  if (status == 4) fail_not_a_file(trim_right(run.fname_out));
  if (status == 2) fail(96, " write error output file");
  // A per-order or ellipsometric line: fname_out names the file.
  if (status == 3)
    fail(run.QTY_CODE == 5 ? 82 : 81, " write error: " + trim_right(run.fname_out));

  // Energy balance (formed with the results), in the result unit.
  if (energy_file) {
    const std::string name = energy_file_name(run.iter);
    rio::OutFile f;
    if (!f.open_append(name, true)) {
      if (f.open_error() == rio::OutFile::OpenError::NOT_A_FILE) fail_not_a_file(name);
      fail(95, " cannot open output file ");
    }
    int err = 0;
    outc::OUT_CTRL_2(run.NPARAM, f, run.NUM_STYLE, run.SCAN_PARAMS,
                     in_result_unit(run, run.Error_TE), in_result_unit(run, run.Error_TM), err);
    if (err != 0) fail(83, " write error: " + name);
  } else {
    rio::print_line("");  // empty record
    if (run.l_info) {
      rio::LineBuf lb;
      lb.A(" Error_TE =");
      lb.E(in_result_unit(run, run.Error_TE), 12, 6);
      lb.X(5);
      lb.A("Error_TM =");
      lb.E(in_result_unit(run, run.Error_TM), 12, 6);
      rio::print_line(lb.view());
    }
  }

  // End mark and its empty record, in one append: only a run that writes no
  // tables to an existing fname_out.
  rio::OutFile mark;
  if (end_mark) {
    if (!mark.open_append(trim_right(run.fname_out), false)) {
      if (mark.open_error() == rio::OutFile::OpenError::NOT_A_FILE)
        fail_not_a_file(trim_right(run.fname_out));
      fail(95, " cannot open output file ");
    }
    mark.begin_block();
    mark.write_record(END_MARK);
    mark.write_record("");
    if (!mark.commit_block()) fail(96, " write error output file");
  }

  if (!run.lfout) {
    rio::print_record("hit any key to finish");
    wait_for_line();
  }
  return 1;
}

}  // namespace drv
