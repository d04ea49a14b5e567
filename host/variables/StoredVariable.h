#pragma once
// One UEFI variable as the stores keep it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <uefi/Base.h>

namespace qx::host {

struct VariableId {
  std::u16string name;
  EFI_GUID guid{};
};

// Orders by name, then by the GUID's bytes, so that enumerations are stable
// and readable.
struct VariableIdLess {
  bool operator()(const VariableId& a, const VariableId& b) const {
    if (a.name != b.name) return a.name < b.name;
    return std::memcmp(&a.guid, &b.guid, sizeof(EFI_GUID)) < 0;
  }
};

struct StoredVariable {
  std::u16string name;
  EFI_GUID guid{};
  uint32_t attributes = 0;  // never holds EFI_VARIABLE_APPEND_WRITE
  std::vector<uint8_t> data;
  // Its back-end holds it but cannot read it now (permissions, an I/O error,
  // a file too large): it exists, its contents are unknown (data is empty).
  bool unreadable = false;

  VariableId id() const { return {name, guid}; }
};

// What a variable costs in a store: its GUID and attributes, its name in UCS-2
// with the terminator, and its data (docs/nvram.md).
inline size_t variableCost(size_t nameChars, size_t dataSize) {
  return sizeof(EFI_GUID) + sizeof(uint32_t) + (nameChars + 1) * sizeof(char16_t) + dataSize;
}

}  // namespace qx::host
