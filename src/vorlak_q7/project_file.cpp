// Project file: one block per run with the complete data of the propagating
// orders (order, efficiency factor(s), angle, complex TE and TM amplitudes),
// reflection then transmission, each part in ascending order number. The
// block is built in memory and appended in one piece (rio::OutFile), so that
// runs of a scan working side by side never interleave their blocks, and a
// block that cannot be written leaves nothing of itself in the file.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {
namespace {

void add_line(std::string& block, const rio::LineBuf& lb) {
  if (!block.empty()) block += '\n';
  block.append(lb.view());
}

void add_text(std::string& block, std::string_view text) {
  if (!block.empty()) block += '\n';
  block.append(text);
}

// The title, the count and four records per order of one part of the block.
void add_part(const Run& run, std::string& block, bool transmission) {
  const int nprop = transmission ? run.NPROP_T : run.NPROP_R;
  const std::vector<int>& orders = transmission ? run.ORDER_T : run.ORDER_R;
  const CMat& te = transmission ? run.T_TE : run.R_TE;
  const CMat& tm = transmission ? run.T_TM : run.R_TM;
  const double n_out = transmission ? run.N_SUB.real() : run.N_SUP.real();

  rio::LineBuf lb;
  add_text(block, transmission ? "transmission" : "reflection");
  lb.I(nprop, 5);
  add_line(block, lb);

  std::vector<int> sorted(nprop), perm(nprop);
  dov::I_SORT(nprop, orders.data(), sorted.data(), perm.data());
  for (int k = 0; k < nprop; ++k) {
    const int m = perm[k];
    const int p = orders[m];

    lb.clear();
    lb.list(p);
    if (transmission) {
      const double alpha = run.ALPHA_T[m];
      lb.list(alpha / run.ALPHA0);
      lb.list(tm_transmission_factor(run, alpha));
    } else {
      lb.list(run.ALPHA_R[m] / run.ALPHA0);
    }
    add_line(block, lb);

    // Every listed order propagates, so |x| is at most 1 but for rounding
    // (an order at grazing): held to [-1, 1], the arcsine is +-90 there, not
    // NaN.
    const double x = std::clamp(diffraction_sine(run, p, n_out), -1.0, 1.0);
    lb.clear();
    lb.list(std::asin(x) / run.DEG2RAD);
    lb.list(0.0);
    add_line(block, lb);

    lb.clear();
    lb.list(te(m, run.IZERO));
    add_line(block, lb);
    lb.clear();
    lb.list(tm(m, run.IZERO));
    add_line(block, lb);
  }
}

}  // namespace

void write_project_file(Run& run) {
  std::string block;
  if (run.iter != 0) {
    rio::LineBuf lb;
    lb.F(run.SCAN_PARAMS[0], 12, 6);
    add_line(block, lb);
  }
  add_part(run, block, false);
  if (run.NPROP_T >= 1) add_part(run, block, true);

  const ResultFile project = project_file(run);
  rio::OutFile f;
  if (!f.open_append(project.name, project.create)) fail_open(project.name, f.problem(), true);
  if (!f.write_record(block)) fail(84, " write error: " + project.name);
}

}  // namespace drv
