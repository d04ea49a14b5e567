/*
 * Translates device path nodes between bytes and text. When a node is printed, NodeReader checks
 * each read against the node's length and the text helpers build the form; a failed read throws
 * std::out_of_range. When text is parsed, splitTopLevel cuts the arguments, NodeArgs converts each
 * one on request, and NodeWriter appends the results in order to the node's data, which excludes
 * the four-byte header. Faults in the text throw std::invalid_argument. NodeArgs holds views, so
 * the parsed text must outlive it.
 */
#include "host/devicepath/NodeText.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"
#include "host/common/Ucs2Text.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host::devicepath {

// --- NodeReader ---------------------------------------------------------------

std::span<const uint8_t> NodeReader::bytes(size_t offset, size_t count) const {
  // Subtracting instead of adding offset and count keeps a huge count from wrapping past the
  // check. In a 20-byte node, offset 4 allows a count of 16, while 17 throws.
  if (offset > node_.size() || count > node_.size() - offset) {
    throw std::out_of_range("read past the end of a device path node");
  }
  return node_.subspan(offset, count);
}

std::span<const uint8_t> NodeReader::rest(size_t offset) const {
  // An offset equal to the length is allowed and gives an empty span, which is how vendorText sees
  // a node without data.
  if (offset > node_.size()) throw std::out_of_range("read past the end of a device path node");
  return node_.subspan(offset);
}

uint8_t NodeReader::u8(size_t offset) const { return bytes(offset, 1)[0]; }
uint16_t NodeReader::u16(size_t offset) const { return readLe16(bytes(offset, 2).data()); }
uint32_t NodeReader::u32(size_t offset) const { return readLe32(bytes(offset, 4).data()); }
uint64_t NodeReader::u64(size_t offset) const { return readLe64(bytes(offset, 8).data()); }

EFI_GUID NodeReader::guid(size_t offset) const { return readLeGuid(bytes(offset, 16).data()); }

// For fixed-size nodes: trailing bytes are refused too, since the text form would silently lose
// them.
void NodeReader::expectLength(size_t size) const {
  if (node_.size() != size) throw std::out_of_range("device path node of an unexpected length");
}

void NodeReader::expectAtLeast(size_t size) const {
  if (node_.size() < size) throw std::out_of_range("device path node too short");
}

// Splits at `separator` outside parentheses and quotes; nullopt when the
// parentheses do not balance.
std::optional<std::vector<std::string_view>> splitTopLevel(std::string_view text, char separator) {
  // The parts are views into `text`, and empty ones are kept: "a,,b" gives three parts, the second
  // empty. With ',' the text `a,b(c,d),"e,f"` also gives three, because the commas in b(...) and
  // in the quotes do not split.
  std::vector<std::string_view> parts;
  // Room for the parts of a usual path or node at once, not one doubling at a time.
  parts.reserve(8);
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') quoted = !quoted;
    // Inside quotes neither parentheses nor separators count, so a quoted ")" cannot upset the
    // depth.
    if (quoted) continue;
    if (c == '(') ++depth;
    // A ")" before its "(" fails at once; a final depth of zero alone would let ")(" through.
    if (c == ')' && --depth < 0) return std::nullopt;
    if (c == separator && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0 || quoted) return std::nullopt;
  // The last part has no separator after it, so it is added here; empty text therefore yields one
  // empty part.
  parts.push_back(text.substr(start));
  return parts;
}

// --- NodeArgs -----------------------------------------------------------------

NodeArgs::NodeArgs(std::string_view name, std::string_view text) : name_(name), text_(text) {
  // Without this return, "Name()" would count as having one empty argument instead of none.
  if (text.empty()) return;
  auto args = splitTopLevel(text, ',');
  if (!args) throw std::invalid_argument(std::string(name) + "(): unbalanced parentheses or quotes");
  args_ = std::move(*args);
}

// Arguments are numbered from 1 in the message. at() gives an empty view for a missing index, so a
// missing argument can be reported as well.
void NodeArgs::fail(size_t index, std::string_view problem) const {
  throw std::invalid_argument(std::string(name_) + "(): argument " + std::to_string(index + 1) + " \"" +
                              std::string(at(index)) + "\": " + std::string(problem));
}

void NodeArgs::expectAtMost(size_t count) const {
  if (args_.size() > count) {
    throw std::invalid_argument(std::string(name_) + "(): takes at most " + std::to_string(count) +
                                " arguments, found " + std::to_string(args_.size()));
  }
}

uint64_t NodeArgs::number(size_t index, uint64_t max) const {
  // Tested before parsing so that a missing argument gets its own message instead of the one about
  // number formats.
  if (!has(index)) fail(index, "a number is required");
  auto value = parseUnsigned(at(index), max);
  if (!value) fail(index, "expected a number (decimal or 0x hexadecimal) up to " + hexNumber(max));
  return *value;
}

// An empty argument counts as missing, so "Name(,5)" takes the fallback for argument 0. The
// fallback is returned without being compared with max.
uint64_t NodeArgs::numberOr(size_t index, uint64_t max, uint64_t fallback) const {
  return has(index) ? number(index, max) : fallback;
}

std::optional<uint64_t> NodeArgs::tryNumber(size_t index, uint64_t max) const { return parseUnsigned(at(index), max); }

EFI_GUID NodeArgs::guid(size_t index) const {
  auto value = parseGuid(at(index));
  if (!value) fail(index, "expected a GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)");
  return *value;
}

std::vector<uint8_t> NodeArgs::hexBytes(size_t index) const {
  std::string_view digits = at(index);
  // An even count is what keeps digits[i + 1] in the loop within the text.
  if (digits.size() % 2 != 0) fail(index, "expected pairs of hexadecimal digits");
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = hexDigitValue(digits[i]);
    int low = hexDigitValue(digits[i + 1]);
    if (high < 0 || low < 0) fail(index, "expected pairs of hexadecimal digits");
    // The first digit is the high half: "ab" gives 10 and 11, and 10 << 4 | 11 is 0xab.
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

uint64_t NodeArgs::keywordOrNumber(size_t index, std::span<const std::string_view> words, uint64_t max) const {
  for (size_t i = 0; i < words.size(); ++i) {
    // An empty entry in `words` holds the place of a value that has no keyword. Skipping it keeps
    // an empty argument from matching, so that argument reaches number() and fails there as
    // missing.
    if (!words[i].empty() && equalsIgnoringCase(at(index), words[i])) return i;
  }
  return number(index, max);
}

// --- NodeWriter ---------------------------------------------------------------

void NodeWriter::u16(uint64_t value) {
  uint8_t raw[2];
  writeLe16(raw, static_cast<uint16_t>(value));
  bytes(raw);
}

void NodeWriter::u32(uint64_t value) {
  uint8_t raw[4];
  writeLe32(raw, static_cast<uint32_t>(value));
  bytes(raw);
}

void NodeWriter::u64(uint64_t value) {
  uint8_t raw[8];
  writeLe64(raw, value);
  bytes(raw);
}

// The first three fields are stored little-endian and the eight bytes of Data4 in their own order,
// 16 bytes in all.
void NodeWriter::guid(const EFI_GUID& value) {
  u32(value.Data1);
  u16(value.Data2);
  u16(value.Data3);
  bytes(value.Data4);
}

void NodeWriter::text(std::string_view value, bool terminate) {
  data_.insert(data_.end(), value.begin(), value.end());
  if (terminate) data_.push_back(0);
}

void NodeWriter::ucs2(std::string_view utf8, bool terminate) {
  // The whole text is converted before anything is appended, so malformed UTF-8 leaves the data as
  // it was.
  auto units = fromUtf8(utf8);
  if (!units) throw std::invalid_argument("text is not valid UTF-8");
  data_.reserve(data_.size() + 2 * (units->size() + 1));
  for (char16_t unit : *units) u16(unit);
  if (terminate) u16(0);
}

// --- text helpers -------------------------------------------------------------

std::string hexNumber(uint64_t value) {
  // The longest result is "0x", 16 digits and the NUL, 19 characters, so it is never cut short.
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIx64, value);
  return text;
}

std::string decimal(uint64_t value) { return std::to_string(value); }

std::string hexDigits(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

std::string guidText(const EFI_GUID& guid) { return guidToLowerText(guid); }

std::string printableAscii(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (uint8_t byte : bytes) {
    // std::out_of_range, not std::invalid_argument, because this reads a node's bytes and its
    // callers treat that type as the signal for the generic form.
    if (byte < 0x20 || byte > 0x7E) throw std::out_of_range("a text field holds a byte that is not printable ASCII");
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

void expectPrintableAscii(const NodeArgs& args, size_t index) {
  for (char c : args.at(index)) {
    // Bytes from 0x80 up are refused whether char is signed or not: they are either negative, and
    // so below 0x20, or above 0x7E.
    if (c < 0x20 || c > 0x7E) args.fail(index, "only printable ASCII characters are allowed here");
  }
}

void expectPrintableAsciiText(std::string_view nodeName, std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) {
      throw std::invalid_argument(std::string(nodeName) + "(): only printable ASCII characters are allowed");
    }
  }
}

// The GUID fills bytes 4 to 19, after the header, and data starts at 20. A 22-byte node ending in
// 01 ab prints as "Name(guid,01ab)"; one shorter than 20 bytes throws from guid().
std::string vendorText(std::string_view name, const NodeReader& node) {
  std::string text = std::string(name) + "(" + guidText(node.guid(4));
  auto data = node.rest(20);
  if (!data.empty()) text += "," + hexDigits(data);
  return text + ")";
}

// The reverse of vendorText: the GUID is required, and a missing second argument adds no bytes.
void parseVendor(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.guid(args.guid(0));
  out.bytes(args.hexBytes(1));
}

}  // namespace qx::host::devicepath
