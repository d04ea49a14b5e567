#pragma once
// Device paths as bytes: walking nodes within a known number of readable
// bytes, and the few operations the host builds paths with (append a path, a
// node or an instance; split a multi-instance path). Every function here
// treats its input as outside data: a node shorter than its header, a node
// running past the readable bytes, or a missing end-of-path node makes the
// path malformed, and nothing is read beyond the bytes given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <uefi/DevicePath.h>

namespace qx::host {

using DevicePathBytes = std::vector<uint8_t>;

// One node, header included.
struct DevicePathNode {
  uint8_t type = 0;
  uint8_t subType = 0;
  std::span<const uint8_t> bytes;

  bool isEndOfPath() const { return type == END_DEVICE_PATH_TYPE && subType == END_ENTIRE_DEVICE_PATH_SUBTYPE; }
  bool isEndOfInstance() const { return type == END_DEVICE_PATH_TYPE && subType == END_INSTANCE_DEVICE_PATH_SUBTYPE; }
};

// Reads nodes one at a time, so that a caller can use the good part of a
// path that turns out to be malformed further on.
class DevicePathCursor {
 public:
  enum class Step {
    Node,       // `node` holds the next node (end-of-instance nodes included)
    End,        // the end-of-path node was reached; `node` holds it
    Malformed,  // a node's length is below 4 or past the readable bytes, or an end node is not 4 bytes
  };

  explicit DevicePathCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  Step next(DevicePathNode& node);
  // Bytes consumed so far.
  size_t offset() const { return offset_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
  bool done_ = false;
};

// Size of the path including its end-of-path node; nullopt when it is
// malformed within the bytes given.
std::optional<size_t> devicePathSize(std::span<const uint8_t> bytes);
// The same for a path in memory that may be read up to maxSize bytes; nullopt
// for a null pointer too.
std::optional<size_t> devicePathSize(const EFI_DEVICE_PATH_PROTOCOL* path, size_t maxSize);

// A copy of a well-formed path (up to and including its end-of-path node);
// nullopt for a null or malformed one.
std::optional<DevicePathBytes> copyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path, size_t maxSize);

// The nodes of a well-formed path before its end-of-path node (end-of-instance
// nodes included); nullopt when it is malformed.
std::optional<std::vector<DevicePathNode>> devicePathNodes(std::span<const uint8_t> path);

// The empty path: just an end-of-path node.
DevicePathBytes endOfDevicePath();

// A node of the given kind around `data`. Throws std::length_error when the
// node would not fit the 16-bit length field.
DevicePathBytes makeDevicePathNode(uint8_t type, uint8_t subType, std::span<const uint8_t> data);

// A media file-path node naming `path` (UCS-2, terminator added).
DevicePathBytes makeFilePathNode(std::u16string_view path);

// `first` followed by `second` (second's nodes join first's last instance).
// Throws std::invalid_argument when either path is malformed.
DevicePathBytes appendDevicePath(std::span<const uint8_t> first, std::span<const uint8_t> second);

// `path` followed by one node (given without an end node). Throws
// std::invalid_argument for a malformed path or a node whose length field
// does not match its bytes.
DevicePathBytes appendDevicePathNode(std::span<const uint8_t> path, std::span<const uint8_t> node);

// `path` with `instance` added as a further instance. Throws
// std::invalid_argument when either path is malformed.
DevicePathBytes appendDevicePathInstance(std::span<const uint8_t> path, std::span<const uint8_t> instance);

// Each instance of a (multi-instance) path as a path of its own, ending in an
// end-of-path node. Throws std::invalid_argument for a malformed path.
std::vector<DevicePathBytes> devicePathInstances(std::span<const uint8_t> path);

// True when the nodes of `prefix` (before its end node) start `path`.
bool devicePathStartsWith(std::span<const uint8_t> path, std::span<const uint8_t> prefix);

}  // namespace qx::host
