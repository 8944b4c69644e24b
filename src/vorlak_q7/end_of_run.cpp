// End of run: the result tables go to the result output, the energy balance
// to its file or the console, the end mark is appended to fname_out when no
// tables are written (iout 0), and a run without result files pauses before
// it ends with status 1. The files and the messages that name them come from
// result_files.cpp. Every write to a result file is checked: a failed one has
// been taken back by the file layer and ends the run with a status of its own
// and a message naming the file.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "OUT_CTRL.hpp"
#include "out_print.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

namespace {

// The line that closes a run's output in fname_out.
constexpr std::string_view END_MARK = " --- end of run ---";

}  // namespace

void wait_for_line() {
  char c;
  for (;;) {
    const ssize_t n = ::read(0, &c, 1);
    if (n <= 0 || c == '\n') return;
  }
}

int end_of_run(Run& run) {
  // Every result file was checked with the job (check_result_files); the
  // result output checks its files again before its first write, and every
  // open checks the file it opened.
  int status = 0;
  std::string failed;
  int problem = 0;
  outc::OUT_PRINT(run.lfout, run.QTY_CODE, run.IOUT_ABS, run.NUM_STYLE, run.POL_SEL, UNIT_BASE,
                  run.ORDER_FIRST_R, run.ORDER_FIRST_T, run.fname_out, run.pol_te, run.pol_tm,
                  run.WITH_ANGLES, run.ELLIPS, run.NPARAM, run.SCAN_PARAMS, run.NROWS_R,
                  run.REFL_ROWS.data(), run.NROWS_T, run.TRANS_ROWS.data(), run.TAG_POS, status,
                  failed, problem);
  std::vector<double>().swap(run.REFL_ROWS);
  std::vector<double>().swap(run.TRANS_ROWS);
  if (status == 1) fail_open(failed, problem);
  if (status == 2) fail_write(failed, problem);
  // A per-order or ellipsometric line.
  if (status == 3) fail(run.QTY_CODE == 5 ? 82 : 81, " write error: " + failed);

  // Energy balance (formed with the results), in the result unit. An end
  // mark that goes into the energy-balance file goes in the energy line's
  // append, so that no line of a run side by side comes between the two.
  const ResultFile energy = energy_file(run);
  const ResultFile end_mark = end_mark_file(run);
  bool mark_written = false;
  if (!energy.name.empty()) {
    rio::OutFile f;
    if (!f.open_append(energy.name, energy.create)) fail_open(energy.name, f.problem());
    const bool with_mark =
        !end_mark.name.empty() && rio::file_id(end_mark.name) == rio::file_id(energy.name);
    f.begin_block();
    int err = 0;
    outc::OUT_CTRL_2(run.NPARAM, f, run.NUM_STYLE, run.SCAN_PARAMS,
                     in_result_unit(run, run.Error_TE), in_result_unit(run, run.Error_TM), err);
    if (with_mark) {
      f.write_record(END_MARK);
      f.write_record("");
    }
    if (err != 0 || !f.commit_block()) fail(83, " write error: " + energy.name);
    mark_written = with_mark;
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
  // tables, into the file that is there for it.
  rio::OutFile mark;
  if (!end_mark.name.empty() && !mark_written) {
    if (!mark.open_append(end_mark.name, end_mark.create))
      fail_open(end_mark.name, mark.problem());
    mark.begin_block();
    mark.write_record(END_MARK);
    mark.write_record("");
    if (!mark.commit_block()) fail_write(end_mark.name, mark.problem());
  }

  if (!run.lfout) {
    rio::print_record("hit any key to finish");
    wait_for_line();
  }
  return 1;
}

}  // namespace drv
