// dov_ctr: preparation of the result files of one run, and their names.
#pragma once

#include <string>
#include <vector>

namespace outc {

inline constexpr int FNAME_LEN = 260;

// OUT_INIT: prepares the result files once per run (only when results go to
// files): per-order codes (|iout| < 4) find TAG_POS and, for a negative iout,
// delete the old per-order and ellipsometric files of every tabulated row of
// the tables the code selects (CLEANUP_FILES); summary
// codes delete an old summary file for a negative iout and create it with its
// header (SUMMARY_HEADER) when none exists. A summary file that exists is left
// to the running scan: later runs append to it.
//   UNIT_BASE      (in)   base of the design's file numbers; not used (files are
//                         opened by name).
//   iout           (in)   output code with its sign (negative: delete old files).
//   i_eff          (in)   quantity code as read, 10 added for the angle columns.
//   NUM_STYLE      (in)   number style (2, 4, 6 give the narrow header).
//   POL_SEL        (in)   1 TE and TM, 2 TE, 3 TM; other values give no header.
//   ORDER_FIRST_R, ORDER_LAST_R
//                  (in)   the tabulated reflected range.
//   N_ORDERS       (in)   retained orders; not used (the rows of a table do not
//                         depend on the truncation, and each has its files).
//   fname          (in)   the result base name (a copy).
//   status         (out)  0 success; -1 an old file could not be deleted, or the
//                         summary file could not be created or its header written.
//   TAG_POS        (out)  for |iout| < 4 only: TAG_POSITION(fname).
//   FAILED_FILE    (out)  status -1 only: the file that could not be deleted or
//                         created (else unchanged).
//   FAILED_PROBLEM (out)  status -1 only: the errno of the failure (rio::problem_text).
//   ORDER_FIRST_T, ORDER_LAST_T
//                  (in)   the tabulated transmitted range.
void OUT_INIT(int UNIT_BASE, int iout, int i_eff, int NUM_STYLE, int POL_SEL, int ORDER_FIRST_R,
              int ORDER_LAST_R, int N_ORDERS, std::string fname, int& status, int& TAG_POS,
              std::string& FAILED_FILE, int& FAILED_PROBLEM, int ORDER_FIRST_T, int ORDER_LAST_T);

// The old result files that OUT_INIT deletes for this iout, in the order it
// deletes them: for a per-order code -1..-3, the files of each table the code
// selects (-1 reflection, -2 transmission, -3 both, reflection first): the
// tagged TE and TM files of every order of its tabulated range (none for a
// reversed range), then its ellipsometric pair; for a summary code -4 or
// below, the summary file. None for other codes.
std::vector<std::string> CLEANUP_FILES(int iout, int ORDER_FIRST_R, int ORDER_LAST_R,
                                       int ORDER_FIRST_T, int ORDER_LAST_T,
                                       const std::string& fname);

// The order tag: "p", "0" or "m" by the sign, then the two digits of the
// magnitude (p05, 000, m12); magnitudes of 100 or more keep all their digits
// (p100, m123).
std::string ORDER_TAG(int order);

// 1-based position of the first pair of adjacent blanks in the base name
// (blank-padded to FNAME_LEN); a name with no such pair within FNAME_LEN
// characters gets one past its last non-blank character.
int TAG_POSITION(const std::string& fname);

// The summary file: the base name without trailing blanks.
std::string SUMMARY_NAME(const std::string& fname);
// A per-order file: the first TAG_POS - 1 characters of the base name, the
// order tag, the extension (".re", ".rm", ".te", ".tm").
std::string ORDER_FILE_NAME(const std::string& fname, int TAG_POS, int order, const char* ext);
// An ellipsometric file: the first TAG_POS - 1 characters of the base name
// and the extension (".rta", ".rco", ".tta", ".tco").
std::string ELLIPS_FILE_NAME(const std::string& fname, int TAG_POS, const char* ext);

// The header line of a new summary file for |iout|, the quantity code
// (i_eff as read, with its +10 for the angle columns), the number style and
// POL_SEL. False when that combination has no header.
bool SUMMARY_HEADER(int iout, int i_eff, int NUM_STYLE, int POL_SEL, std::string& header);

}  // namespace outc
