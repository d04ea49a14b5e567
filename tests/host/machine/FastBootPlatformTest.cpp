/*
 * Checks how configureAsFastBootPlatform edits a machine description in place: it sets a CMOS
 * flag, sees to a USB controller and switches on two settings. What the description already has
 * must survive, and one that does not start with a root bridge is refused.
 */
#include "host/machine/FastBootPlatform.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/machine/DefaultMachine.h"

namespace qx::host {
namespace {

TEST(FastBootPlatformTest, KeepsTheOtherFlagBitsAndAUsbControllerTheMachineHas) {
  nlohmann::json description = defaultMachine().json;
  // Bit 7 is set beforehand; adding bit 0 must give 0x80 | 0x01 = 0x81, not plain 1.
  description["hardware"]["cmos"]["0xEB"] = "0x80";
  description["devices"][0]["children"].push_back({{"type", "pci"}, {"device", "0x14"}, {"class", "0x0C0320"}});
  configureAsFastBootPlatform(description);
  EXPECT_EQ(description["hardware"]["cmos"]["0xEB"], 0x81);
  size_t atDevice14 = 0;
  for (const nlohmann::json& child : description["devices"][0]["children"]) {
    // The device number may be text or a number, so both spellings are counted; a second
    // controller at 0x14 would make the sum 2.
    atDevice14 += child.contains("device") && (child["device"] == "0x14" || child["device"] == 0x14);
  }
  EXPECT_EQ(atDevice14, 1u);
  EXPECT_EQ(description["settings"]["ConInConnectOnDemand"], true);
  EXPECT_EQ(description["settings"]["UsbDeferredConnect"], true);
}

TEST(FastBootPlatformTest, RefusesADescriptionWithoutARootBridgeFirst) {
  for (const char* text : {R"({})", R"({"devices": []})", R"({"devices": [{"type": "firmware-volume"}]})"}) {
    nlohmann::json description = nlohmann::json::parse(text);
    EXPECT_THROW(configureAsFastBootPlatform(description), std::invalid_argument) << text;
  }
}

}  // namespace
}  // namespace qx::host
