// Layer-transport coefficients: the Fourier coefficients
//   L_n(gamma) = (1/D) * integral over one period of exp(i gamma a(x)) exp(-i n K x) dx
// of a piecewise-linear a(x), the local thickness of a layer between two
// polygon profiles, and the Toeplitz convolution that carries a mode with them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <vector>

#include "dov_aux/dov_aux.hpp"

// The loops over segments and points marked `omp simd` call exp, expm1, cos
// and sin: with the C library's vector forms (glibc's libmvec, x86-64) they
// run four at a time (AVX2) or two (SSE2). The C library declares those forms
// only under -ffast-math, so they are declared here; the build compiles this
// file with -fopenmp-simd and -fno-math-errno (the vector forms set no errno),
// and without the compiler's own sin and cos, which it would fuse into
// sincos, a function without vector form. Elsewhere the loops call the
// scalar functions.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
extern "C" {
#pragma omp declare simd notinbranch
double exp(double) noexcept;
#pragma omp declare simd notinbranch
double expm1(double) noexcept;
#pragma omp declare simd notinbranch
double cos(double) noexcept;
#pragma omp declare simd notinbranch
double sin(double) noexcept;
}
#endif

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

  // Both lists are strictly increasing: one linear merge sorts them.
  std::vector<double> sorted(static_cast<std::size_t>(ntot));
  std::merge(xs.begin(), xs.begin() + N2, xs.begin() + N2, xs.end(), sorted.begin());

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

namespace {

// exp(ar + i ai) - 1 without cancellation for a small exponent: with
// t = ai/2, cos - 1 = -2 sin^2 t and sin = 2 sin t cos t (ar <= 700).
inline void exp_minus_one(double ar, double ai, double& ur, double& ui) {
  const double em1 = std::expm1(ar);
  const double sh = std::sin(0.5 * ai), ch = std::cos(0.5 * ai);
  const double cm1 = -2.0 * sh * sh;
  ur = em1 * (1.0 + cm1) + cm1;
  ui = (em1 + 1.0) * (2.0 * sh * ch);
}

}  // namespace

// L_n(gamma) of the piecewise-linear function s(k) x + b(k) on the segments
// [x(k), x(k+1)], k = 0..P-2. With z = i (gamma s(k) - n K) each segment adds
//   exp(log(exp(z dx) - 1) + i gamma b(k) + z x(k)) / (z D)
//   = exp(log(1 - exp(-z dx)) + i gamma b(k) + z x(k+1)) / (z D),
// the exact segment integral written as a single exponential so that the
// factors exp(i gamma b) and exp(z x), which overflow or underflow on their own
// for strongly evanescent gamma, never appear; the division by z D is done
// with the exponent range of long double. z = 0 gives exp(i gamma b(k)) dx / D.
// The first form serves Re(z) dx <= 0, the second Re(z) dx > 0: the segment is
// referred to its end of larger |exp(z x)|, so the factor exp(-+z dx) - 1
// stays within 2 in modulus and the exponential is out of range only where
// the term is (a thick absorbing layer has exp(z dx) far beyond the double
// range on a segment where its thickness falls, and a term of modulus below
// the integrand's largest). The factor is formed without cancellation, so a
// nearly flat segment (tiny but non-zero z) still contributes about
// exp(i gamma b) dx / D.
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
      // u = exp(z dx) - 1 at the left end xe = x(k), u = 1 - exp(-z dx) at
      // the right end xe = x(k+1), without cancellation for small z dx
      const double ar = zr * dx, ai = zi * dx;
      const bool right = ar > 0.0;  // a NaN goes left
      const double xe = right ? x[k + 1] : xk;
      double ur, ui;
      if (right) {
        exp_minus_one(-ar, -ai, ur, ui);
        ur = -ur;
        ui = -ui;
      } else {
        exp_minus_one(ar, ai, ur, ui);
      }
      const double un = ur * ur + ui * ui;
      double nr = 0.0, ni = 0.0;  // numerator exp(log(u) + i gamma b + z x)
      bool done = false;
      if (un >= DBL_MIN && un <= DBL_MAX) {
        // exp(log u + E) = exp(log|u| + Re E) * (u / |u|) * exp(i Im E): the
        // same single exponential of the modulus, with the phase of u applied
        // as a unit factor instead of through its argument.
        const double re = 0.5 * std::log(un) + er0 + zr * xe;
        if (re <= 700.0) {
          const double ph = ei0 + zi * xe;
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
        const cplx e = std::exp(cplx(lg.real() + er0 + zr * xe, lg.imag() + ei0 + zi * xe));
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
// 0-based, is L_m): G(i) = sum over ascending j of C(j) F(i + N-1 - j). The
// loop over j is the outer one, so that the inner loop runs over contiguous
// entries of F and G; every G(i) still adds its terms in ascending j, each
// product and sum rounded as written (the build contracts nothing into fused
// multiply-adds), so that both builds of the routine give the same bits as
// the sum element by element.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void GET_FS(int N, const cplx* C, const cplx* F, cplx* G) {
  if (N < 1) return;
  double* __restrict g = reinterpret_cast<double*>(G);
  const double* f0 = reinterpret_cast<const double*>(F);
  for (int i = 0; i < 2 * N; ++i) g[i] = 0.0;
  for (int j = 0; j < N; ++j) {
    const double cr = C[j].real(), ci = C[j].imag();
    const double* __restrict f = f0 + 2 * (N - 1 - j);
    for (int i = 0; i < N; ++i) {
      const double fr = f[2 * i], fi = f[2 * i + 1];
      g[2 * i] = g[2 * i] + (cr * fr - ci * fi);
      g[2 * i + 1] = g[2 * i + 1] + (cr * fi + ci * fr);
    }
  }
}

// ------------------------------------------------------ a whole column at once
//
// For segment k write w = i gamma s(k) (the mode's part of z), so that
// z = w - i n K, and E = exp(i gamma (s(k) x(k) + b(k))), the integrand at the
// segment's left end, as one exponential (its factors exp(i gamma b) and
// exp(w x) may be out of range on their own; E is not, or the segment takes
// the per-segment form). With P(k) = exp(-i n K x(k)), Q = exp(-i n K dx) and
// A = exp(w dx) - 1,
//   term_k(n) = E P(k) (A Q + Q - 1) / (z D) = (E A P(k+1) + E R(k)) / (z D),
// R(k) = P(k) (Q - 1), since P(k) Q = P(k+1). P and R depend only on the
// abscissae and are tabulated per layer, R without cancellation; E and A once
// per mode and segment, both without cancellation (A in the expm1 form), with
// 1/D folded into them. What is left per (n, k) is two complex products with
// table entries and one division.
//
// E A P(k+1) + E R(k) equals E P(k) (exp(z dx) - 1) without cancellation
// unless w and i n K nearly cancel, i.e. |z| is small against |w| while
// |z dx| is small too. Those few n (a short run around n = Im(w)/K) take the
// series of (exp(u) - 1)/u, u = z dx, with z formed as GET_LTRAP forms it, or
// GET_LTRAP's own segment form when u is not small; z = 0 exactly gives
// GET_LTRAP's exp(i gamma b) dx / D. Segments whose exponents come near the
// ends of the double range take GET_LTRAP's segment form for every n, except
// those whose every term is far below the smallest double: GET_LTRAP adds
// zero for them.

namespace {

constexpr double LTRAP_EXP_MAX = 600.0;    // |Re| of exponents on the factorised path
constexpr double LTRAP_W_MAX = 1e30;       // |w| on the factorised path (|z|^2 stays finite)
constexpr double LTRAP_Z_MIN = 1e-20;      // |z| on the factorised path (|z|^2 stays normal)
constexpr double LTRAP_SERIES_U2 = 0.01;   // |z dx|^2 up to which the series is used
constexpr double LTRAP_UNDERFLOW = -750.0; // log of a bound below which a term rounds to zero

// (exp(u) - 1)/u = sum over m of u^m/(m+1)!, its first 11 terms by Horner's
// rule: for |u| <= 0.1 the remainder is below 1e-19.
constexpr double PHI_COEF[11] = {1.0,           1.0 / 2.0,      1.0 / 6.0,        1.0 / 24.0,
                                 1.0 / 120.0,   1.0 / 720.0,    1.0 / 5040.0,     1.0 / 40320.0,
                                 1.0 / 362880.0, 1.0 / 3628800.0, 1.0 / 39916800.0};

inline void phi_series(double ur, double ui, double& pr, double& pi) {
  double ar = PHI_COEF[10], ai = 0.0;
  for (int m = 9; m >= 0; --m) {
    const double tr = ar * ur - ai * ui;
    const double ti = ar * ui + ai * ur;
    ar = tr + PHI_COEF[m];
    ai = ti;
  }
  pr = ar;
  pi = ai;
}

// The mode's quantities of one segment on the factorised path.
struct LtrapSegment {
  double zr, zr2, wi;  // z = (zr, wi - n K), zr2 = zr^2
  double Er, Ei;       // E / D, E = exp(i gamma h(x(k)))
  double Gr, Gi;       // E A / D, A = exp(w dx) - 1
};

// The table rows of one segment and the accumulators, for n = 0..N-1 (the
// rows of -n are the conjugates).
struct LtrapRows {
  const double* nK;
  const double* p1r;  // P(k+1)
  const double* p1i;
  const double* rr;  // R(k)
  const double* ri;
  double* lpr;  // L_n
  double* lpi;
  double* lmr;  // L_-n
  double* lmi;
};

// a b + c, in one rounding where the loop is built for fused multiply-add,
// else in two (the build contracts nothing on its own).
template <bool kFused>
[[gnu::always_inline]] inline double mul_add(double a, double b, double c) {
  if constexpr (kFused)
    return std::fma(a, b, c);
  else
    return a * b + c;
}

// term_k(n) = (G P(k+1) + E R(k)) conj(z) / |z|^2, G = E A, added to L_n and
// L_-n for n = 0..N-1. The table rows of -n being the conjugates of those of
// n, the four real products of each complex product serve both.
template <bool kFused>
[[gnu::always_inline]] inline void ltrap_loop(
    const LtrapSegment& seg, int N, const double* __restrict nK, const double* __restrict p1r,
    const double* __restrict p1i, const double* __restrict rr, const double* __restrict ri,
    double* __restrict lpr, double* __restrict lpi, double* __restrict lmr,
    double* __restrict lmi) {
  const double zr = seg.zr, zr2 = seg.zr2, wi = seg.wi;
  const double Er = seg.Er, Ei = seg.Ei, Gr = seg.Gr, Gi = seg.Gi;
  for (int m = 0; m < N; ++m) {
    // G P + E R = (s1 - s2, s3 + s4) for n, (s1 + s2, s4 - s3) for -n
    const double s1 = mul_add<kFused>(Er, rr[m], Gr * p1r[m]);
    const double s2 = mul_add<kFused>(Ei, ri[m], Gi * p1i[m]);
    const double s3 = mul_add<kFused>(Er, ri[m], Gr * p1i[m]);
    const double s4 = mul_add<kFused>(Ei, rr[m], Gi * p1r[m]);
    const double npr = s1 - s2, npi = s3 + s4;
    const double nmr = s1 + s2, nmi = s4 - s3;
    const double zp = wi - nK[m], zm = wi + nK[m];  // Im z of n and of -n
    const double invp = 1.0 / mul_add<kFused>(zp, zp, zr2);
    const double invm = 1.0 / mul_add<kFused>(zm, zm, zr2);
    const double tpr = mul_add<kFused>(npi, zp, npr * zr);  // numerator times conj(z)
    const double tpi = mul_add<kFused>(-npr, zp, npi * zr);
    const double tmr = mul_add<kFused>(nmi, zm, nmr * zr);
    const double tmi = mul_add<kFused>(-nmr, zm, nmi * zr);
    lpr[m] = mul_add<kFused>(tpr, invp, lpr[m]);
    lpi[m] = mul_add<kFused>(tpi, invp, lpi[m]);
    lmr[m] = mul_add<kFused>(tmr, invm, lmr[m]);
    lmi[m] = mul_add<kFused>(tmi, invm, lmi[m]);
  }
}

template <bool kFused>
[[gnu::always_inline]] inline void ltrap_run(const LtrapSegment& seg, int N,
                                             const LtrapRows& t) {
  ltrap_loop<kFused>(seg, N, t.nK, t.p1r, t.p1i, t.rr, t.ri, t.lpr, t.lpi, t.lmr, t.lmi);
}

void ltrap_run_plain(const LtrapSegment& seg, int N, const LtrapRows& t) {
  ltrap_run<false>(seg, N, t);
}

using LtrapRunFn = void (*)(const LtrapSegment&, int, const LtrapRows&);

// The inner loop with AVX2 and fused multiply-add where the processor has
// them; results differ from the plain loop's by rounding only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2,fma"))) void ltrap_run_fused(const LtrapSegment& seg, int N,
                                                          const LtrapRows& t) {
  ltrap_run<true>(seg, N, t);
}

// The processor has AVX2 and fused multiply-add (asked once).
bool fused_loops() {
  static const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return fused;
}

LtrapRunFn ltrap_run_best() { return fused_loops() ? ltrap_run_fused : ltrap_run_plain; }
#else
LtrapRunFn ltrap_run_best() { return ltrap_run_plain; }
#endif

// ------------------------------------------------ the regular segments at once
//
// Most segments of a mode are regular: on the factorised path and without an
// n that needs care. Their terms are summed order by order with the segments
// running four at a time; the others (and the few n of a segment that need
// care) go segment by segment as above. The segment arrays are padded to a
// multiple of four with segments that add exactly zero.

constexpr int LTRAP_LANES = 4;

// Segment count rounded up to whole lanes.
inline int ltrap_padded(int nseg) { return (nseg + LTRAP_LANES - 1) / LTRAP_LANES * LTRAP_LANES; }

// A segment's kind in the pass's flags.
constexpr double SEG_REGULAR = 0.0;
constexpr double SEG_APART = 2.0; // taken segment by segment

// The mode's arrays of the regular segments: E/D, E A/D, Re z, (Re z)^2 and
// Im w; a segment taken apart (or a pad) has zeros and z = 1 - i n K there,
// which adds exactly zero.
struct LtrapModeRows {
  double* Er;
  double* Ei;
  double* Gr;
  double* Gi;
  double* zr;
  double* zr2;
  double* wi;
  double* flag;
};

// Two passes over the segments of a mode: which are regular, and for those
// E/D and E A/D, E = exp(i gamma h(x(k))) and A = exp(w dx) - 1 (in the expm1
// form). A segment is taken apart where it is not on the factorised path or
// where some n in -(N-1)..N-1 may need care; the test here is wider than the
// segment loop's own (|w| bounded by |Re w| + |Im w|, margins on the window),
// so that every segment the segment loop would treat with care is taken
// apart. The first pass leaves the exponents of E and of A in the rows of E
// and G, with log |E| = -infinity for the other segments, so that the second
// pass, the C library's vector functions with no branch, gives them zeros.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void ltrap_segment_pass(int nseg, int N, double Kg, double D, double gr, double gi,
                        const double* __restrict s, const double* __restrict b,
                        const double* __restrict x, double* __restrict oEr,
                        double* __restrict oEi, double* __restrict oGr, double* __restrict oGi,
                        double* __restrict ozr, double* __restrict ozr2, double* __restrict owi,
                        double* __restrict oflag) {
  const double igr = -gi, igi = gr;  // i * gamma
  const double nmax = static_cast<double>(N - 1);
#pragma omp simd
  for (int k = 0; k < nseg; ++k) {
    const double sk = s[k], bk = b[k], xk = x[k];
    const double dx = x[k + 1] - xk;
    const double zr = -(gi * sk), wi = gr * sk;
    const double re = bk * igr + zr * xk;
    const double ph = bk * igi + wi * xk;
    const double ar = zr * dx, ai = wi * dx;
    const double re1 = re + ar;
    // On the factorised path (|w|^2 below LTRAP_W_MAX^2 with a margin), dx > 0;
    // a NaN fails every test. (& rather than &&: no branch in the loop.)
    const bool fast = (std::fabs(re) <= LTRAP_EXP_MAX) & (std::fabs(re1) <= LTRAP_EXP_MAX) &
                      (std::fabs(ar) <= LTRAP_EXP_MAX) & (std::fabs(ph) <= DBL_MAX) &
                      (std::fabs(ai) <= DBL_MAX) &
                      (zr * zr + wi * wi <= 0.99 * LTRAP_W_MAX * LTRAP_W_MAX) & (dx > 0.0);
    // Care: |z| <= thr for some n, thr <= |w|/8 + LTRAP_Z_MIN <= a, so |Re z|
    // <= a and |Im w / K - n| <= a / K, n within the orders.
    const double a = (std::fabs(zr) + std::fabs(wi)) / 8.0 + LTRAP_Z_MIN;
    const double c = wi / Kg;
    const double h = (a / Kg + 1e-9 * (1.0 + std::fabs(c))) * (1.0 + 1e-6) + 1e-6;
    const bool inrange = std::fabs(c) <= nmax + h;
    const bool hit = (std::fabs(c - std::rint(c)) <= h) | !(h <= 0.5);
    const bool care = (std::fabs(zr) <= a) & inrange & hit;
    const bool reg = fast & !care;
    oEr[k] = reg ? re : -HUGE_VAL;  // log |E|
    oEi[k] = reg ? ph : 0.0;        // arg E
    oGr[k] = reg ? ar : 0.0;        // w dx
    oGi[k] = reg ? ai : 0.0;
    const double zro = reg ? zr : 1.0;
    ozr[k] = zro;
    ozr2[k] = zro * zro;
    owi[k] = reg ? wi : 0.0;
    oflag[k] = reg ? SEG_REGULAR : SEG_APART;
  }
  const double invD = 1.0 / D;
#pragma omp simd
  for (int k = 0; k < nseg; ++k) {
    const double magD = std::exp(oEr[k]) * invD;
    const double Er = magD * std::cos(oEi[k]), Ei = magD * std::sin(oEi[k]);
    double Ar, Ai;
    exp_minus_one(oGr[k], oGi[k], Ar, Ai);
    oEr[k] = Er;
    oEi[k] = Ei;
    oGr[k] = Er * Ar - Ei * Ai;
    oGi[k] = Er * Ai + Ei * Ar;
  }
  for (int k = nseg; k < ltrap_padded(nseg); ++k) {
    oEr[k] = oEi[k] = oGr[k] = oGi[k] = owi[k] = 0.0;
    ozr[k] = ozr2[k] = 1.0;
    oflag[k] = SEG_REGULAR;
  }
}

// Four lanes of doubles. The helpers below take them by reference and are
// inlined into their callers: the warning that returning such a value
// differs between builds with and without AVX does not concern them.
typedef double v4d __attribute__((vector_size(32)));
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline v4d load4(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// a b + c lane by lane, as mul_add.
template <bool kFused>
[[gnu::always_inline]] inline v4d mul_add4(const v4d& a, const v4d& b, const v4d& c) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if constexpr (kFused) return __builtin_ia32_vfmaddpd256(a, b, c);
#endif
  return a * b + c;
}

// Lanes summed in a fixed order.
[[gnu::always_inline]] inline double lane_sum(const v4d& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// The tables of the regular pass, order by order: P(k) for the points,
// R(k) for the segments, real and imaginary rows of each order m.
struct LtrapTables {
  const double* nK;
  const double* p;  // order m: real row at p + 2 m ldp, imaginary row ldp further
  const double* r;  // order m: real row at r + 2 m ldr, imaginary row ldr further
  std::size_t ldp, ldr;
};

// L_n and L_-n, n = 0..N-1, summed over the regular segments (written, not
// added): for each order the terms of every segment, four at a time, each
// as ltrap_loop forms it.
template <bool kFused>
[[gnu::always_inline]] inline void ltrap_orders(int N, int nseg4, const LtrapModeRows& m4,
                                                const LtrapTables& t, double* lpr, double* lpi,
                                                double* lmr, double* lmi) {
  for (int m = 0; m < N; ++m) {
    const double* p1r = t.p + 2 * static_cast<std::size_t>(m) * t.ldp + 1;  // P(k+1)
    const double* p1i = p1r + t.ldp;
    const double* rr = t.r + 2 * static_cast<std::size_t>(m) * t.ldr;
    const double* ri = rr + t.ldr;
    const double nk = t.nK[m];
    const v4d nk4 = {nk, nk, nk, nk};
    v4d apr = {0, 0, 0, 0}, api = apr, amr = apr, ami = apr;
    for (int k = 0; k < nseg4; k += LTRAP_LANES) {
      const v4d Er = load4(m4.Er + k), Ei = load4(m4.Ei + k);
      const v4d Gr = load4(m4.Gr + k), Gi = load4(m4.Gi + k);
      const v4d zr = load4(m4.zr + k), zr2 = load4(m4.zr2 + k), wi = load4(m4.wi + k);
      const v4d qr = load4(p1r + k), qi = load4(p1i + k);
      const v4d xr = load4(rr + k), xi = load4(ri + k);
      const v4d s1 = mul_add4<kFused>(Er, xr, Gr * qr);
      const v4d s2 = mul_add4<kFused>(Ei, xi, Gi * qi);
      const v4d s3 = mul_add4<kFused>(Er, xi, Gr * qi);
      const v4d s4 = mul_add4<kFused>(Ei, xr, Gi * qr);
      const v4d npr = s1 - s2, npi = s3 + s4;
      const v4d nmr = s1 + s2, nmi = s4 - s3;
      const v4d zp = wi - nk4, zm = wi + nk4;
      const v4d invp = 1.0 / mul_add4<kFused>(zp, zp, zr2);
      const v4d invm = 1.0 / mul_add4<kFused>(zm, zm, zr2);
      const v4d tpr = mul_add4<kFused>(npi, zp, npr * zr);
      const v4d tpi = mul_add4<kFused>(-npr, zp, npi * zr);
      const v4d tmr = mul_add4<kFused>(nmi, zm, nmr * zr);
      const v4d tmi = mul_add4<kFused>(-nmr, zm, nmi * zr);
      apr = mul_add4<kFused>(tpr, invp, apr);
      api = mul_add4<kFused>(tpi, invp, api);
      amr = mul_add4<kFused>(tmr, invm, amr);
      ami = mul_add4<kFused>(tmi, invm, ami);
    }
    lpr[m] = lane_sum(apr);
    lpi[m] = lane_sum(api);
    lmr[m] = lane_sum(amr);
    lmi[m] = lane_sum(ami);
  }
}

using LtrapOrdersFn = void (*)(int, int, const LtrapModeRows&, const LtrapTables&, double*,
                               double*, double*, double*);

void ltrap_orders_plain(int N, int nseg4, const LtrapModeRows& m4, const LtrapTables& t,
                        double* lpr, double* lpi, double* lmr, double* lmi) {
  ltrap_orders<false>(N, nseg4, m4, t, lpr, lpi, lmr, lmi);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2,fma"))) void ltrap_orders_fused(int N, int nseg4,
                                                            const LtrapModeRows& m4,
                                                            const LtrapTables& t, double* lpr,
                                                            double* lpi, double* lmr,
                                                            double* lmi) {
  ltrap_orders<true>(N, nseg4, m4, t, lpr, lpi, lmr, lmi);
}

LtrapOrdersFn ltrap_orders_best() {
  return fused_loops() ? ltrap_orders_fused : ltrap_orders_plain;
}
#else
LtrapOrdersFn ltrap_orders_best() { return ltrap_orders_plain; }
#endif

}  // namespace

namespace {

// The table rows of one order: P(k) = exp(-i t), t = nK x(k), at the points,
// and R(k) = P(k) (exp(-i u) - 1), u = nK dx(k), at the segments, with
// exp(-i u) - 1 = -2 sin^2(u/2) - i sin u free of cancellation; by the C
// library's vector functions.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void ltrap_table_rows(int npts, int nseg, double nK, const double* __restrict x,
                      double* __restrict pr, double* __restrict pi, double* __restrict rr,
                      double* __restrict ri) {
#pragma omp simd
  for (int k = 0; k < npts; ++k) {
    const double t = nK * x[k];
    pr[k] = std::cos(t);
    pi[k] = -std::sin(t);
  }
#pragma omp simd
  for (int k = 0; k < nseg; ++k) {
    const double h = 0.5 * (nK * (x[k + 1] - x[k]));
    const double sh = std::sin(h), ch = std::cos(h);
    const double qr = -2.0 * sh * sh, qi = -2.0 * sh * ch;
    rr[k] = pr[k] * qr - pi[k] * qi;
    ri[k] = pr[k] * qi + pi[k] * qr;
  }
}

}  // namespace

void LtrapWork::prepare(int N_, double Kg_, double D_, int P_, const double* x_) {
  N = N_;
  P = P_;
  Kg = Kg_;
  D = D_;
  const int M = N > 0 ? N : 0;
  const int npts = P > 0 ? P : 0;
  const int nseg = P > 1 ? P - 1 : 0;
  const int nseg4 = ltrap_padded(nseg);
  ldp = static_cast<std::size_t>(nseg4) + 1;
  ldr = static_cast<std::size_t>(nseg4);
  x.assign(x_, x_ + npts);
  nK.resize(static_cast<std::size_t>(M));
  // the sums of a column, then the rows of one segment taken apart
  acc.assign(4 * static_cast<std::size_t>(M) + 10 * static_cast<std::size_t>(M), 0.0);
  // points and segments past the last are pads: zero
  ptab.assign(2 * static_cast<std::size_t>(M) * ldp, 0.0);
  rtab.assign(2 * static_cast<std::size_t>(M) * ldr, 0.0);
  seg.resize(8 * static_cast<std::size_t>(nseg4));
  for (int m = 0; m < M; ++m) nK[m] = static_cast<double>(m) * Kg;
  for (int m = 0; m < M; ++m) {
    double* pr = ptab.data() + 2 * static_cast<std::size_t>(m) * ldp;
    double* pi = pr + ldp;
    double* rr = rtab.data() + 2 * static_cast<std::size_t>(m) * ldr;
    double* ri = rr + ldr;
    ltrap_table_rows(npts, nseg, nK[m], x.data(), pr, pi, rr, ri);
  }
}

namespace {

// Segment k taken apart: its terms for every n, added to the sums, as the
// factorised path, the careful forms or GET_LTRAP give them. `rows` has room
// for the segment's table rows (6 N values).
void ltrap_segment_apart(const LtrapWork& work, LtrapRunFn run, int k, double gr, double gi,
                         const double* s, const double* b, double* lpr, double* lpi,
                         double* lmr, double* lmi, double* rows) {
  const int N = work.N;
  const double Kg = work.Kg, D = work.D;
  const double* x = work.x.data();
  const double* nK = work.nK.data();
  const cplx gamma(gr, gi);
  auto sum_r = [&](int n) -> double& { return n >= 0 ? lpr[n] : lmr[-n]; };
  auto sum_i = [&](int n) -> double& { return n >= 0 ? lpi[n] : lmi[-n]; };
  const double igr = -gi, igi = gr;  // i * gamma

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
                    std::fabs(ar) <= LTRAP_EXP_MAX && std::isfinite(ph) && std::isfinite(ai) &&
                    wabs <= LTRAP_W_MAX;
  if (!fast) {
    // |term| <= (dx/D) max(|E|, |E exp(w dx)|): far below the smallest
    // double GET_LTRAP adds exactly zero.
    if (std::isfinite(re) && std::isfinite(re1) && dx > 0.0 &&
        std::fmax(re, re1) + std::log(dx / D) < LTRAP_UNDERFLOW)
      return;
    for (int n = -(N - 1); n <= N - 1; ++n) {
      cplx t;
      GET_LTRAP(n, Kg, gamma, D, 2, s + k, b + k, x + k, t);
      sum_r(n) += t.real();
      sum_i(n) += t.imag();
    }
    return;
  }

  const double mag = std::exp(re);
  const double cph = std::cos(ph), sph = std::sin(ph);
  // A = exp(w dx) - 1 as GET_LTRAP forms it
  double Ar, Ai;
  exp_minus_one(ar, ai, Ar, Ai);

  // The n that need care: |z| below min(|w|/8, 0.25/dx) or below
  // LTRAP_Z_MIN. |z| >= |Re z| for every n, so none when |Re z| clears the
  // bound; otherwise the n with |Im(w) - n K| within the bound, widened
  // for the rounding of Im(w)/K.
  double thr = wabs / 8.0;
  if (dx > 0.0) thr = std::fmin(thr, 0.25 / dx);
  thr = std::fmax(thr, LTRAP_Z_MIN);
  int nlo = N, nhi = N - 1;  // careful run nlo..nhi (empty by default)
  if (!(std::fabs(zr) >= thr)) {
    const double cc = wi / Kg;
    const double h = thr / Kg + 1e-9 * (1.0 + std::fabs(cc));
    const double lo = std::fmax(std::ceil(cc - h), static_cast<double>(-(N - 1)));
    const double hi = std::fmin(std::floor(cc + h), static_cast<double>(N - 1));
    if (lo <= hi) {
      nlo = static_cast<int>(lo);
      nhi = static_cast<int>(hi);
    }
  }

  // The segment's table rows, order by order: P(k+1), R(k), P(k).
  double* p1r = rows;
  double* p1i = rows + N;
  double* rr = rows + 2 * N;
  double* ri = rows + 3 * N;
  double* pr = rows + 4 * N;
  double* pi = rows + 5 * N;
  for (int m = 0; m < N; ++m) {
    const double* pm = work.ptab.data() + 2 * static_cast<std::size_t>(m) * work.ldp;
    const double* rm = work.rtab.data() + 2 * static_cast<std::size_t>(m) * work.ldr;
    p1r[m] = pm[k + 1];
    p1i[m] = pm[work.ldp + k + 1];
    rr[m] = rm[k];
    ri[m] = rm[work.ldr + k];
    pr[m] = pm[k];
    pi[m] = pm[work.ldp + k];
  }

  // The pair loop runs over every n; what it adds for the careful n, where
  // it may not even be finite, is dropped: their sums are kept aside.
  double* kept = rows + 6 * N;
  for (int n = nlo; n <= nhi; ++n) {
    kept[2 * (n - nlo)] = sum_r(n);
    kept[2 * (n - nlo) + 1] = sum_i(n);
  }
  // E/D and E A/D: |E| and |E (A + 1)| are within e^600 here.
  const double magD = mag / D;
  const double EDr = magD * cph, EDi = magD * sph;
  const LtrapSegment seg{zr, zr * zr, wi, EDr, EDi, EDr * Ar - EDi * Ai, EDr * Ai + EDi * Ar};
  run(seg, N, LtrapRows{nK, p1r, p1i, rr, ri, lpr, lpi, lmr, lmi});

  const double Er = mag * cph, Ei = mag * sph;
  for (int n = nlo; n <= nhi; ++n) {
    double& lr = sum_r(n);
    double& li = sum_i(n);
    lr = kept[2 * (n - nlo)];
    li = kept[2 * (n - nlo) + 1];
    const int m = n >= 0 ? n : -n;
    const double nKn = n >= 0 ? nK[m] : -nK[m];
    const double zi = wi - nKn;
    if (zr == 0.0 && zi == 0.0) {
      const cplx e = std::exp(cplx(er0, ei0));
      lr += e.real() * dx / D;
      li += e.imag() * dx / D;
      continue;
    }
    const double ur = zr * dx, ui = zi * dx;
    if (ur * ur + ui * ui <= LTRAP_SERIES_U2) {
      double fr, fi;
      phi_series(ur, ui, fr, fi);
      const double qr = pr[m], qi = n >= 0 ? pi[m] : -pi[m];  // P(k) of n
      const double Fr = Er * qr - Ei * qi;
      const double Fi = Er * qi + Ei * qr;
      const double tr = Fr * fr - Fi * fi, ti = Fr * fi + Fi * fr;
      lr += tr * dx / D;
      li += ti * dx / D;
    } else {
      cplx t;
      GET_LTRAP(n, Kg, gamma, D, 2, s + k, b + k, x + k, t);
      lr += t.real();
      li += t.imag();
    }
  }
}

}  // namespace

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

  const int nseg = P - 1, nseg4 = ltrap_padded(nseg);
  const std::size_t len = static_cast<std::size_t>(nseg4);
  double* sa = work.seg.data();
  const LtrapModeRows rows{sa,           sa + len,     sa + 2 * len, sa + 3 * len,
                           sa + 4 * len, sa + 5 * len, sa + 6 * len, sa + 7 * len};
  ltrap_segment_pass(nseg, N, Kg, D, gr, gi, s, b, x, rows.Er, rows.Ei, rows.Gr, rows.Gi, rows.zr,
                     rows.zr2, rows.wi, rows.flag);

  // L_n, n >= 0, in (lpr, lpi)[n] and L_-n in (lmr, lmi)[n]; entry 0 of the
  // latter, a second L_0, is not used.
  double* acc = work.acc.data();
  double* lpr = acc;
  double* lpi = acc + N;
  double* lmr = acc + 2 * N;
  double* lmi = acc + 3 * N;
  const LtrapTables tables{work.nK.data(), work.ptab.data(), work.rtab.data(), work.ldp,
                           work.ldr};
  const LtrapOrdersFn orders = work.plain ? ltrap_orders_plain : ltrap_orders_best();
  orders(N, nseg4, rows, tables, lpr, lpi, lmr, lmi);

  const LtrapRunFn run = work.plain ? ltrap_run_plain : ltrap_run_best();
  for (int k = 0; k < nseg; ++k)
    if (rows.flag[k] == SEG_APART)
      ltrap_segment_apart(work, run, k, gr, gi, s, b, lpr, lpi, lmr, lmi, acc + 4 * N);

  for (int n = 0; n < N; ++n) L[N - 1 + n] = cplx(lpr[n], lpi[n]);
  for (int n = 1; n < N; ++n) L[N - 1 - n] = cplx(lmr[n], lmi[n]);
}

}  // namespace dov
