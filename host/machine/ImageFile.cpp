/*
 * Returns raw bytes unchanged when the description gives them, ignoring its other fields, and
 * otherwise has PeBuilder make the file.
 */
#include "host/machine/ImageFile.h"

#include "host/images/PeBuilder.h"

namespace qx::host {

std::vector<uint8_t> buildImageFile(const ImageDescription& image) {
  if (image.raw) return *image.raw;
  PeBuilder builder;
  builder.machine(image.machine).subsystem(image.subsystem);
  if (image.pe32) builder.format(PeBuilder::Format::Pe32);
  if (!image.behaviour.is_null()) builder.behaviour(image.behaviour);
  return builder.build();
}

}  // namespace qx::host
