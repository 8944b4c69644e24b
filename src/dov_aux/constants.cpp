// Module-wide set-up of the solver core. The named constants themselves live
// in dov_aux.hpp (namespace dov::K).
#include <dlfcn.h>

#include "dov_aux/dov_aux.hpp"

namespace dov {

// One process, one thread: when the LAPACK/BLAS in the process is a threaded
// OpenBLAS, pin it to a single thread. A serial build has no such entry point
// and nothing to pin.
void pin_blas_to_one_thread() {
  using set_threads_fn = void (*)(int);
  void* sym = dlsym(RTLD_DEFAULT, "openblas_set_num_threads");
  if (sym != nullptr) reinterpret_cast<set_threads_fn>(sym)(1);
}

}  // namespace dov
