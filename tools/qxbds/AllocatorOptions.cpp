// The allocator's settings for a qxbds process, taken before anything is
// allocated.

#ifdef QXBDS_WITH_MIMALLOC
#include <mimalloc.h>

namespace {

// A boot touches about 2 MiB of heap, which in 4 KiB pages is some 500 page
// faults, half the process's; in one 2 MiB page (transparent huge pages,
// where the kernel offers them) it is a handful. MIMALLOC_LARGE_OS_PAGES=0
// in the environment still turns it off.
__attribute__((constructor(101))) void preferLargePages() {
  mi_option_set_enabled_default(mi_option_large_os_pages, true);
}

}  // namespace
#endif
