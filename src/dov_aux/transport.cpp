// Layer-transport coefficients: the Fourier coefficients
//   L_n(gamma) = (1/D) * integral over one period of exp(i gamma a(x)) exp(-i n K x) dx
// of a piecewise-linear a(x), the local thickness of a layer between two
// polygon profiles, and the Toeplitz convolution that carries a mode with them.
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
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

// ------------------------------------------------------ a whole column at once
//
// For segment k write w = i gamma s(k) (the mode's part of z), so that
// z = w - i n K, and E = exp(i gamma (s(k) x(k) + b(k))), the integrand at the
// segment's left end, as one exponential (its factors exp(i gamma b) and
// exp(w x) may be out of range on their own; E is not, or the segment takes
// the per-segment form). Then
//   term_k(n) = E P (A Q + Q - 1) / (z D),
// P = exp(-i n K x(k)), Q = exp(-i n K dx), A = exp(w dx) - 1.
// P and Q - 1 depend only on the abscissae and are tabulated per layer; E and
// A once per mode and segment, both without cancellation (A in the expm1
// form). What is left per (n, k) is three complex products and one division.
//
// A Q + Q - 1 equals exp(z dx) - 1 without cancellation unless w and i n K
// nearly cancel, i.e. |z| is small against |w| while |z dx| is small too.
// Those few n (a short run around n = Im(w)/K) take the series of
// (exp(u) - 1)/u, u = z dx, with z formed as GET_LTRAP forms it, or GET_LTRAP's
// own segment form when u is not small; z = 0 exactly gives GET_LTRAP's
// exp(i gamma b) dx / D. Segments whose exponents come near the ends of the
// double range take GET_LTRAP's segment form for every n, except those whose
// every term is far below the smallest double: GET_LTRAP adds zero for them.

namespace {

constexpr double LTRAP_EXP_MAX = 600.0;    // |Re| of exponents on the factorised path
constexpr double LTRAP_W_MAX = 1e30;       // |w| on the factorised path (|z|^2 D stays finite)
constexpr double LTRAP_Z_MIN = 1e-20;      // |z| on the factorised path (|z|^2 D stays normal)
constexpr double LTRAP_SERIES_U2 = 0.01;   // |z dx|^2 up to which the series is used
constexpr double LTRAP_UNDERFLOW = -750.0; // log of a bound below which a term rounds to zero

// (exp(u) - 1)/u = sum over m of u^m/(m+1)!, |u| <= 0.1: 11 terms leave a
// remainder below 1e-19.
inline void phi_series(double ur, double ui, double& pr, double& pi) {
  static constexpr double c[11] = {1.0,
                                   1.0 / 2.0,
                                   1.0 / 6.0,
                                   1.0 / 24.0,
                                   1.0 / 120.0,
                                   1.0 / 720.0,
                                   1.0 / 5040.0,
                                   1.0 / 40320.0,
                                   1.0 / 362880.0,
                                   1.0 / 3628800.0,
                                   1.0 / 39916800.0};
  double ar = c[10], ai = 0.0;
  for (int m = 9; m >= 0; --m) {
    const double tr = ar * ur - ai * ui;
    const double ti = ar * ui + ai * ur;
    ar = tr + c[m];
    ai = ti;
  }
  pr = ar;
  pi = ai;
}

// The mode's quantities of one segment on the factorised path.
struct LtrapSegment {
  double zr, wi;  // z = (zr, wi - n K)
  double Er, Ei;  // E = exp(i gamma h(x(k)))
  double Ar, Ai;  // A = exp(w dx) - 1
  double D;
};

// The inner loop is worth an AVX2 version where the processor has it: the
// same operations in the same order without FMA, so both versions give the
// same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LTRAP_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LTRAP_CLONES
#endif

// term_k(n) = E P (A Q + Q - 1) / (z D) added to L_n for the table entries
// j0..j1-1 of the segment (P and Q - 1 from the tables).
LTRAP_CLONES void ltrap_fast_run(const LtrapSegment seg, int j0, int j1,
                                 const double* __restrict nK, const double* __restrict pr,
                                 const double* __restrict pi, const double* __restrict qr,
                                 const double* __restrict qi, double* __restrict lr,
                                 double* __restrict li) {
  const double zr = seg.zr, wi = seg.wi, Er = seg.Er, Ei = seg.Ei, Ar = seg.Ar, Ai = seg.Ai;
  const double D = seg.D;
  for (int j = j0; j < j1; ++j) {
    const double zi = wi - nK[j];
    const double Fr = Er * pr[j] - Ei * pi[j];  // E exp(-i n K x)
    const double Fi = Er * pi[j] + Ei * pr[j];
    const double ur = (Ar + qr[j]) + (Ar * qr[j] - Ai * qi[j]);  // A Q + Q - 1
    const double ui = (Ai + qi[j]) + (Ar * qi[j] + Ai * qr[j]);
    const double nr = Fr * ur - Fi * ui;
    const double ni = Fr * ui + Fi * ur;
    const double inv = 1.0 / ((zr * zr + zi * zi) * D);  // 1/(z D) = conj(z) inv
    const double cr = zr * inv, ci = -(zi * inv);
    lr[j] += nr * cr - ni * ci;
    li[j] += nr * ci + ni * cr;
  }
}

#undef LTRAP_CLONES

}  // namespace

void LtrapWork::prepare(int N_, double Kg_, double D_, int P_, const double* x_) {
  N = N_;
  P = P_;
  Kg = Kg_;
  D = D_;
  const int M = N > 0 ? 2 * N - 1 : 0;
  const int nseg = P > 1 ? P - 1 : 0;
  x.assign(x_, x_ + (P > 0 ? P : 0));
  nK.resize(static_cast<std::size_t>(M));
  lr.assign(static_cast<std::size_t>(M), 0.0);
  li.assign(static_cast<std::size_t>(M), 0.0);
  tab.resize(static_cast<std::size_t>(nseg) * 4 * static_cast<std::size_t>(M));
  for (int j = 0; j < M; ++j) nK[j] = static_cast<double>(j - (N - 1)) * Kg;
  for (int k = 0; k < nseg; ++k) {
    double* pr = tab.data() + static_cast<std::size_t>(k) * 4 * M;
    double* pi = pr + M;
    double* qr = pi + M;
    double* qi = qr + M;
    const double xk = x[k], dx = x[k + 1] - x[k];
    // n >= 0 here; -n gets the conjugates (nK is odd in n to the bit).
    for (int j = N - 1; j < M; ++j) {
      const double th = nK[j] * xk;
      const double c = std::cos(th), sn = std::sin(th);
      const int jm = 2 * (N - 1) - j;
      pr[j] = c;
      pi[j] = -sn;
      pr[jm] = c;
      pi[jm] = sn;
    }
    if (k > 0 && dx == x[k] - x[k - 1]) {  // same step as the segment before
      std::memcpy(qr, qr - 4 * static_cast<std::size_t>(M), 2 * M * sizeof(double));
      continue;
    }
    for (int j = N - 1; j < M; ++j) {
      // exp(-i t) - 1 = -2 sin^2(t/2) - i sin t, free of cancellation
      const double h = 0.5 * (nK[j] * dx);
      const double sh = std::sin(h), ch = std::cos(h);
      const int jm = 2 * (N - 1) - j;
      qr[j] = qr[jm] = -2.0 * sh * sh;
      qi[j] = -2.0 * sh * ch;
      qi[jm] = 2.0 * sh * ch;
    }
  }
}

void GET_LTRAP_COLUMN(int N, double Kg, cplx gamma, double D, int P, const double* s,
                      const double* b, const double* x, cplx* L, LtrapWork& work) {
  if (N < 1) return;
  const int M = 2 * N - 1;
  if (P < 2) {
    for (int j = 0; j < M; ++j) L[j] = cplx(0.0, 0.0);
    return;
  }
  const double gr = gamma.real(), gi = gamma.imag();
  if (!std::isfinite(gr) || !std::isfinite(gi) || !(Kg > 0.0) || !std::isfinite(Kg) ||
      !(D > 0.0) || !std::isfinite(D)) {
    for (int j = 0; j < M; ++j) GET_LTRAP(j - (N - 1), Kg, gamma, D, P, s, b, x, L[j]);
    return;
  }
  // A constant h over exactly one period (two parallel interfaces, a flat
  // layer: every slope zero): exp(i gamma h) has the single coefficient L_0,
  // summed segment by segment as below; the sum gives the other orders as
  // rounding residues only, at the cost of every segment and order.
  if (x[0] == 0.0 && x[P - 1] == D) {
    bool constant = true;
    for (int k = 0; k + 1 < P && constant; ++k) constant = s[k] == 0.0;
    if (constant) {
      double l0r = 0.0, l0i = 0.0;
      for (int k = 0; k + 1 < P; ++k) {
        const cplx e = std::exp(cplx(b[k] * -gi, b[k] * gr));  // exp(i gamma b(k))
        const double dx = x[k + 1] - x[k];
        l0r += e.real() * dx / D;
        l0i += e.imag() * dx / D;
      }
      for (int j = 0; j < M; ++j) L[j] = cplx(0.0, 0.0);
      L[N - 1] = cplx(l0r, l0i);
      return;
    }
  }
  if (work.N != N || work.P != P || work.Kg != Kg || work.D != D ||
      std::memcmp(work.x.data(), x, static_cast<std::size_t>(P) * sizeof(double)) != 0)
    work.prepare(N, Kg, D, P, x);

  const double igr = -gi, igi = gr;  // i * gamma
  const double* nK = work.nK.data();
  double* __restrict lr = work.lr.data();
  double* __restrict li = work.li.data();
  for (int j = 0; j < M; ++j) lr[j] = li[j] = 0.0;

  for (int k = 0; k + 1 < P; ++k) {
    const double sk = s[k], bk = b[k], xk = x[k];
    const double dx = x[k + 1] - xk;
    const double zr = -(gi * sk);  // Re z for every n
    const double wi = gr * sk;     // Im z + n K
    const double er0 = bk * igr, ei0 = bk * igi;
    const double re = er0 + zr * xk;  // log |E|
    const double ph = ei0 + wi * xk;  // arg E
    const double ar = zr * dx, ai = wi * dx;
    const double re1 = re + ar;  // log |E exp(w dx)|, the right end
    // |w| serves only the bounds below: the plain root is enough (a square
    // beyond the double range gives infinity, which fails LTRAP_W_MAX as |w|
    // does; one below it leaves the bound at LTRAP_Z_MIN as |w| does).
    const double wabs = std::sqrt(zr * zr + wi * wi);

    const bool fast = std::fabs(re) <= LTRAP_EXP_MAX && std::fabs(re1) <= LTRAP_EXP_MAX &&
                      std::fabs(ar) <= LTRAP_EXP_MAX && std::isfinite(ph) &&
                      std::isfinite(ai) && wabs <= LTRAP_W_MAX;
    if (!fast) {
      // |term| <= (dx/D) max(|E|, |E exp(w dx)|): far below the smallest
      // double GET_LTRAP adds exactly zero.
      if (std::isfinite(re) && std::isfinite(re1) && dx > 0.0 &&
          std::fmax(re, re1) + std::log(dx / D) < LTRAP_UNDERFLOW)
        continue;
      for (int j = 0; j < M; ++j) {
        cplx t;
        GET_LTRAP(j - (N - 1), Kg, gamma, D, 2, s + k, b + k, x + k, t);
        lr[j] += t.real();
        li[j] += t.imag();
      }
      continue;
    }

    const double mag = std::exp(re);
    const double Er = mag * std::cos(ph), Ei = mag * std::sin(ph);
    // A = exp(w dx) - 1 as in GET_LTRAP: cos - 1 = -2 sin^2(t), t = ai/2
    double Ar, Ai;
    {
      const double em1 = std::expm1(ar);
      const double sh = std::sin(0.5 * ai), ch = std::cos(0.5 * ai);
      const double cm1 = -2.0 * sh * sh;
      Ar = em1 * (1.0 + cm1) + cm1;
      Ai = (em1 + 1.0) * (2.0 * sh * ch);
    }

    // The n that need care: |z| below min(|w|/8, 0.25/dx) or below
    // LTRAP_Z_MIN. |z| >= |Re z| for every n, so none when |Re z| clears the
    // bound; otherwise the n with |Im(w) - n K| within the bound, widened
    // for the rounding of Im(w)/K.
    double thr = wabs / 8.0;
    if (dx > 0.0) thr = std::fmin(thr, 0.25 / dx);
    thr = std::fmax(thr, LTRAP_Z_MIN);
    int jlo = M, jhi = M - 1;  // careful run jlo..jhi (empty by default)
    if (!(std::fabs(zr) >= thr)) {
      const double c = wi / Kg;
      const double h = thr / Kg + 1e-9 * (1.0 + std::fabs(c));
      double lo = std::ceil(c - h) + (N - 1);
      double hi = std::floor(c + h) + (N - 1);
      lo = std::fmax(lo, 0.0);
      hi = std::fmin(hi, static_cast<double>(M - 1));
      if (lo <= hi) {
        jlo = static_cast<int>(lo);
        jhi = static_cast<int>(hi);
      }
    }

    const double* __restrict pr = work.tab.data() + static_cast<std::size_t>(k) * 4 * M;
    const double* __restrict pi = pr + M;
    const double* __restrict qr = pi + M;
    const double* __restrict qi = qr + M;

    const LtrapSegment seg{zr, wi, Er, Ei, Ar, Ai, D};
    ltrap_fast_run(seg, 0, jlo < M ? jlo : M, nK, pr, pi, qr, qi, lr, li);
    if (jlo < M) ltrap_fast_run(seg, jhi + 1, M, nK, pr, pi, qr, qi, lr, li);

    for (int j = jlo; j <= jhi; ++j) {
      const double zi = wi - nK[j];
      if (zr == 0.0 && zi == 0.0) {
        const cplx e = std::exp(cplx(er0, ei0));
        lr[j] += e.real() * dx / D;
        li[j] += e.imag() * dx / D;
        continue;
      }
      const double ur = zr * dx, ui = zi * dx;
      if (ur * ur + ui * ui <= LTRAP_SERIES_U2) {
        double fr, fi;
        phi_series(ur, ui, fr, fi);
        const double Fr = Er * pr[j] - Ei * pi[j];
        const double Fi = Er * pi[j] + Ei * pr[j];
        const double tr = Fr * fr - Fi * fi, ti = Fr * fi + Fi * fr;
        lr[j] += tr * dx / D;
        li[j] += ti * dx / D;
      } else {
        cplx t;
        GET_LTRAP(j - (N - 1), Kg, gamma, D, 2, s + k, b + k, x + k, t);
        lr[j] += t.real();
        li[j] += t.imag();
      }
    }
  }
  for (int j = 0; j < M; ++j) L[j] = cplx(lr[j], li[j]);
}

}  // namespace dov
