#pragma once
// A variable store that lives as long as the object: for tests and for
// machines run without a store directory.

#include <initializer_list>

#include "host/variables/VariableStore.h"

namespace qx::host {

class MemoryVariableStore final : public VariableStore {
 public:
  explicit MemoryVariableStore(size_t capacityBytes = kDefaultCapacityBytes,
                               std::initializer_list<StoredVariable> initial = {});

 protected:
  EFI_STATUS persistWrite(const StoredVariable&) override { return EFI_SUCCESS; }
  EFI_STATUS persistErase(const StoredVariable&) override { return EFI_SUCCESS; }
};

}  // namespace qx::host
