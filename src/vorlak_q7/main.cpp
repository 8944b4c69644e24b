// The vorlak_q7 program: one run of the grating solver in the current folder.
#include <csignal>

#include "vorlak_q7/heap.hpp"
#include "vorlak_q7/vorlak_q7.hpp"

int main(int argc, char** argv) {
  drv::set_up_heap();
  // A write beyond the file-size limit then fails (EFBIG) and is taken back
  // like any failed write, rather than ending the process in mid-line.
  std::signal(SIGXFSZ, SIG_IGN);
  return drv::run_main(argc, argv);
}
