#pragma once
// The pieces each family of device-path nodes uses to turn one node into its
// text form and back: a bounds-checked reader over a node's bytes, the parsed
// arguments of a text node "Name(arg,arg,...)", a writer for the node's data,
// and the text helpers shared by the families.
//
// A family's formatter returns nothing for a subtype it has no form for; a
// read outside the node throws std::out_of_range. In both cases the caller
// falls back to the generic form, so a short or odd node is always shown
// byte for byte instead of being over-read or guessed at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <uefi/DevicePath.h>

#include "host/common/AsciiText.h"

namespace qx::host::devicepath {

class NodeReader {
 public:
  explicit NodeReader(std::span<const uint8_t> node) : node_(node) {}

  uint8_t type() const { return node_[0]; }
  uint8_t subType() const { return node_[1]; }
  size_t length() const { return node_.size(); }

  // Offsets count from the start of the node, header included, as the UEFI
  // node layouts do.
  uint8_t u8(size_t offset) const;
  uint16_t u16(size_t offset) const;
  uint32_t u32(size_t offset) const;
  uint64_t u64(size_t offset) const;
  EFI_GUID guid(size_t offset) const;
  std::span<const uint8_t> bytes(size_t offset, size_t count) const;
  // Everything from offset to the end of the node.
  std::span<const uint8_t> rest(size_t offset) const;
  // Throws std::out_of_range unless the node is exactly `size` bytes long.
  void expectLength(size_t size) const;
  void expectAtLeast(size_t size) const;

 private:
  std::span<const uint8_t> node_;
};

// Splits text at `separator` outside parentheses and quotes; nullopt when
// the parentheses or quotes do not balance.
std::optional<std::vector<std::string_view>> splitTopLevel(std::string_view text, char separator);

// The arguments of one text node. Arguments are split at commas that are not
// inside parentheses or quotes; raw() keeps the whole text for nodes whose
// single argument may itself hold commas (a URI, a file name).
class NodeArgs {
 public:
  NodeArgs(std::string_view name, std::string_view text);

  std::string_view name() const { return name_; }
  std::string_view raw() const { return text_; }
  size_t count() const { return args_.size(); }
  bool has(size_t index) const { return index < args_.size() && !args_[index].empty(); }
  std::string_view at(size_t index) const { return index < args_.size() ? args_[index] : std::string_view(); }

  // Each throws std::invalid_argument naming the node and the argument.
  [[noreturn]] void fail(size_t index, std::string_view problem) const;
  void expectAtMost(size_t count) const;
  // A decimal or 0x-hexadecimal number up to max; a missing argument fails.
  uint64_t number(size_t index, uint64_t max) const;
  // The same, with a value for a missing (or empty) argument.
  uint64_t numberOr(size_t index, uint64_t max, uint64_t fallback) const;
  // The number when the argument is one, nothing otherwise.
  std::optional<uint64_t> tryNumber(size_t index, uint64_t max) const;
  EFI_GUID guid(size_t index) const;
  // Hexadecimal digit pairs ("0102ab"); an empty or missing argument is no bytes.
  std::vector<uint8_t> hexBytes(size_t index) const;
  // One of `words` (case-insensitive) gives its position; otherwise a number.
  uint64_t keywordOrNumber(size_t index, std::span<const std::string_view> words, uint64_t max) const;

 private:
  std::string_view name_;
  std::string_view text_;
  std::vector<std::string_view> args_;
};

class NodeWriter {
 public:
  // Room for the data of most nodes (a hard drive's is 38 bytes), so that
  // writing them byte by byte allocates once.
  NodeWriter(uint8_t type, uint8_t subType) : type_(type), subType_(subType) { data_.reserve(kUsualDataSize); }

  void setKind(uint8_t type, uint8_t subType) {
    type_ = type;
    subType_ = subType;
  }
  uint8_t type() const { return type_; }
  uint8_t subType() const { return subType_; }

  void u8(uint64_t value) { data_.push_back(static_cast<uint8_t>(value)); }
  void u16(uint64_t value);
  void u32(uint64_t value);
  void u64(uint64_t value);
  // Most significant byte first, as Fibre Channel names and iSCSI LUNs are stored.
  void u64BigEndian(uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) u8(value >> shift);
  }
  void guid(const EFI_GUID& value);
  void bytes(std::span<const uint8_t> value) { data_.insert(data_.end(), value.begin(), value.end()); }
  void zeros(size_t count) { data_.insert(data_.end(), count, 0); }
  // ASCII/UTF-8 bytes, with a NUL when `terminate`.
  void text(std::string_view value, bool terminate);
  // UCS-2 of UTF-8 text, with a NUL when `terminate`; throws
  // std::invalid_argument for malformed UTF-8.
  void ucs2(std::string_view utf8, bool terminate);

  const std::vector<uint8_t>& data() const { return data_; }

 private:
  static constexpr size_t kUsualDataSize = 40;

  uint8_t type_;
  uint8_t subType_;
  std::vector<uint8_t> data_;
};

struct NodeParser {
  std::string_view name;
  uint8_t type;
  uint8_t subType;
  void (*parse)(const NodeArgs& args, NodeWriter& out);
};

// The families. Each formatter returns nothing for a subtype it does not know.
std::optional<std::string> formatHardwareNode(const NodeReader& node);
std::optional<std::string> formatAcpiNode(const NodeReader& node);
std::optional<std::string> formatMessagingNode(const NodeReader& node);  // buses, USB, UART, vendor
std::optional<std::string> formatNetworkNode(const NodeReader& node);    // messaging nodes of networks
std::optional<std::string> formatMediaNode(const NodeReader& node);
std::optional<std::string> formatBbsNode(const NodeReader& node);

std::span<const NodeParser> hardwareNodeParsers();
std::span<const NodeParser> acpiNodeParsers();
std::span<const NodeParser> messagingNodeParsers();
std::span<const NodeParser> networkNodeParsers();
std::span<const NodeParser> mediaNodeParsers();
std::span<const NodeParser> bbsNodeParsers();

// Text helpers shared by the families.
std::string hexNumber(uint64_t value);                  // "0x1f"
std::string decimal(uint64_t value);                    // "31"
std::string hexDigits(std::span<const uint8_t> bytes);  // "01ab" (lower case, no prefix)
std::string guidText(const EFI_GUID& guid);             // lower case, as efibootmgr prints
// Bytes that must read as printable ASCII in a text form (names, URIs);
// throws std::out_of_range for any other byte, so the node falls back to hex.
std::string printableAscii(std::span<const uint8_t> bytes);
// The same check for an argument that becomes such bytes.
void expectPrintableAscii(const NodeArgs& args, size_t index);
// The same check for text that is not split into arguments (a URI, an SSID,
// a description that may hold commas); the error names `nodeName`.
void expectPrintableAsciiText(std::string_view nodeName, std::string_view text);
// A vendor node: "Name(guid)" or "Name(guid,data)".
std::string vendorText(std::string_view name, const NodeReader& node);
void parseVendor(const NodeArgs& args, NodeWriter& out);

}  // namespace qx::host::devicepath
