/*
 * Walks, checks and builds device paths as raw bytes. Reading rests on the cursor, which checks
 * each node's length before handing it out; devicePathSize runs it to the end node, and that size
 * is the test for a well-formed path. The joining functions first cut their path inputs to that
 * size, so the last four bytes are known to be the end node and can be dropped or rewritten.
 */
#include "host/devicepath/DevicePath.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "host/common/LittleEndian.h"

namespace qx::host {

namespace {

// Also the exact size of an end node, which is why the code below subtracts it to step back over
// one.
constexpr size_t kHeaderSize = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// Drops whatever follows the end node, so that callers can find that node at the end of the
// result.
std::span<const uint8_t> wellFormed(std::span<const uint8_t> path, const char* what) {
  auto size = devicePathSize(path);
  if (!size) throw std::invalid_argument(std::string(what) + " is not a well-formed device path");
  return path.first(*size);
}

}  // namespace

// After End or Malformed the cursor is finished, and further calls return Malformed. The node's
// bytes are a view into the input, not a copy.
DevicePathCursor::Step DevicePathCursor::next(DevicePathNode& node) {
  if (done_) return Step::Malformed;
  size_t remaining = bytes_.size() - offset_;
  // Also catches a path that simply stops without an end node, where nothing remains.
  if (remaining < kHeaderSize) {
    done_ = true;
    return Step::Malformed;
  }
  const uint8_t* header = bytes_.data() + offset_;
  size_t length = readLe16(header + 2);
  // A length under 4 would not even cover the header, and 0 would keep the cursor on the same node
  // forever.
  if (length < kHeaderSize || length > remaining) {
    done_ = true;
    return Step::Malformed;
  }
  node.type = header[0];
  node.subType = header[1];
  node.bytes = bytes_.subspan(offset_, length);
  // Moved before the end test, so that after End the offset counts the end node too;
  // devicePathSize returns it as the full size.
  offset_ += length;
  if (node.isEndOfPath()) {
    done_ = true;
    return length == kHeaderSize ? Step::End : Step::Malformed;
  }
  // An end node carries nothing; the text form writes an instance end as ","
  // and could not show the bytes of a longer one.
  if (node.isEndOfInstance() && length != kHeaderSize) {
    done_ = true;
    return Step::Malformed;
  }
  return Step::Node;
}

// Each Node step consumes at least 4 bytes, so the loop ends. A 12-byte node and its end node give
// 16.
std::optional<size_t> devicePathSize(std::span<const uint8_t> bytes) {
  DevicePathCursor cursor(bytes);
  DevicePathNode node;
  for (;;) {
    switch (cursor.next(node)) {
      case DevicePathCursor::Step::Node: break;
      case DevicePathCursor::Step::End: return cursor.offset();
      case DevicePathCursor::Step::Malformed: return std::nullopt;
    }
  }
}

std::optional<size_t> devicePathSize(const EFI_DEVICE_PATH_PROTOCOL* path, size_t maxSize) {
  if (path == nullptr) return std::nullopt;
  // The span takes maxSize on trust: the caller must make sure that many bytes can be read.
  return devicePathSize(std::span(reinterpret_cast<const uint8_t*>(path), maxSize));
}

std::optional<DevicePathBytes> copyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path, size_t maxSize) {
  auto size = devicePathSize(path, maxSize);
  if (!size) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(path);
  return DevicePathBytes(bytes, bytes + *size);
}

// The nodes point into `path`, so its bytes must outlive the returned list.
std::optional<std::vector<DevicePathNode>> devicePathNodes(std::span<const uint8_t> path) {
  std::vector<DevicePathNode> nodes;
  DevicePathCursor cursor(path);
  DevicePathNode node;
  for (;;) {
    switch (cursor.next(node)) {
      case DevicePathCursor::Step::Node: nodes.push_back(node); break;
      case DevicePathCursor::Step::End: return nodes;
      case DevicePathCursor::Step::Malformed: return std::nullopt;
    }
  }
}

DevicePathBytes endOfDevicePath() {
  return {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, static_cast<uint8_t>(END_DEVICE_PATH_LENGTH), 0};
}

DevicePathBytes makeDevicePathNode(uint8_t type, uint8_t subType, std::span<const uint8_t> data) {
  // Leaves at most 65531 bytes of data, so the sum written into the length field below cannot be
  // cut off.
  if (data.size() > 0xFFFF - kHeaderSize) throw std::length_error("device path node longer than 65535 bytes");
  DevicePathBytes node;
  node.reserve(kHeaderSize + data.size());
  // The two zeros hold the place of the length, filled in next: 8 bytes of data give 12.
  node.insert(node.end(), {type, subType, 0, 0});
  writeLe16(node.data() + 2, static_cast<uint16_t>(kHeaderSize + data.size()));
  node.insert(node.end(), data.begin(), data.end());
  return node;
}

DevicePathBytes makeFilePathNode(std::u16string_view path) {
  std::vector<uint8_t> name;
  name.reserve(2 * (path.size() + 1));
  for (char16_t unit : path) {
    // Low byte first, as the node stores little-endian units. Two characters and the terminator
    // take 6 bytes, so the node is 10 long.
    name.push_back(static_cast<uint8_t>(unit));
    name.push_back(static_cast<uint8_t>(unit >> 8));
  }
  name.push_back(0);
  name.push_back(0);
  return makeDevicePathNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, name);
}

DevicePathBytes appendDevicePath(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  auto head = wellFormed(first, "first path");
  auto tail = wellFormed(second, "second path");
  // The first path loses its end node and the second keeps its own: 16 and 20 bytes join into 32.
  DevicePathBytes joined(head.begin(), head.end() - kHeaderSize);
  joined.insert(joined.end(), tail.begin(), tail.end());
  return joined;
}

DevicePathBytes appendDevicePathNode(std::span<const uint8_t> path, std::span<const uint8_t> node) {
  // The size test must come first, as the length field can only be read from a full header.
  if (node.size() < kHeaderSize || readLe16(node.data() + 2) != node.size()) {
    throw std::invalid_argument("device path node length does not match its bytes");
  }
  auto head = wellFormed(path, "path");
  DevicePathBytes joined(head.begin(), head.end() - kHeaderSize);
  joined.insert(joined.end(), node.begin(), node.end());
  auto end = endOfDevicePath();
  joined.insert(joined.end(), end.begin(), end.end());
  return joined;
}

DevicePathBytes appendDevicePathInstance(std::span<const uint8_t> path, std::span<const uint8_t> instance) {
  auto head = wellFormed(path, "path");
  auto tail = wellFormed(instance, "instance");
  DevicePathBytes joined(head.begin(), head.end());
  // Byte 1 of the old end node is its subtype; changing it turns the end of the path into an end
  // of instance. In a 16-byte path that is index 13.
  joined[joined.size() - kHeaderSize + 1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  joined.insert(joined.end(), tail.begin(), tail.end());
  return joined;
}

std::vector<DevicePathBytes> devicePathInstances(std::span<const uint8_t> path) {
  auto nodes = devicePathNodes(path);
  if (!nodes) throw std::invalid_argument("path is not a well-formed device path");
  // Starts with one empty instance, so an empty path yields one path holding just an end node, as
  // does an instance without nodes.
  std::vector<DevicePathBytes> instances(1);
  auto end = endOfDevicePath();
  for (const auto& node : *nodes) {
    if (node.isEndOfInstance()) {
      instances.back().insert(instances.back().end(), end.begin(), end.end());
      instances.emplace_back();
    } else {
      instances.back().insert(instances.back().end(), node.bytes.begin(), node.bytes.end());
    }
  }
  instances.back().insert(instances.back().end(), end.begin(), end.end());
  return instances;
}

bool devicePathStartsWith(std::span<const uint8_t> path, std::span<const uint8_t> prefix) {
  auto prefixSize = devicePathSize(prefix);
  auto pathSize = devicePathSize(path);
  if (!prefixSize || !pathSize) return false;
  // The prefix's end node is left out, since a longer path continues there. An empty prefix leaves
  // 0 bytes and so starts every well-formed path.
  size_t prefixNodes = *prefixSize - kHeaderSize;
  // Keeps the comparison below within `path`, whose end node is not counted either.
  if (prefixNodes > *pathSize - kHeaderSize) return false;
  if (!std::equal(prefix.begin(), prefix.begin() + prefixNodes, path.begin())) return false;
  // The match must end on a node boundary of `path`.
  DevicePathCursor cursor(path);
  DevicePathNode node;
  while (cursor.offset() < prefixNodes) {
    if (cursor.next(node) != DevicePathCursor::Step::Node) return false;
  }
  return cursor.offset() == prefixNodes;
}

}  // namespace qx::host
