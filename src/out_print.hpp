// out_print: dispatch of one run's result tables to the console, the summary
// file, the per-order files and the ellipsometric files.
#pragma once

#include <string>

namespace outc {

// Number of columns of a result-table row (column c, 1-based, of row r of a
// table with nrows rows is rows[(r-1) + (c-1)*nrows]).
inline constexpr int ROW_COLS = 14;

// status: 0 success, 1 a result file could not be opened, 2 the run's block
// of the summary file could not be written (none of it stays in the file),
// 3 the line of a per-order or ellipsometric file could not be written
// (fname_out then names that file), 4 a result file is there but is no
// regular file (a FIFO, a device, a folder; fname_out names it; found before
// anything is written). Nothing more is written after a failure.
void OUT_PRINT(bool lfout, int i_eff, int iout, int NUM_STYLE, int POL_SEL, int UNIT_BASE,
               int ORDER_FIRST_R, int ORDER_FIRST_T, std::string& fname_out, bool pol_te,
               bool pol_tm, bool WITH_ANGLES, const double ELLIPS[4], int NPARAM,
               const double SCAN_PARAMS[2], int NROWS_R, const double* REFL_ROWS, int NROWS_T,
               const double* TRANS_ROWS, int TAG_POS, int& status);

}  // namespace outc
