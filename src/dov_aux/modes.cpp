// Mode classification: the 2N eigen-solutions of a medium become N up-going
// and N down-going modes in the program's mode order.
//
// A mode is an eigenvalue rho with the upper N rows of its eigenvector (the
// field part); EIGVEC has leading dimension 2N, every mode matrix written here
// has leading dimension N. All orderings go through the stable sort D_CSORT,
// so equal keys keep their input order.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace dov {

namespace {

using std::size_t;

// Column k of an N-row output gets the field part of eigenvector col.
inline void copy_field(int N, const cplx* EIGVEC, int col, cplx* out, int k) {
  const size_t n = static_cast<size_t>(N);
  const cplx* src = EIGVEC + static_cast<size_t>(col) * 2 * n;
  std::copy(src, src + n, out + static_cast<size_t>(k) * n);
}

inline double single_rounded(double v) { return static_cast<double>(static_cast<float>(v)); }

inline int clamp_nprop(int N, int NPROP) { return std::clamp(NPROP, 0, std::max(N, 0)); }

// Ascending sort of keys; returns the 0-based permutation.
std::vector<int> sort_perm(const std::vector<double>& keys) {
  const int n = static_cast<int>(keys.size());
  std::vector<double> sorted(keys.size());
  std::vector<int> perm(keys.size());
  D_CSORT(n, keys.data(), sorted.data(), perm.data());
  return perm;
}

// Permutation of the 2N eigen-solutions by ascending |Im rho|: the first
// 2 NPROP are taken as propagating, the rest as evanescent.
std::vector<int> split_by_abs_imag(int N, const cplx* RHO) {
  std::vector<double> key(2 * static_cast<size_t>(N));
  for (size_t k = 0; k < key.size(); ++k) key[k] = std::fabs(RHO[k].imag());
  return sort_perm(key);
}

// Propagating orders of an outer medium: the NPROP orders of smallest
// |Im ALPHA| (ascending order number for ties), then ordered by Re ALPHA as
// compared in single precision, ties keeping that order. The values returned
// are the full-precision Re ALPHA.
void order_propagating(int N, int NPROP, const cplx* ALPHA, const int* IORD, double* ALPHA_PROP,
                       int* ORDER_PROP) {
  if (NPROP <= 0) return;
  std::vector<double> key(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) key[i] = std::fabs(ALPHA[i].imag());
  const std::vector<int> p2 = sort_perm(key);
  std::vector<double> a(static_cast<size_t>(NPROP));
  std::vector<int> o(static_cast<size_t>(NPROP));
  std::vector<double> rk(static_cast<size_t>(NPROP));
  for (int k = 0; k < NPROP; ++k) {
    a[k] = ALPHA[p2[k]].real();
    o[k] = IORD[p2[k]];
    rk[k] = single_rounded(a[k]);
  }
  const std::vector<int> p3 = sort_perm(rk);
  for (int k = 0; k < NPROP; ++k) {
    ALPHA_PROP[k] = a[p3[k]];
    ORDER_PROP[k] = o[p3[k]];
  }
}

}  // namespace

void DIRECTION_KEYS(int N, const cplx* RHO, double* KEY) {
  const int n2 = 2 * std::max(N, 0);
  double scale = 0.0;
  for (int k = 0; k < n2; ++k) scale = std::max(scale, std::abs(RHO[k]));
  const double tol = K::SPLIT_REL * scale;
  for (int k = 0; k < n2; ++k) {
    const double im = RHO[k].imag();
    KEY[k] = std::fabs(im) > tol ? im : std::copysign(0.5 * tol, RHO[k].real());
  }
}

void SORT_EIGEN(int N, const cplx* RHO, const cplx* EIGVEC, cplx* RHO_UP, cplx* RHO_DN,
                cplx* VEC_UP, cplx* VEC_DN) {
  if (N <= 0) return;
  std::vector<double> key(2 * static_cast<size_t>(N));
  for (size_t k = 0; k < key.size(); ++k) key[k] = RHO[k].imag();
  const std::vector<int> p = sort_perm(key);
  for (int i = 0; i < N; ++i) {
    RHO_DN[i] = RHO[p[i]];
    copy_field(N, EIGVEC, p[i], VEC_DN, i);
    const int u = p[2 * N - 1 - i];
    RHO_UP[i] = RHO[u];
    copy_field(N, EIGVEC, u, VEC_UP, i);
  }
}

void GET_PROPNEVA_ORDER2(int N, int NPROP, const cplx* ALPHA, cplx* RHO, const cplx* EIGVEC,
                         const int* IORD, double* ALPHA_PROP, cplx* RHO_UP_EVA,
                         cplx* RHO_DN_EVA, cplx* VEC_UP_EVA, cplx* VEC_DN_EVA,
                         int* ORDER_PROP) {
  if (N <= 0) return;
  NPROP = clamp_nprop(N, NPROP);
  const int NEVA = N - NPROP;
  const std::vector<int> p1 = split_by_abs_imag(N, RHO);
  order_propagating(N, NPROP, ALPHA, IORD, ALPHA_PROP, ORDER_PROP);
  if (NEVA <= 0) return;

  const std::vector<cplx> rho_copy(RHO, RHO + 2 * static_cast<size_t>(N));
  std::vector<int> col(2 * static_cast<size_t>(NEVA));  // eigenvector of RHO(k)
  std::vector<double> key(col.size());
  for (int k = 0; k < 2 * NEVA; ++k) {
    col[k] = p1[2 * NPROP + k];
    RHO[k] = rho_copy[col[k]];
    key[k] = RHO[k].imag();
  }
  const std::vector<int> p4 = sort_perm(key);
  for (int k = 0; k < NEVA; ++k) {
    RHO_DN_EVA[k] = RHO[p4[k]];
    copy_field(N, EIGVEC, col[p4[k]], VEC_DN_EVA, k);
    RHO_UP_EVA[k] = RHO[p4[NEVA + k]];
    copy_field(N, EIGVEC, col[p4[NEVA + k]], VEC_UP_EVA, k);
  }
}

void GET_PROPNEVA_ORDER(int IDIR, int N, int NPROP, const cplx* ALPHA, const cplx* RHO,
                        const cplx* EIGVEC, const int* IORD, double* ALPHA_PROP, cplx* RHO_EVA,
                        cplx* VEC_PROP, cplx* VEC_EVA, int* ORDER_PROP) {
  if (N <= 0) return;
  NPROP = clamp_nprop(N, NPROP);
  const int NEVA = N - NPROP;
  const bool up = IDIR == 1;
  const std::vector<int> p1 = split_by_abs_imag(N, RHO);

  if (NPROP >= 1) {
    std::vector<double> key(2 * static_cast<size_t>(NPROP));
    for (int k = 0; k < 2 * NPROP; ++k) key[k] = RHO[p1[k]].real();
    const std::vector<int> p2 = sort_perm(key);
    const int off = up ? NPROP : 0;
    for (int k = 0; k < NPROP; ++k) copy_field(N, EIGVEC, p1[p2[off + k]], VEC_PROP, k);

    order_propagating(N, NPROP, ALPHA, IORD, ALPHA_PROP, ORDER_PROP);
  }

  if (NEVA >= 1) {
    std::vector<double> dir(2 * static_cast<size_t>(N));
    DIRECTION_KEYS(N, RHO, dir.data());
    std::vector<double> key(2 * static_cast<size_t>(NEVA));
    for (int k = 0; k < 2 * NEVA; ++k) key[k] = dir[p1[2 * NPROP + k]];
    const std::vector<int> p5 = sort_perm(key);
    const int off = up ? NEVA : 0;
    for (int k = 0; k < NEVA; ++k) {
      const int e = p1[2 * NPROP + p5[off + k]];
      RHO_EVA[k] = RHO[e];
      copy_field(N, EIGVEC, e, VEC_EVA, k);
    }
  }
}

void GET_PROPNEVA_ORDER_ALPH(int IDIR, int N, int NPROP, const cplx* ALPHA, const cplx* RHO,
                             const cplx* EIGVEC, const int* IORD, double* ALPHA_PROP,
                             cplx* RHO_EVA, cplx* VEC_EVA, int* ORDER_PROP) {
  if (N <= 0) return;
  NPROP = clamp_nprop(N, NPROP);
  std::vector<cplx> vec_prop(static_cast<size_t>(N) * static_cast<size_t>(NPROP));
  std::vector<cplx> rho_prop(static_cast<size_t>(NPROP));
  SPECTRAL_SORT(IDIR, N, NPROP, EIGVEC, RHO, K::SPLIT_TOL, vec_prop.data(), VEC_EVA,
                rho_prop.data(), RHO_EVA);
  order_propagating(N, NPROP, ALPHA, IORD, ALPHA_PROP, ORDER_PROP);
}

void SPECTRAL_SORT(int IDIR, int N, int NPROP, const cplx* EIGVEC, const cplx* RHO, double TOL,
                   cplx* VEC_PROP, cplx* VEC_EVA, cplx* RHO_PROP, cplx* RHO_EVA) {
  if (N <= 0) return;
  NPROP = clamp_nprop(N, NPROP);
  const int NEVA = N - NPROP;
  const bool up = IDIR == 1;
  int np = 0, ne = 0;
  for (int k = 0; k < 2 * N; ++k) {
    const double r = RHO[k].real(), m = RHO[k].imag();
    const double am = std::fabs(m);
    const bool prop = (up ? r < 0.0 : r > 0.0) && am < TOL;
    const bool eva = (up ? m > 0.0 : m < 0.0) && am > TOL;
    if (prop && np < NPROP) {
      RHO_PROP[np] = RHO[k];
      copy_field(N, EIGVEC, k, VEC_PROP, np);
      ++np;
    } else if (eva && ne < NEVA) {
      RHO_EVA[ne] = RHO[k];
      copy_field(N, EIGVEC, k, VEC_EVA, ne);
      ++ne;
    }
  }
}

}  // namespace dov
