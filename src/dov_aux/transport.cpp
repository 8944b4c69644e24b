// Layer-transport coefficients: the Fourier coefficients
//   L_n(gamma) = (1/D) * integral over one period of exp(i gamma a(x)) exp(-i n K x) dx
// of a piecewise-linear a(x), the local thickness of a layer between two
// polygon profiles, and the Toeplitz convolution that carries a mode with them.
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace dov {

// Local thickness h(x) = a_upper(x) - a_lower(x) + H of a layer, on the union
// of the abscissae of the upper list (X1, Y1) and the lower list (X2, Y2).
//
// Requirements: at least 2 points per list, abscissae strictly increasing in
// each list, and the same first and the same last abscissa in both lists. End
// abscissae that differ only by rounding (within 1e-9 of the larger span) count
// as equal: the merge then uses the lower profile's end values for both lists,
// so no sliver segment appears at either end. Lists that break a requirement
// give -1, GAP_NPTS = 0 and leave XM and YM untouched; otherwise the result is
// 0 and GAP_NPTS <= N1 + N2 points are written.
int MERGE_TRAPS(int N1, const double* X1, const double* Y1, int N2, const double* X2,
                const double* Y2, double H, int& GAP_NPTS, double* XM, double* YM) {
  GAP_NPTS = 0;
  if (N1 < 2 || N2 < 2) return -1;
  for (int k = 0; k + 1 < N1; ++k)
    if (!(X1[k + 1] > X1[k])) return -1;  // also rejects NaN
  for (int k = 0; k + 1 < N2; ++k)
    if (!(X2[k + 1] > X2[k])) return -1;

  const double span1 = X1[N1 - 1] - X1[0];
  const double span2 = X2[N2 - 1] - X2[0];
  const double tol = 1e-9 * (span1 > span2 ? span1 : span2);
  if (!(std::fabs(X1[0] - X2[0]) <= tol) || !(std::fabs(X1[N1 - 1] - X2[N2 - 1]) <= tol))
    return -1;

  // xs: the lower list, then the upper list with its ends replaced by the
  // lower list's. The upper part of xs is the upper profile's abscissae from
  // here on.
  const int ntot = N1 + N2;
  std::vector<double> xs(static_cast<std::size_t>(ntot));
  for (int k = 0; k < N2; ++k) xs[k] = X2[k];
  for (int k = 0; k < N1; ++k) xs[N2 + k] = X1[k];
  xs[N2] = X2[0];
  xs[ntot - 1] = X2[N2 - 1];
  const double* x1 = xs.data() + N2;
  if (!(x1[1] > x1[0]) || !(x1[N1 - 1] > x1[N1 - 2])) return -1;  // snapped end overtook a vertex

  std::vector<double> sorted(static_cast<std::size_t>(ntot));
  std::vector<int> perm(static_cast<std::size_t>(ntot));
  D_CSORT(ntot, xs.data(), sorted.data(), perm.data());

  // Distinct abscissae (exact comparison: a vertex shared by both lists, or
  // the common ends, give one point).
  int np = 1;
  for (int k = 0; k + 1 < ntot; ++k) {
    if (sorted[k + 1] > sorted[k]) {
      XM[np - 1] = sorted[k];
      ++np;
    }
  }
  XM[np - 1] = sorted[ntot - 1];

  YM[0] = Y1[0] - Y2[0] + H;
  YM[np - 1] = Y1[N1 - 1] - Y2[N2 - 1] + H;

  // Interior points: each is a vertex of the upper list (interpolate the
  // lower one), of the lower list (interpolate the upper one), or of both.
  // Both cursors stay within 1..N-1 because every interior point lies below
  // the common last abscissa.
  int j1 = 1, j2 = 1;
  for (int m = 1; m < np - 1; ++m) {
    const double xm = XM[m];
    if (j1 < N1 && xm == x1[j1]) {
      const double y2 =
          (Y2[j2] - Y2[j2 - 1]) * (xm - X2[j2 - 1]) / (X2[j2] - X2[j2 - 1]) + Y2[j2 - 1];
      YM[m] = Y1[j1] - y2 + H;
      ++j1;
      if (j2 < N2 && xm == X2[j2]) ++j2;
    } else if (j2 < N2 && xm == X2[j2]) {
      const double y1 =
          (Y1[j1] - Y1[j1 - 1]) * (xm - x1[j1 - 1]) / (x1[j1] - x1[j1 - 1]) + Y1[j1 - 1];
      YM[m] = y1 - Y2[j2] + H;
      ++j2;
    } else {
      return -1;  // cannot happen for lists that passed the checks above
    }
  }
  GAP_NPTS = np;
  return 0;
}

// L_n(gamma) of the piecewise-linear function s(k) x + b(k) on the segments
// [x(k), x(k+1)], k = 0..P-2. With z = i (gamma s(k) - n K) each segment adds
//   exp(log(exp(z dx) - 1) + i gamma b(k) + z x(k)) / (z D),
// the exact segment integral written as a single exponential so that the
// factors exp(i gamma b) and exp(z x), which overflow or underflow on their own
// for strongly evanescent gamma, never appear; the division by z D is done
// with the exponent range of long double. z = 0 gives exp(i gamma b(k)) dx / D.
// exp(z dx) - 1 is formed without cancellation, so a nearly flat segment (tiny
// but non-zero z) still contributes about exp(i gamma b) dx / D.
//
// This is the innermost loop of the layer transport: everything that does not
// depend on the segment is formed once, products are written out in real
// arithmetic, and nothing is allocated.
void GET_LTRAP(int n, double Kg, cplx gamma, double D, int P, const double* s, const double* b,
               const double* x, cplx& L) {
  const double gr = gamma.real(), gi = gamma.imag();
  const double igr = -gi, igi = gr;  // i * gamma
  const double nK = static_cast<double>(n) * Kg;
  double lr = 0.0, li = 0.0;
  for (int k = 0; k + 1 < P; ++k) {
    const double sk = s[k], bk = b[k], xk = x[k];
    const double dx = x[k + 1] - xk;
    const double zr = -(gi * sk);
    const double zi = gr * sk - nK;
    // i gamma b(k), formed as b(k) * (i gamma)
    const double er0 = bk * igr, ei0 = bk * igi;
    if (zr != 0.0 || zi != 0.0) {  // a NaN part counts as non-zero
      // u = exp(z dx) - 1 without cancellation for small z dx: with
      // t = Im(z dx)/2, cos - 1 = -2 sin^2 t and sin = 2 sin t cos t.
      const double ar = zr * dx, ai = zi * dx;
      double ur, ui;
      if (std::fabs(ar) <= 700.0) {
        const double em1 = std::expm1(ar);
        const double sh = std::sin(0.5 * ai), ch = std::cos(0.5 * ai);
        const double cm1 = -2.0 * sh * sh;
        ur = em1 * (1.0 + cm1) + cm1;
        ui = (em1 + 1.0) * (2.0 * sh * ch);
      } else {
        const cplx w = std::exp(cplx(ar, ai));
        ur = w.real() - 1.0;
        ui = w.imag();
      }
      const double un = ur * ur + ui * ui;
      double nr = 0.0, ni = 0.0;  // numerator exp(log(u) + i gamma b + z x)
      bool done = false;
      if (un >= DBL_MIN && un <= DBL_MAX) {
        // exp(log u + E) = exp(log|u| + Re E) * (u / |u|) * exp(i Im E): the
        // same single exponential of the modulus, with the phase of u applied
        // as a unit factor instead of through its argument.
        const double re = 0.5 * std::log(un) + er0 + zr * xk;
        if (re <= 700.0) {
          const double ph = ei0 + zi * xk;
          const double mag = std::exp(re);
          const double inv = 1.0 / std::sqrt(un);
          const double qr = ur * inv, qi = ui * inv;  // u / |u|
          const double c = std::cos(ph), sn = std::sin(ph);
          nr = mag * (qr * c - qi * sn);
          ni = mag * (qr * sn + qi * c);
          done = true;
        }
      }
      if (!done) {  // |u| or the result near the ends of the double range
        const cplx lg = std::log(cplx(ur, ui));
        const cplx e = std::exp(cplx(lg.real() + er0 + zr * xk, lg.imag() + ei0 + zi * xk));
        nr = e.real();
        ni = e.imag();
      }
      // e / (z D) = e conj(z D) / |z D|^2 in extended range
      const long double dr = static_cast<long double>(zr * D);
      const long double di = static_cast<long double>(zi * D);
      const long double xr = nr, xi = ni;
      const long double den = dr * dr + di * di;
      lr += static_cast<double>((xr * dr + xi * di) / den);
      li += static_cast<double>((xi * dr - xr * di) / den);
    } else {
      const cplx e = std::exp(cplx(er0, ei0));
      lr += e.real() * dx / D;
      li += e.imag() * dx / D;
    }
  }
  L = cplx(lr, li);
}

// L_n of a flat profile at height zero: 1 for n = 0, else 0.
cplx GET_LFLAT(int n) { return n == 0 ? cplx(1.0, 0.0) : cplx(0.0, 0.0); }

// G = T C with the Toeplitz matrix T(i, j) = L_(i-j) held in F (entry N-1+m,
// 0-based, is L_m): G(i) = sum over ascending j of C(j) F(i + N-1 - j).
void GET_FS(int N, const cplx* C, const cplx* F, cplx* G) {
  for (int i = 0; i < N; ++i) {
    const cplx* f = F + (i + N - 1);
    double gr = 0.0, gi = 0.0;
    for (int j = 0; j < N; ++j) {
      const double cr = C[j].real(), ci = C[j].imag();
      const double fr = f[-j].real(), fi = f[-j].imag();
      gr = gr + (cr * fr - ci * fi);
      gi = gi + (cr * fi + ci * fr);
    }
    G[i] = cplx(gr, gi);
  }
}

}  // namespace dov
