#pragma once
// Hashing and equality of GUIDs for unordered containers: a GUID is two
// 64-bit words, compared as such (the byte-wise operator== walks 11 fields).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <uefi/Base.h>

namespace qx::host {

struct GuidHash {
  size_t operator()(const EFI_GUID& guid) const {
    uint64_t words[2];
    std::memcpy(words, &guid, sizeof words);
    return static_cast<size_t>(words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull));
  }
};

struct GuidEqual {
  bool operator()(const EFI_GUID& a, const EFI_GUID& b) const { return std::memcmp(&a, &b, sizeof(EFI_GUID)) == 0; }
};

}  // namespace qx::host
