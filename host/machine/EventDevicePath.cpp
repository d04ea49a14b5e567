/*
 * Keeps a well-formed path as bytes and formats it on request, but formats a malformed one at
 * once.
 */
#include "host/machine/EventDevicePath.h"

#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/TimelineEvent.h"

namespace qx::host {

EventDevicePath::EventDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path, size_t maxSize) {
  if (path == nullptr) return;
  if (auto bytes = copyDevicePath(path, maxSize)) {
    bytes_ = std::move(*bytes);
  } else {
    malformedText_ = devicePathToText(path, maxSize);
  }
}

std::string EventDevicePath::text() const {
  return bytes_.empty() ? malformedText_ : devicePathToText(std::span<const uint8_t>(bytes_));
}

// At most one of the two members holds anything, and without a path both calls mix zero bytes.
void EventDevicePath::mixInto(uint64_t& digest) const {
  mixDigestBytes(digest, bytes_.data(), bytes_.size());
  mixDigestBytes(digest, malformedText_.data(), malformedText_.size());
}

}  // namespace qx::host
