// The machine's TPM chip on the libtpms engine: the state a description
// gives a new TPM, state that survives power-ons and runs, physical presence
// enforced by the TPM itself, and the two TPM versions taking turns in one
// process.

#include <gtest/gtest.h>

#include "host/machine/DescriptionNode.h"
#include "host/machine/Timeline.h"
#include "host/tpm/TpmCommands.h"
#include "host/tpm/TpmDevice.h"
#include "tests/support/ScratchFolder.h"

namespace qx::host::tpm {
namespace {

TpmDescription tpm12(bool enabled, bool activated) {
  TpmDescription description;
  description.version = TpmVersion::Tpm12;
  description.interface = "tis";
  description.enabled = enabled;
  description.activated = activated;
  return description;
}

// A response without a readable header gives all ones, which cannot pass for success, 0, or for an
// expected error code.
uint32_t returnCode(const std::vector<uint8_t>& response) {
  auto header = readHeader(response);
  return header ? header->code : 0xFFFFFFFF;
}

TEST(TpmDeviceTest, ANewTpm12StartsInTheDescribedState) {
  struct Case {
    bool enabled, activated;
  };
  // The chip keeps the opposite flags, disabled and deactivated, hence the negations below. Each
  // case gets a device without a state folder, so nothing carries over from the case before.
  for (Case c : {Case{true, true}, Case{false, false}, Case{true, false}}) {
    Timeline timeline;
    TpmDevice device(tpm12(c.enabled, c.activated), std::nullopt);
    device.powerOn(timeline);
    Tpm12PermanentFlags flags = device.permanentFlags();
    EXPECT_EQ(flags.disabled, !c.enabled);
    EXPECT_EQ(flags.deactivated, !c.activated);
    EXPECT_TRUE(flags.readPubek) << "no owner";
  }
}

TEST(TpmDeviceTest, AnOwnedTpm12HasTakenItsOwner) {
  Timeline timeline;
  TpmDescription description = tpm12(true, false);
  // A TPM 1.2 takes an owner only while enabled and activated, so the device has to install the
  // owner first and deactivate the chip afterwards. Taking ownership also turns readPubek off.
  description.owned = true;
  TpmDevice device(description, std::nullopt);
  device.powerOn(timeline);
  Tpm12PermanentFlags flags = device.permanentFlags();
  EXPECT_FALSE(flags.readPubek) << "an owner was installed";
  EXPECT_FALSE(flags.disabled);
  EXPECT_TRUE(flags.deactivated) << "deactivated after the owner was taken";
}

TEST(TpmDeviceTest, PhysicalPresenceIsEnforcedByTheTpm) {
  Timeline timeline;
  TpmDevice device(tpm12(false, false), std::nullopt);
  device.powerOn(timeline);
  // Without presence asserted the TPM refuses; once locked, asserting fails too.
  EXPECT_EQ(returnCode(device.execute(tpm12PhysicalEnable(), "test")), 0x2Du);
  // This command succeeds and locks presence, so the assertion after it fails and the enable is
  // refused with the same code as before.
  EXPECT_EQ(returnCode(device.execute(tscPhysicalPresence(0x0014), "test")), 0u);
  EXPECT_NE(returnCode(device.execute(tscPhysicalPresence(kTpm12PresencePresent), "test")), 0u);
  EXPECT_EQ(returnCode(device.execute(tpm12PhysicalEnable(), "test")), 0x2Du);
  EXPECT_TRUE(device.permanentFlags().disabled);

  // The lock lasts one power-on.
  device.powerOn(timeline);
  // Presence comes first, then the enable: the same two commands that failed above succeed after a
  // new power-on, and the permanent flag changes.
  EXPECT_EQ(returnCode(device.execute(tscPhysicalPresence(kTpm12PresencePresent), "test")), 0u);
  EXPECT_EQ(returnCode(device.execute(tpm12PhysicalEnable(), "test")), 0u);
  EXPECT_FALSE(device.permanentFlags().disabled);

  auto commands = timeline.toJson()["boots"];
  ASSERT_FALSE(commands.empty());
}

TEST(TpmDeviceTest, StateInTheFolderSurvivesTheDeviceAndTheOtherVersion) {
  test::ScratchFolder folder("qxbds-tpm-state");
  Timeline timeline;
  {
    // The inner scope destroys the device, so whatever the later one knows must come from the
    // folder.
    TpmDevice device(tpm12(false, false), folder.path());
    device.powerOn(timeline);
    device.execute(tscPhysicalPresence(kTpm12PresencePresent), "test");
    ASSERT_EQ(returnCode(device.execute(tpm12PhysicalEnable(), "test")), 0u);
  }
  // A TPM 2.0 of another machine runs in between, in the same process.
  TpmDescription tpm2;
  tpm2.owned = true;
  // The engine serves one device at a time in a process, and powering one on takes it from the
  // last.
  TpmDevice other(tpm2, std::nullopt);
  other.powerOn(timeline);
  EXPECT_TRUE(other.permanentAttributes().ownerAuthSet);

  TpmDevice again(tpm12(false, false), folder.path());
  again.powerOn(timeline);
  // The description again asks for a disabled chip, but saved state wins over it: the description
  // shapes only a new TPM.
  EXPECT_FALSE(again.permanentFlags().disabled) << "the enable was kept";
  // After losing the engine the device throws instead of answering with the other chip's state.
  EXPECT_THROW(other.permanentAttributes(), std::runtime_error) << "its engine was taken over";
}

TEST(TpmDeviceTest, Tpm2ClearWithPlatformAuthorisationRemovesTheOwner) {
  Timeline timeline;
  TpmDescription description;
  description.owned = true;
  TpmDevice device(description, std::nullopt);
  device.powerOn(timeline);
  ASSERT_TRUE(device.permanentAttributes().ownerAuthSet);
  // Clearing can be disabled in a TPM 2.0, so it is permitted first and the clear itself follows.
  EXPECT_EQ(returnCode(device.execute(tpm2ClearControl(false), "test")), 0u);
  EXPECT_EQ(returnCode(device.execute(tpm2Clear(), "test")), 0u);
  EXPECT_FALSE(device.permanentAttributes().ownerAuthSet);
}

TEST(TpmDeviceTest, DescriptionsTheChipCannotBeAreRefused) {
  // In turn: an unknown version, an interface that a 1.2 chip cannot have, a 1.2 setting on a 2.0
  // chip, an unknown interface and an unknown key.
  for (const char* json :
       {R"({"version": "1.3"})", R"({"version": "1.2", "interface": "crb"})",
        R"({"version": "2.0", "activated": false})", R"({"interface": "spi"})", R"({"colour": "blue"})"}) {
    EXPECT_THROW(parseTpmDescription(DescriptionNode(nlohmann::json::parse(json))), DescriptionError) << json;
  }
  // With only the version given, a 1.2 chip gets the tis interface and starts enabled, activated
  // and without an owner.
  TpmDescription defaults = parseTpmDescription(DescriptionNode(nlohmann::json::parse(R"({"version": "1.2"})")));
  EXPECT_EQ(defaults.interface, "tis");
  EXPECT_TRUE(defaults.enabled && defaults.activated && !defaults.owned);
}

}  // namespace
}  // namespace qx::host::tpm
