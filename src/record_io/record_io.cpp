// Edit descriptors and free-format output items of LineBuf.
//
// Every number is converted with std::to_chars (exact decimal rounding of the
// binary value, ties to even, no locale) into a scratch buffer and then laid
// out right-aligned in its field. Layout details follow the Fortran runtime:
//  - a zero stands before the point of an F or E value below 1 in magnitude
//    when the field has room for it and is dropped otherwise (F with no
//    decimals always keeps it: "0.");
//  - a negative value that rounds to zero, and negative zero, keep the minus;
//  - exponents of three digits are written without the letter (E and ES):
//    "0.1000+301";
//  - NaN and infinities fill the whole field right-aligned: "NaN",
//    "Infinity"/"-Infinity" when the field is wide enough, else "Inf"/"-Inf",
//    else asterisks.
#include "record_io/record_io.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace rio {

namespace {

// Scratch size for one converted number: a fixed-point double has at most
// 309 integer digits; decimals are bounded by the field width (<= CAP).
constexpr int SCRATCH = 2 * LineBuf::CAP + 400;

// Decimal digits of |v| rounded to `sig` significant digits (sig >= 1) and
// the decimal exponent of the first digit: |v| ~ 0.d1d2... * 10^(exp10+1).
// v must be finite and non-zero. Returns the number of digits written.
int sci_digits(double v, int sig, char* digits, int& exp10) {
  char tmp[SCRATCH];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, std::fabs(v), std::chars_format::scientific, sig - 1);
  int n = 0;
  const char* p = tmp;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  // p at 'e'
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e);
  exp10 = e;
  return n;
}

// Exponent part of an E or ES field: "E+dd", or "+ddd" for three digits.
int exponent_part(int e, char* out) {
  int n = 0;
  int a = e < 0 ? -e : e;
  if (a <= 99) {
    out[n++] = 'E';
    out[n++] = e < 0 ? '-' : '+';
    out[n++] = static_cast<char>('0' + a / 10);
    out[n++] = static_cast<char>('0' + a % 10);
  } else {
    out[n++] = e < 0 ? '-' : '+';
    out[n++] = static_cast<char>('0' + a / 100);
    out[n++] = static_cast<char>('0' + (a / 10) % 10);
    out[n++] = static_cast<char>('0' + a % 10);
  }
  return n;
}

// Text of a NaN or an infinity in a field of width w; 0 when nothing fits.
int nonfinite_text(double v, int w, const char*& text) {
  if (std::isnan(v)) {
    text = "NaN";
    return w >= 3 ? 3 : 0;
  }
  if (std::signbit(v)) {
    if (w >= 9) { text = "-Infinity"; return 9; }
    if (w >= 4) { text = "-Inf"; return 4; }
    return 0;
  }
  if (w >= 8) { text = "Infinity"; return 8; }
  if (w >= 3) { text = "Inf"; return 3; }
  return 0;
}

// Fixed point with d decimals of a finite v into out (no padding).
// Returns the length, or -1 when it needs more than w columns.
int format_f(double v, int w, int d, char* out) {
  if (w <= 0 || d < 0 || d >= w) return -1;
  const bool neg = std::signbit(v);
  const double a = std::fabs(v);
  // More integer digits than columns: no need to convert at all (this also
  // bounds the converted length by 310 + d).
  if (w < 300 && a >= std::pow(10.0, w)) return -1;
  char tmp[SCRATCH];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, a, std::chars_format::fixed, d);
  const int len = static_cast<int>(r.ptr - tmp);
  const int ip = d > 0 ? len - d - 1 : len;  // integer digits
  const bool zero_int = ip == 1 && tmp[0] == '0';
  int n = 0;
  const int body = (zero_int ? 0 : ip) + 1 + d;  // digits, point, decimals
  int need = body + (neg ? 1 : 0);
  bool lead_zero = false;
  if (zero_int) {
    if (need + 1 <= w || d == 0) {
      lead_zero = true;
      ++need;
    }
  }
  if (need > w) return -1;
  if (neg) out[n++] = '-';
  if (zero_int) {
    if (lead_zero) out[n++] = '0';
  } else {
    std::memcpy(out + n, tmp, static_cast<std::size_t>(ip));
    n += ip;
  }
  out[n++] = '.';
  if (d > 0) {
    std::memcpy(out + n, tmp + ip + 1, static_cast<std::size_t>(d));
    n += d;
  }
  return n;
}

// Ew.d of a finite v: [-][0].d1..dd E+xx. Returns the length or -1.
int format_e(double v, int w, int d, char* out) {
  if (w <= 0 || d < 1 || d + 5 > w) return -1;
  const bool neg = std::signbit(v);
  char digits[SCRATCH];
  int e = 0;
  if (v == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(d));
    e = 0;
  } else {
    sci_digits(v, d, digits, e);
    e += 1;  // 0.d1d2.. form
  }
  char ex[8];
  const int ne = exponent_part(e, ex);
  int need = (neg ? 1 : 0) + 1 + d + ne;
  const bool lead_zero = need + 1 <= w;
  if (lead_zero) ++need;
  if (need > w) return -1;
  int n = 0;
  if (neg) out[n++] = '-';
  if (lead_zero) out[n++] = '0';
  out[n++] = '.';
  std::memcpy(out + n, digits, static_cast<std::size_t>(d));
  n += d;
  std::memcpy(out + n, ex, static_cast<std::size_t>(ne));
  return n + ne;
}

// ESw.d of a finite v: [-]d.d1..dd E+xx. Returns the length or -1.
int format_es(double v, int w, int d, char* out) {
  if (w <= 0 || d < 0 || d + 6 > w) return -1;
  const bool neg = std::signbit(v);
  char digits[SCRATCH];
  int e = 0;
  if (v == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(d + 1));
  } else {
    sci_digits(v, d + 1, digits, e);
  }
  char ex[8];
  const int ne = exponent_part(e, ex);
  const int need = (neg ? 1 : 0) + d + 2 + ne;
  if (need > w) return -1;
  int n = 0;
  if (neg) out[n++] = '-';
  out[n++] = digits[0];
  out[n++] = '.';
  std::memcpy(out + n, digits + 1, static_cast<std::size_t>(d));
  n += d;
  std::memcpy(out + n, ex, static_cast<std::size_t>(ne));
  return n + ne;
}

// Gw.d of a finite v (see LineBuf::G). Returns the length (w) or -1.
int format_g(double v, int w, int d, char* out) {
  if (w <= 0 || d < 1 || d >= w) return -1;  // neither layout fits d digits
  int decimals = -1;
  if (v == 0.0) {
    decimals = d - 1;
  } else {
    char digits[SCRATCH];
    int e = 0;
    sci_digits(v, d, digits, e);
    // Rounded magnitude in [0.1, 10^d) <=> exponent of the first digit in -1..d-1.
    if (e >= -1 && e <= d - 1) decimals = d - (e + 1);
  }
  if (decimals < 0) return format_e(v, w, d, out);
  if (w < 4) return -1;
  char f[SCRATCH];
  const int n = format_f(v, w - 4, decimals, f);
  if (n < 0) return -1;
  const int pad = w - 4 - n;
  std::memset(out, ' ', static_cast<std::size_t>(pad));
  std::memcpy(out + pad, f, static_cast<std::size_t>(n));
  std::memset(out + pad + n, ' ', 4);
  return w;
}

}  // namespace

void LineBuf::put(const char* s, int n) {
  // A pending gap becomes blanks only once a field follows it.
  if (gap_ > 0) {
    const int g = std::min(gap_, CAP - len_);
    std::memset(buf_ + len_, ' ', static_cast<std::size_t>(g));
    len_ += g;
    gap_ = 0;
  }
  const int m = std::min(n, CAP - len_);
  if (m > 0) {
    std::memcpy(buf_ + len_, s, static_cast<std::size_t>(m));
    len_ += m;
  }
}

void LineBuf::field(const char* s, int n, int w) {
  if (w <= 0) return;
  if (w > CAP) w = CAP;
  char tmp[CAP];
  if (n < 0 || n > w) {
    std::memset(tmp, '*', static_cast<std::size_t>(w));
  } else {
    std::memset(tmp, ' ', static_cast<std::size_t>(w - n));
    std::memcpy(tmp + (w - n), s, static_cast<std::size_t>(n));
  }
  put(tmp, w);
}

void LineBuf::number(double v, int w, int d, char kind) {
  if (w <= 0) return;
  if (w > CAP) w = CAP;
  if (!std::isfinite(v)) {
    const char* text = nullptr;
    const int n = nonfinite_text(v, w, text);
    field(text, n > 0 ? n : -1, w);
    return;
  }
  char out[SCRATCH];
  int n = -1;
  switch (kind) {
    case 'F': n = format_f(v, w, d, out); break;
    case 'E': n = format_e(v, w, d, out); break;
    case 'S': n = format_es(v, w, d, out); break;
    case 'G': n = format_g(v, w, d, out); break;
    default: break;
  }
  field(out, n, w);
}

void LineBuf::I(long long v, int w) {
  char tmp[32];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  field(tmp, static_cast<int>(r.ptr - tmp), w);
}

void LineBuf::F(double v, int w, int d) { number(v, w, d, 'F'); }
void LineBuf::E(double v, int w, int d) { number(v, w, d, 'E'); }
void LineBuf::ES(double v, int w, int d) { number(v, w, d, 'S'); }
void LineBuf::G(double v, int w, int d) { number(v, w, d, 'G'); }

void LineBuf::X(int n) {
  if (n > 0) gap_ += n;
}

void LineBuf::A(std::string_view s, int w) {
  if (w <= 0) return;
  if (w > CAP) w = CAP;
  // A text shorter than its field is followed by blanks, as a blank-padded
  // character variable of at least w characters would be written.
  char tmp[CAP];
  const int n = static_cast<int>(std::min<std::size_t>(s.size(), static_cast<std::size_t>(w)));
  std::memcpy(tmp, s.data(), static_cast<std::size_t>(n));
  std::memset(tmp + n, ' ', static_cast<std::size_t>(w - n));
  put(tmp, w);
}

void LineBuf::A(std::string_view s) { put(s.data(), static_cast<int>(std::min<std::size_t>(s.size(), CAP))); }

// Free-format items: one blank, then the shortest text that reads back to the
// same double ("0.6328", "1e-20", "-0", "inf", "nan").
void LineBuf::list(int v) {
  char tmp[24];
  tmp[0] = ' ';
  auto r = std::to_chars(tmp + 1, tmp + sizeof tmp, v);
  put(tmp, static_cast<int>(r.ptr - tmp));
}

void LineBuf::list(double v) {
  char tmp[48];
  tmp[0] = ' ';
  auto r = std::to_chars(tmp + 1, tmp + sizeof tmp, v);
  put(tmp, static_cast<int>(r.ptr - tmp));
}

void LineBuf::list(cplx v) {
  char tmp[112];
  char* p = tmp;
  *p++ = ' ';
  *p++ = '(';
  p = std::to_chars(p, tmp + sizeof tmp, v.real()).ptr;
  *p++ = ',';
  p = std::to_chars(p, tmp + sizeof tmp, v.imag()).ptr;
  *p++ = ')';
  put(tmp, static_cast<int>(p - tmp));
}

void LineBuf::list(std::string_view s) {
  put(" ", 1);
  A(s);
}

}  // namespace rio
