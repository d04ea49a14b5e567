/*
 * Turns the record of an exit from boot services into JSON fields, a summary line and a digest.
 */
#include "host/core/ExitBootServicesEvent.h"

namespace qx::host {

nlohmann::json ExitBootServicesEvent::fields() const {
  // An explicit array keeps an empty map as [] rather than null.
  nlohmann::json map = nlohmann::json::array();
  for (const EFI_MEMORY_DESCRIPTOR& range : memoryMap_) {
    map.push_back({{"type", range.Type}, {"start", range.PhysicalStart}, {"pages", range.NumberOfPages}});
  }
  return {{"device_path", image_}, {"memory_map", std::move(map)}};
}

std::string ExitBootServicesEvent::summary() const { return image_ + " exited boot services"; }

// Covers the same values as fields(), so differing attributes alone leave it unchanged.
uint64_t ExitBootServicesEvent::digest() const {
  uint64_t digest = 0;
  mixDigestBytes(digest, image_.data(), image_.size());
  for (const EFI_MEMORY_DESCRIPTOR& range : memoryMap_) {
    mixDigest(digest, range.Type);
    mixDigest(digest, range.PhysicalStart);
    mixDigest(digest, range.NumberOfPages);
  }
  return digest;
}

}  // namespace qx::host
