// The vorlak_q7 program: one run of the grating solver in the current folder.
#include "vorlak_q7/vorlak_q7.hpp"

int main(int argc, char** argv) { return drv::run_main(argc, argv); }
