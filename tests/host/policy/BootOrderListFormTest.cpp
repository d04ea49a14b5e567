/*
 * Checks the conversion between the JSON form of a boot order list and its stored bytes in both
 * directions, including forms that must be refused and stored lists that are damaged.
 */
#include "host/policy/BootOrderListForm.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

// Option 259 is 0x0103 and is stored low byte first, as 03 at 29 and 01 at 30. The input gives no
// positions, so they default to 1 and 2 and appear when the list is decoded.
TEST(BootOrderListFormTest, NumbersAndSwitchesBecomeTheStoredLayout) {
  auto json = nlohmann::json::parse(R"({"enabled": true, "entries": [7, {"option": 259, "enabled": false}]})");
  std::vector<uint8_t> list = encodeBootOrderList(DescriptionNode(json));
  ASSERT_EQ(list.size(), kBootOrderListSize);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(list[2], 1);
  EXPECT_EQ(list[3], 2);
  EXPECT_EQ(list[27], 7);
  EXPECT_EQ(list[29], 0x03);
  EXPECT_EQ(list[30], 0x01);
  EXPECT_EQ(list[0x4D], 1);
  EXPECT_EQ(list[79], 1);
  EXPECT_EQ(list[80], 0);
  EXPECT_EQ(decodeBootOrderList(list), nlohmann::json::parse(
                                           R"({"enabled": true, "entries": [7, {"option": 259, "enabled": false}],
                                               "positions": [1, 2]})"));
}

// In turn: 26 entries for 25 places, a number beyond 16 bits, fewer positions than entries, and an
// unknown member.
TEST(BootOrderListFormTest, BadFormsAreRefusedWithTheirPath) {
  const char* bad[] = {
      R"({"entries": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26]})",
      R"({"entries": [70000]})",
      R"({"entries": [1, 2], "positions": [1]})",
      R"({"entries": [1], "colour": "red"})",
  };
  for (const char* text : bad) {
    auto json = nlohmann::json::parse(text);
    EXPECT_THROW(encodeBootOrderList(DescriptionNode(json, "$.variables[0].boot_order_list")), DescriptionError)
        << text;
  }
}

TEST(BootOrderListFormTest, DamagedStoredListsAreShownAsTheyAre) {
  std::vector<uint8_t> overfull(kBootOrderListSize, 0);
  // The count of 30 is shown as stored, while the entries stop at the 25 the layout holds.
  overfull[0] = 30;
  nlohmann::json shown = decodeBootOrderList(overfull);
  EXPECT_EQ(shown["count"], 30);
  EXPECT_EQ(shown["entries"].size(), 25u);
  EXPECT_EQ(decodeBootOrderList({1})["size"], 1);
}

}  // namespace
}  // namespace qx::host
