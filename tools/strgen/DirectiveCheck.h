// Translations must consume the same format arguments as the default
// language: the driver formats some texts with arguments, and a directive
// lost or added in one language would read the wrong argument there.
#pragma once

#include <string>

#include "tools/strgen/StringSource.h"

namespace qx::strgen {

// The argument-consuming directives of Text, in order: each as its length
// modifier and conversion ("s", "ld", "x"); "%%" consumes nothing. A '%'
// with no conversion after it yields "?".
std::string formatSignature(const std::u16string& text);

// Throws SourceError (at the offending text) when a text of a later language
// block has another signature than the first block's text of the same id.
void checkDirectivesMatch(const StringList& list);

}  // namespace qx::strgen
