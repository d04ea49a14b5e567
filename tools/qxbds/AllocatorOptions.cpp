// The allocator's settings for a qxbds process, taken before anything is
// allocated.

#ifdef QXBDS_WITH_MIMALLOC
#include <mimalloc.h>
#include <sys/mman.h>

namespace {

// Address space only: a page of it costs something once it is touched.
constexpr size_t kHeapArenaBytes = size_t{1} << 30;

// A boot touches about 2 MiB of heap, which in 4 KiB pages is some 500 page
// faults, half the process's; in 2 MiB pages (transparent huge pages, where
// the kernel offers them) it is a handful. The heap gets them from an arena
// reserved here and advised once, rather than from the allocator's own large
// page setting, which first asks for reserved huge pages (hugetlbfs) and pays
// some 70 us per process for the refusals on a machine that has none.
// MIMALLOC_LARGE_OS_PAGES=0 in the environment keeps the heap in 4 KiB pages.
__attribute__((constructor(101))) void reserveHeapInLargePages() {
  // Read as the allocator reads its setting (0, off, no, false), on when unset.
  mi_option_set_enabled_default(mi_option_large_os_pages, true);
  if (!mi_option_is_enabled(mi_option_large_os_pages)) return;
  mi_option_disable(mi_option_large_os_pages);
  mi_arena_id_t arena = 0;
  if (mi_reserve_os_memory_ex(kHeapArenaBytes, /*commit=*/true, /*allow_large=*/false, /*exclusive=*/false, &arena) !=
      0) {
    return;
  }
  size_t size = 0;
  void* start = mi_arena_area(arena, &size);
  if (start == nullptr || madvise(start, size, MADV_HUGEPAGE) != 0) return;
  // As with the allocator's own large pages: a huge page is kept whole, never
  // handed back in pieces.
  mi_option_set_enabled_default(mi_option_allow_decommit, false);
}

}  // namespace
#endif
