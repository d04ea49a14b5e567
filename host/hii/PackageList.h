#pragma once
// An HII package list (EFI_HII_PACKAGE_LIST_HEADER and its packages up to the
// END package) taken apart and checked, as the database keeps it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <uefi/Base.h>

#include "host/hii/StringPackage.h"

namespace qx::host::hii {

struct Package {
  uint8_t type = 0;
  // For string packages, which hold their own bytes. Read-only and shared:
  // every power-on of a process registers the same packages, which are
  // parsed once (parseStringPackageOnce).
  std::shared_ptr<const StringPackage> strings;
  std::vector<uint8_t> bytes;    // any other package, header included
  std::optional<EFI_GUID> guid;  // for GUID packages

  // The whole package, header included.
  std::span<const uint8_t> view() const { return strings ? std::span<const uint8_t>(strings->bytes) : bytes; }
};

struct PackageList {
  EFI_GUID guid{};
  std::vector<Package> packages;  // in stored order, without the END package

  // The size of the list as ExportPackageLists hands it out: header,
  // packages, END.
  size_t serializedSize() const;
  // Writes those serializedSize() bytes to out.
  void serializeInto(uint8_t* out) const;
};

// Parses a list of bytes.size() bytes, which must equal its PackageLength.
// EFI_INVALID_PARAMETER when it is broken: shorter than a header and an END
// package, a package length below 4 or past the list, no END package or
// bytes after it, a GUID package too short for its GUID, or a string package
// that parseStringPackage refuses.
EFI_STATUS parsePackageList(std::span<const uint8_t> bytes, PackageList& out);

}  // namespace qx::host::hii
