// Reflection/transmission maps through interfaces and layers.
//
// The step order below matters: a product never writes into one of its
// factors, and COUPLE_TI updates T with the new R.
#include <algorithm>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "dov_aux/lapack.hpp"

namespace dov {

namespace {

inline std::size_t sq(int n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }

const cplx ZERO(0.0, 0.0);
const cplx MINUS_ONE(-1.0, 0.0);

// X := X W^-1 for the m x N matrix X (leading dimension m) and W = P L U as
// ZGETRF leaves it (LU factors in `lu`, pivots in `ipiv`): X U^-1, then L^-1,
// then the row interchanges of P undone as column interchanges of X in
// reverse order.
void right_divide(int N, int m, const cplx* lu, const int* ipiv, cplx* X) {
  if (m <= 0) return;
  ztrsm_("R", "U", "N", "N", &m, &N, &K::ONE, lu, &N, X, &m, 1, 1, 1, 1);
  ztrsm_("R", "L", "N", "U", &m, &N, &K::ONE, lu, &N, X, &m, 1, 1, 1, 1);
  const std::size_t r = static_cast<std::size_t>(m);
  for (int k = N - 1; k >= 0; --k) {
    const int p = ipiv[k] - 1;
    if (p != k) std::swap_ranges(X + k * r, X + (k + 1) * r, X + p * r);
  }
}

// Rows of T that a step carries: all N, or the first MT when MT >= 0.
inline int t_rows(int N, int MT) { return MT < 0 ? N : std::min(MT, N); }

}  // namespace

void INIT_RT(int N, cplx* R, cplx* T) {
  const std::size_t nn = sq(N > 0 ? N : 0);
  for (std::size_t e = 0; e < nn; ++e) R[e] = cplx(0.0, 0.0);
  MATSETC(N, T, K::ONE);
}

// One LU factorisation of B R + A and triangular solves from the right take
// the place of the inverse; nothing is written before the factorisation has
// succeeded.
void COUPLE_T(int N, cplx* R, cplx* T, const cplx* A, const cplx* B, const cplx* C,
              const cplx* D, int MT, int& status, double* rcond) {
  status = 0;
  if (N <= 0) return;
  const std::size_t nn = sq(N);
  const detail::Scratch W1 = detail::scratch(nn);
  std::vector<int> ipiv(static_cast<std::size_t>(N));
  std::copy(A, A + nn, W1.get());
  detail::gemm(N, N, N, K::ONE, B, R, K::ONE, W1.get());  // W1 = B R + A
  const double anorm = rcond != nullptr ? detail::norm1(N, N, W1.get()) : 0.0;
  zgetrf_(&N, &N, W1.get(), &N, ipiv.data(), &status);
  if (status != 0) return;
  if (rcond != nullptr) *rcond = detail::rcond_of_lu(N, W1.get(), anorm);
  {
    const detail::Scratch W2 = detail::scratch(nn);
    std::copy(C, C + nn, W2.get());
    detail::gemm(N, N, N, K::ONE, D, R, K::ONE, W2.get());  // W2 = D R + C
    std::copy(W2.get(), W2.get() + nn, R);
  }
  right_divide(N, N, W1.get(), ipiv.data(), R);
  right_divide(N, t_rows(N, MT), W1.get(), ipiv.data(), T);
}

// The left division is one LU factorisation and solve; nothing is written
// before the factorisation has succeeded.
void COUPLE_TI(int N, cplx* R, cplx* T, const cplx* A, const cplx* B, const cplx* C,
               const cplx* D, int MT, int& status, double* rcond) {
  status = 0;
  if (N <= 0) return;
  const std::size_t nn = sq(N);
  const detail::Scratch work = detail::scratch(2 * nn);
  cplx* W1 = work.get();
  cplx* W2 = W1 + nn;
  std::vector<int> ipiv(static_cast<std::size_t>(N));
  std::copy(D, D + nn, W1);
  detail::gemm(N, N, N, MINUS_ONE, R, B, K::ONE, W1);  // W1 = D - R B
  const double anorm = rcond != nullptr ? detail::norm1(N, N, W1) : 0.0;
  zgetrf_(&N, &N, W1, &N, ipiv.data(), &status);
  if (status != 0) return;
  if (rcond != nullptr) *rcond = detail::rcond_of_lu(N, W1, anorm);
  std::copy(C, C + nn, W2);
  detail::gemm(N, N, N, K::ONE, R, A, MINUS_ONE, W2);  // W2 = R A - C
  zgetrs_("N", &N, &N, W1, &N, ipiv.data(), W2, &N, &status, 1);
  std::copy(W2, W2 + nn, R);
  std::copy(A, A + nn, W1);
  detail::gemm(N, N, N, K::ONE, B, R, K::ONE, W1);  // W1 = B R + A, new R
  const int mt = t_rows(N, MT);
  std::copy(T, T + static_cast<std::size_t>(mt) * N, W2);
  detail::gemm(mt, N, N, K::ONE, W2, W1, ZERO, T);
}

void PROPAGATE_RF(int N, cplx* R, const cplx* P, const cplx* Q) {
  if (N <= 0) return;
  const detail::Scratch W1 = detail::scratch(sq(N));
  detail::gemm(N, N, N, K::ONE, P, R, ZERO, W1.get());
  detail::gemm(N, N, N, K::ONE, W1.get(), Q, ZERO, R);
}

void PROPAGATE_TF(int N, cplx* T, const cplx* Q, int MT) {
  if (N <= 0) return;
  const int mt = t_rows(N, MT);
  const std::size_t count = static_cast<std::size_t>(mt) * static_cast<std::size_t>(N);
  const detail::Scratch W1 = detail::scratch(count);
  std::copy(T, T + count, W1.get());
  detail::gemm(mt, N, N, K::ONE, W1.get(), Q, ZERO, T);
}

}  // namespace dov
