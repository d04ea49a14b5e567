#pragma once
// An ordered set of variables with its total cost: the contents of a store,
// or the volatile variables of one power-on.

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

#include "host/variables/StoredVariable.h"

namespace qx::host {

class VariableTable {
 public:
  using Map = std::map<VariableId, StoredVariable, VariableIdLess>;

  VariableTable() = default;
  VariableTable(const VariableTable& other);
  VariableTable& operator=(const VariableTable& other);
  VariableTable(VariableTable&&) noexcept = default;
  VariableTable& operator=(VariableTable&&) noexcept = default;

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
  // A name and GUID without a copy of the name: the index's keys view the
  // names held by the map's nodes, which never move.
  struct Key {
    std::u16string_view name;
    EFI_GUID guid;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      uint64_t guidWords[2];
      std::memcpy(guidWords, &key.guid, sizeof(guidWords));
      return std::hash<std::u16string_view>{}(key.name) ^ (guidWords[0] * 0x9E3779B97F4A7C15ull) ^ guidWords[1];
    }
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const {
      return a.name == b.name && std::memcmp(&a.guid, &b.guid, sizeof(EFI_GUID)) == 0;
    }
  };

  void rebuildIndex();

  Map map_;
  // Every lookup by name goes through this hash, so that a read costs the
  // same in a store of ten variables as in one of ten thousand; map_ keeps
  // the order GetNextVariableName walks.
  std::unordered_map<Key, Map::iterator, KeyHash, KeyEqual> index_;
  size_t usedBytes_ = 0;
};

}  // namespace qx::host
