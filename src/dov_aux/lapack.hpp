// Fortran LAPACK/BLAS entry points used by the matrix toolkit (complex double,
// 32-bit integers). The trailing size_t arguments are the hidden lengths of
// the character arguments that a Fortran compiler passes by value.
#pragma once

#include <complex>
#include <cstddef>

extern "C" {
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv,
             int* info);
void zgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a,
             const int* lda, const int* ipiv, std::complex<double>* b, const int* ldb, int* info,
             std::size_t trans_len);
void zcopy_(const int* n, const std::complex<double>* x, const int* incx,
            std::complex<double>* y, const int* incy);
}

namespace dov::detail {

// Whole-matrix copy of `count` complex values with unit strides.
inline void copy_all(int count, const std::complex<double>* x, std::complex<double>* y) {
  const int one = 1;
  zcopy_(&count, x, &one, y, &one);
}

}  // namespace dov::detail
