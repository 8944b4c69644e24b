// Boundary sums and the block system of the first interface.
#include <algorithm>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "dov_aux/lapack.hpp"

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

// The whole boundary-sum matrix of K modes: column k of G is the sum of mode
// k (column k of W) with C = C[k], in every row M,
//   G(:, k) = (ADOT diag(BETA)) W(:, k) + C[k] Q W(:, k),
// formed as one product [ADOT diag(BETA) | Q] [W ; W diag(C)] (ZGEMM); equal
// to GET_G row by row up to rounding. W and G are N x K.
void GET_G_MATRIX(int N, int K, const cplx* C, const double* BETA, const cplx* W,
                  const cplx* ADOT, const cplx* Q, cplx* G) {
  if (N <= 0 || K <= 0) return;
  const std::size_t n = static_cast<std::size_t>(N);
  const std::size_t k = static_cast<std::size_t>(K);
  const detail::Scratch X = detail::scratch(2 * n * n);
  const detail::Scratch Y = detail::scratch(2 * n * k);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t r = 0; r < n; ++r) X[r + i * n] = BETA[i] * ADOT[r + i * n];
  std::copy(Q, Q + n * n, X.get() + n * n);
  for (std::size_t j = 0; j < k; ++j) {
    cplx* y = Y.get() + j * 2 * n;
    const cplx* w = W + j * n;
    for (std::size_t i = 0; i < n; ++i) {
      y[i] = w[i];
      y[n + i] = C[j] * w[i];
    }
  }
  detail::gemm(N, K, 2 * N, K::ONE, X.get(), Y.get(), cplx(0.0, 0.0), G);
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

// S (2N x 2N) = inverse of the block matrix [A -B; C -D]. status is that of
// MATINV: non-zero for a singular block matrix (S then holds infinities/NaN).
void GET_SMATRIX(int N, const cplx* A, const cplx* B, const cplx* C, const cplx* D, cplx* S,
                 int& status) {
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
  MATINV(2 * N, S, status);
}

namespace {

// R over T = -S E for the first N columns of E (leading dimension 2N): the
// upper and the lower N rows of S times E, each one product (ZGEMM).
void rt_from_blocks(int N, const cplx* S, const cplx* E, cplx* R, cplx* T) {
  if (N <= 0) return;
  const int n2 = 2 * N;
  const cplx minus_one(-1.0, 0.0), zero(0.0, 0.0);
  zgemm_("N", "N", &N, &N, &n2, &minus_one, S, &n2, E, &n2, &zero, R, &N, 1, 1);
  zgemm_("N", "N", &N, &N, &n2, &minus_one, S + N, &n2, E, &n2, &zero, T, &N, 1, 1);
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

// Reflection and transmission at the first interface without the inverse:
// R over T = -M^-1 E for the block matrix M = [A B; C D] and E = E1 over E2,
// by one LU factorisation of M and one solve (ZGETRF, ZGETRS). These are the
// R and T that GET_SMATRIX(N, A, -B, C, -D) followed by GET_RT give: they
// solve A R + E1 = -B T and C R + E2 = -D T. status is the factorisation's
// INFO: k > 0 when U(k,k) of M is exactly zero (M is singular); R and T are
// then not written.
void GET_RT_SOLVE(int N, const cplx* A, const cplx* B, const cplx* C, const cplx* D,
                  const cplx* E1, const cplx* E2, cplx* R, cplx* T, int& status) {
  status = 0;
  if (N <= 0) return;
  const std::size_t n = static_cast<std::size_t>(N);
  const std::size_t ld = 2 * n;
  const detail::Scratch M = detail::scratch(ld * ld);
  const detail::Scratch X = detail::scratch(ld * n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t e = j * n;
    std::copy(A + e, A + e + n, M.get() + j * ld);
    std::copy(C + e, C + e + n, M.get() + j * ld + n);
    std::copy(B + e, B + e + n, M.get() + (n + j) * ld);
    std::copy(D + e, D + e + n, M.get() + (n + j) * ld + n);
    for (std::size_t i = 0; i < n; ++i) {
      X[j * ld + i] = -E1[e + i];
      X[j * ld + n + i] = -E2[e + i];
    }
  }
  std::vector<int> ipiv(ld);
  const int n2 = 2 * N;
  zgetrf_(&n2, &n2, M.get(), &n2, ipiv.data(), &status);
  if (status != 0) return;
  zgetrs_("N", &n2, &N, M.get(), &n2, ipiv.data(), X.get(), &n2, &status, 1);
  for (std::size_t j = 0; j < n; ++j) {
    std::copy(X.get() + j * ld, X.get() + j * ld + n, R + j * n);
    std::copy(X.get() + j * ld + n, X.get() + (j + 1) * ld, T + j * n);
  }
}

}  // namespace dov
