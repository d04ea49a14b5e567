#pragma once
// A UEFI string package (EFI_HII_PACKAGE_STRINGS) checked and indexed: its
// language, its bytes, and where each string id's text lies in them. The
// text is decoded only when it is asked for; every length is checked against
// the package while indexing, so a broken package is refused without reading
// outside it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <uefi/Base.h>

namespace qx::host::hii {

struct StringPackage {
  enum class Encoding : uint8_t {
    Ucs2,          // length UCS-2 units at offset
    Scsu,          // length bytes at offset, each one character (SCSU's default window)
    Unrenderable,  // SCSU text using more than its default single-byte window
  };
  struct Entry {
    uint16_t id;
    Encoding encoding;
    uint32_t offset;  // into bytes
    uint32_t length;  // characters, without the terminator
  };

  std::string language;  // the RFC 4646 tag of the header, as stored
  uint16_t languageNameId = 0;
  std::vector<uint8_t> bytes;  // the whole package, header included
  std::vector<Entry> entries;  // by rising id, one per id that holds a string

  // The entry of the id, or nullptr when no string has it.
  const Entry* find(uint16_t id) const;
  // Writes the entry's entry.length characters to out (no terminator).
  void copyText(const Entry& entry, char16_t* out) const;
  // The text of the id; nullopt when the id holds no string or one that
  // cannot be rendered.
  std::optional<std::u16string> text(uint16_t id) const;
};

// Parses the package in bytes, whose size must equal the 24-bit length of
// its header. EFI_INVALID_PARAMETER when the package is broken: not a string
// package, lengths or offsets outside it, a language tag that is empty,
// unterminated or not made of letters, digits and '-', a block that runs past
// the package, a string without its terminator, an unknown block type, ids
// beyond 0xFFFF, a duplicate of an id that holds no string, or no END block;
// out is then left empty.
EFI_STATUS parseStringPackage(std::span<const uint8_t> bytes, StringPackage& out);

}  // namespace qx::host::hii
