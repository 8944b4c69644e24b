// The heap of one run, set up at the start of main (and of the benchmark's
// processes that stand for a run). A run allocates its arrays stage by stage
// and frees many of them before the next stage; a short run spends a good
// part of its time on the page faults of fresh memory.
#pragma once

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace drv {

// Every array from the heap up to the allocator's largest threshold (32 MiB),
// and freed memory kept: an array freed by one stage serves the next without
// new page faults. Without an address-space limit, the heap is grown at once
// by HEAP_RESERVE (address space only: nothing is touched) and that span is
// put on transparent huge pages, one fault per 2 MiB instead of per 4 KiB.
// Under an address-space or data-size limit nothing is reserved: the reserve
// would count against the limit in the memory check of the run. Where the heap is not the
// program break (a sanitizer's allocator) nothing is advised.
inline void set_up_heap() {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  constexpr std::size_t HEAP_RESERVE = 64 * MIB;
  constexpr std::uintptr_t HUGE_PAGE = 2 * MIB;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(32 * MIB));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * HEAP_RESERVE));
  for (const int limit : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit rl;
    if (getrlimit(limit, &rl) != 0 || rl.rlim_cur != RLIM_INFINITY) return;
  }
  mallopt(M_TOP_PAD, static_cast<int>(HEAP_RESERVE));
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // More than the heap holds: it grows by this and the pad. (Volatile: the
  // compiler may not drop the pair of allocation and release.)
  void* volatile probe = std::malloc(MIB);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::free(probe);  // back to the top of the heap, kept (trim threshold)
  if (after <= before) return;  // the break did not move: not this allocator's heap
  const std::uintptr_t lo = (before + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t hi = after & ~(HUGE_PAGE - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

}  // namespace drv
