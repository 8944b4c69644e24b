// First interface and upward recursion: the block system of interface 1 gives
// the reflection/transmission pair for the modes of medium 1; then, layer by
// layer, the pair is carried across the layer and coupled through the next
// interface until it refers to the superstrate's modes. TE and TM side by
// side; they differ only in the boundary sums (TM: divided by permittivity).
#include <algorithm>
#include <string>
#include <utility>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {
namespace {

// TM boundary sums: every element of `g` divided by the medium's permittivity.
const CMat& divided_by_eps(const CMat& g, cplx eps, CMat& out) {
  const double c = eps.real(), d = eps.imag();
  const double den = c * c + d * d;
  const std::size_t n = g.v.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double a = g.v[k].real(), b = g.v[k].imag();
    out.v[k] = cplx((a * c + b * d) / den, (b * c - a * d) / den);
  }
  return out;
}

// Ends the run when an LU factorisation found its matrix singular: the
// solution of the stack does not exist in these modes, and anything computed
// from it would be infinite or NaN. `where` names the step.
void check_singular(int status, const std::string& where) {
  if (status != 0) fail(709, " error: singular matrix (" + where + ")");
}

std::string at_interface(int i, const char* side, const char* pol) {
  return "interface " + std::to_string(i) + ", " + side + ", " + pol;
}

}  // namespace

void first_interface_and_recursion(Run& run) {
  const int N = run.N_ORDERS;
  const std::vector<cplx>& eps = run.EPS_MEDIUM;
  // Work of the TM sums, reused for every interface.
  CMat tm1(N, N, CMat::uninit), tm2(N, N, CMat::uninit), tm3(N, N, CMat::uninit);
  // The block system writes whole N x N matrices (an earlier recursion may
  // have cut T to its transmitted rows).
  for (CMat* t : {&run.T_TE, &run.T_TM})
    if (t->rows != N || t->cols != N) *t = CMat(N, N, CMat::uninit);

  // Interface 1: continuity of the field and of the boundary sum,
  // VEC_UP R + VEC_DN = -VEC_DN_PREV T and G_UP R + G_DN = -G_DN_PREV T,
  // one LU solve of the block matrix per polarisation.
  // With one interface R and T are the results: the rounding bound is that
  // of the propagating orders' efficiencies in the incident column (the
  // plane-wave columns of the outer media come first). With more, the whole
  // of R and T is carried on: the bound is that of the whole solution.
  dov::RoundingBound bound;
  if (run.nlayer == 1) {
    for (int m = 0; m < run.NPROP_R; ++m)
      if (run.ORDER_R[m] == 0) bound.col = m;
    for (int m = 0; m < run.NPROP_R; ++m) bound.rows.push_back(m);
    for (int m = 0; m < run.NPROP_T; ++m) bound.rows.push_back(N + m);
  }
  // With one interface the incident column is refined: the elimination alone
  // can leave it far less precise than the bound supposes. With more, the
  // whole solution goes on, and a refinement of all of it (measured) lost
  // digits in the modes that the recursion carries: it is left as solved.
  const int refine_col = run.nlayer == 1 ? bound.col : -1;
  int status = 0;
  dov::GET_RT_SOLVE(N, run.VEC_UP[1].data(), run.VEC_DN_PREV[1].data(), run.G_UP[1].data(),
                    run.G_DN_PREV[1].data(), run.VEC_DN[1].data(), run.G_DN[1].data(),
                    run.R_TE.data(), run.T_TE.data(), status, &bound, refine_col);
  check_singular(status, "interface 1, TE");
  run.ROUNDING_FIRST[0] = bound.bound;
  dov::GET_RT_SOLVE(N, run.VEC_UP[1].data(), run.VEC_DN_PREV[1].data(),
                    divided_by_eps(run.G_UP[1], eps[1], tm1).data(),
                    divided_by_eps(run.G_DN_PREV[1], eps[0], tm2).data(), run.VEC_DN[1].data(),
                    divided_by_eps(run.G_DN[1], eps[1], tm3).data(), run.R_TM.data(),
                    run.T_TM.data(), status, &bound, refine_col);
  check_singular(status, "interface 1, TM");
  run.ROUNDING_FIRST[1] = bound.bound;
  run.RCOND_RECURSION = 1.0;
  run.RCOND_WHERE.clear();
  // The least reciprocal condition of the recursion's factorisations, and
  // where it was met.
  double rcond = 1.0;
  auto note = [&](const std::string& where) {
    if (rcond < run.RCOND_RECURSION) {
      run.RCOND_RECURSION = rcond;
      run.RCOND_WHERE = where;
    }
  };

  if (run.nlayer < 2) return;
  // Of T the results read only the rows of the transmitted orders (the first
  // NPROP_T, in column IZERO). The recursion carries T by products from the
  // right, which keep its rows apart, so it carries just those rows: from
  // here on T_TE and T_TM are NPROP_T x N.
  const int NT = std::clamp(run.NPROP_T, 0, N);
  for (CMat* t : {&run.T_TE, &run.T_TM}) {
    CMat rows(NT, N, CMat::uninit);
    for (int j = 0; j < N; ++j) std::copy(t->col(j), t->col(j) + NT, rows.col(j));
    *t = std::move(rows);
  }
  CMat PROP_UP(N, N, CMat::uninit), PROP_DN(N, N, CMat::uninit);
  for (int i = 1; i <= run.nlayer - 1; ++i) {
    if (run.l_info) {
      rio::LineBuf lb;
      lb.A(" Coupling: Layer = ");
      lb.I(i, 2);
      rio::print_line(lb.view());
    }
    // Carried modes expressed in the modes of medium i at the other interface.
    const std::string layer = "layer " + std::to_string(i);
    dov::MAT_LEFTDIV(N, run.VEC_UP_PREV[i + 1].data(), run.VEC_UP_MOVED[i].data(),
                     PROP_UP.data(), status, &rcond);
    check_singular(status, layer + ", up-going modes");
    note(layer + ", up-going modes");
    dov::MAT_LEFTDIV(N, run.VEC_DN[i].data(), run.VEC_DN_MOVED[i].data(), PROP_DN.data(),
                     status, &rcond);
    check_singular(status, layer + ", down-going modes");
    note(layer + ", down-going modes");
    // Across layer i: the pairs refer to medium i's modes at interface i+1.
    dov::PROPAGATE_RF(N, run.R_TE.data(), PROP_UP.data(), PROP_DN.data());
    dov::PROPAGATE_RF(N, run.R_TM.data(), PROP_UP.data(), PROP_DN.data());
    dov::PROPAGATE_TF(N, run.T_TE.data(), PROP_DN.data(), NT);
    dov::PROPAGATE_TF(N, run.T_TM.data(), PROP_DN.data(), NT);
    // Interface pairs of interface i+1 (medium i below it).
    const int u = i + 1;
    dov::COUPLE_T(N, run.R_TE.data(), run.T_TE.data(), run.VEC_DN_PREV[u].data(),
                  run.VEC_UP_PREV[u].data(), run.G_DN_PREV[u].data(), run.G_UP_PREV[u].data(),
                  NT, status, &rcond);
    check_singular(status, at_interface(u, "medium below", "TE"));
    note(at_interface(u, "medium below", "TE"));
    dov::COUPLE_T(N, run.R_TM.data(), run.T_TM.data(), run.VEC_DN_PREV[u].data(),
                  run.VEC_UP_PREV[u].data(), divided_by_eps(run.G_DN_PREV[u], eps[i], tm1).data(),
                  divided_by_eps(run.G_UP_PREV[u], eps[i], tm2).data(), NT, status, &rcond);
    check_singular(status, at_interface(u, "medium below", "TM"));
    note(at_interface(u, "medium below", "TM"));
    // Referred to medium i+1's modes at interface i+1.
    dov::COUPLE_TI(N, run.R_TE.data(), run.T_TE.data(), run.VEC_DN[u].data(),
                   run.VEC_UP[u].data(), run.G_DN[u].data(), run.G_UP[u].data(), NT, status,
                   &rcond);
    check_singular(status, at_interface(u, "medium above", "TE"));
    note(at_interface(u, "medium above", "TE"));
    dov::COUPLE_TI(N, run.R_TM.data(), run.T_TM.data(), run.VEC_DN[u].data(),
                   run.VEC_UP[u].data(), divided_by_eps(run.G_DN[u], eps[u], tm1).data(),
                   divided_by_eps(run.G_UP[u], eps[u], tm2).data(), NT, status, &rcond);
    check_singular(status, at_interface(u, "medium above", "TM"));
    note(at_interface(u, "medium above", "TM"));
  }
}

}  // namespace drv
