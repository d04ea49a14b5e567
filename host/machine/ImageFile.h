#pragma once
// The file of an image a machine description names.

#include <cstdint>
#include <vector>

#include "host/machine/MachineDescription.h"

namespace qx::host {

// The bytes given as hex, or a PE file made with the description's machine,
// subsystem, format and behaviour.
std::vector<uint8_t> buildImageFile(const ImageDescription& image);

}  // namespace qx::host
