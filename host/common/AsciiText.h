#pragma once
// Small tests on ASCII text that descriptions, device-path text and key
// names share.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx::host {

// The value of a hexadecimal digit (either case); -1 for any other character.
int hexDigitValue(char c);

// Bytes as upper-case hexadecimal pairs separated by spaces ("4D 5A 90"), the
// form descriptions write bytes in.
std::string bytesToHex(std::span<const uint8_t> bytes);

// Equal when ASCII letters are folded to one case; other bytes compare as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qx::host
