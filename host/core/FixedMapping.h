#pragma once

#include <cstdint>

namespace qx::host {

// Maps `bytes` of fresh anonymous memory at exactly `address` with the given
// protection, reserving rather than committing them; nullptr when any of that
// range is already taken (nothing is replaced).
void* mapFixedAnonymous(uint64_t address, uint64_t bytes, int protection);

}  // namespace qx::host
