/*
 * Checks that a DescriptionNode knows where its value sits in the JSON document and that a
 * DescriptionError carries that place. The path grows with each at(), items() or members() step
 * from the root, which is "$" unless a prefix is given.
 */
#include "host/machine/DescriptionNode.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(DescriptionNodeTest, ComplaintsNameThePlaceOfTheValue) {
  const nlohmann::json document = nlohmann::json::parse(
      R"j({"same": 1, "also_same": 1, "list": [{"x": 1}, {"x": 1, "inner": {"deep": [0, 1, "two"]}}]})j");
  const DescriptionNode root(document);
  // Equal values at other places must not be taken for the one asked about.
  EXPECT_EQ(root.at("also_same").path(), "$.also_same");
  EXPECT_EQ(root.at("list").items()[1].at("x").path(), "$.list[1].x");
  const DescriptionNode deep = root.at("list").items()[1].at("inner").at("deep").items()[2];
  EXPECT_EQ(deep.path(), "$.list[1].inner.deep[2]");
  try {
    // The third element of the list is the text "two", which is neither decimal nor hexadecimal,
    // so the conversion throws.
    deep.asUnsigned();
    FAIL() << "text is no number";
  } catch (const DescriptionError& error) {
    EXPECT_EQ(error.path(), "$.list[1].inner.deep[2]");
    EXPECT_STREQ(error.what(), "$.list[1].inner.deep[2]: expected a number (decimal or 0x hexadecimal), found \"two\"");
  }
  // nlohmann::json keeps object members sorted by name, not in file order: also_same, list, same.
  // Index 1 is therefore the list.
  EXPECT_EQ(root.members()[1].second.path(), "$.list");
  EXPECT_EQ(root.path(), "$");
}

TEST(DescriptionNodeTest, APartReadOnItsOwnKeepsItsPlaceInTheFile) {
  const nlohmann::json section = nlohmann::json::parse(R"j({"hot_keys": [{"key": 5}]})j");
  // The section is parsed alone, so its root takes the place it has in the whole file as a prefix.
  const DescriptionNode node(section, "$.platform_services");
  EXPECT_EQ(node.at("hot_keys").items()[0].at("key").path(), "$.platform_services.hot_keys[0].key");
  EXPECT_THROW(node.at("missing"), DescriptionError);
  try {
    node.at("hot_keys").items()[0].at("key").asString();
  } catch (const DescriptionError& error) {
    EXPECT_EQ(error.path(), "$.platform_services.hot_keys[0].key");
  }
}

}  // namespace
}  // namespace qx::host
