// Writes the C++ source that defines the driver's string package arrays
// (declared in driver/ui/StringPackages.h): for list NAME, the constants
// NAMEGuid (package-list GUID) and NAME (pointer to ArrayLength). A list
// marked guid-in-front stores its GUID in the 16 bytes in front of the array.
#pragma once

#include <string>
#include <vector>

#include "tools/strgen/StringSource.h"

namespace qx::strgen {

std::string generateSource(const std::vector<StringList>& lists);

}  // namespace qx::strgen
