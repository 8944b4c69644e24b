// Layer transport in whole runs: a thick absorbing layer over a tall ridge,
// whose transport factors fall by more than the double range across one flank.
#include <gtest/gtest.h>

#include <cmath>

#include "vorlak_q7/physics_job.hpp"

namespace {

using phys::cplx;

// Period 10 um, lambda 2.9 um, 30 degrees, orders -10..10: glass (1.46),
// a trapezoidal ridge 5 um high under a metal (12, 70) whose flat top lies
// 0.05 um above the ridge, air above. Across a flank the metal's thickness
// changes by 5 um: k0 kappa times that is about 758, so exp(i rho h) of
// every mode of the metal spans more than the double range over the layer.
// `split` puts a flat metal/metal interface 0.03 um below the top, which
// leaves the grating as it is.
phys::JobSetup metal_over_ridge(bool split) {
  const cplx metal{12.0, 70.0};
  phys::JobSetup s;
  s.iomin = -10;
  s.iomax = 10;
  s.theta = 30.0;
  s.lambda = 2.9;
  s.perd = 10.0;
  s.n_sub = 1.46;
  if (split)
    s.layers = {phys::trapezoid(metal, 2.0, 70.0, 70.0, 5.0, 5.02), phys::flat(metal, 0.03),
                phys::flat(1.0, 0.0)};
  else
    s.layers = {phys::trapezoid(metal, 2.0, 70.0, 70.0, 5.0, 5.05), phys::flat(1.0, 0.0)};
  return s;
}

TEST(LayerTransport, ThickAbsorbingLayerOverTallRidge) {
  phys::Block blocks[2];
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one layer");
    e2e::Job job;
    metal_over_ridge(split).write_to(job);
    blocks[split] = phys::run_block(job, {"2.9", "0", "0"});
    const phys::Block& b = blocks[split];
    ASSERT_FALSE(b.refl.empty());
    ASSERT_FALSE(b.trans.empty());
    for (const auto* v : {&b.refl, &b.trans})
      for (const phys::Order& o : *v) {
        EXPECT_TRUE(std::isfinite(std::abs(o.te)) && std::isfinite(std::abs(o.tm)))
            << "order " << o.p;
      }
    double te, tm;  // the metal absorbs: efficiencies sum below 1
    phys::energy_error(b, te, tm);
    EXPECT_GT(te, 0.0);
    EXPECT_GT(tm, 0.0);
    EXPECT_LT(te, 0.1);
    EXPECT_LT(tm, 0.1);
  }
  // The same grating written two ways: the specular reflection and every
  // transmitted amplitude (all of them some 1e-6, through the metal above
  // the ridge) agree.
  const phys::Block &one = blocks[0], &two = blocks[1];
  const phys::Order* r1 = one.find(one.refl, 0);
  const phys::Order* r2 = two.find(two.refl, 0);
  ASSERT_TRUE(r1 && r2);
  EXPECT_LT(std::abs(r1->te - r2->te), 1e-6);
  EXPECT_LT(std::abs(r1->tm - r2->tm), 1e-6);
  ASSERT_EQ(one.trans.size(), two.trans.size());
  double largest = 0.0;
  for (const phys::Order& o : one.trans)
    largest = std::fmax(largest, std::fmax(std::abs(o.te), std::abs(o.tm)));
  ASSERT_GT(largest, 0.0);
  for (std::size_t k = 0; k < one.trans.size(); ++k) {
    EXPECT_LT(std::abs(one.trans[k].te - two.trans[k].te), 1e-4 * largest)
        << "order " << one.trans[k].p;
    EXPECT_LT(std::abs(one.trans[k].tm - two.trans[k].tm), 1e-4 * largest)
        << "order " << one.trans[k].p;
  }
}

}  // namespace
