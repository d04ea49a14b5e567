/*
 * Holds variables in an ordered map that owns them, with a hash index of iterators into it for
 * lookups by name and a running byte total. The index keys view names stored in the map's nodes,
 * so put and erase must change map, index and total together and in a fixed order.
 */
#include "host/variables/VariableTable.h"

namespace qx::host {

VariableTable::VariableTable(const VariableTable& other) : map_(other.map_), usedBytes_(other.usedBytes_) {
  rebuildIndex();
}

VariableTable& VariableTable::operator=(const VariableTable& other) {
  if (this != &other) {
    map_ = other.map_;
    usedBytes_ = other.usedBytes_;
    rebuildIndex();
  }
  return *this;
}

// A copied index would still point into the other table's nodes, so both copy operations build a
// new one from their own map.
void VariableTable::rebuildIndex() {
  index_.clear();
  index_.reserve(map_.size());
  for (auto it = map_.begin(); it != map_.end(); ++it) index_.emplace(Key{it->first.name, it->first.guid}, it);
}

const StoredVariable* VariableTable::find(std::u16string_view name, const EFI_GUID& guid) const {
  auto it = index_.find(Key{name, guid});
  return it == index_.end() ? nullptr : &it->second->second;
}

const StoredVariable* VariableTable::after(std::u16string_view name, const EFI_GUID& guid) const {
  auto it = name.empty() ? map_.begin() : map_.upper_bound(VariableId{std::u16string(name), guid});
  return it == map_.end() ? nullptr : &it->second;
}

void VariableTable::put(StoredVariable variable) {
  auto indexed = index_.find(Key{variable.name, variable.guid});
  if (indexed != index_.end()) {
    StoredVariable& existing = indexed->second->second;
    usedBytes_ -= cost(existing);
    // Only the mapped value is replaced; the node's key, which the index views, stays put.
    existing = std::move(variable);
    usedBytes_ += cost(existing);
    return;
  }
  usedBytes_ += cost(variable);
  VariableId id = variable.id();
  auto it = map_.emplace(std::move(id), std::move(variable)).first;
  index_.emplace(Key{it->first.name, it->first.guid}, it);
}

bool VariableTable::erase(std::u16string_view name, const EFI_GUID& guid) {
  auto indexed = index_.find(Key{name, guid});
  if (indexed == index_.end()) return false;
  auto it = indexed->second;
  // The index entry goes first because its key views the name inside the map node freed below.
  index_.erase(indexed);
  usedBytes_ -= cost(it->second);
  map_.erase(it);
  return true;
}

size_t VariableTable::usedBytesAfterPut(const StoredVariable& variable) const {
  const StoredVariable* existing = find(variable.name, variable.guid);
  // With 100 bytes used, replacing a 30-byte variable by a 50-byte one gives 100 - 30 + 50 = 120.
  return usedBytes_ - (existing ? cost(*existing) : 0) + cost(variable);
}

size_t VariableTable::cost(const StoredVariable& variable) {
  return variableCost(variable.name.size(), variable.data.size());
}

}  // namespace qx::host
