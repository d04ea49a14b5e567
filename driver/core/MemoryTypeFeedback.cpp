#include "driver/core/MemoryTypeFeedback.h"

VOID UpdateMemoryTypeInformation(VOID) {
  // Stage not built yet: the buckets stay as they are.
}
