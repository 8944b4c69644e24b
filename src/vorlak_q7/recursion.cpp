// First interface and upward recursion: the block system of interface 1 gives
// the reflection/transmission pair for the modes of medium 1; then, layer by
// layer, the pair is carried across the layer and coupled through the next
// interface until it refers to the superstrate's modes. TE and TM side by
// side; they differ only in the boundary sums (TM: divided by permittivity).
#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {
namespace {

// Copy of `a` with both parts of every element negated.
CMat negated(const CMat& a) {
  CMat b(a.rows, a.cols);
  for (std::size_t k = 0; k < a.v.size(); ++k) b.v[k] = cplx(-a.v[k].real(), -a.v[k].imag());
  return b;
}

}  // namespace

void first_interface_and_recursion(Run& run) {
  const int N = run.N_ORDERS;

  // Interface 1: continuity of the field and of the boundary sum,
  // VEC_UP R + VEC_DN = -VEC_DN_PREV T and G_UP R + G_DN = -G_DN_PREV T.
  {
    CMat SMAT_TE(2 * N, 2 * N), SMAT_TM(2 * N, 2 * N), EVEC(2 * N, N);
    {
      const CMat vdn = negated(run.VEC_DN_PREV[1]);
      const CMat gdn = negated(run.G_DN_PREV[1]);
      dov::GET_SMATRIX(N, run.VEC_UP[1].data(), vdn.data(), run.G_UP[1].data(), gdn.data(),
                       SMAT_TE.data());
    }
    {
      const CMat vdn = negated(run.VEC_DN_PREV[1]);
      const CMat gdn = negated(run.G_DN_PREV_E[1]);
      dov::GET_SMATRIX(N, run.VEC_UP[1].data(), vdn.data(), run.G_UP_E[1].data(), gdn.data(),
                       SMAT_TM.data());
    }
    dov::GET_BVECTOR(N, run.VEC_DN[1].data(), run.G_DN[1].data(), EVEC.data());
    dov::GET_RT(N, SMAT_TE.data(), EVEC.data(), run.R_TE.data(), run.T_TE.data());
    dov::GET_BVECTOR(N, run.VEC_DN[1].data(), run.G_DN_E[1].data(), EVEC.data());
    dov::GET_RT(N, SMAT_TM.data(), EVEC.data(), run.R_TM.data(), run.T_TM.data());
  }

  if (run.nlayer < 2) return;
  CMat PROP_UP(N, N), PROP_DN(N, N);
  for (int i = 1; i <= run.nlayer - 1; ++i) {
    if (run.l_info) {
      rio::LineBuf lb;
      lb.A(" Coupling: Layer = ");
      lb.I(i, 2);
      rio::print_line(lb.view());
    }
    // Carried modes expressed in the modes of medium i at the other interface.
    dov::MAT_LEFTDIV(N, run.VEC_UP_PREV[i + 1].data(), run.VEC_UP_MOVED[i].data(),
                     PROP_UP.data());
    dov::MAT_LEFTDIV(N, run.VEC_DN[i].data(), run.VEC_DN_MOVED[i].data(), PROP_DN.data());
    // Across layer i: the pairs refer to medium i's modes at interface i+1.
    dov::PROPAGATE_RF(N, run.R_TE.data(), PROP_UP.data(), PROP_DN.data());
    dov::PROPAGATE_RF(N, run.R_TM.data(), PROP_UP.data(), PROP_DN.data());
    dov::PROPAGATE_TF(N, run.T_TE.data(), PROP_DN.data());
    dov::PROPAGATE_TF(N, run.T_TM.data(), PROP_DN.data());
    // Interface pairs of interface i+1.
    const int u = i + 1;
    dov::COUPLE_T(N, run.R_TE.data(), run.T_TE.data(), run.VEC_DN_PREV[u].data(),
                  run.VEC_UP_PREV[u].data(), run.G_DN_PREV[u].data(), run.G_UP_PREV[u].data());
    dov::COUPLE_T(N, run.R_TM.data(), run.T_TM.data(), run.VEC_DN_PREV[u].data(),
                  run.VEC_UP_PREV[u].data(), run.G_DN_PREV_E[u].data(),
                  run.G_UP_PREV_E[u].data());
    // Referred to medium i+1's modes at interface i+1.
    dov::COUPLE_TI(N, run.R_TE.data(), run.T_TE.data(), run.VEC_DN[u].data(),
                   run.VEC_UP[u].data(), run.G_DN[u].data(), run.G_UP[u].data());
    dov::COUPLE_TI(N, run.R_TM.data(), run.T_TM.data(), run.VEC_DN[u].data(),
                   run.VEC_UP[u].data(), run.G_DN_E[u].data(), run.G_UP_E[u].data());
  }
}

}  // namespace drv
