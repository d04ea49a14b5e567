#pragma once
// JSON documents in MessagePack, the binary form in which the built-in
// machine description is compiled in: building the document from it takes
// a third of the instructions the text parser does.

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

namespace qx::host {

// Nesting deeper than this is refused rather than followed down the stack.
inline constexpr unsigned kMaxMessagePackDepth = 256;

// The JSON value of `bytes`, which hold exactly one MessagePack value made of
// the types JSON has (nil, booleans, integers, floats, UTF-8 strings, arrays
// and maps with string keys), as nlohmann::json::to_msgpack writes them.
// Strings are taken as they are, not checked for UTF-8. A key that appears
// twice keeps its last value, as the text parser does.
// Throws std::invalid_argument for truncated bytes, bytes left over, another
// type (binary, extension, a non-string key) or nesting deeper than
// kMaxMessagePackDepth.
nlohmann::json jsonFromMessagePack(std::span<const uint8_t> bytes);

}  // namespace qx::host
