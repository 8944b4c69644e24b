// Complex matrix toolkit: products, scaled identity, inverse, left division,
// phase and modulus, and the two stable sorts.
//
// Matrices are column-major N x N with leading dimension N. Products are BLAS
// level 3 (ZGEMM); the order in which an element's terms are summed is the
// library's, so results agree with the plain sum to rounding.
#include <cmath>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "dov_aux/lapack.hpp"

namespace dov {

namespace {

inline std::size_t sq(int n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }

}  // namespace

void MATMULT(int N, const cplx* A, const cplx* B, cplx* C) {
  detail::gemm(N, N, N, K::ONE, A, B, cplx(0.0, 0.0), C);
}

// The product goes to a work matrix first, so D may be any of A, B or C.
void MATMULTADD(int mode, int N, const cplx* A, const cplx* B, const cplx* C, cplx* D) {
  if (mode < 0 || mode > 2 || N <= 0) return;
  const detail::Scratch P = detail::scratch(sq(N));
  MATMULT(N, A, B, P.get());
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

void MATSETC(int N, cplx* A, cplx c) {
  if (N <= 0) return;
  const std::size_t n = static_cast<std::size_t>(N);
  for (std::size_t e = 0; e < n * n; ++e) A[e] = cplx(0.0, 0.0);
  for (std::size_t i = 0; i < n; ++i) A[i + i * n] = c;
}

// ZGETRF, then ZGETRS on the identity, which runs whatever the factorisation
// found; status keeps the factorisation's INFO when that is non-zero.
void MATINV(int n, cplx* A, int& status) {
  status = 0;
  if (n <= 0) return;
  const detail::Scratch B = detail::scratch(sq(n));
  std::vector<int> ipiv(static_cast<std::size_t>(n));
  MATSETC(n, B.get(), K::ONE);
  int info_f = 0, info_s = 0;
  zgetrf_(&n, &n, A, &n, ipiv.data(), &info_f);
  zgetrs_("N", &n, &n, A, &n, ipiv.data(), B.get(), &n, &info_s, 1);
  detail::copy_all(n * n, B.get(), A);
  status = info_f != 0 ? info_f : info_s;
}

// A is factorised in a work copy, so A and B stay untouched.
void MAT_LEFTDIV(int N, const cplx* A, const cplx* B, cplx* X, int& status, double* rcond) {
  status = 0;
  if (N <= 0) return;
  const detail::Scratch W = detail::scratch(sq(N));
  std::vector<int> ipiv(static_cast<std::size_t>(N));
  detail::copy_all(N * N, A, W.get());
  const double anorm = rcond != nullptr ? detail::norm1(N, N, A) : 0.0;
  zgetrf_(&N, &N, W.get(), &N, ipiv.data(), &status);
  if (status != 0) return;
  if (rcond != nullptr) *rcond = detail::rcond_of_lu(N, W.get(), anorm);
  detail::copy_all(N * N, B, X);
  zgetrs_("N", &N, &N, W.get(), &N, ipiv.data(), X, &N, &status, 1);
}

// 180 t is rounded first, then divided by pi.
double PHASE(cplx z) {
  const double t = std::atan2(z.imag(), z.real());
  const double deg = 180.0 * t;
  return deg / K::PI;
}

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
