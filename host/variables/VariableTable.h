#pragma once
// An ordered set of variables with its total cost: the contents of a store,
// or the volatile variables of one power-on.

#include <map>
#include <string_view>

#include "host/variables/StoredVariable.h"

namespace qx::host {

class VariableTable {
 public:
  using Map = std::map<VariableId, StoredVariable, VariableIdLess>;

  // nullptr when absent.
  const StoredVariable* find(std::u16string_view name, const EFI_GUID& guid) const;

  // The variable after (name, guid) in order, or the first when name is empty;
  // nullptr at the end. (name, guid) need not be in the table.
  const StoredVariable* after(std::u16string_view name, const EFI_GUID& guid) const;

  // Adds the variable or replaces the one with its name and GUID.
  void put(StoredVariable variable);
  // false when absent.
  bool erase(std::u16string_view name, const EFI_GUID& guid);

  // The table's cost once `variable` replaced (or joined) what is there now.
  size_t usedBytesAfterPut(const StoredVariable& variable) const;
  size_t usedBytes() const { return usedBytes_; }
  size_t size() const { return map_.size(); }
  const Map& entries() const { return map_; }

  static size_t cost(const StoredVariable& variable);

 private:
  Map map_;
  size_t usedBytes_ = 0;
};

}  // namespace qx::host
