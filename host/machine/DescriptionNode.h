#pragma once
// Reading the machine description: a JSON value of a document, so that every
// complaint names the place in the file it is about by its path from the
// root ("$.devices[0].device_path"). The path is found only when it is asked
// for: a description is read many times more often than it is refused.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx::host {

// A machine description that cannot be used. what() is "<path>: <message>".
class DescriptionError : public std::runtime_error {
 public:
  DescriptionError(std::string path, const std::string& message);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class DescriptionNode {
 public:
  // A document (or a part of one) whose own path is `path`. The document
  // must outlive every node read from it and stay unchanged meanwhile.
  DescriptionNode(const nlohmann::json& value, std::string path = "$");

  const nlohmann::json& json() const { return *value_; }
  // Found by a walk from the document's root, so meant for messages.
  std::string path() const;

  // Throws DescriptionError at this node's path.
  [[noreturn]] void fail(const std::string& message) const;

  bool isObject() const { return value_->is_object(); }
  bool isArray() const { return value_->is_array(); }
  bool isString() const { return value_->is_string(); }

  // Members of an object. at() fails when the member is missing or this is no
  // object; find() gives nothing when it is missing.
  DescriptionNode at(std::string_view key) const;
  std::optional<DescriptionNode> find(std::string_view key) const;
  // Fails on any member not named in `known`, so that a misspelt key is not
  // silently ignored.
  void allowOnly(std::initializer_list<std::string_view> known) const;
  std::vector<std::pair<std::string, DescriptionNode>> members() const;

  // Elements of an array (fails when this is no array).
  std::vector<DescriptionNode> items() const;

  std::string asString() const;
  bool asBool() const;
  // A non-negative integer, written as a JSON number or as a "0x..." or
  // decimal string; fails above `max`.
  uint64_t asUnsigned(uint64_t max = UINT64_MAX) const;

 private:
  struct Document {
    const nlohmann::json* root;
    std::string path;
  };
  DescriptionNode(const nlohmann::json& value, std::shared_ptr<const Document> document)
      : value_(&value), document_(std::move(document)) {}

  const nlohmann::json* value_;
  std::shared_ptr<const Document> document_;
};

// Parses hexadecimal text ("0x" prefix optional) or decimal text; nothing
// for anything else or a value above max.
std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max = UINT64_MAX);

// A JSON integer that is not negative, stored signed (descriptions built in
// code) or unsigned (descriptions read from files); nothing otherwise.
std::optional<uint64_t> nonNegativeInteger(const nlohmann::json& value);

}  // namespace qx::host
