// C-method eigen-solution of one medium in one interface's coordinates.
//
// With c(i) = 1/(k^2 - beta(i)^2) the 2N x 2N matrix
//   [ -c(i) (beta(i) + beta(j)) ADOT(i, j)    c(i) (AQ(i, j) + delta(i, j)) ]
//   [  delta(i, j)                             0                            ]
// has eigenvectors (x, y) with x = mu y; the mode's normal wave number is
// rho = 1/mu, and the lower half of every eigenvector is rho times its upper
// half. (J. Chandezon et al., J. Opt. Soc. Am. 72, 839 (1982).)
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "dov_aux/dov_aux.hpp"
#include "dov_aux/lapack.hpp"
#include "record_io/record_io.hpp"

extern "C" void zgeevx_(const char* balanc, const char* jobvl, const char* jobvr,
                        const char* sense, const int* n, std::complex<double>* a,
                        const int* lda, std::complex<double>* w, std::complex<double>* vl,
                        const int* ldvl, std::complex<double>* vr, const int* ldvr, int* ilo,
                        int* ihi, double* scale, double* abnrm, double* rconde,
                        double* rcondv, std::complex<double>* work, const int* lwork,
                        double* rwork, int* info, std::size_t balanc_len,
                        std::size_t jobvl_len, std::size_t jobvr_len, std::size_t sense_len);

namespace dov {

// After a failed eigenvalue routine RHO and EIGVEC are quiet NaN, so that
// nothing downstream can take them for a solution.
int GET_EIGENSOLUTION(int N, const cplx* ALPHA2_INV, const double* BETA, const cplx* ADOT,
                      const cplx* AQ, cplx* EIGVEC, cplx* RHO) {
  if (N <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(N);
  const std::size_t n2 = 2 * n;
  // Every element of CMAT is written below: no clearing first.
  const detail::Scratch cmat = detail::scratch(n2 * n2);
  const detail::Scratch mu = detail::scratch(n2);

  // Filled column by column; each element is the same as when filled row by row.
  for (std::size_t j = 0; j < n; ++j) {
    cplx* ul = cmat.get() + j * n2;        // CMAT(:, j), upper half
    cplx* ur = cmat.get() + (n + j) * n2;  // CMAT(:, N+j), upper half
    for (std::size_t i = 0; i < n; ++i) {
      const double cr = ALPHA2_INV[i].real(), ci = ALPHA2_INV[i].imag();
      const double bs = BETA[i] + BETA[j];
      const double tr = cr * bs, ti = ci * bs;  // c(i) (beta(i) + beta(j))
      const double ar = ADOT[i + j * n].real(), ai = ADOT[i + j * n].imag();
      ul[i] = cplx(-(ar * tr - ai * ti), -(ar * ti + ai * tr));
      const double qr = AQ[i + j * n].real(), qi = AQ[i + j * n].imag();
      ur[i] = cplx(cr * qr - ci * qi, cr * qi + ci * qr);
      ul[n + i] = cplx(0.0, 0.0);
      ur[n + i] = cplx(0.0, 0.0);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    cmat[(n + i) + i * n2] = cplx(1.0, 0.0);
    cplx& d = cmat[i + (n + i) * n2];
    d = cplx(d.real() + ALPHA2_INV[i].real(), d.imag() + ALPHA2_INV[i].imag());
  }

  const int info = DECOMP(2 * N, cmat.get(), mu.get(), EIGVEC);
  if (info != 0) {
    const double qnan = std::numeric_limits<double>::quiet_NaN();
    std::fill(RHO, RHO + n2, cplx(qnan, qnan));
    std::fill(EIGVEC, EIGVEC + n2 * n2, cplx(qnan, qnan));
    return info;
  }

  // rho = conj(mu) / |mu|^2 with the exponent range of long double.
  for (std::size_t k = 0; k < n2; ++k) {
    const long double mr = mu[k].real(), mi = mu[k].imag();
    const long double den = mr * mr + mi * mi;
    RHO[k] = cplx(static_cast<double>(mr / den), static_cast<double>(-mi / den));
  }
  return 0;
}

// ZGEEVX with BALANC "B", no left eigenvectors, no condition numbers and the
// minimum workspace (LWORK = 2 NMAT). A matrix that holds an infinity or a
// NaN is not handed to it: its balancing can loop for ever on one (a profile
// of absurd depth made the run hang there), and no eigenvalue of it means
// anything; such a matrix returns NMAT + 1.
int DECOMP(int NMAT, cplx* AMAT, cplx* EIGVAL, cplx* EIGVEC) {
  const std::size_t n = static_cast<std::size_t>(NMAT > 0 ? NMAT : 0);
  for (std::size_t k = 0; k < n * n; ++k)
    if (!std::isfinite(AMAT[k].real()) || !std::isfinite(AMAT[k].imag())) {
      rio::print_record(" error during eigenroutine");
      return NMAT + 1;
    }
  const int lwork = 2 * std::max(1, NMAT);
  std::vector<cplx> work(std::max<std::size_t>(4 * n, static_cast<std::size_t>(lwork)));
  std::vector<double> rwork(std::max<std::size_t>(2 * n, 1));
  std::vector<double> scale(std::max<std::size_t>(n, 1));
  std::vector<double> rconde(std::max<std::size_t>(n, 1));
  std::vector<double> rcondv(std::max<std::size_t>(n, 1));
  cplx vl_unused(0.0, 0.0);  // no left eigenvectors: never referenced
  const int ld = std::max(1, NMAT);
  const int ldvl = 1;
  int ilo = 0, ihi = 0, info = 0;
  double abnrm = 0.0;
  zgeevx_("B", "N", "V", "N", &NMAT, AMAT, &ld, EIGVAL, &vl_unused, &ldvl, EIGVEC, &ld, &ilo,
          &ihi, scale.data(), &abnrm, rconde.data(), rcondv.data(), work.data(), &lwork,
          rwork.data(), &info, 1, 1, 1, 1);
  if (info != 0) rio::print_record(" error during eigenroutine");
  return info;
}

// Flat interface: ADOT = AQ = 0 decouples the matrix into N pairs with
// mu^2 = c(i), so rho = +-ALPHA(i).
void GET_DIAGFLAT(int N, const cplx* ALPHA, cplx* RHO, cplx* EIGVEC) {
  if (N <= 0) return;
  const std::size_t n2 = 2 * static_cast<std::size_t>(N);
  std::fill(EIGVEC, EIGVEC + n2 * n2, cplx(0.0, 0.0));
  for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i) {
    EIGVEC[i + (2 * i) * n2] = cplx(1.0, 0.0);
    EIGVEC[i + (2 * i + 1) * n2] = cplx(1.0, 0.0);
    RHO[2 * i] = ALPHA[i];
    RHO[2 * i + 1] = -ALPHA[i];
  }
}

}  // namespace dov
