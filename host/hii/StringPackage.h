#pragma once
// A UEFI string package (EFI_HII_PACKAGE_STRINGS) taken apart: its language
// and its strings by id. Every length is checked against the package, so a
// broken package is refused without reading outside it.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include <uefi/Base.h>

namespace qx::host::hii {

struct StringPackage {
  std::string language;  // the RFC 4646 tag of the header, as stored
  uint16_t languageNameId = 0;
  // Strings by id. nullopt marks a string whose encoding the host cannot
  // render (SCSU text using more than its default single-byte window).
  std::map<uint16_t, std::optional<std::u16string>> strings;
};

// Parses the package in bytes, whose size must equal the 24-bit length of
// its header. EFI_INVALID_PARAMETER when the package is broken: not a string
// package, lengths or offsets outside it, a language tag that is empty,
// unterminated or not made of letters, digits and '-', a block that runs past
// the package, a string without its terminator, an unknown block type, ids
// beyond 0xFFFF, a duplicate of an id that holds no string, or no END block.
EFI_STATUS parseStringPackage(std::span<const uint8_t> bytes, StringPackage& out);

}  // namespace qx::host::hii
