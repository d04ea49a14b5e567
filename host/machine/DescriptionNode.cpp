/*
 * Reads values out of a JSON document, checking their kind, and turns a mismatch into a
 * DescriptionError that names the place. A node is a pointer to its value plus a shared record of
 * the root and the root's path, which nodes read from it share. Only when a check fails does
 * fail() ask path(), which searches the document for the value's address. The number parsers at
 * the end serve asUnsigned() and also work on plain JSON or text.
 */
#include "host/machine/DescriptionNode.h"

#include <charconv>
#include <vector>

namespace qx::host {

// The base class is built before path_, so path is still whole when the message is put together.
DescriptionError::DescriptionError(std::string path, const std::string& message)
    : std::runtime_error(path + ": " + message), path_(std::move(path)) {}

DescriptionNode::DescriptionNode(const nlohmann::json& value, std::string path)
    : value_(&value), document_(std::make_shared<const Document>(Document{&value, std::move(path)})) {}

void DescriptionNode::fail(const std::string& message) const { throw DescriptionError(path(), message); }

namespace {

// The path of `target` below `root`, depth first. Without recursion: a
// document handed to a node need not have had its depth checked.
std::optional<std::string> pathBelow(const nlohmann::json& root, const nlohmann::json* target, std::string path) {
  if (target == &root) return path;
  struct Level {
    nlohmann::json::const_iterator next;
    nlohmann::json::const_iterator end;
    size_t index;
    size_t pathLength;  // the path of the value whose members this level walks
    bool object;
  };
  std::vector<Level> levels;
  auto enter = [&](const nlohmann::json& value) {
    if (value.is_structured()) levels.push_back({value.cbegin(), value.cend(), 0, path.size(), value.is_object()});
  };
  enter(root);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.end) {
      levels.pop_back();
      continue;
    }
    // Cuts off what the previous member and anything below it appended: after "$.devices[0].type",
    // the level of "$.devices" goes back to 9 characters and appends "[1]".
    path.resize(level.pathLength);
    if (level.object) {
      path += '.';
      path += level.next.key();
    } else {
      path += '[' + std::to_string(level.index) + ']';
    }
    const nlohmann::json& member = *level.next;
    // Stepped before enter() below, whose push_back may move the levels and leave the reference
    // dangling.
    ++level.next;
    ++level.index;
    // Compared by address, so an equal value elsewhere in the document is not taken for the
    // target.
    if (&member == target) return path;
    enter(member);
  }
  return std::nullopt;
}

const char* typeName(const nlohmann::json& value) {
  return value.is_number_unsigned() ? "a non-negative integer" : value.type_name();
}

}  // namespace

// find() gives nothing both for a missing key and for a non-object, so the kind is tested first to
// give each its own message.
DescriptionNode DescriptionNode::at(std::string_view key) const {
  if (!isObject()) fail(std::string("expected an object, found ") + typeName(*value_));
  auto found = find(key);
  if (!found) fail("missing member \"" + std::string(key) + "\"");
  return *found;
}

std::string DescriptionNode::path() const {
  // A node always lies below its document's root; the root's own path is
  // the best answer should it not.
  return pathBelow(*document_->root, value_, document_->path).value_or(document_->path);
}

std::optional<DescriptionNode> DescriptionNode::find(std::string_view key) const {
  if (!isObject()) return std::nullopt;
  auto it = value_->find(key);
  if (it == value_->end()) return std::nullopt;
  return DescriptionNode(*it, document_);
}

void DescriptionNode::allowOnly(std::initializer_list<std::string_view> known) const {
  if (!isObject()) fail(std::string("expected an object, found ") + typeName(*value_));
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    bool listed = false;
    for (std::string_view name : known) listed = listed || it.key() == name;
    if (!listed) {
      std::string names;
      for (std::string_view name : known) names += (names.empty() ? "" : ", ") + std::string(name);
      fail("unknown member \"" + it.key() + "\" (known: " + names + ")");
    }
  }
}

// Members come sorted by key, as nlohmann::json keeps them, not in the order of the file.
std::vector<std::pair<std::string, DescriptionNode>> DescriptionNode::members() const {
  if (!isObject()) fail(std::string("expected an object, found ") + typeName(*value_));
  std::vector<std::pair<std::string, DescriptionNode>> result;
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    result.emplace_back(it.key(), DescriptionNode(*it, document_));
  }
  return result;
}

std::vector<DescriptionNode> DescriptionNode::items() const {
  if (!isArray()) fail(std::string("expected an array, found ") + typeName(*value_));
  std::vector<DescriptionNode> result;
  result.reserve(value_->size());
  for (const nlohmann::json& element : *value_) result.push_back(DescriptionNode(element, document_));
  return result;
}

std::string DescriptionNode::asString() const {
  if (!isString()) fail(std::string("expected a string, found ") + typeName(*value_));
  return value_->get<std::string>();
}

bool DescriptionNode::asBool() const {
  if (!value_->is_boolean()) fail(std::string("expected true or false, found ") + typeName(*value_));
  return value_->get<bool>();
}

uint64_t DescriptionNode::asUnsigned(uint64_t max) const {
  std::optional<uint64_t> value;
  if (auto integer = nonNegativeInteger(*value_)) {
    value = integer;
  } else if (value_->is_string()) {
    // Parsed without max, so that a number too large gets the message about the maximum below:
    // "0x100" with max 255 fails as "value 256 is above the maximum 255".
    value = parseUnsigned(value_->get_ref<const std::string&>());
    if (!value) fail("expected a number (decimal or 0x hexadecimal), found \"" + asString() + "\"");
  } else {
    fail(std::string("expected a non-negative integer, found ") + typeName(*value_));
  }
  if (*value > max) fail("value " + std::to_string(*value) + " is above the maximum " + std::to_string(max));
  return *value;
}

std::optional<uint64_t> nonNegativeInteger(const nlohmann::json& value) {
  // Unsigned storage is tested first because is_number_integer() holds for it too, and a value
  // above INT64_MAX would not survive the signed read.
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max) {
  int base = 10;
  // A bare "0x" is too short to count as a prefix; it is read as decimal, stops at the x and is
  // refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops quietly at the first character that is no digit, so the end is compared too:
  // "12k" gives nothing rather than 12.
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

}  // namespace qx::host
