// OUT_CTRL: the one-line record writers of the result files.
//
// A writer forms its whole line in an rio::LineBuf, field by field, and
// appends it with one write_record, so a line reaches the file whole or (when
// the write fails) not at all; a failed write sets ERR to -1. A file that
// collects a block keeps the line for the block's one append, whose outcome
// its caller checks.
#include "OUT_CTRL.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace outc {
namespace {

// Field descriptor of a number: Gw.d, Fw.d or ESw.d.
struct Desc {
  enum Kind { G, F, ES } kind;
  int w;
  int d;
};

// The three descriptors of a number style: V (a value), W (an angle) and
// V2 (a value of OUT_CTRL_2).
struct Style {
  Desc V, W, V2;
};

// Descriptors of the styles 1 to 6; any other style has no layout.
const Style* style_of(int s) {
  static const Style table[6] = {
      {{Desc::G, 15, 8}, {Desc::G, 12, 5}, {Desc::G, 23, 16}},
      {{Desc::G, 11, 4}, {Desc::G, 12, 5}, {Desc::G, 11, 4}},
      {{Desc::F, 15, 8}, {Desc::F, 12, 5}, {Desc::F, 15, 8}},
      {{Desc::F, 11, 4}, {Desc::F, 12, 5}, {Desc::F, 11, 4}},
      {{Desc::ES, 15, 8}, {Desc::ES, 12, 5}, {Desc::ES, 15, 8}},
      {{Desc::ES, 11, 4}, {Desc::ES, 12, 5}, {Desc::ES, 11, 4}},
  };
  return (s >= 1 && s <= 6) ? &table[s - 1] : nullptr;
}

void put(rio::LineBuf& b, const Desc& d, double v) {
  switch (d.kind) {
    case Desc::G: b.G(v, d.w, d.d); break;
    case Desc::F: b.F(v, d.w, d.d); break;
    case Desc::ES: b.ES(v, d.w, d.d); break;
  }
}

// |n| without overflow (INT_MIN has no layout either way).
int magnitude(int n) { return n == INT_MIN ? INT_MAX : std::abs(n); }

// Values below ZERO_LIMIT in magnitude become +0.0 in the caller's variable;
// NaN, infinities and larger values are kept (a NaN fails the comparison).
void zero_tiny(double& v) {
  if (std::fabs(v) < ZERO_LIMIT) v = 0.0;
}

void zero_tiny_all(std::initializer_list<double*> vals) {
  for (double* v : vals) zero_tiny(*v);
}

// nX; a gap of no blanks adds nothing.
void gap(rio::LineBuf& b, int n) {
  if (n > 0) b.X(n);
}

// n values as V fields with one blank between them.
void put_values(rio::LineBuf& b, const Desc& v, const double* vals, int n) {
  for (int i = 0; i < n; ++i) {
    if (i > 0) gap(b, 1);
    put(b, v, vals[i]);
  }
}

void emit(rio::OutFile& f, const rio::LineBuf& b, int& ERR) {
  if (!f.write_record(b.view())) ERR = -1;
}

// Head of every summary-style line: G10.4 PARAM, 2X, I3 ORDER_NO.
void head(rio::LineBuf& b, double PARAM, int ORDER_NO) {
  b.G(PARAM, 10, 4);
  gap(b, 2);
  b.I(ORDER_NO, 3);
}

// Gap after the order field(s) of OUT_CTRL_O4C, O2C, O4, O2, O1.
int gap_o4(int s) { return (s == 1 || s == 2) ? 5 : 2; }

// Negative styles of the two-order writers: G10.4, 2X, I3 ORDER_NO, k,
// n values. kO10 selects the gap rule of OUT_CTRL_O10/O8, otherwise the one
// of OUT_CTRL_O6/O4/O2/O1.
void negative_line(rio::OutFile& f, int NUM_STYLE, double PARAM, int ORDER_NO,
                   const double* vals, int n, bool kO10, int& ERR) {
  const int s = magnitude(NUM_STYLE);
  const Style* st = style_of(s);
  if (st == nullptr) return;
  int k;
  if (kO10)
    k = (s == 1 || s == 2) ? 4 : (s == 4 ? 0 : 2);
  else
    k = (s == 2) ? 4 : 2;
  rio::LineBuf b;
  head(b, PARAM, ORDER_NO);
  gap(b, k);
  put_values(b, st->V, vals, n);
  emit(f, b, ERR);
}

// Start of a line of the two-order writers (OUT_CTRL_O10, O8, O6, O4, O2,
// O1): a negative style writes the whole line of the n values at once; a
// style without layout writes nothing; both give nullptr. Otherwise the style,
// with the head, 2X and I3 ORDER_NO_2 in `b`.
const Style* two_order_head(rio::OutFile& f, int NUM_STYLE, double PARAM, int ORDER_NO,
                            int ORDER_NO_2, const double* vals, int n, bool kO10,
                            rio::LineBuf& b, int& ERR) {
  if (NUM_STYLE < 0) {
    negative_line(f, NUM_STYLE, PARAM, ORDER_NO, vals, n, kO10, ERR);
    return nullptr;
  }
  const Style* st = style_of(NUM_STYLE);
  if (st == nullptr) return nullptr;
  head(b, PARAM, ORDER_NO);
  gap(b, 2);
  b.I(ORDER_NO_2, 3);
  return st;
}

// The two angles and the four values of OUT_CTRL_O6 and O6C.
void angles_and_four_values(rio::LineBuf& b, const Style& st, int NUM_STYLE, double ANGLE_1,
                            double ANGLE_2, const double (&v)[4]) {
  gap(b, 4);
  put(b, st.W, ANGLE_1);
  gap(b, 1);
  put(b, st.W, ANGLE_2);
  gap(b, (NUM_STYLE == 3 || NUM_STYLE == 4) ? 1 : 4);
  put_values(b, st.V, v, 4);
}

// The two angles and the eight values of OUT_CTRL_O10 and O10C.
void angles_and_eight_values(rio::LineBuf& b, const Style& st, int NUM_STYLE, double ANGLE_1,
                             double ANGLE_2, const double (&VAL)[8]) {
  gap(b, NUM_STYLE == 4 ? 2 : 4);
  put(b, st.W, ANGLE_1);
  put(b, st.W, ANGLE_2);
  gap(b, NUM_STYLE % 2 == 1 ? 2 : 0);
  put_values(b, st.V, VAL, 8);
}

// One-order writers with n values and no angles (OUT_CTRL_O4C, O2C).
void one_order_values(rio::OutFile& f, int NUM_STYLE, double PARAM, int ORDER_NO,
                      const double* v, int n, int& ERR) {
  const Style* st = style_of(NUM_STYLE);
  if (st == nullptr) return;
  rio::LineBuf b;
  head(b, PARAM, ORDER_NO);
  gap(b, gap_o4(NUM_STYLE));
  put_values(b, st->V, v, n);
  emit(f, b, ERR);
}

}  // namespace

void OUT_CTRL_O6C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  double ANGLE_1, double ANGLE_2, double& VAL_1, double& VAL_2, double& VAL_3,
                  double& VAL_4, int& ERR) {
  zero_tiny_all({&VAL_1, &VAL_2, &VAL_3, &VAL_4});
  const Style* st = style_of(NUM_STYLE);
  if (st == nullptr) return;
  const double v[4] = {VAL_1, VAL_2, VAL_3, VAL_4};
  rio::LineBuf b;
  head(b, PARAM, ORDER_NO);
  angles_and_four_values(b, *st, NUM_STYLE, ANGLE_1, ANGLE_2, v);
  emit(FILE_NO, b, ERR);
}

void OUT_CTRL_O4C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  double& VAL_1, double& VAL_2, double& VAL_3, double& VAL_4, int& ERR) {
  zero_tiny_all({&VAL_1, &VAL_2, &VAL_3, &VAL_4});
  const double v[4] = {VAL_1, VAL_2, VAL_3, VAL_4};
  one_order_values(FILE_NO, NUM_STYLE, PARAM, ORDER_NO, v, 4, ERR);
}

void OUT_CTRL_O2C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  double& VAL_1, double& VAL_2, int& ERR) {
  zero_tiny_all({&VAL_1, &VAL_2});
  const double v[2] = {VAL_1, VAL_2};
  one_order_values(FILE_NO, NUM_STYLE, PARAM, ORDER_NO, v, 2, ERR);
}

// Scan values: G12.4 each, one or two (NPARAM 1 or any other value).
static void scan_head(rio::LineBuf& b, int NPARAM, const double* SCAN_PARAMS) {
  b.G(SCAN_PARAMS[0], 12, 4);
  if (NPARAM != 1) b.G(SCAN_PARAMS[1], 12, 4);
}

void OUT_CTRL_2(int NPARAM, rio::OutFile& FILE_NO, int NUM_STYLE, const double* SCAN_PARAMS,
                double VAL_1, double VAL_2, int& ERR) {
  const Style* st = style_of(magnitude(NUM_STYLE));
  if (st == nullptr) return;
  rio::LineBuf b;
  scan_head(b, NPARAM, SCAN_PARAMS);
  gap(b, 2);
  put(b, st->V2, VAL_1);
  gap(b, 2);
  put(b, st->V2, VAL_2);
  emit(FILE_NO, b, ERR);
}

void OUT_CTRL_1(int NPARAM, rio::OutFile& FILE_NO, int NUM_STYLE, const double* SCAN_PARAMS,
                double VAL_1, int& ERR) {
  const Style* st = style_of(magnitude(NUM_STYLE));
  if (st == nullptr) return;
  rio::LineBuf b;
  scan_head(b, NPARAM, SCAN_PARAMS);
  gap(b, 2);
  put(b, st->V, VAL_1);
  emit(FILE_NO, b, ERR);
}

// ------------------------------------------------ members that nothing calls

void OUT_CTRL_O10(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  int ORDER_NO_2, double ANGLE_1, double ANGLE_2, double (&VAL)[8], int& ERR) {
  for (double& v : VAL) zero_tiny(v);
  rio::LineBuf b;
  const Style* st =
      two_order_head(FILE_NO, NUM_STYLE, PARAM, ORDER_NO, ORDER_NO_2, VAL, 8, true, b, ERR);
  if (st == nullptr) return;
  angles_and_eight_values(b, *st, NUM_STYLE, ANGLE_1, ANGLE_2, VAL);
  emit(FILE_NO, b, ERR);
}

void OUT_CTRL_O10C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                   double ANGLE_1, double ANGLE_2, double (&VAL)[8], int& ERR) {
  for (double& v : VAL) zero_tiny(v);
  const Style* st = style_of(NUM_STYLE);
  if (st == nullptr) return;
  rio::LineBuf b;
  head(b, PARAM, ORDER_NO);
  angles_and_eight_values(b, *st, NUM_STYLE, ANGLE_1, ANGLE_2, VAL);
  emit(FILE_NO, b, ERR);
}

void OUT_CTRL_O8(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double (&VAL)[8], int& ERR) {
  for (double& v : VAL) zero_tiny(v);
  rio::LineBuf b;
  const Style* st =
      two_order_head(FILE_NO, NUM_STYLE, PARAM, ORDER_NO, ORDER_NO_2, VAL, 8, true, b, ERR);
  if (st == nullptr) return;
  gap(b, NUM_STYLE == 1 ? 4 : (NUM_STYLE == 4 ? 0 : 2));
  put_values(b, st->V, VAL, 8);
  emit(FILE_NO, b, ERR);
}

void OUT_CTRL_O8C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  double (&VAL)[8], int& ERR) {
  for (double& v : VAL) zero_tiny(v);
  const Style* st = style_of(NUM_STYLE);
  if (st == nullptr) return;
  rio::LineBuf b;
  head(b, PARAM, ORDER_NO);
  gap(b, NUM_STYLE == 1 ? 4 : 2);
  put_values(b, st->V, VAL, 8);
  emit(FILE_NO, b, ERR);
}

void OUT_CTRL_O6(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double ANGLE_1, double ANGLE_2, double& VAL_1, double& VAL_2,
                 double& VAL_3, double& VAL_4, int& ERR) {
  zero_tiny_all({&VAL_1, &VAL_2, &VAL_3, &VAL_4});
  const double v[4] = {VAL_1, VAL_2, VAL_3, VAL_4};
  rio::LineBuf b;
  const Style* st =
      two_order_head(FILE_NO, NUM_STYLE, PARAM, ORDER_NO, ORDER_NO_2, v, 4, false, b, ERR);
  if (st == nullptr) return;
  angles_and_four_values(b, *st, NUM_STYLE, ANGLE_1, ANGLE_2, v);
  emit(FILE_NO, b, ERR);
}

// Two-order writers with n values and no angles (OUT_CTRL_O4, O2, O1).
static void two_order_values(rio::OutFile& f, int NUM_STYLE, double PARAM, int ORDER_NO,
                             int ORDER_NO_2, const double* v, int n, int& ERR) {
  rio::LineBuf b;
  const Style* st =
      two_order_head(f, NUM_STYLE, PARAM, ORDER_NO, ORDER_NO_2, v, n, false, b, ERR);
  if (st == nullptr) return;
  gap(b, gap_o4(NUM_STYLE));
  put_values(b, st->V, v, n);
  emit(f, b, ERR);
}

void OUT_CTRL_O4(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double& VAL_1, double& VAL_2, double& VAL_3, double& VAL_4,
                 int& ERR) {
  zero_tiny_all({&VAL_1, &VAL_2, &VAL_3, &VAL_4});
  const double v[4] = {VAL_1, VAL_2, VAL_3, VAL_4};
  two_order_values(FILE_NO, NUM_STYLE, PARAM, ORDER_NO, ORDER_NO_2, v, 4, ERR);
}

void OUT_CTRL_4(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, double VAL_1, double VAL_2,
                double VAL_3, double VAL_4, int& ERR) {
  const int s = magnitude(NUM_STYLE);
  const Style* st = style_of(s);
  if (st == nullptr) return;
  const double v[4] = {VAL_1, VAL_2, VAL_3, VAL_4};
  rio::LineBuf b;
  b.G(PARAM, 10, 4);
  gap(b, s == 1 ? 4 : (s == 2 ? 6 : 2));
  put_values(b, st->V, v, 4);
  emit(FILE_NO, b, ERR);
}

void OUT_CTRL_O2(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double& VAL_1, double& VAL_2, int& ERR) {
  zero_tiny_all({&VAL_1, &VAL_2});
  const double v[2] = {VAL_1, VAL_2};
  two_order_values(FILE_NO, NUM_STYLE, PARAM, ORDER_NO, ORDER_NO_2, v, 2, ERR);
}

void OUT_CTRL_O1(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double& VAL_1, int& ERR) {
  zero_tiny(VAL_1);
  two_order_values(FILE_NO, NUM_STYLE, PARAM, ORDER_NO, ORDER_NO_2, &VAL_1, 1, ERR);
}

}  // namespace outc
