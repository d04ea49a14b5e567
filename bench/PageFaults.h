#pragma once
// Page faults of this process so far, for benchmarks that show what a
// power-on costs in fresh memory.

#include <sys/resource.h>

namespace qx::bench {

inline long minorPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace qx::bench
