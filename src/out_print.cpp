// out_print: dispatch of one run's result tables to the console, the summary
// file, the per-order files and the ellipsometric files.
//
// The run's block of the summary file (titles, lines, empty records) is
// collected while the tables are walked and appended in one piece at the end;
// every per-order and ellipsometric file gets its one line of the run in one
// append. Appends reach their file whole or not at all (rio::OutFile), so runs
// of a scan that work side by side add whole lines and whole blocks to the
// same files, and a failed write leaves no part of the run's line or block.
#include "out_print.hpp"

#include <functional>

#include <climits>
#include <cstdlib>

#include "OUT_CTRL.hpp"
#include "dov_aux/dov_aux.hpp"
#include "dov_ctr.hpp"
#include "record_io/record_io.hpp"

namespace outc {
namespace {

// One row of a result table with the values derived from it.
struct Row {
  int order;
  double c[ROW_COLS + 1];  // c[1]..c[14], the columns of the table
  double PH_TE, AMP_TE, PH_TM, AMP_TM;
};

Row take_row(const double* rows, int nrows, int r, int order_first) {
  Row row{};
  row.order = order_first + r;
  for (int c = 1; c <= ROW_COLS; ++c)
    row.c[c] = rows[r + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(nrows)];
  const rio::cplx te(row.c[2], row.c[3]);
  const rio::cplx tm(row.c[11], row.c[12]);
  row.PH_TE = dov::PHASE(te);
  row.AMP_TE = dov::AMPLITUDE(te);
  row.PH_TM = dov::PHASE(tm);
  row.AMP_TM = dov::AMPLITUDE(tm);
  return row;
}

// Everything OUT_PRINT needs while it walks the rows of one table.
struct Ctx {
  bool lfout;
  int code;
  int iout;
  int NUM_STYLE;
  int POL_SEL;
  bool pol_te, pol_tm, WITH_ANGLES;
  const double* ELLIPS;
  int NPARAM;
  const double* SCAN_PARAMS;
  std::string base;        // result base name as handed in
  std::string summary;     // summary file name
  int TAG_POS;
  rio::OutFile& summary_file;  // open while the run's summary block is collected
  std::string failed;          // the file of a failure
  int problem = 0;             // and why (rio::problem_text)
  int WERR = 0;
  // While the files are listed (OUT_FILES), each name goes to `visit` and
  // nothing is opened or written.
  const std::function<bool(const std::string&)>* visit = nullptr;
};

// The summary line of a row, into the run's summary block.
void summary_line(Ctx& x, const Row& r, bool transmission) {
  rio::OutFile& f = x.summary_file;
  const int s = x.NUM_STYLE;
  const double P = x.SCAN_PARAMS[0];
  const int o = r.order;
  double a1 = r.c[13], a2 = r.c[14];
  double v1 = 0, v2 = 0, v3 = 0, v4 = 0;
  bool four = true;
  bool write = true;
  switch (x.code) {
    case 0:
    case 4: v1 = r.c[1]; v2 = r.c[10]; four = false; break;
    case 1: v1 = r.c[1]; v2 = r.PH_TE; v3 = r.c[10]; v4 = r.PH_TM; break;
    case 2: v1 = r.AMP_TE; v2 = r.PH_TE; v3 = r.AMP_TM; v4 = r.PH_TM; break;
    case 3: v1 = r.PH_TE; v2 = r.PH_TM; four = false; break;
    case 5:
      write = o == 0;
      v1 = x.ELLIPS[transmission ? 2 : 0];
      v2 = x.ELLIPS[transmission ? 3 : 1];
      four = false;
      break;
    case 6: v1 = r.c[2]; v2 = r.c[3]; v3 = r.c[11]; v4 = r.c[12]; break;
    default: write = false; break;
  }
  if (write) {
    if (four) {
      if (x.WITH_ANGLES)
        OUT_CTRL_O6C(f, s, P, o, a1, a2, v1, v2, v3, v4, x.WERR);
      else
        OUT_CTRL_O4C(f, s, P, o, v1, v2, v3, v4, x.WERR);
    } else {
      if (x.WITH_ANGLES)
        OUT_CTRL_O4C(f, s, P, o, a1, a2, v1, v2, x.WERR);
      else
        OUT_CTRL_O2C(f, s, P, o, v1, v2, x.WERR);
    }
  }
}

enum class Done { OK, OPEN_FAILED, WRITE_FAILED, STOPPED };

// One per-order or ellipsometric line: the file is opened (created when
// missing), written and closed; a failed open or line ends the routine with
// x.failed naming the file. While the files are listed, the name goes to
// x.visit instead.
Done order_line(Ctx& x, const std::string& name, int nvals, double v1, double v2) {
  if (x.visit != nullptr) return (*x.visit)(name) ? Done::OK : Done::STOPPED;
  rio::OutFile f;
  if (!f.open_append(name, true)) {
    x.failed = name;
    x.problem = f.problem();
    return Done::OPEN_FAILED;
  }
  if (nvals == 1)
    OUT_CTRL_1(x.NPARAM, f, x.NUM_STYLE, x.SCAN_PARAMS, v1, x.WERR);
  else if (nvals == 2)
    OUT_CTRL_2(x.NPARAM, f, x.NUM_STYLE, x.SCAN_PARAMS, v1, v2, x.WERR);
  if (x.WERR != 0) {
    x.failed = name;
    x.problem = f.problem();
    return Done::WRITE_FAILED;
  }
  return Done::OK;
}

// The per-order (or, for the ellipsometric code, ellipsometric) lines of a
// row; stops at the first file that cannot be opened or written.
Done order_files(Ctx& x, const Row& r, bool transmission) {
  if (x.code == 5) {
    if (r.order != 0 || !x.pol_te || !x.pol_tm) return Done::OK;
    const char* tan_ext = transmission ? ".tta" : ".rta";
    const char* cos_ext = transmission ? ".tco" : ".rco";
    const int e = transmission ? 2 : 0;
    const Done d =
        order_line(x, ELLIPS_FILE_NAME(x.base, x.TAG_POS, tan_ext), 1, x.ELLIPS[e], 0.0);
    if (d != Done::OK) return d;
    return order_line(x, ELLIPS_FILE_NAME(x.base, x.TAG_POS, cos_ext), 1, x.ELLIPS[e + 1], 0.0);
  }
  int n = 0;  // values per line; 0: the file is opened and closed, no line
  double te1 = 0, te2 = 0, tm1 = 0, tm2 = 0;
  switch (x.code) {
    case 0:
    case 4: n = 1; te1 = r.c[1]; tm1 = r.c[10]; break;
    case 1: n = 2; te1 = r.c[1]; te2 = r.PH_TE; tm1 = r.c[10]; tm2 = r.PH_TM; break;
    case 2: n = 2; te1 = r.AMP_TE; te2 = r.PH_TE; tm1 = r.AMP_TM; tm2 = r.PH_TM; break;
    case 3: n = 1; te1 = r.PH_TE; tm1 = r.PH_TM; break;
    case 6: n = 2; te1 = r.c[2]; te2 = r.c[3]; tm1 = r.c[11]; tm2 = r.c[12]; break;
    default: break;
  }
  if (x.pol_te) {
    const Done d = order_line(
        x, ORDER_FILE_NAME(x.base, x.TAG_POS, r.order, transmission ? ".te" : ".re"), n, te1, te2);
    if (d != Done::OK) return d;
  }
  if (x.pol_tm)
    return order_line(
        x, ORDER_FILE_NAME(x.base, x.TAG_POS, r.order, transmission ? ".tm" : ".rm"), n, tm1, tm2);
  return Done::OK;
}

// A console row: I4 order, F11.4 angles, F14.8 values, F11.3 phases.
void console_row(const Ctx& x, const Row& r, bool transmission) {
  const int p = x.POL_SEL;
  if (p < 1 || p > 3 || x.code < 0 || x.code > 6) return;
  if (x.code == 5 && (r.order != 0 || p != 1)) return;
  const bool te = p != 3;
  const bool tm = p != 2;
  rio::LineBuf b;
  b.I(r.order, 4);
  if (x.WITH_ANGLES) {
    b.F(r.c[13], 11, 4);
    b.F(r.c[14], 11, 4);
  }
  auto val = [&b](double v) { b.F(v, 14, 8); };
  auto phase = [&b](double v) { b.F(v, 11, 3); };
  switch (x.code) {
    case 0:
    case 4:
      if (te) val(r.c[1]);
      if (tm) val(r.c[10]);
      break;
    case 1:
      if (te) { val(r.c[1]); phase(r.PH_TE); }
      if (tm) { val(r.c[10]); phase(r.PH_TM); }
      break;
    case 2:
      if (te) { val(r.AMP_TE); phase(r.PH_TE); }
      if (tm) { val(r.AMP_TM); phase(r.PH_TM); }
      break;
    case 3:
      if (te) phase(r.PH_TE);
      if (tm) phase(r.PH_TM);
      break;
    case 5:
      val(x.ELLIPS[transmission ? 2 : 0]);
      val(x.ELLIPS[transmission ? 3 : 1]);
      break;
    case 6:
      if (te) { val(r.c[2]); val(r.c[3]); }
      if (tm) { val(r.c[11]); val(r.c[12]); }
      break;
    default: break;
  }
  rio::print_line(b.view());
}

// Sends each row of one table to its single destination (or, while the files
// are listed, names the per-order and ellipsometric files of its rows; the
// row's values are not read then).
Done table_rows(Ctx& x, int nrows, const double* rows, int order_first, bool transmission) {
  const int io = x.iout;
  const bool to_summary_all = transmission ? (io == 5 || io == 6) : (io == 4 || io == 6);
  const bool to_summary_prop = transmission ? (io == 8 || io == 9) : (io == 7 || io == 9);
  const bool to_orders = transmission ? (io == 2 || io == 3) : (io == 1 || io == 3);
  if (x.visit != nullptr && !(x.lfout && to_orders)) return Done::OK;
  for (int i = 0; i < nrows; ++i) {
    if (x.visit != nullptr) {
      Row r{};
      r.order = order_first + i;
      const Done d = order_files(x, r, transmission);
      if (d != Done::OK) return d;
      continue;
    }
    const Row r = take_row(rows, nrows, i, order_first);
    if (x.lfout && (to_summary_all || (to_summary_prop && r.c[13] > -90.0))) {
      summary_line(x, r, transmission);
    } else if (x.lfout && to_orders) {
      const Done d = order_files(x, r, transmission);
      if (d != Done::OK) return d;
    } else if (!x.lfout && to_summary_all) {
      console_row(x, r, transmission);
    }
  }
  return Done::OK;
}

// Titles and empty records, into the run's summary block.
void summary_records(Ctx& x, std::initializer_list<std::string_view> records) {
  for (std::string_view rec : records) x.summary_file.write_record(rec);
}

// The Ctx of a call: the arguments, the name of the summary file and the file
// the summary block goes into.
Ctx make_ctx(bool lfout, int i_eff, int iout, int NUM_STYLE, int POL_SEL,
             const std::string& fname_out, bool pol_te, bool pol_tm, bool WITH_ANGLES,
             const double* ELLIPS, int NPARAM, const double* SCAN_PARAMS, int TAG_POS,
             rio::OutFile& summary_file) {
  const int magnitude = iout == INT_MIN ? INT_MAX : std::abs(iout);  // no code either way
  return Ctx{lfout,  i_eff,  magnitude, NUM_STYLE, POL_SEL,    pol_te,
             pol_tm, WITH_ANGLES, ELLIPS,   NPARAM,    SCAN_PARAMS, fname_out,
             SUMMARY_NAME(fname_out), TAG_POS, summary_file, std::string(), 0, 0, nullptr};
}

}  // namespace

bool OUT_FILES(bool lfout, int i_eff, int iout, int ORDER_FIRST_R, int ORDER_FIRST_T,
               const std::string& fname_out, bool pol_te, bool pol_tm, int NROWS_R, int NROWS_T,
               int TAG_POS, const std::function<bool(const std::string&)>& visit) {
  rio::OutFile unused;
  const double no_values[4] = {0.0, 0.0, 0.0, 0.0};  // the walk reads no value
  Ctx x = make_ctx(lfout, i_eff, iout, 0, 0, fname_out, pol_te, pol_tm, false, no_values, 1,
                   no_values, TAG_POS, unused);
  x.visit = &visit;
  if (lfout && x.iout >= 4 && !visit(x.summary)) return false;
  if (table_rows(x, NROWS_R > 0 ? NROWS_R : 0, nullptr, ORDER_FIRST_R, false) != Done::OK)
    return false;
  return table_rows(x, NROWS_T > 0 ? NROWS_T : 0, nullptr, ORDER_FIRST_T, true) == Done::OK;
}

void OUT_PRINT(bool lfout, int i_eff, int iout, int NUM_STYLE, int POL_SEL, int /*UNIT_BASE*/,
               int ORDER_FIRST_R, int ORDER_FIRST_T, const std::string& fname_out, bool pol_te,
               bool pol_tm, bool WITH_ANGLES, const double ELLIPS[4], int NPARAM,
               const double SCAN_PARAMS[2], int NROWS_R, const double* REFL_ROWS, int NROWS_T,
               const double* TRANS_ROWS, int TAG_POS, int& status, std::string& FAILED_FILE,
               int& FAILED_PROBLEM) {
  status = 0;
  rio::OutFile summary_file;
  Ctx x = make_ctx(lfout, i_eff, iout, NUM_STYLE, POL_SEL, fname_out, pol_te, pol_tm,
                   WITH_ANGLES, ELLIPS, NPARAM, SCAN_PARAMS, TAG_POS, summary_file);
  const int io = x.iout;
  const bool summary = lfout && io >= 4;
  const int nr = NROWS_R > 0 ? NROWS_R : 0;
  const int nt = NROWS_T > 0 ? NROWS_T : 0;

  auto finish = [&](Done d) {
    status = d == Done::OPEN_FAILED    ? 1
             : d == Done::WRITE_FAILED ? 3
                                       : 0;
    if (status != 0) {
      FAILED_FILE = x.failed;
      FAILED_PROBLEM = x.problem;
    }
    return d != Done::OK;
  };

  // Before anything is written, every result file of the run must take its
  // append: a regular file that may be written, or a name that may be created
  // (the rule of OUT_FILES and rio::append_problem that the job start checks
  // as well; the opens check again).
  const bool all_usable = OUT_FILES(
      lfout, i_eff, iout, ORDER_FIRST_R, ORDER_FIRST_T, fname_out, pol_te, pol_tm, nr, nt,
      TAG_POS, [&x](const std::string& name) {
        x.problem = rio::append_problem(name, true);
        if (x.problem != 0) x.failed = name;
        return x.problem == 0;
      });
  if (!all_usable)
    return void(finish(Done::OPEN_FAILED));

  // Reflection: title, then rows. The summary file is opened (created when
  // missing) once, for the whole block.
  if (summary) {
    if (!x.summary_file.open_append(x.summary, true)) {
      x.failed = x.summary;
      x.problem = x.summary_file.problem();
      return void(finish(Done::OPEN_FAILED));
    }
    x.summary_file.begin_block();
    if ((io == 4 || io == 6 || io == 7 || io == 9) && nr > 0) summary_records(x, {"reflection"});
  } else if (!lfout && nr > 0) {
    rio::print_record("reflection");
  }
  if (finish(table_rows(x, nr, REFL_ROWS, ORDER_FIRST_R, false))) return;

  // Transmission: an empty record and the title, then rows.
  if (summary) {
    if ((io == 5 || io == 6 || io == 8 || io == 9) && nt > 0)
      summary_records(x, {"", "transmission"});
  } else if (!lfout && nt > 0) {
    rio::print_record("transmission");
  }
  if (finish(table_rows(x, nt, TRANS_ROWS, ORDER_FIRST_T, true))) return;

  // Two empty records close the run's block, which then goes to the file.
  if (summary) {
    summary_records(x, {"", ""});
    if (!x.summary_file.commit_block()) {
      status = 2;
      FAILED_FILE = x.summary;
      FAILED_PROBLEM = x.summary_file.problem();
    }
  }
}

}  // namespace outc
