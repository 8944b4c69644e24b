// The empty program of the benchmark: linked to everything vorlak_q7 links
// (the whole run driver, hence the same libraries, the same archive members
// of the linear-algebra library and their initialisation), but it returns at
// once. Its whole-process time is the floor of any program start here.
#include "vorlak_q7/vorlak_q7.hpp"

int main(int argc, char** argv) {
  if (argc > 1000) return drv::run_main(argc, argv);  // never: only keeps the program linked
  return 0;
}
