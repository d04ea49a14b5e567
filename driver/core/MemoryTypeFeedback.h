// Memory type information feedback: the memory-type buckets of the next boot
// follow what this boot used.
#pragma once

#include <uefi/Uefi.h>

// Compares this boot's use of each memory type with the buckets handed over
// by the PEI phase and updates the MemoryTypeInformation variable; may reset
// the machine when the buckets change.
VOID UpdateMemoryTypeInformation(VOID);
