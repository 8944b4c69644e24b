// Fortran LAPACK/BLAS entry points used by the solver core (complex double,
// 32-bit integers), and the few helpers built on them. The trailing size_t
// arguments are the hidden lengths of the character arguments that a Fortran
// compiler passes by value.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

extern "C" {
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv,
             int* info);
void zgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a,
             const int* lda, const int* ipiv, std::complex<double>* b, const int* ldb, int* info,
             std::size_t trans_len);
void zgecon_(const char* norm, const int* n, const std::complex<double>* a, const int* lda,
             const double* anorm, double* rcond, std::complex<double>* work, double* rwork,
             int* info, std::size_t norm_len);
void zcopy_(const int* n, const std::complex<double>* x, const int* incx,
            std::complex<double>* y, const int* incy);
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const std::complex<double>* alpha, const std::complex<double>* a, const int* lda,
            const std::complex<double>* b, const int* ldb, const std::complex<double>* beta,
            std::complex<double>* c, const int* ldc, std::size_t transa_len,
            std::size_t transb_len);
void ztrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const int* m, const int* n, const std::complex<double>* alpha,
            const std::complex<double>* a, const int* lda, std::complex<double>* b,
            const int* ldb, std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);
}

namespace dov::detail {

using cplx = std::complex<double>;

// Whole-matrix copy of `count` complex values with unit strides.
inline void copy_all(int count, const cplx* x, cplx* y) {
  const int one = 1;
  zcopy_(&count, x, &one, y, &one);
}

// Largest column sum of |a_ij| of an m x n matrix (leading dimension m): its
// 1-norm, which the condition estimate of a factorisation needs.
inline double norm1(int m, int n, const cplx* A) {
  double best = 0.0;
  for (int j = 0; j < n; ++j) {
    const cplx* c = A + static_cast<std::size_t>(j) * static_cast<std::size_t>(m);
    double s = 0.0;
    for (int i = 0; i < m; ++i) s += std::abs(c[i]);
    best = std::max(best, s);
  }
  return best;
}

// LAPACK's estimate of the reciprocal 1-norm condition of the n x n matrix
// whose LU factors (ZGETRF) are in LU, of 1-norm anorm: O(n^2).
inline double rcond_of_lu(int n, const cplx* LU, double anorm) {
  if (n <= 0) return 1.0;
  std::vector<cplx> work(2 * static_cast<std::size_t>(n));
  std::vector<double> rwork(2 * static_cast<std::size_t>(n));
  double rc = 0.0;
  int info = 0;
  zgecon_("1", &n, LU, &n, &anorm, &rc, work.data(), rwork.data(), &info, 1);
  return info == 0 ? rc : 0.0;
}

// C = alpha A B + beta C for an m x k matrix A and a k x n matrix B, all with
// leading dimension equal to their number of rows. C must not share storage
// with A or B; with beta = 0 its old content is not read.
inline void gemm(int m, int n, int k, cplx alpha, const cplx* A, const cplx* B, cplx beta,
                 cplx* C) {
  if (m <= 0 || n <= 0) return;
  const int ldb = k > 0 ? k : 1;
  zgemm_("N", "N", &m, &n, &k, &alpha, A, &m, B, &ldb, &beta, C, &m, 1, 1);
}

// Work storage of complex values that is written before it is read: taken
// from the heap without being cleared (std::complex<double> is an
// implicit-lifetime type, so the storage holds its values once written).
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Scratch = std::unique_ptr<cplx[], FreeDeleter>;

inline Scratch scratch(std::size_t count) {
  void* p = std::malloc((count > 0 ? count : 1) * sizeof(cplx));
  if (p == nullptr) throw std::bad_alloc();
  return Scratch(static_cast<cplx*>(p));
}

}  // namespace dov::detail
