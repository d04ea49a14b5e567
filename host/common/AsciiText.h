#pragma once
// Small tests on ASCII text that descriptions, device-path text and key
// names share.

#include <string_view>

namespace qx::host {

// The value of a hexadecimal digit (either case); -1 for any other character.
int hexDigitValue(char c);

// Equal when ASCII letters are folded to one case; other bytes compare as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qx::host
