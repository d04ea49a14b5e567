#pragma once
// The file of an image that a device entry names from the description's
// "images" (a firmware-volume file, a network boot file).

#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine/DescriptionNode.h"

namespace qx::host {

// The bytes of the image `name` (a string naming an entry of "images").
// Throws DescriptionError at `name` when there is no such image, or at the
// image entry when it is wrong.
std::vector<uint8_t> descriptionImageBytes(const DescriptionNode& name, const nlohmann::json& description,
                                           const std::filesystem::path& baseDirectory);

}  // namespace qx::host
