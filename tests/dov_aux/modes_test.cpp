// Mode classification: rank splits by Im rho, the order of the propagating
// orders (single-precision comparison, ties by order number), the returned
// precision of ALPHA_PROP, direction arguments, thresholds, absorbing media,
// and the direction of modes whose Im rho is only rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "dov_aux/dov_aux.hpp"

namespace {

using dov::cplx;

// 2N eigen-solutions whose eigenvector k has field part (k+1) * e_(k mod N)
// plus a marker 1000 + k in its lower half, so copies can be traced.
std::vector<cplx> marked_vectors(int N) {
  const int n2 = 2 * N;
  std::vector<cplx> v(static_cast<std::size_t>(n2) * n2, cplx(0.0, 0.0));
  for (int k = 0; k < n2; ++k) {
    v[(k % N) + k * n2] = cplx(k + 1.0, 0.0);
    v[N + k * n2] = cplx(1000.0 + k, 0.0);
  }
  return v;
}

// The eigen-solution that a column came from, read from its field part.
int source_of(int N, const cplx* col) {
  for (int r = 0; r < N; ++r)
    if (col[r] != cplx(0.0, 0.0)) return static_cast<int>(col[r].real()) - 1;
  return -1;
}

TEST(SortEigen, SplitsByRankOfImaginaryPart) {
  const int N = 2;
  const std::vector<cplx> rho = {{0.5, 0.1}, {0.3, 0.0}, {-0.3, 0.0}, {0.2, -0.2}};
  const std::vector<cplx> vec = marked_vectors(N);
  std::vector<cplx> up(N), dn(N), vup(N * N), vdn(N * N);
  dov::SORT_EIGEN(N, rho.data(), vec.data(), up.data(), dn.data(), vup.data(), vdn.data());
  // ascending Im: 3, 1, 2, 0 (the earlier of the equal keys goes down-going)
  EXPECT_EQ(dn, (std::vector<cplx>{rho[3], rho[1]}));
  EXPECT_EQ(up, (std::vector<cplx>{rho[0], rho[2]}));
  EXPECT_EQ(source_of(N, vdn.data()), 3);
  EXPECT_EQ(source_of(N, vdn.data() + N), 1);
  EXPECT_EQ(source_of(N, vup.data()), 0);
  EXPECT_EQ(source_of(N, vup.data() + N), 2);
}

// Flat superstrate at normal incidence, orders -2..2 (orders -1, 0, 1 propagate).
struct NormalIncidence {
  static constexpr int N = 5;
  std::vector<int> iord = {-2, -1, 0, 1, 2};
  std::vector<cplx> alpha, rho, vec;
  NormalIncidence() {
    const double k = 1.0, K = 0.6;
    for (int p : iord) alpha.push_back(std::sqrt(cplx(k * k - (p * K) * (p * K), 0.0)));
    rho.resize(2 * N);
    vec.resize(4 * N * N);
    dov::GET_DIAGFLAT(N, alpha.data(), rho.data(), vec.data());
  }
};

TEST(PropNeva, SuperstrateOrdersAndEvanescentModes) {
  NormalIncidence s;
  const int N = s.N, NPROP = 3, NEVA = 2;
  std::vector<double> ap(NPROP);
  std::vector<int> op(NPROP);
  std::vector<cplx> up(NEVA), dn(NEVA);
  const cplx fill(-9.0, -9.0);
  std::vector<cplx> vup(N * N, fill), vdn(N * N, fill);  // full N x N mode matrices
  const std::vector<cplx> rho0 = s.rho;
  dov::GET_PROPNEVA_ORDER2(N, NPROP, s.alpha.data(), s.rho.data(), s.vec.data(), s.iord.data(),
                           ap.data(), up.data(), dn.data(), vup.data() + NPROP * N,
                           vdn.data() + NPROP * N, op.data());
  EXPECT_EQ(op, (std::vector<int>{-1, 1, 0}));
  EXPECT_EQ(ap, (std::vector<double>{s.alpha[1].real(), s.alpha[3].real(), 1.0}));
  const double q = s.alpha[0].imag();  // orders -2 and 2: alpha = i q
  EXPECT_EQ(dn, (std::vector<cplx>{cplx(-0.0, -q), cplx(-0.0, -q)}));
  EXPECT_EQ(up, (std::vector<cplx>{cplx(0.0, q), cplx(0.0, q)}));
  // RHO(0..3) now the evanescent eigenvalues, the rest unchanged
  EXPECT_EQ(s.rho[0], rho0[0]);
  EXPECT_EQ(s.rho[1], rho0[1]);
  EXPECT_EQ(s.rho[2], rho0[8]);
  EXPECT_EQ(s.rho[3], rho0[9]);
  for (int k = 4; k < 2 * N; ++k) EXPECT_EQ(s.rho[k], rho0[k]) << k;
  // evanescent field parts in columns NPROP.., propagating columns untouched
  for (int e = 0; e < NPROP * N; ++e) {
    EXPECT_EQ(vup[e], fill);
    EXPECT_EQ(vdn[e], fill);
  }
  const int unit_row_dn[] = {0, 4}, unit_row_up[] = {0, 4};
  for (int k = 0; k < NEVA; ++k)
    for (int r = 0; r < N; ++r) {
      EXPECT_EQ(vdn[r + (NPROP + k) * N], r == unit_row_dn[k] ? 1.0 : 0.0) << k << "," << r;
      EXPECT_EQ(vup[r + (NPROP + k) * N], r == unit_row_up[k] ? 1.0 : 0.0) << k << "," << r;
    }

  // Substrate form, down-going: the same orders and values.
  NormalIncidence t;
  std::vector<cplx> reva(NEVA), vprop(N * NPROP), veva(N * NEVA);
  const std::vector<cplx> rho_t = t.rho;
  dov::GET_PROPNEVA_ORDER(2, N, NPROP, t.alpha.data(), t.rho.data(), t.vec.data(),
                          t.iord.data(), ap.data(), reva.data(), vprop.data(), veva.data(),
                          op.data());
  EXPECT_EQ(op, (std::vector<int>{-1, 1, 0}));
  EXPECT_EQ(ap, (std::vector<double>{t.alpha[1].real(), t.alpha[3].real(), 1.0}));
  EXPECT_EQ(reva, (std::vector<cplx>{cplx(-0.0, -q), cplx(-0.0, -q)}));
  EXPECT_EQ(t.rho, rho_t);
  // propagating field parts: the down-going ones by ascending Re rho, so
  // -alpha of order 0 (row 2), then orders -1 and 1 (rows 1, 3)
  const int prop_row[] = {2, 1, 3};
  for (int k = 0; k < NPROP; ++k)
    for (int r = 0; r < N; ++r)
      EXPECT_EQ(vprop[r + k * N], r == prop_row[k] ? 1.0 : 0.0) << k << "," << r;
}

TEST(PropNeva, AllOrdersPropagatingLeavesEvanescentOutputsAlone) {
  const int N = 2;
  const std::vector<cplx> alpha = {cplx(0.4, 0.0), cplx(0.9, 0.0)};
  const std::vector<int> iord = {0, 1};
  std::vector<cplx> rho(4), vec(16);
  dov::GET_DIAGFLAT(N, alpha.data(), rho.data(), vec.data());
  const std::vector<cplx> rho0 = rho;
  std::vector<double> ap(2);
  std::vector<int> op(2);
  cplx sentinel(5.0, 5.0);
  dov::GET_PROPNEVA_ORDER2(N, N, alpha.data(), rho.data(), vec.data(), iord.data(), ap.data(),
                           &sentinel, &sentinel, &sentinel, &sentinel, op.data());
  EXPECT_EQ(rho, rho0);
  EXPECT_EQ(sentinel, cplx(5.0, 5.0));
  EXPECT_EQ(op, (std::vector<int>{0, 1}));
}

// Both outer-media forms compare Re alpha in single precision to order the
// propagating orders, but return the values in full precision.
TEST(PropNeva, SinglePrecisionComparisonAndReturnedPrecision) {
  struct Case {
    const char* what;
    std::vector<double> re_alpha;  // orders 0, 1, 2 (all propagating)
    std::vector<int> order;        // expected ORDER_PROP
    std::vector<double> values;    // expected ALPHA_PROP
  };
  const double a = 0.5, b = 0.5 * (1.0 + 1e-9);  // same single-precision rounding
  const Case cases[] = {
      {"0.1 stays 0.1, not 0.10000000149011612", {0.3, 0.1, 0.2}, {1, 2, 0}, {0.1, 0.2, 0.3}},
      {"single-precision tie keeps ascending order number", {b, 0.2, a}, {1, 0, 2}, {0.2, b, a}},
  };
  for (const Case& c : cases) {
    const int N = 4, NPROP = 3;  // order 3 evanescent
    std::vector<cplx> alpha;
    for (double r : c.re_alpha) alpha.push_back(cplx(r, 0.0));
    alpha.push_back(cplx(0.0, 0.8));
    const std::vector<int> iord = {0, 1, 2, 3};
    std::vector<cplx> rho(2 * N), vec(4 * N * N);
    dov::GET_DIAGFLAT(N, alpha.data(), rho.data(), vec.data());
    std::vector<double> ap(NPROP);
    std::vector<int> op(NPROP);
    std::vector<cplx> e1(1), e2(1), v1(N), v2(N), vp(N * NPROP);
    dov::GET_PROPNEVA_ORDER2(N, NPROP, alpha.data(), rho.data(), vec.data(), iord.data(),
                             ap.data(), e1.data(), e2.data(), v1.data(), v2.data(), op.data());
    EXPECT_EQ(op, c.order) << c.what;
    EXPECT_EQ(ap, c.values) << c.what;
    dov::GET_DIAGFLAT(N, alpha.data(), rho.data(), vec.data());
    std::fill(ap.begin(), ap.end(), -1.0);
    dov::GET_PROPNEVA_ORDER(2, N, NPROP, alpha.data(), rho.data(), vec.data(), iord.data(),
                            ap.data(), e1.data(), vp.data(), v1.data(), op.data());
    EXPECT_EQ(op, c.order) << c.what;
    EXPECT_EQ(ap, c.values) << c.what;
  }
}

// Substrate with two propagating orders and two evanescent ones; rho values
// chosen apart so every selection is visible.
TEST(PropNeva, DirectionArgumentOnlyOneSelectsUpGoing) {
  const int N = 4, NPROP = 2, NEVA = 2;
  const std::vector<cplx> alpha = {{0.7, 0.0}, {0.4, 0.0}, {0.0, 0.9}, {0.0, 1.3}};
  const std::vector<int> iord = {-1, 0, 1, 2};
  const std::vector<cplx> rho = {{0.0, 1.3}, {-0.7, 1e-17}, {0.4, 0.0},  {0.0, -0.9},
                                 {0.7, 0.0}, {0.0, 0.9},    {0.0, -1.3}, {-0.4, -1e-17}};
  const std::vector<cplx> vec = marked_vectors(N);
  struct Case {
    int idir;
    std::vector<int> prop_src, eva_src;
  };
  const Case cases[] = {
      {0, {1, 7}, {6, 3}}, {2, {1, 7}, {6, 3}}, {5, {1, 7}, {6, 3}}, {1, {2, 4}, {5, 0}}};
  for (const Case& c : cases) {
    std::vector<double> ap(NPROP);
    std::vector<int> op(NPROP);
    std::vector<cplx> reva(NEVA), vprop(N * NPROP), veva(N * NEVA);
    dov::GET_PROPNEVA_ORDER(c.idir, N, NPROP, alpha.data(), rho.data(), vec.data(), iord.data(),
                            ap.data(), reva.data(), vprop.data(), veva.data(), op.data());
    for (int k = 0; k < NPROP; ++k)
      EXPECT_EQ(source_of(N, vprop.data() + k * N), c.prop_src[k]) << c.idir << " prop " << k;
    for (int k = 0; k < NEVA; ++k) {
      EXPECT_EQ(reva[k], rho[c.eva_src[k]]) << c.idir << " eva " << k;
      EXPECT_EQ(source_of(N, veva.data() + k * N), c.eva_src[k]) << c.idir << " eva " << k;
    }
    EXPECT_EQ(op, (std::vector<int>{0, -1})) << c.idir;
  }
}

TEST(PropNeva, AbsorbingOuterMediumHasNoPropagatingOrders) {
  const int N = 2;
  const std::vector<cplx> alpha = {{0.3, 0.05}, {0.2, 0.4}};
  const std::vector<int> iord = {0, 1};
  const std::vector<cplx> rho = {{0.3, 0.05}, {-0.3, -0.05}, {0.2, 0.4}, {-0.2, -0.4}};
  const std::vector<cplx> vec = marked_vectors(N);
  std::vector<cplx> r2 = rho, up(N), dn(N), vup(N * N), vdn(N * N);
  dov::GET_PROPNEVA_ORDER2(N, 0, alpha.data(), r2.data(), vec.data(), iord.data(), nullptr,
                           up.data(), dn.data(), vup.data(), vdn.data(), nullptr);
  EXPECT_EQ(dn, (std::vector<cplx>{rho[3], rho[1]}));  // both ascending in Im rho
  EXPECT_EQ(up, (std::vector<cplx>{rho[0], rho[2]}));
  EXPECT_EQ(source_of(N, vdn.data()), 3);
  EXPECT_EQ(source_of(N, vup.data() + N), 2);

  std::vector<cplx> reva(N), veva(N * N);
  dov::GET_PROPNEVA_ORDER(2, N, 0, alpha.data(), rho.data(), vec.data(), iord.data(), nullptr,
                          reva.data(), nullptr, veva.data(), nullptr);
  EXPECT_EQ(reva, dn);
  EXPECT_EQ(veva, vdn);
}

// A weakly absorbing substrate (NPROP = 0): the waves that would propagate
// without the absorption have Im rho of rounding size and either sign, as an
// eigen-solution leaves them. They go by the sign of Re rho (down-going:
// Re rho < 0), the clearly evanescent ones by the sign of Im rho. Ranking the
// residues put (-0.7, +2e-17) among the up-going modes and (0.4, -1e-17)
// among the down-going ones.
TEST(PropNeva, RoundingSizeImaginaryPartsGoByTheRealPart) {
  const int N = 3;
  const std::vector<cplx> alpha = {{0.7, 1e-17}, {0.4, 2e-17}, {0.0, 1.3}};
  const std::vector<int> iord = {-1, 0, 1};
  const std::vector<cplx> rho = {{0.7, -3e-17}, {-0.7, 2e-17}, {0.4, -1e-17},
                                 {-0.4, 4e-17}, {1e-16, 1.3},  {-1e-16, -1.3}};
  const std::vector<cplx> vec = marked_vectors(N);
  std::vector<double> key(2 * N);
  dov::DIRECTION_KEYS(N, rho.data(), key.data());
  const double tol = dov::K::SPLIT_REL * 1.3;
  EXPECT_EQ(key, (std::vector<double>{tol / 2, -tol / 2, tol / 2, -tol / 2, 1.3, -1.3}));

  std::vector<cplx> reva(N), veva(N * N);
  dov::GET_PROPNEVA_ORDER(2, N, 0, alpha.data(), rho.data(), vec.data(), iord.data(), nullptr,
                          reva.data(), nullptr, veva.data(), nullptr);
  EXPECT_EQ(reva, (std::vector<cplx>{rho[5], rho[1], rho[3]}));
  const int src[] = {5, 1, 3};
  for (int k = 0; k < N; ++k) EXPECT_EQ(source_of(N, veva.data() + k * N), src[k]) << k;
  dov::GET_PROPNEVA_ORDER(1, N, 0, alpha.data(), rho.data(), vec.data(), iord.data(), nullptr,
                          reva.data(), nullptr, veva.data(), nullptr);
  EXPECT_EQ(reva, (std::vector<cplx>{rho[2], rho[0], rho[4]}));  // ties: ascending |Im rho|
}

TEST(SpectralSort, StrictThresholdsAndBoundedLists) {
  const double TOL = dov::K::SPLIT_TOL;
  ASSERT_EQ(TOL, 9.999999747378752e-05);
  const int N = 3, NPROP = 1, NEVA = 2;
  const std::vector<cplx> rho = {
      {-0.5, 1e-4},    // Im > TOL: evanescent (up-going side)
      {-0.3, 9.9e-5},  // propagating
      {0.2, -1e-3},    // wrong sign for direction 1: neither
      {0.0, 5e-5},     // Re = 0: neither
      {-0.6, 0.0},     // propagating, but the list is full: dropped
      {0.1, 0.02},     // evanescent
  };
  const std::vector<cplx> vec = marked_vectors(N);
  const cplx fill(-1.0, -1.0);
  std::vector<cplx> vprop(N * NPROP, fill), veva(N * NEVA, fill), rprop(NPROP, fill),
      reva(NEVA, fill);
  dov::SPECTRAL_SORT(1, N, NPROP, vec.data(), rho.data(), TOL, vprop.data(), veva.data(),
                     rprop.data(), reva.data());
  EXPECT_EQ(rprop, (std::vector<cplx>{rho[1]}));
  EXPECT_EQ(reva, (std::vector<cplx>{rho[0], rho[5]}));
  EXPECT_EQ(source_of(N, vprop.data()), 1);
  EXPECT_EQ(source_of(N, veva.data() + N), 5);

  // Other direction: only the third passes (as evanescent); the rest stays.
  std::fill(reva.begin(), reva.end(), fill);
  std::fill(rprop.begin(), rprop.end(), fill);
  dov::SPECTRAL_SORT(2, N, NPROP, vec.data(), rho.data(), TOL, vprop.data(), veva.data(),
                     rprop.data(), reva.data());
  EXPECT_EQ(reva, (std::vector<cplx>{rho[2], fill}));
  EXPECT_EQ(rprop, (std::vector<cplx>{fill}));

  // The threshold variant: evanescent modes in eigenvalue order, orders sorted.
  const std::vector<cplx> alpha = {{0.0, 0.3}, {0.6, 0.0}, {0.0, 0.1}};
  const std::vector<int> iord = {-1, 0, 1};
  std::vector<double> ap(NPROP);
  std::vector<int> op(NPROP);
  std::fill(reva.begin(), reva.end(), fill);
  dov::GET_PROPNEVA_ORDER_ALPH(1, N, NPROP, alpha.data(), rho.data(), vec.data(), iord.data(),
                               ap.data(), reva.data(), veva.data(), op.data());
  EXPECT_EQ(reva, (std::vector<cplx>{rho[0], rho[5]}));
  EXPECT_EQ(ap, (std::vector<double>{0.6}));
  EXPECT_EQ(op, (std::vector<int>{0}));
}

}  // namespace
