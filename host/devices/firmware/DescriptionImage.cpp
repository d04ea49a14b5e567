#include "host/devices/firmware/DescriptionImage.h"

#include "host/machine/ImageFile.h"
#include "host/machine/MachineDescription.h"

namespace qx::host {

std::vector<uint8_t> descriptionImageBytes(const DescriptionNode& name, const nlohmann::json& description,
                                           const std::filesystem::path& baseDirectory) {
  const std::string wanted = name.asString();
  auto images = description.is_object() ? description.find("images") : description.end();
  if (images == description.end() || !images->is_object() || !images->contains(wanted)) {
    name.fail("no image \"" + wanted + "\" in \"images\"");
  }
  // Only this one entry is read, with the checks the description's reader makes.
  const MachineDescription one =
      parseMachineDescription(nlohmann::json{{"images", {{wanted, images->at(wanted)}}}}, baseDirectory);
  return buildImageFile(one.images.at(wanted));
}

}  // namespace qx::host
