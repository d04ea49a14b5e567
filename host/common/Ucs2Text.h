#pragma once
// Conversions between the firmware's UCS-2 strings and the host's UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <uefi/Base.h>

namespace qx::host {

// UTF-8 of a UCS-2 string. Every code unit is encoded on its own, so a lone
// surrogate (which UCS-2 allows) survives as a three-byte sequence.
std::string toUtf8(std::u16string_view text);

// UCS-2 of UTF-8 text; characters beyond the BMP become surrogate pairs.
// nullopt for malformed UTF-8 (bad lead or continuation bytes, overlong or
// truncated sequences, values above U+10FFFF).
std::optional<std::u16string> fromUtf8(std::string_view text);

// The characters of a NUL-terminated string in outside memory, reading at
// most maxChars code units; nullopt for a null pointer or when no terminator
// lies within maxChars.
std::optional<std::u16string_view> boundedString(const CHAR16* text, size_t maxChars);

// The string as little-endian UCS-2 bytes with its NUL, as firmware stores
// a name (a user-interface section, a variable's description).
std::vector<uint8_t> ucs2BytesWithNull(std::u16string_view text);

}  // namespace qx::host
