// Reflection/transmission maps through interfaces and layers.
//
// The pair (R, T) is carried from the substrate upward. For a medium at an
// interface, A and B are the field matrices of its down- and up-going modes
// and C and D their boundary sums: with amplitudes d (down) and u (up) the
// field vector is F = A d + B u and the boundary-sum vector H = C d + D u.
// The step order below matters: a product never writes into one of its
// factors, and COUPLE_TI updates T with the new R.
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "dov_aux/lapack.hpp"

namespace dov {

namespace {

inline std::size_t sq(int n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }

}  // namespace

// No reflection; transmission equal to the incident amplitudes.
void INIT_RT(int N, cplx* R, cplx* T) {
  const std::size_t nn = sq(N > 0 ? N : 0);
  for (std::size_t e = 0; e < nn; ++e) R[e] = cplx(0.0, 0.0);
  MATSETC(N, T, K::ONE);
}

// From the modes below an interface to the interface itself:
//   R := (D R + C)(B R + A)^-1,  T := T (B R + A)^-1   (R as on entry),
// so that R maps the field vector to the boundary-sum vector and T the field
// vector to the transmitted amplitudes.
void COUPLE_T(int N, cplx* R, cplx* T, const cplx* A, const cplx* B, const cplx* C,
              const cplx* D) {
  if (N <= 0) return;
  std::vector<cplx> work(2 * sq(N));
  cplx* W1 = work.data();
  cplx* W2 = W1 + sq(N);
  int status = 0;
  MATMULTADD(0, N, B, R, A, W1);
  MATINV(N, W1, status);
  MATMULTADD(0, N, D, R, C, W2);
  MATMULT(N, W2, W1, R);
  detail::copy_all(N * N, T, W2);
  MATMULT(N, W2, W1, T);
}

// From the interface to the modes above it (the inverse step of COUPLE_T):
//   R := (D - R B)^-1 (R A - C),  then  T := T (B R + A) with the new R.
void COUPLE_TI(int N, cplx* R, cplx* T, const cplx* A, const cplx* B, const cplx* C,
               const cplx* D) {
  if (N <= 0) return;
  std::vector<cplx> work(2 * sq(N));
  cplx* W1 = work.data();
  cplx* W2 = W1 + sq(N);
  int status = 0;
  MATMULTADD(2, N, R, B, D, W1);
  MATINV(N, W1, status);
  MATMULTADD(1, N, R, A, C, W2);
  MATMULT(N, W1, W2, R);
  detail::copy_all(N * N, T, W2);
  MATMULTADD(0, N, B, R, A, W1);
  MATMULT(N, W2, W1, T);
}

// Across a layer: R := P R Q with P = PROP_UP and Q = PROP_DN.
void PROPAGATE_RF(int N, cplx* R, const cplx* P, const cplx* Q) {
  if (N <= 0) return;
  std::vector<cplx> W1(sq(N));
  MATMULT(N, P, R, W1.data());
  MATMULT(N, W1.data(), Q, R);
}

// Across a layer: T := T Q with Q = PROP_DN.
void PROPAGATE_TF(int N, cplx* T, const cplx* Q) {
  if (N <= 0) return;
  std::vector<cplx> W1(sq(N));
  detail::copy_all(N * N, T, W1.data());
  MATMULT(N, W1.data(), Q, T);
}

}  // namespace dov
