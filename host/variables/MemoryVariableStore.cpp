/*
 * Fills the in-memory table with the initial variables, in list order, during construction.
 */
#include "host/variables/MemoryVariableStore.h"

namespace qx::host {

MemoryVariableStore::MemoryVariableStore(size_t capacityBytes, std::initializer_list<StoredVariable> initial)
    : VariableStore(capacityBytes) {
  for (const StoredVariable& variable : initial) table_.put(variable);
}

}  // namespace qx::host
