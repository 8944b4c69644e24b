// dov_ctr: preparation of the result files of one run, and their names.
#pragma once

#include <string>

namespace outc {

inline constexpr int FNAME_LEN = 260;

// Prepares the result files once per run (only when results go to files):
// per-order codes (|iout| < 4) find TAG_POS and, for a negative iout, delete
// the old per-order and ellipsometric files; summary codes delete an old
// summary file for a negative iout and create it with its header when none
// exists. `fname` is the result base name (a work copy: tags are written into
// it). status: 0 success, -1 a file could not be opened.
void OUT_INIT(int UNIT_BASE, int iout, int i_eff, int NUM_STYLE, int POL_SEL, int ORDER_FIRST_R,
              int ORDER_LAST_R, int N_ORDERS, std::string fname, int& status, int& TAG_POS);

// The three-character order tag: p05, 000, m12.
std::string ORDER_TAG(int order);

}  // namespace outc
