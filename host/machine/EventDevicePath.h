#pragma once
// A device path as a timeline event keeps it: a copy of its bytes, turned
// into the UEFI text form only when the event's fields are read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <uefi/DevicePath.h>

namespace qx::host {

class EventDevicePath {
 public:
  // No path: its text is empty.
  EventDevicePath() = default;
  // The path at `path` (nullptr: no path), read as devicePathToText reads it:
  // at most maxSize bytes.
  EventDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path, size_t maxSize);

  // What devicePathToText(path, maxSize) said of the path when it was kept;
  // empty for no path.
  std::string text() const;
  void mixInto(uint64_t& digest) const;

 private:
  std::vector<uint8_t> bytes_;  // a whole, well-formed path
  // The text of a malformed path, made at once: it may depend on bytes past
  // the path that change later.
  std::string malformedText_;
};

}  // namespace qx::host
