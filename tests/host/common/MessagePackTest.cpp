#include "host/common/MessagePack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/machine/DefaultMachine.h"

namespace qx::host {
namespace {

using nlohmann::json;

json arrayOf(size_t count) {
  json array = json::array();
  for (size_t i = 0; i < count; ++i) array.push_back(i);
  return array;
}

json objectOf(size_t count) {
  json object = json::object();
  for (size_t i = 0; i < count; ++i) object["k" + std::to_string(i)] = i;
  return object;
}

// Each value is written in the forms the writer picks by size: fixed, 8,
// 16, 32 and 64 bits for numbers, 1, 2 and 4 length bytes for strings and
// containers.
TEST(MessagePackTest, EveryFormTheWriterUsesReadsBackAsItsValue) {
  const std::vector<json> values = {
      nullptr, true, false, 0, 127, 128, 255, 256, 65535, 65536, 4294967295u, 4294967296u, UINT64_MAX,
      -1, -32, -33, -128, -129, -32768, -32769, INT32_MIN, -2147483649ll, INT64_MIN,
      0.5, 1e300, -2.25,
      "", "text", std::string(31, 'a'), std::string(32, 'b'), std::string(255, 'c'), std::string(256, 'd'),
      std::string(65536, 'e'), "\xC3\xA9t\xC3\xA9",
      json::array(), arrayOf(15), arrayOf(16), arrayOf(65536),
      json::object(), objectOf(15), objectOf(16), objectOf(65536),
      json::parse(defaultMachineText()),
      json::parse(R"({"a": [1, {"b": [[], {}]}], "z": null})"),
  };
  for (const json& value : values) {
    EXPECT_EQ(jsonFromMessagePack(json::to_msgpack(value)), value) << value.dump().substr(0, 80);
  }
}

TEST(MessagePackTest, ARepeatedKeyKeepsItsLastValue) {
  const std::vector<uint8_t> bytes = {0x82, 0xA1, 'a', 0x01, 0xA1, 'a', 0x02};
  EXPECT_EQ(jsonFromMessagePack(bytes), json::parse(R"({"a": 2})"));
}

TEST(MessagePackTest, BytesThatAreNoWholeJsonDocumentAreRefused) {
  const std::vector<uint8_t> document = json::to_msgpack(json::parse(defaultMachineText()));
  for (size_t length = 0; length < document.size(); ++length) {
    EXPECT_THROW(jsonFromMessagePack(std::span(document.data(), length)), std::invalid_argument) << length;
  }
  std::vector<uint8_t> tooDeep(kMaxMessagePackDepth + 1, 0x91);  // arrays of one array ...
  tooDeep.push_back(0xC0);
  const std::vector<std::vector<uint8_t>> refused = {
      {0xC0, 0xC0},                    // a second value after the document
      {0xC4, 0x01, 0x00},              // binary
      {0xD4, 0x01, 0x00},              // extension
      {0xC1},                          // never used
      {0x81, 0x01, 0x02},              // a number as a key
      {0xDD, 0xFF, 0xFF, 0xFF, 0xFF},  // four billion elements in no bytes
      {0xDF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0xDB, 0xFF, 0xFF, 0xFF, 0xFF},
      tooDeep,
  };
  for (const std::vector<uint8_t>& bytes : refused) {
    EXPECT_THROW(jsonFromMessagePack(bytes), std::invalid_argument) << json(bytes).dump();
  }
}

}  // namespace
}  // namespace qx::host
