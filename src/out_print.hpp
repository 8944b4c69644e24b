// out_print: dispatch of one run's result tables to the console, the summary
// file, the per-order files and the ellipsometric files.
#pragma once

#include <functional>
#include <string>

namespace outc {

// Number of columns of a result-table row (column c, 1-based, of row r of a
// table with nrows rows is rows[(r-1) + (c-1)*nrows]).
inline constexpr int ROW_COLS = 14;

// OUT_PRINT: writes one run's result tables. Each row goes to one destination
// chosen by lfout and |iout|: with files, 1/2/3 the per-order (for code 5 the
// ellipsometric) files of reflection/transmission/both, 4/5/6 the summary
// file of reflection/transmission/both, 7/8/9 the same for the propagating
// orders only (column 13 above -90); without files, 4/5/6 the console. With
// files and |iout| >= 4 the summary file gets the run's block (the titles the
// code asks for, the lines, two empty records) in one append; without files
// the console gets the titles of the non-empty tables.
//   lfout          (in)   results go to files (else to the console).
//   i_eff          (in)   quantity code without its 10: 0 or 4 efficiency, 1 efficiency
//                         and phase, 2 amplitude and phase, 3 phase, 5 ellipsometric
//                         pair (order 0 only), 6 real and imaginary part.
//   iout           (in)   output code; its magnitude is used.
//   NUM_STYLE      (in)   number style of the file lines (OUT_CTRL).
//   POL_SEL        (in)   1 TE and TM, 2 TE, 3 TM, other: none; the console columns.
//   UNIT_BASE      (in)   not used.
//   ORDER_FIRST_R, ORDER_FIRST_T
//                  (in)   order of the first row of REFL_ROWS, TRANS_ROWS.
//   fname_out      (in)   the result base name.
//   pol_te, pol_tm (in)   TE, TM per-order files wanted (both for the ellipsometric).
//   WITH_ANGLES    (in)   columns 13 and 14 go into the summary lines and console rows.
//   ELLIPS         (in)   [4] tan psi and cos delta of order 0, reflection then
//                         transmission.
//   NPARAM         (in)   1: one scan value on a per-order line; other: two.
//   SCAN_PARAMS    (in)   [2] the scan values; [0] is the PARAM of the summary lines.
//   NROWS_R        (in)   rows of REFL_ROWS; below 1 an empty table.
//   REFL_ROWS      (in)   [NROWS_R x ROW_COLS] row r for order ORDER_FIRST_R + r.
//                         Columns (1-based): 1 TE efficiency, 2 and 3 the TE
//                         amplitude (Re, Im), 10 TM efficiency, 11 and 12 the TM
//                         amplitude, 13 and 14 the angle columns in degrees (13 the
//                         diffraction angle, -90 for an order that does not
//                         propagate); the others are not read.
//   NROWS_T, TRANS_ROWS
//                  (in)   the same for transmission (ORDER_FIRST_T).
//   TAG_POS        (in)   position of the order tag in the base name (OUT_INIT).
//   status         (out)  0 success, 1 a result file could not be opened (also one
//                         that is there but is no regular file: FAILED_PROBLEM says
//                         why), 2 the run's block of the summary file could not be
//                         written (none of it stays in the file), 3 the line of a
//                         per-order or ellipsometric file could not be written.
//                         Every file of the run is checked (OUT_FILES,
//                         rio::append_problem) before the first is written, so a
//                         file that cannot be opened or is no regular file is found
//                         before anything is written. Nothing more is written after a
//                         failure.
//   FAILED_FILE    (out)  status 1 to 3 only: the name of the file of the failure
//                         (else unchanged).
//   FAILED_PROBLEM (out)  status 1 to 3 only: why, as rio::problem_text takes it
//                         (rio::NOT_REGULAR, an errno value, 0 when not known).
void OUT_PRINT(bool lfout, int i_eff, int iout, int NUM_STYLE, int POL_SEL, int UNIT_BASE,
               int ORDER_FIRST_R, int ORDER_FIRST_T, const std::string& fname_out, bool pol_te,
               bool pol_tm, bool WITH_ANGLES, const double ELLIPS[4], int NPARAM,
               const double SCAN_PARAMS[2], int NROWS_R, const double* REFL_ROWS, int NROWS_T,
               const double* TRANS_ROWS, int TAG_POS, int& status, std::string& FAILED_FILE,
               int& FAILED_PROBLEM);

// OUT_FILES: every result file that OUT_PRINT opens for these arguments (as
// OUT_PRINT takes them), in the order it opens them: the summary file, then
// the per-order or ellipsometric files of the rows of each table. Each name
// goes to `visit` (a name may come more than once: the ellipsometric files);
// the walk stops, with false, at the first name for which `visit` returns
// false. The job start checks the run's files through it before the solution,
// and OUT_PRINT again before its first write.
bool OUT_FILES(bool lfout, int i_eff, int iout, int ORDER_FIRST_R, int ORDER_FIRST_T,
               const std::string& fname_out, bool pol_te, bool pol_tm, int NROWS_R, int NROWS_T,
               int TAG_POS, const std::function<bool(const std::string&)>& visit);

}  // namespace outc
