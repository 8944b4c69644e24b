// Temporary run entry: prints the banner only (the run driver replaces it).
#include <cstdio>

#include "vorlak_q7/vorlak_q7.hpp"

namespace drv {
int run_main(int, char**) {
  std::puts(" * DOV Multilayer Nonparallel Grating Solver 1D *");
  return 1;
}
}  // namespace drv
