#pragma once
// The file of an image that a device entry names from the description's
// "images" (a firmware-volume file, a network boot file), or one of the
// firmware's own applications (host/devices/firmware/DriverVolume.h) that the
// description leaves to the platform.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine/DescriptionNode.h"
#include "host/machine/MachineDescription.h"

namespace qx::host {

// The description's images as its reader made them (the Machine's).
using ParsedImages = std::map<std::string, ImageDescription>;

// The bytes of the image `name` (a string naming an entry of "images", or a
// built-in application that "images" does not redefine). Throws
// DescriptionError at `name` when there is no such image, or at the image
// entry when it is wrong. A built-in application's bytes are shared.
// `parsed`, when given, holds this description's images as its reader
// parsed them: an image found there is built without reading its entry again.
std::shared_ptr<const std::vector<uint8_t>> sharedDescriptionImage(const DescriptionNode& name,
                                                                   const nlohmann::json& description,
                                                                   const std::filesystem::path& baseDirectory,
                                                                   const ParsedImages* parsed = nullptr);

// The same bytes, copied.
std::vector<uint8_t> descriptionImageBytes(const DescriptionNode& name, const nlohmann::json& description,
                                           const std::filesystem::path& baseDirectory);

}  // namespace qx::host
