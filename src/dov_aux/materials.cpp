// Refractive-index models and tabulated index files.
#include <cmath>
#include <string>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "record_io/record_io.hpp"

namespace dov {

namespace {

// Rows of the last index table read: (n, |k|) and the wavelength in
// micrometres. Module lifetime, never cleared; each table overwrites rows
// 0, 1, ... as far as it is read, and the buffer grows to the longest table
// read, so a table may have any number of rows.
std::vector<cplx> table_value;
std::vector<double> table_wl;

// x^3 and x^4 as integer powers (repeated multiplication).
inline double cube(double x) { return (x * x) * x; }
inline double pow4(double x) {
  const double x2 = x * x;
  return x2 * x2;
}

// Reads `count` reals, each by its own read statement.
bool read_reals(rio::RecordReader& in, double* v, int count) {
  for (int i = 0; i < count; ++i)
    if (!in.read({v[i]})) return false;
  return true;
}

// Index at `lambda` (um) from the table file `name`: linear interpolation
// between the two rows that bracket lambda, or the row itself when it sits
// exactly at lambda. Rows are read only up to the bracketing one.
// Returns 0 with n set, -1 when the file cannot be opened or a value cannot
// be read, -2 when lambda lies outside the table (below the first row, above
// the last, no rows), -4 when a row read has no meaning as an index (n not
// positive, k negative, either not finite). With -2, range_nm holds the
// wavelengths of the table's first and last rows as written (nm; NaN for a
// table without rows): below the first row the rest of the table is read for
// its last wavelength.
int table_index(const std::string& name, double lambda, cplx& n, double range_nm[2]) {
  range_nm[0] = range_nm[1] = std::nan("");
  rio::RecordReader tf;
  if (!tf.open(name)) return -1;
  std::string title;
  if (!tf.read({rio::Text{title}})) return -1;
  int count = 0;
  if (!tf.read({count})) return -1;
  for (int i = 0; i < count; ++i) {
    double wl = 0.0, nr = 0.0, kr = 0.0;
    if (!tf.read({wl, nr, kr})) return -1;
    if (!(nr > 0.0) || !(kr >= 0.0) || !std::isfinite(nr) || !std::isfinite(kr)) return -4;
    if (static_cast<std::size_t>(i) >= table_value.size()) {
      table_value.resize(static_cast<std::size_t>(i) + 1);
      table_wl.resize(static_cast<std::size_t>(i) + 1);
    }
    table_value[i] = cplx(nr, std::abs(kr));  // a k of -0 as +0
    table_wl[i] = wl / 1000.0;
    if (i == 0) range_nm[0] = wl;
    range_nm[1] = wl;
    const double w = table_wl[i];
    if (w > lambda) {
      if (i == 0) {  // below the first row: nothing to interpolate from
        for (int r = 1; r < count; ++r)
          if (!tf.read({range_nm[1], nr, kr})) return -1;
        return -2;
      }
      const double w0 = table_wl[i - 1];
      const cplx v0 = table_value[i - 1], v1 = table_value[i];
      const double a = lambda - w0, b = w - lambda, span = w - w0;
      n = cplx((a * v1.real() + b * v0.real()) / span, (a * v1.imag() + b * v0.imag()) / span);
      return 0;
    }
    if (w == lambda) {
      n = table_value[i];
      return 0;
    }
  }
  return -2;  // above the last row, or no rows at all
}

}  // namespace

// The models' index formulas (lambda in um; a, b, c, d, e the values read):
//   2 : x = s(lambda - d), s = 0.001 in single precision, y = x/(2.5x + 1),
//       n = a + y(b + yc)
//   3 : Cauchy, n = a + b/lambda^2 + c/lambda^4
//   4 : Drude in wavelengths, eps = a - lambda^2 c^2/q + i c lambda^3/q,
//       q = b^2 (lambda^2 + c^2); n + ik the root of eps with n >= 0:
//       n = sqrt((|eps| + Re eps)/2), k = sqrt((|eps| - Re eps)/2) with the
//       sign of Im eps (a negative c gives a gain medium, k < 0, which the
//       caller refuses like any other)
//   6 : n = sqrt(1 + a/(1 + b/lambda^2)), k = c/(d n lambda + e/lambda + 1/lambda^3)
// Every value is read before anything is computed, so a failed read leaves n
// as it was.
void GET_N(cplx& n, double lambda, rio::RecordReader& stream, int& MAT_ERR, int& MAT_NEG_K,
           std::string* TABLE_NAME, double* TABLE_RANGE_NM) {
  MAT_ERR = 0;
  MAT_NEG_K = 0;
  int model = 0;
  if (!stream.read({model})) {
    MAT_ERR = -1;
    return;
  }
  double v[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  switch (model) {
    case 1: {
      std::string name;
      if (!stream.read({rio::Text{name}})) {
        MAT_ERR = -1;
        return;
      }
      if (TABLE_NAME) *TABLE_NAME = name;
      double range[2];
      MAT_ERR = table_index(name, lambda, n, range);
      if (TABLE_RANGE_NM && MAT_ERR == -2) TABLE_RANGE_NM[0] = range[0], TABLE_RANGE_NM[1] = range[1];
      return;
    }
    case 2: {
      if (!read_reals(stream, v, 4)) break;
      const double x = K::WL_SCALE_2 * (lambda - v[3]);
      const double y = x / (2.5 * x + 1.0);
      n = cplx(v[0] + y * (v[1] + y * v[2]), 0.0);
      return;
    }
    case 3: {
      if (!read_reals(stream, v, 3)) break;
      n = cplx(v[0] + v[1] / (lambda * lambda) + v[2] / pow4(lambda), 0.0);
      return;
    }
    case 4: {
      if (!read_reals(stream, v, 3)) break;
      const double a = v[0], b = v[1], c = v[2];
      const double l2 = lambda * lambda;
      const double q = b * b * (l2 + c * c);
      const double e1 = a - l2 * (c * c) / q;
      const double e2 = c * cube(lambda) / q;
      const double m = std::sqrt(e1 * e1 + e2 * e2);
      const double k = std::sqrt((m - e1) * 0.5);
      n = cplx(std::sqrt((m + e1) * 0.5), e2 < 0.0 ? -k : k);
      return;
    }
    case 5: {
      if (!read_reals(stream, v, 4)) break;
      // Model 5 defines no index: its record is read whole, n keeps the
      // value it had, and MAT_ERR = -3 tells the caller that the medium has
      // no index (a run must not go on with whatever n held before).
      MAT_ERR = -3;
      return;
    }
    case 6: {
      if (!read_reals(stream, v, 5)) break;
      const double nr = std::sqrt(1.0 + v[0] / (1.0 + v[1] / (lambda * lambda)));
      const double k = v[2] / (v[3] * nr * lambda + v[4] / lambda + 1.0 / cube(lambda));
      n = cplx(nr, k);
      return;
    }
    default: {
      cplx value;
      if (!stream.read({value})) break;
      n = value;
      if (value.imag() < 0.0) MAT_NEG_K = -1;
      return;
    }
  }
  MAT_ERR = -1;
}

}  // namespace dov
