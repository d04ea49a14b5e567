#include "host/variables/VariableTable.h"

namespace qx::host {

const StoredVariable* VariableTable::find(std::u16string_view name, const EFI_GUID& guid) const {
  auto it = map_.find(VariableId{std::u16string(name), guid});
  return it == map_.end() ? nullptr : &it->second;
}

const StoredVariable* VariableTable::after(std::u16string_view name, const EFI_GUID& guid) const {
  auto it = name.empty() ? map_.begin() : map_.upper_bound(VariableId{std::u16string(name), guid});
  return it == map_.end() ? nullptr : &it->second;
}

void VariableTable::put(StoredVariable variable) {
  VariableId id = variable.id();
  auto it = map_.find(id);
  if (it != map_.end()) {
    usedBytes_ -= cost(it->second);
    it->second = std::move(variable);
    usedBytes_ += cost(it->second);
    return;
  }
  usedBytes_ += cost(variable);
  map_.emplace(std::move(id), std::move(variable));
}

bool VariableTable::erase(std::u16string_view name, const EFI_GUID& guid) {
  auto it = map_.find(VariableId{std::u16string(name), guid});
  if (it == map_.end()) return false;
  usedBytes_ -= cost(it->second);
  map_.erase(it);
  return true;
}

size_t VariableTable::usedBytesAfterPut(const StoredVariable& variable) const {
  const StoredVariable* existing = find(variable.name, variable.guid);
  return usedBytes_ - (existing ? cost(*existing) : 0) + cost(variable);
}

size_t VariableTable::cost(const StoredVariable& variable) {
  return variableCost(variable.name.size(), variable.data.size());
}

}  // namespace qx::host
