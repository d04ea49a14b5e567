// The build-time form of a string package list: ArrayLength (4 bytes, itself
// included) followed by one UEFI string package per language block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/strgen/StringSource.h"

namespace qx::strgen {

struct PackageArray {
  std::vector<uint8_t> bytes;
  struct Package {
    std::string tag;
    size_t offset;  // into bytes
  };
  std::vector<Package> packages;
};

// Builds the array: per language an EFI_HII_STRING_PACKAGE_HDR (LanguageName
// = id 1, LanguageWindow zero), one SIBT_STRING_UCS2 block per text, one
// SIBT_SKIP1 (SKIP2 past 255 ids) per skip range, nothing for an absent
// range, and SIBT_END. Throws SourceError when a package outgrows the 24-bit
// package length.
PackageArray buildPackageArray(const StringList& list);

}  // namespace qx::strgen
