/*
 * Checks how one entry of a description's variable list turns into the name, GUID, attributes and
 * raw bytes that go into the variable store. Each entry gives its value in exactly one form, such
 * as a number, text, hex, a load option or a boot list, and every form ends up as little-endian
 * bytes. Mistakes must be reported at the JSON path of the member at fault.
 */
#include "host/machine/InitialVariable.h"

#include <gtest/gtest.h>

#include "host/common/GuidText.h"

namespace qx::host {
namespace {

// The entry is parsed alone but placed at $.variables[0], so the error paths below read as they
// would for a whole file.
InitialVariable parse(const char* text) {
  const nlohmann::json json = nlohmann::json::parse(text);
  return parseInitialVariable(DescriptionNode(json, "$.variables[0]"));
}

// End-of-entire-device-path node.
const std::vector<uint8_t> kEndNode{0x7F, 0xFF, 0x04, 0x00};

TEST(InitialVariableTest, LoadOptionBytesFollowTheStoredLayout) {
  LoadOptionFields option;
  option.attributes = 1;
  option.description = u"OS";
  option.filePath = kEndNode;
  option.optionalData = {0xAA};
  // In order: attributes in 4 bytes, the file path's length (4) in 2, "OS" with its 16-bit
  // terminator in 6, the path itself in 4 and the optional data in 1, which makes 17 bytes.
  EXPECT_EQ(encodeLoadOption(option),
            (std::vector<uint8_t>{1, 0, 0, 0, 4, 0, 'O', 0, 'S', 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00, 0xAA}));
  // Flags other than zero add 8 bytes at the end: the flags in 4 little-endian bytes, then 4 fixed
  // bytes. The option encoded above with no flags set has no such trailer.
  option.groupFlags = 0x10;
  auto withTrailer = encodeLoadOption(option);
  ASSERT_EQ(withTrailer.size(), 17u + 8u);
  EXPECT_EQ(std::vector<uint8_t>(withTrailer.end() - 8, withTrailer.end()),
            (std::vector<uint8_t>{0x10, 0, 0, 0, 0x49, 0x53, 0x58, 0x51}));
}

TEST(InitialVariableTest, ReadableFormsBecomeStoreBytes) {
  // Numbers are stored low byte first, so 258 (0x0102) becomes 2, 1. Both text forms gain a
  // terminator, one zero byte for ascii and two for ucs2, while hex is stored as it stands, with
  // colons and spaces between the bytes skipped.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases{
      {R"({"name": "BootOrder", "uint16_list": [1, "0x2", 258]})", {1, 0, 2, 0, 2, 1}},
      {R"({"name": "BootNext", "uint16": 2})", {2, 0}},
      {R"({"name": "V", "uint8": 255})", {0xFF}},
      {R"({"name": "V", "uint32": "0x01020304"})", {4, 3, 2, 1}},
      {R"({"name": "V", "uint64": 1})", {1, 0, 0, 0, 0, 0, 0, 0}},
      {R"({"name": "PlatformLang", "ascii": "en"})", {'e', 'n', 0}},
      {R"({"name": "V", "ucs2": "é"})", {0xE9, 0, 0, 0}},
      {R"({"name": "V", "hex": "de:AD be ef"})", {0xDE, 0xAD, 0xBE, 0xEF}},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(parse(text).data, bytes) << text;
  }
}

TEST(InitialVariableTest, NamespaceAndAttributesDefaultToGlobalNonVolatile) {
  auto plain = parse(R"({"name": "Timeout", "uint16": 5})");
  EXPECT_EQ(plain.name, u"Timeout");
  EXPECT_EQ(guidToText(plain.guid), "8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  // 7 is non-volatile (1), boot service access (2) and runtime access (4) together.
  EXPECT_EQ(plain.attributes, 7u);

  // A namespace can be given by a known word as well as by GUID text.
  auto platform = parse(R"({"name": "QX_BootOptions", "guid": "platform-settings", "attributes": 3, "hex": "01"})");
  EXPECT_EQ(guidToText(platform.guid), "FB3B9ECE-4ABA-4933-B49D-B4D67D892351");
  EXPECT_EQ(platform.attributes, 3u);

  auto byText = parse(R"({"name": "X", "guid": "00112233-4455-6677-8899-aabbccddeeff", "uint8": 1})");
  EXPECT_EQ(guidToText(byText.guid), "00112233-4455-6677-8899-AABBCCDDEEFF");
}

TEST(InitialVariableTest, BootListsFollowTheSetupProgramsLayout) {
  const auto list =
      parse(R"({"name": "QX_UefiBootOrder", "boot_list": {"options": [3, "0x101"], "disabled": [3]}})").data;
  // The size is fixed however many options there are. Option numbers take 2 bytes each from byte
  // 27, so 25 of them end just before the enable byte at 0x4D (77), and 25 flag bytes from byte 79
  // end at 103.
  ASSERT_EQ(list.size(), 104u);
  EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + 4),
            (std::vector<uint8_t>{2, 0, 1, 2}));  // count, positions
  EXPECT_EQ(list[4], 0);
  EXPECT_EQ(std::vector<uint8_t>(list.begin() + 27, list.begin() + 32), (std::vector<uint8_t>{3, 0, 1, 1, 0}));
  EXPECT_EQ(list[0x4D], 1);  // the list is enabled unless it says otherwise
  // One flag per option in list order: option 3 is disabled (0), 0x101 is enabled (1), and the
  // unused slot after them stays 0.
  EXPECT_EQ(std::vector<uint8_t>(list.begin() + 79, list.begin() + 82), (std::vector<uint8_t>{0, 1, 0}));

  // A list that is off and has no options still has its full size, all zeros.
  const auto off = parse(R"({"name": "QX_LegacyBootOrder", "boot_list": {"enabled": false}})").data;
  EXPECT_EQ(off, std::vector<uint8_t>(104, 0));
}

TEST(InitialVariableTest, BadVariablesNameTheOffendingMember) {
  // When two forms are given, the later one in the parser's own order is blamed, whatever the
  // order in the file: ascii loses to uint64. A missing or misspelt member is reported at the
  // object that should hold it, since there is no value of that name to point to. 26 boot options
  // are refused because their numbers would run over the enable byte.
  const std::vector<std::pair<const char*, std::string>> cases{
      {R"({"uint8": 1})", "$.variables[0]"},  // no name
      {R"({"name": "", "uint8": 1})", "$.variables[0].name"},
      {R"({"name": "V"})", "$.variables[0]"},                               // no value
      {R"({"name": "V", "uint8": 1, "hex": "01"})", "$.variables[0].hex"},  // two values
      {R"({"name": "V", "ascii": "a", "uint64": 1})", "$.variables[0].ascii"},  // named in the order of the forms
      {R"({"name": "V", "uint8": 256})", "$.variables[0].uint8"},
      {R"({"name": "V", "uint16_list": [1, -1]})", "$.variables[0].uint16_list[1]"},
      {R"({"name": "V", "hex": "123"})", "$.variables[0].hex"},
      {R"({"name": "V", "hex": ""})", "$.variables[0].hex"},  // would delete
      {R"({"name": "V", "hex": "zz"})", "$.variables[0].hex"},
      {R"({"name": "V", "ascii": "é"})", "$.variables[0].ascii"},
      {R"({"name": "V", "guid": "nowhere", "uint8": 1})", "$.variables[0].guid"},
      {R"({"name": "V", "uint8": 1, "atributes": 7})", "$.variables[0]"},  // misspelt member
      {R"({"name": "Boot0001", "load_option": {"description": "x"}})", "$.variables[0].load_option"},
      {R"({"name": "L", "boot_list": {"options": [1], "disabled": [2]}})", "$.variables[0].boot_list.disabled[0]"},
      {R"({"name": "L", "boot_list": {"options": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26]}})",
       "$.variables[0].boot_list.options"},
      {R"({"name": "Boot0001", "load_option": {"description": "x", "device_path": "Nonsense(("}})",
       "$.variables[0].load_option.device_path"},
  };
  for (const auto& [text, path] : cases) {
    try {
      parse(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const DescriptionError& error) {
      EXPECT_EQ(error.path(), path) << text << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace qx::host
