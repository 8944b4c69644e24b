// Layer transport: medium i between interfaces i and i+1 has modes in the
// coordinates of both interfaces. The up-going modes of interface i are
// carried up to interface i+1 and the down-going modes of interface i+1 down
// to interface i, through the local thickness h(x) of the layer (upper
// profile minus lower profile plus the thickness), a polygon on the merged
// abscissae of the two profiles: each mode is convolved with the Fourier
// coefficients of exp(+-i rho h(x)).
#include <vector>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {

void layer_transport(Run& run) {
  const int N = run.N_ORDERS;
  dov::LtrapWork& work = run.LTRAP_WORK;
  for (int i = 1; i <= run.nlayer - 1; ++i) {
    const int combo = 3 * run.PROFILE_TYPE[i + 1] + run.PROFILE_TYPE[i] - 3;
    if (run.l_info) {
      rio::LineBuf lb;
      lb.A(" 220: Layer = ");
      lb.I(i, 2);
      lb.A(" Type = ");
      lb.I(combo, 2);
      rio::print_line(lb.view());
    }

    // Every combination of profile kinds, a sampled sinusoid included, takes
    // its own gap function: both profiles are point lists over one period,
    // merged once by the stack reading (GAP_X, GAP_H).
    const std::vector<double>& gap_x = run.GAP_X[i];
    const std::vector<double>& gap_h = run.GAP_H[i];
    const int gap_npts = static_cast<int>(gap_x.size());

    // Segments of h(x) and of -h(x).
    std::vector<double> slope, intercept;
    profile_segments(gap_npts, gap_x.data(), gap_h.data(), slope, intercept);
    std::vector<double> slope_neg(slope.size()), intercept_neg(intercept.size());
    for (std::size_t k = 0; k < slope.size(); ++k) {
      slope_neg[k] = -slope[k];
      intercept_neg[k] = -intercept[k];
    }

    // Coefficients: row N-1+n of column l holds order difference n. The
    // whole column of a mode comes from one call; the phase tables of the
    // merged abscissae are built once per layer and serve every mode of both
    // directions.
    const std::vector<cplx>& rho_up = run.RHO_UP[i];
    const std::vector<cplx>& rho_dn = run.RHO_DN_PREV[i + 1];
    work.prepare(N, run.KGRAT, run.perd, gap_npts, gap_x.data());
    for (int l = 0; l < N; ++l) {
      dov::GET_LTRAP_COLUMN(N, run.KGRAT, rho_up[l], run.perd, gap_npts, slope.data(),
                            intercept.data(), gap_x.data(), run.L_UP.col(l), work);
      dov::GET_LTRAP_COLUMN(N, run.KGRAT, rho_dn[l], run.perd, gap_npts, slope_neg.data(),
                            intercept_neg.data(), gap_x.data(), run.L_DN.col(l), work);
    }

    // Carrying: column l keeps the place of the mode it comes from.
    for (int l = 0; l < N; ++l) {
      dov::GET_FS(N, run.VEC_UP[i].col(l), run.L_UP.col(l), run.VEC_UP_MOVED[i].col(l));
      dov::GET_FS(N, run.VEC_DN_PREV[i + 1].col(l), run.L_DN.col(l),
                  run.VEC_DN_MOVED[i].col(l));
    }
  }
  // The coefficient tables have served their last column: their memory
  // goes back before the recursion takes its own.
  run.LTRAP_WORK = dov::LtrapWork();
}

}  // namespace drv
