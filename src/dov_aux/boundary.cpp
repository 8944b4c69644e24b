// Boundary sums and the block system of the first interface.
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace dov {

// One component of a mode's boundary sum:
//   G = sum_i W(i) (BETA(i) ADOT(M,i) + C Q(M,i)),
// with C = -rho of the mode and Q = I + ADOT^2; M is a 0-based row. It is i
// times the M-th Fourier component of (1 + a'^2) dF/du - a' dF/dx.
void GET_G(int N, int M, cplx C, const double* BETA, const cplx* W, const cplx* ADOT,
           const cplx* Q, cplx& G) {
  const double cr = C.real(), ci = C.imag();
  double gr = 0.0, gi = 0.0;
  for (int i = 0; i < N; ++i) {
    const std::size_t e = static_cast<std::size_t>(M) + static_cast<std::size_t>(i) * N;
    const double b = BETA[i];
    const double qr = Q[e].real(), qi = Q[e].imag();
    const double tr = b * ADOT[e].real() + (cr * qr - ci * qi);
    const double ti = b * ADOT[e].imag() + (cr * qi + ci * qr);
    const double wr = W[i].real(), wi = W[i].imag();
    gr = gr + (wr * tr - wi * ti);
    gi = gi + (wr * ti + wi * tr);
  }
  G = cplx(gr, gi);
}

// E (2N x N) = A stacked over B.
void GET_BVECTOR(int N, const cplx* A, const cplx* B, cplx* E) {
  const std::size_t n = static_cast<std::size_t>(N);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      E[i + j * 2 * n] = A[i + j * n];
      E[n + i + j * 2 * n] = B[i + j * n];
    }
  }
}

// S (2N x 2N) = inverse of the block matrix [A -B; C -D]. A singular block
// matrix is not detected (S then holds infinities/NaN).
void GET_SMATRIX(int N, const cplx* A, const cplx* B, const cplx* C, const cplx* D, cplx* S) {
  const std::size_t n = static_cast<std::size_t>(N);
  const std::size_t ld = 2 * n;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t e = i + j * n;
      S[i + j * ld] = A[e];
      S[i + (n + j) * ld] = -B[e];
      S[n + i + j * ld] = C[e];
      S[n + i + (n + j) * ld] = -D[e];
    }
  }
  int status = 0;
  MATINV(2 * N, S, status);
}

namespace {

// R over T = -S E for the first N columns of E (leading dimension 2N),
// formed block by block: R = (-S11) E1 + (-S12) E2, T = (-S21) E1 + (-S22) E2,
// each a sum of two products taken element by element.
void rt_from_blocks(int N, const cplx* S, const cplx* E, cplx* R, cplx* T) {
  if (N <= 0) return;
  const std::size_t n = static_cast<std::size_t>(N);
  const std::size_t ld = 2 * n;
  const std::size_t nn = n * n;
  std::vector<cplx> work(4 * nn);
  cplx* E1 = work.data();
  cplx* E2 = E1 + nn;
  cplx* NS = E2 + nn;   // one sign-reversed block of S at a time
  cplx* P = NS + nn;    // the second product of a sum

  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      E1[i + j * n] = E[i + j * ld];
      E2[i + j * n] = E[n + i + j * ld];
    }
  }

  // Rows r0.. of S, columns c0..: copy the block with its sign reversed.
  auto neg_block = [&](std::size_t r0, std::size_t c0) {
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) NS[i + j * n] = -S[r0 + i + (c0 + j) * ld];
  };
  auto add_into = [&](cplx* X) {
    for (std::size_t e = 0; e < nn; ++e)
      X[e] = cplx(X[e].real() + P[e].real(), X[e].imag() + P[e].imag());
  };

  neg_block(0, 0);
  MATMULT(N, NS, E1, R);
  neg_block(0, n);
  MATMULT(N, NS, E2, P);
  add_into(R);

  neg_block(n, 0);
  MATMULT(N, NS, E1, T);
  neg_block(n, n);
  MATMULT(N, NS, E2, P);
  add_into(T);
}

}  // namespace

// Reflection and transmission at the first interface: R over T = -S E with S
// from GET_SMATRIX and E (2N x N) from GET_BVECTOR; R and T then solve
// A R + E1 = B T and C R + E2 = D T.
void GET_RT(int N, const cplx* S, const cplx* E, cplx* R, cplx* T) {
  rt_from_blocks(N, S, E, R, T);
}

// As GET_RT for a 2N x 2N right-hand block: only its first N columns are read.
void GET_RTF(int N, const cplx* S, const cplx* E, cplx* R, cplx* T) {
  rt_from_blocks(N, S, E, R, T);
}

}  // namespace dov
