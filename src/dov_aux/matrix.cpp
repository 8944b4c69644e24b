// Complex matrix toolkit: products, scaled identity, inverse, left division,
// phase and modulus, and the two stable sorts.
//
// Matrices are column-major N x N with leading dimension N. Products are the
// program's own loops: every element's sum starts at complex zero and adds its
// terms A(i,k) B(k,j) in ascending k, each complex product written out from
// its four real products (no NaN/Inf recovery, no scaling).
#include <cmath>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "dov_aux/lapack.hpp"

namespace dov {

namespace {

inline std::size_t sq(int n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }

// One complex value as a pair of doubles (re, im) in a 16-byte vector;
// aligned(8) and may_alias let it be read straight from std::complex storage.
typedef double v2d __attribute__((vector_size(16), aligned(8), may_alias));

inline v2d swap_parts(v2d x) { return __builtin_shufflevector(x, x, 1, 0); }

// Broadcasts of b for the product a b written on pairs:
//   (ar, ai) * (br, br) + (ai, ar) * (-bi, bi) = (ar br - ai bi, ai br + ar bi),
// the four real products of the complex product with the same roundings.
inline v2d re_pair(const double* b) { return v2d{b[0], b[0]}; }
inline v2d im_pair(const double* b) { return v2d{-b[1], b[1]}; }

}  // namespace

// C = A B. C must not share storage with A or B.
//
// Each element's sum starts at complex zero and adds A(i,k) B(k,j) in
// ascending k, exactly as the plain row-by-row loop does. The loops are
// arranged for memory order instead: two columns of C at a time, the terms of
// two k at a time accumulated into them with i innermost, so A is read
// column by column and each of its values serves both columns of C. The
// order of additions per element is unchanged, so the result is bit for bit
// that of the plain loop.
void MATMULT(int N, const cplx* A, const cplx* B, cplx* C) {
  if (N <= 0) return;
  const std::size_t n = static_cast<std::size_t>(N);
  const v2d* a = reinterpret_cast<const v2d*>(A);
  const double* b = reinterpret_cast<const double*>(B);
  v2d* c = reinterpret_cast<v2d*>(C);
  const v2d zero = {0.0, 0.0};
  std::size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    v2d* __restrict c0 = c + j * n;
    v2d* __restrict c1 = c0 + n;
    const double* b0 = b + 2 * j * n;
    const double* b1 = b0 + 2 * n;
    for (std::size_t i = 0; i < n; ++i) c0[i] = c1[i] = zero;
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
      const v2d r00 = re_pair(b0 + 2 * k), i00 = im_pair(b0 + 2 * k);
      const v2d r01 = re_pair(b0 + 2 * k + 2), i01 = im_pair(b0 + 2 * k + 2);
      const v2d r10 = re_pair(b1 + 2 * k), i10 = im_pair(b1 + 2 * k);
      const v2d r11 = re_pair(b1 + 2 * k + 2), i11 = im_pair(b1 + 2 * k + 2);
      const v2d* a0 = a + k * n;
      const v2d* a1 = a0 + n;
      for (std::size_t i = 0; i < n; ++i) {
        v2d s0 = c0[i], s1 = c1[i];
        v2d x = a0[i], xs = swap_parts(x);
        s0 = s0 + (x * r00 + xs * i00);
        s1 = s1 + (x * r10 + xs * i10);
        x = a1[i];
        xs = swap_parts(x);
        s0 = s0 + (x * r01 + xs * i01);
        s1 = s1 + (x * r11 + xs * i11);
        c0[i] = s0;
        c1[i] = s1;
      }
    }
    for (; k < n; ++k) {
      const v2d r00 = re_pair(b0 + 2 * k), i00 = im_pair(b0 + 2 * k);
      const v2d r10 = re_pair(b1 + 2 * k), i10 = im_pair(b1 + 2 * k);
      const v2d* a0 = a + k * n;
      for (std::size_t i = 0; i < n; ++i) {
        const v2d x = a0[i], xs = swap_parts(x);
        c0[i] = c0[i] + (x * r00 + xs * i00);
        c1[i] = c1[i] + (x * r10 + xs * i10);
      }
    }
  }
  for (; j < n; ++j) {
    v2d* __restrict c0 = c + j * n;
    const double* b0 = b + 2 * j * n;
    for (std::size_t i = 0; i < n; ++i) c0[i] = zero;
    for (std::size_t k = 0; k < n; ++k) {
      const v2d r00 = re_pair(b0 + 2 * k), i00 = im_pair(b0 + 2 * k);
      const v2d* a0 = a + k * n;
      for (std::size_t i = 0; i < n; ++i) {
        const v2d x = a0[i], xs = swap_parts(x);
        c0[i] = c0[i] + (x * r00 + xs * i00);
      }
    }
  }
}

// mode 0: D = A B + C; mode 1: D = A B - C; mode 2: D = C - A B. Any other
// mode leaves D as it is. The product goes to a work matrix first, so D may be
// any of A, B or C.
void MATMULTADD(int mode, int N, const cplx* A, const cplx* B, const cplx* C, cplx* D) {
  if (mode < 0 || mode > 2 || N <= 0) return;
  std::vector<cplx> P(sq(N));
  MATMULT(N, A, B, P.data());
  const std::size_t nn = sq(N);
  switch (mode) {
    case 0:
      for (std::size_t e = 0; e < nn; ++e)
        D[e] = cplx(P[e].real() + C[e].real(), P[e].imag() + C[e].imag());
      break;
    case 1:
      for (std::size_t e = 0; e < nn; ++e)
        D[e] = cplx(P[e].real() - C[e].real(), P[e].imag() - C[e].imag());
      break;
    default:
      for (std::size_t e = 0; e < nn; ++e)
        D[e] = cplx(C[e].real() - P[e].real(), C[e].imag() - P[e].imag());
      break;
  }
}

// A = c I.
void MATSETC(int N, cplx* A, cplx c) {
  if (N <= 0) return;
  const std::size_t n = static_cast<std::size_t>(N);
  for (std::size_t e = 0; e < n * n; ++e) A[e] = cplx(0.0, 0.0);
  for (std::size_t i = 0; i < n; ++i) A[i + i * n] = c;
}

// A := A^-1 by LU factorisation with partial pivoting and a solve on the
// identity. A singular matrix is not detected: the solve divides by the zero
// pivot and the result holds infinities/NaN. status is the factorisation's
// INFO when that is non-zero (k > 0: U(k,k) is exactly zero), otherwise the
// solve's INFO.
void MATINV(int n, cplx* A, int& status) {
  status = 0;
  if (n <= 0) return;
  std::vector<cplx> B(sq(n));
  std::vector<int> ipiv(static_cast<std::size_t>(n));
  MATSETC(n, B.data(), K::ONE);
  int info_f = 0, info_s = 0;
  zgetrf_(&n, &n, A, &n, ipiv.data(), &info_f);
  zgetrs_("N", &n, &n, A, &n, ipiv.data(), B.data(), &n, &info_s, 1);
  detail::copy_all(n * n, B.data(), A);
  status = info_f != 0 ? info_f : info_s;
}

// X = A^-1 B; A and B are left untouched.
void MAT_LEFTDIV(int N, const cplx* A, const cplx* B, cplx* X) {
  if (N <= 0) return;
  std::vector<cplx> W(sq(N));
  std::vector<int> ipiv(static_cast<std::size_t>(N));
  detail::copy_all(N * N, A, W.data());
  detail::copy_all(N * N, B, X);
  int info = 0;
  zgetrf_(&N, &N, W.data(), &N, ipiv.data(), &info);
  zgetrs_("N", &N, &N, W.data(), &N, ipiv.data(), X, &N, &info, 1);
}

// Phase of z in degrees, -180..180: (180 t)/pi with t = atan2(Im z, Re z).
double PHASE(cplx z) {
  const double t = std::atan2(z.imag(), z.real());
  const double deg = 180.0 * t;
  return deg / K::PI;
}

// |z| as sqrt(Re^2 + Im^2), unscaled: overflows to infinity like the plain
// formula.
double AMPLITUDE(cplx z) {
  const double re2 = z.real() * z.real();
  const double im2 = z.imag() * z.imag();
  return std::sqrt(re2 + im2);
}

namespace {

// Stable ascending insertion: each value goes in front of the first entry of
// the sorted prefix that is strictly greater (a comparison with NaN is false).
template <class T>
void insertion_sort(int n, const T* values, T* sorted, int* perm) {
  if (n < 1) return;
  sorted[0] = values[0];
  perm[0] = 0;
  for (int i = 1; i < n; ++i) {
    const T v = values[i];
    int j = 0;
    while (j < i && !(sorted[j] > v)) ++j;
    for (int m = i; m > j; --m) {
      sorted[m] = sorted[m - 1];
      perm[m] = perm[m - 1];
    }
    sorted[j] = v;
    perm[j] = i;
  }
}

}  // namespace

void D_CSORT(int n, const double* values, double* sorted, int* perm) {
  insertion_sort(n, values, sorted, perm);
}

void I_SORT(int n, const int* values, int* sorted, int* perm) {
  insertion_sort(n, values, sorted, perm);
}

}  // namespace dov
