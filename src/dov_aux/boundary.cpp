// Boundary sums and the block system of the first interface.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "dov_aux/lapack.hpp"

namespace dov {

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

// One product [ADOT diag(BETA) | Q] [W ; W diag(C)] (ZGEMM), both factors
// formed in work storage.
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

void GET_BVECTOR(int N, const cplx* A, const cplx* B, cplx* E) {
  const std::size_t n = static_cast<std::size_t>(N);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      E[i + j * 2 * n] = A[i + j * n];
      E[n + i + j * 2 * n] = B[i + j * n];
    }
  }
}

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

void GET_RT(int N, const cplx* S, const cplx* E, cplx* R, cplx* T) {
  rt_from_blocks(N, S, E, R, T);
}

void GET_RTF(int N, const cplx* S, const cplx* E, cplx* R, cplx* T) {
  rt_from_blocks(N, S, E, R, T);
}

// Without the inverse: M = [A B; C D] and X = -(E1 over E2) are assembled in
// work storage, then one ZGETRF of M and one ZGETRS for the N columns of X.
namespace {

// The bound of RoundingBound for the factorised block matrix LU (with its
// pivots) of M, whose entries' moduli are in absM, the solution X and the
// right side B (all with leading dimension 2N, N columns of X and B).
void rounding_bound(int N, const cplx* LU, const int* ipiv, const std::vector<double>& absM,
                    const cplx* X, const cplx* B, RoundingBound& err) {
  constexpr double u = 0x1.0p-53;
  const std::size_t ld = 2 * static_cast<std::size_t>(N);
  err.bound = 0.0;
  if (err.rows.empty()) {
    std::vector<double> colnorm(ld, 0.0);
    for (std::size_t k = 0; k < ld; ++k)
      for (std::size_t i = 0; i < ld; ++i) colnorm[k] += absM[i + k * ld];
    for (std::size_t j = 0; j < static_cast<std::size_t>(N); ++j) {
      double num = 0.0, den = 0.0;
      for (std::size_t k = 0; k < ld; ++k) {
        num += std::abs(X[k + j * ld]) * colnorm[k];
        den += std::abs(B[k + j * ld]);
      }
      if (den > 0.0) err.bound = std::max(err.bound, u * (num / den));
    }
    return;
  }
  const std::size_t c = static_cast<std::size_t>(std::clamp(err.col, 0, N - 1));
  const cplx* x = X + c * ld;
  const cplx* b = B + c * ld;
  std::vector<double> y(ld, 0.0);  // |M| |x| + |b|
  for (std::size_t k = 0; k < ld; ++k) {
    const double ax = std::abs(x[k]);
    for (std::size_t i = 0; i < ld; ++i) y[i] += absM[i + k * ld] * ax;
  }
  for (std::size_t i = 0; i < ld; ++i) y[i] += std::abs(b[i]);
  // Rows r of M^-1 as the columns of M^-T applied to the unit vectors, all in
  // one transposed solve of the factorisation.
  std::vector<int> rows;
  for (const int r : err.rows)
    if (r >= 0 && r < 2 * N) rows.push_back(r);
  if (rows.empty()) return;
  const int n2 = 2 * N, nr = static_cast<int>(rows.size());
  std::vector<cplx> Z(ld * rows.size(), cplx(0.0, 0.0));
  for (std::size_t k = 0; k < rows.size(); ++k) Z[static_cast<std::size_t>(rows[k]) + k * ld] = 1.0;
  int info = 0;
  zgetrs_("T", &n2, &nr, LU, &n2, ipiv, Z.data(), &n2, &info, 1);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    double e = 0.0;
    for (std::size_t i = 0; i < ld; ++i) e += std::abs(Z[i + k * ld]) * y[i];
    e *= u;
    const double xr = std::abs(x[rows[k]]);
    err.bound += 2.0 * xr * e + e * e;
  }
}

}  // namespace

void GET_RT_SOLVE(int N, const cplx* A, const cplx* B, const cplx* C, const cplx* D,
                  const cplx* E1, const cplx* E2, cplx* R, cplx* T, int& status,
                  RoundingBound* err, int refine_col) {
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
  // What the bound needs of the matrix and the right side before they are
  // overwritten.
  std::vector<double> absM;
  if (err != nullptr) {
    absM.resize(ld * ld);
    for (std::size_t e = 0; e < ld * ld; ++e) absM[e] = std::abs(M[e]);
  }
  // The matrix and the right side again for the refinement and the bound.
  const bool refine = refine_col >= 0 && refine_col < N;
  std::vector<cplx> M0, rhs;
  if (refine) M0.assign(M.get(), M.get() + ld * ld);
  if (refine || err != nullptr) rhs.assign(X.get(), X.get() + ld * n);
  zgetrf_(&n2, &n2, M.get(), &n2, ipiv.data(), &status);
  if (status != 0) return;
  zgetrs_("N", &n2, &N, M.get(), &n2, ipiv.data(), X.get(), &n2, &status, 1);
  // One step of iterative refinement of the column the caller reads: the
  // residual b - M x (in working precision) solved with the same
  // factorisation and added, where it leaves the smaller residual. The
  // elimination alone can leave a residual far above the rounding of M's
  // entries (1e-8 of |M| |x| + |b| in TM over a gold sinusoid at 10.6 um,
  // whose runs then differed by 1.5e-3); one step brings it to 1e-12 or
  // below there, and the bound below then holds. Where M is singular to
  // working precision the step can make the residual grow: the column is
  // then kept as it was.
  if (refine) {
    const std::size_t c = static_cast<std::size_t>(refine_col);
    cplx* x = X.get() + c * ld;
    const cplx* b = rhs.data() + c * ld;
    // The 1-norm of b - M y, and the residual itself in r.
    auto residual = [&](const cplx* y, std::vector<cplx>& r) {
      r.assign(b, b + ld);
      detail::gemm(n2, 1, n2, -K::ONE, M0.data(), y, K::ONE, r.data());
      double s = 0.0;
      for (const cplx& v : r) s += std::abs(v);
      return s;
    };
    std::vector<cplx> r0, r1;
    const double norm0 = residual(x, r0);
    std::vector<cplx> x1(r0);
    const int one = 1;
    int info = 0;
    zgetrs_("N", &n2, &one, M.get(), &n2, ipiv.data(), x1.data(), &n2, &info, 1);
    for (std::size_t k = 0; k < ld; ++k) x1[k] += x[k];
    if (residual(x1.data(), r1) < norm0) std::copy(x1.begin(), x1.end(), x);
  }
  if (err != nullptr) rounding_bound(N, M.get(), ipiv.data(), absM, X.get(), rhs.data(), *err);
  for (std::size_t j = 0; j < n; ++j) {
    std::copy(X.get() + j * ld, X.get() + j * ld + n, R + j * n);
    std::copy(X.get() + j * ld + n, X.get() + (j + 1) * ld, T + j * n);
  }
}

}  // namespace dov
