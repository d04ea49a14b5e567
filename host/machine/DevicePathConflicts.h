#pragma once
// Two handles cannot carry one device path: the second would lose its
// protocols to the first (a display at the console's path loses its
// graphics output) without a word. A description whose devices, their
// output handles or the console's handles would share a path is refused.

#include <nlohmann/json.hpp>

namespace qx::host {

// Throws DescriptionError at the second entry, naming the first and the
// path, when two entries of the description would have the same device
// path. Entries it cannot read are left to the parts that read them.
void checkDevicePathConflicts(const nlohmann::json& description);

}  // namespace qx::host
