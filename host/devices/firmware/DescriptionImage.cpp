/*
 * Finds the file bytes for an image that a device entry names. The description's own "images"
 * entry is preferred, and a built-in application answers only when no such entry exists. An image
 * already parsed by the description's reader is built from that result, otherwise its single entry
 * is parsed here first.
 */
#include "host/devices/firmware/DescriptionImage.h"

#include "host/devices/firmware/DriverVolume.h"
#include "host/machine/ImageFile.h"
#include "host/machine/MachineDescription.h"

namespace qx::host {

std::shared_ptr<const std::vector<uint8_t>> sharedDescriptionImage(const DescriptionNode& name,
                                                                   const nlohmann::json& description,
                                                                   const std::filesystem::path& baseDirectory,
                                                                   const ParsedImages* parsed) {
  const std::string wanted = name.asString();
  // A description that is not an object ends up at end(), so it is handled like one without
  // "images" and can still name a built-in application.
  auto images = description.is_object() ? description.find("images") : description.end();
  if (images == description.end() || !images->is_object() || !images->contains(wanted)) {
    if (auto builtin = builtinApplicationImage(wanted)) return builtin;
    name.fail("no image \"" + wanted + "\" in \"images\"");
  }
  // A name that is missing from `parsed` is not an error: it falls through to reading the entry
  // itself.
  if (parsed != nullptr) {
    if (auto image = parsed->find(wanted); image != parsed->end()) {
      return std::make_shared<const std::vector<uint8_t>>(buildImageFile(image->second));
    }
  }
  // Only this one entry is read, with the checks the description's reader makes.
  const MachineDescription one =
      parseMachineDescription(nlohmann::json{{"images", {{wanted, images->at(wanted)}}}}, baseDirectory);
  return std::make_shared<const std::vector<uint8_t>>(buildImageFile(one.images.at(wanted)));
}

std::vector<uint8_t> descriptionImageBytes(const DescriptionNode& name, const nlohmann::json& description,
                                           const std::filesystem::path& baseDirectory) {
  // The copy belongs to the caller, so changing it cannot touch a built-in image that others
  // share.
  return *sharedDescriptionImage(name, description, baseDirectory);
}

}  // namespace qx::host
