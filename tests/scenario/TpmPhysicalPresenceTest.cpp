// Whole boots of machines with a TPM 1.2 or a TPM 2.0 on the libtpms engine,
// with a physical-presence request left as an operating system leaves it:
// the confirmation screen in the platform language, the answer from the key
// script, the TPM's own state read back afterwards, the variables written
// back and the resets asked for.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "host/tpm/TpmCommands.h"
#include "host/tpm/TpmDevice.h"

namespace qx::host {
namespace {

// These struct forms are for reading the variable store back, while the string forms below go into
// the JSON machine description. Each pair must name the same GUID, or a test would plant a
// variable under one and look for the answer under another. The description calls the third one
// "platform-settings".
constexpr EFI_GUID kPhysicalPresence{0x0F6499B1, 0xE9AD, 0x493D, {0xB9, 0xC2, 0x2F, 0x90, 0x81, 0x5C, 0x6C, 0xBC}};
constexpr EFI_GUID kTcg2PhysicalPresence{0xAEB9C5C1, 0x94F1, 0x4D02, {0xBF, 0xD9, 0x46, 0x02, 0xDB, 0x2D, 0x3C, 0x54}};
constexpr EFI_GUID kPlatformSettings{0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
constexpr const char* kPpGuid = "0F6499B1-E9AD-493D-B9C2-2F90815C6CBC";
constexpr const char* kTcg2Guid = "AEB9C5C1-94F1-4D02-BFD9-4602DB2D3C54";
// Response codes the firmware writes back. The first is expected after a rejecting key and after a
// clear the platform refuses, the second after request code 40. Success is 0.
constexpr uint32_t kUserAbort = 0xFFFFFFF0;
constexpr uint32_t kFailure = 0xFFFFFFF1;

// Gives the spaced hex text the "hex" entries of the description take: {5, 0} becomes "05 00 ",
// trailing space included. Two digits, the space and the terminator just fill the four-character
// buffer.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  return text;
}

// PlatformSupport with byte 25 set: the platform allows turning the TPM off
// and clearing it.
nlohmann::json platformSupportAllowingChanges() {
  std::vector<uint8_t> bytes(39, 0);
  bytes[25] = 1;
  return {{"name", "PlatformSupport"}, {"guid", "platform-settings"}, {"hex", hexBytes(bytes)}};
}

// Tests first edit description_, then boot() turns it into machine_ at the first call and
// refreshes report_ at each call. The machine lives on between calls, so a second boot() starts
// from the TPM state and variables the first one left. To start over within one test, both
// description_ and machine_ must be renewed.
class TpmPhysicalPresenceTest : public ::testing::Test {
 protected:
  TpmPhysicalPresenceTest() : description_(nlohmann::json::parse(defaultMachineText())) {}

  // Replaces the whole "hardware" object, so whatever the default machine text put there is
  // dropped, not merged.
  void tpm(nlohmann::json chip) { description_["hardware"] = {{"tpm", std::move(chip)}}; }
  void variable(nlohmann::json entry) { description_["variables"].push_back(std::move(entry)); }
  // PhysicalPresence with this request (and PhysicalPresenceFlags when given).
  void request12(uint8_t code, std::optional<std::vector<uint8_t>> flags = std::nullopt) {
    // Eight bytes: the request code at 0, the previous request at 1, the response in 4 to 7. All
    // but the code start at zero, so a non-zero value found there later was written during the
    // boot.
    variable({{"name", "PhysicalPresence"}, {"guid", kPpGuid}, {"hex", hexBytes({code, 0, 0, 0, 0, 0, 0, 0})}});
    // Without flags the variable is left out, and the firmware creates it with its default of 01
    // 00. Tests that need the confirmation screen pass 00 00 instead.
    if (flags) variable({{"name", "PhysicalPresenceFlags"}, {"guid", kPpGuid}, {"hex", hexBytes(*flags)}});
  }
  void request2(uint8_t code, std::optional<uint32_t> flags = std::nullopt) {
    // The TPM 2.0 variable is 16 bytes with wider fields: request at 0, previous request at 8,
    // response from 12. answer2() relies on the same offsets.
    std::vector<uint8_t> data(16, 0);
    data[0] = code;
    variable({{"name", "Tcg2PhysicalPresence"}, {"guid", kTcg2Guid}, {"hex", hexBytes(data)}});
    // Given as one number, unlike the 1.2 flags. The default is 0x000700E2, stored low byte first
    // as E2 00 07 00.
    if (flags) variable({{"name", "Tcg2PhysicalPresenceFlags"}, {"guid", kTcg2Guid}, {"uint32", *flags}});
  }
  // Replaces the key script rather than adding to it. It must be set before the first boot(),
  // since the description is read just once per machine.
  void keys(std::vector<std::string> names) { description_["keys"] = std::move(names); }

  // Powers the machine on (the first call makes it) for one run.
  RunResult boot(unsigned maxBoots = 1) {
    // Edits to description_ after this point don't reach the existing machine. Calling
    // machine_.reset() makes the next boot() build a new one.
    if (!machine_)
      machine_ = std::make_unique<Machine>(parseMachineDescription(description_, defaultMachineDirectory()));
    RunOptions options;
    // With the default limit of one, a reset asked for by the firmware ends the run with the
    // outcome "reset-limit" instead of powering on again. That lets a test look at the TPM and the
    // variables between the two stages of a request.
    options.maxBoots = maxBoots;
    RunResult result = Runner(*machine_, options).run();
    report_ = machine_->timeline().toJson();
    return result;
  }

  // A power-on whose request asked for the deferred reset, which the
  // hot-key stage then made.
  void bootExpectingReset() {
    RunResult result = boot();
    // EXPECT rather than ASSERT, so the caller still goes on to check the TPM and the answer when
    // the reset didn't come.
    EXPECT_EQ(result.outcome["kind"], "reset-limit") << result.outcome.dump();
    EXPECT_TRUE(coldResetRequested());
    EXPECT_EQ(events("reset").size(), 1u);
  }

  // Events of the last power-on with this kind.
  std::vector<nlohmann::json> events(const std::string& kind) const {
    std::vector<nlohmann::json> found;
    // Takes the last entry of "boots", so after a second boot() the events of the first are no
    // longer seen here. Needs a boot() beforehand, as report_ is empty until then.
    for (const nlohmann::json& event : report_["boots"].back()["events"]) {
      if (event["kind"] == kind) found.push_back(event);
    }
    return found;
  }
  // Names of the TPM commands the firmware sent in the last power-on.
  std::vector<std::string> firmwareCommands() const {
    std::vector<std::string> names;
    for (const nlohmann::json& command : events("tpm-command")) {
      // The origin keeps out commands a test sends by itself, such as the one passed to execute()
      // with "test" as its origin.
      if (command["origin"] == "firmware") names.push_back(command["name"]);
    }
    return names;
  }
  bool sent(const std::string& name) const {
    auto names = firmwareCommands();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  std::vector<uint8_t> stored(std::u16string_view name, const EFI_GUID& guid) {
    const StoredVariable* found = machine_->store().find(name, guid);
    // A missing variable and an empty one look the same to the caller: both give an empty vector.
    return found ? found->data : std::vector<uint8_t>{};
  }
  // PPRequest, LastPPRequest and PPResponse of PhysicalPresence.
  struct Answer {
    uint8_t request, last;
    uint32_t response;
  };
  Answer answer12() {
    auto data = stored(u"PhysicalPresence", kPhysicalPresence);
    EXPECT_EQ(data.size(), 8u);
    // EXPECT_EQ records a wrong size but doesn't stop the function, so this return keeps the
    // indexing below within the data. The caller then gets an answer of all zeros.
    if (data.size() != 8) return {};
    // The response is assembled low byte first: F0 FF FF FF in bytes 4 to 7 gives 0xFFFFFFF0,
    // which is kUserAbort. The casts widen each byte before its shift, so a high byte of 0xFF
    // doesn't land in a sign bit.
    return {data[0], data[1],
            uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24};
  }
  Answer answer2() {
    auto data = stored(u"Tcg2PhysicalPresence", kTcg2PhysicalPresence);
    EXPECT_EQ(data.size(), 16u);
    if (data.size() != 16) return {};
    return {data[0], data[8],
            uint32_t(data[12]) | uint32_t(data[13]) << 8 | uint32_t(data[14]) << 16 | uint32_t(data[15]) << 24};
  }
  bool coldResetRequested() const {
    for (const nlohmann::json& write : events("setting-write")) {
      // The defaults let a write without a name or a value pass as no match instead of throwing.
      // Writing false to the setting doesn't count as a request.
      if (write.value("name", "") == "ColdResetRequired" && write.value("value", nlohmann::json()) == true) return true;
    }
    return false;
  }
  std::vector<nlohmann::json> dialogs(const std::string& service) const {
    std::vector<nlohmann::json> shown;
    for (const nlohmann::json& dialog : events("dialog")) {
      if (dialog["service"] == service) shown.push_back(dialog);
    }
    return shown;
  }
  size_t securityMemFlagsWrites() const {
    size_t count = 0;
    // Adds the comparison itself, 1 for a match and 0 otherwise.
    for (const nlohmann::json& write : events("variable-write")) count += write["name"] == "SecurityMemFlags";
    return count;
  }
  // Valid after the first boot() and until machine_.reset(), because the machine owns the chip.
  tpm::TpmDevice& chip() { return *machine_->tpm(); }

  nlohmann::json description_;
  std::unique_ptr<Machine> machine_;
  nlohmann::json report_;
};

TEST_F(TpmPhysicalPresenceTest, NothingPendingSendsOnlyThePresenceCommands) {
  tpm({{"version", "1.2"}});
  EXPECT_EQ(boot().exitCode, 0);
  EXPECT_EQ(firmwareCommands(),
            (std::vector<std::string>{"TPM_GetCapability", "TSC_PhysicalPresence", "TSC_PhysicalPresence"}));
  // Presence is locked for the rest of the boot: the TPM itself refuses.
  auto refused = tpm::readHeader(chip().execute(tpm::tpm12PhysicalEnable(), "test"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, 0x2Du) << "TPM_BAD_PRESENCE";
  // The flags were created with their default, the request variable empty.
  EXPECT_EQ(stored(u"PhysicalPresenceFlags", kPhysicalPresence), (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_EQ(stored(u"PhysicalPresence", kPhysicalPresence), std::vector<uint8_t>(8, 0));
}

TEST_F(TpmPhysicalPresenceTest, ProvisioningRunsUnaskedWithTheDefaultFlags) {
  tpm({{"version", "1.2"}, {"enabled", false}, {"activated", false}});
  // No flags are given, so the default 01 00 applies. Its bit 0x01 waives the question for
  // provisioning requests, which is why code 6 runs without a key script.
  request12(6);
  bootExpectingReset();
  EXPECT_TRUE(dialogs("confirmation").empty());
  EXPECT_FALSE(chip().permanentFlags().disabled);
  EXPECT_FALSE(chip().permanentFlags().deactivated);
  Answer answer = answer12();
  EXPECT_EQ(answer.request, 0);
  EXPECT_EQ(answer.last, 6);
  EXPECT_EQ(answer.response, 0u);
  EXPECT_TRUE(coldResetRequested());
  EXPECT_EQ(firmwareCommands().back(), "TSC_PhysicalPresence") << "presence locked last";
}

TEST_F(TpmPhysicalPresenceTest, AConfirmedRequestChangesTheTpmAndARejectedOneNever) {
  struct Case {
    const char* key;
    bool accepted;
  };
  for (Case c : {Case{"F1", true}, Case{"F2", false}}) {
    SCOPED_TRACE(c.key);
    // Each pass needs a fresh description and a fresh machine. Otherwise boot() would reuse the
    // first one, whose TPM the accepted pass has already activated.
    description_ = nlohmann::json::parse(defaultMachineText());
    machine_.reset();
    tpm({{"version", "1.2"}, {"activated", false}});
    request12(3, std::vector<uint8_t>{0x00, 0x00});
    variable({{"name", "PlatformLang"}, {"ascii", "de-DE"}});
    keys({c.key});
    bootExpectingReset();

    auto shown = dialogs("confirmation");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["title"], "Tpm Ppi");
    // The German list: the operation line and the two key lines.
    auto lines = shown[0]["lines"];
    // ASSERT, because the checks below index into these lines.
    ASSERT_EQ(lines.size(), 6u) << lines.dump();
    EXPECT_NE(lines[0].get<std::string>().find("Einschalten"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[4], "F1 drücken = Annehmen");
    EXPECT_EQ(shown[0]["keys"], (nlohmann::json{"F1", "F2"}));

    // The chip starts deactivated, so acceptance must turn this flag off and rejection must leave
    // it on.
    EXPECT_EQ(chip().permanentFlags().deactivated, !c.accepted);
    EXPECT_EQ(sent("TPM_PhysicalSetDeactivated"), c.accepted);
    Answer answer = answer12();
    EXPECT_EQ(answer.request, 0);
    EXPECT_EQ(answer.last, 3);
    EXPECT_EQ(answer.response, c.accepted ? 0u : kUserAbort);
    EXPECT_TRUE(coldResetRequested()) << "a rejection asks for the deferred reset too";
  }
}

TEST_F(TpmPhysicalPresenceTest, ClearingOnAPlatformThatRefusesItShowsTheWarning) {
  tpm({{"version", "1.2"}});
  // 0x03 is 0x01 with 0x02. The second bit waives the question for clearing, yet the missing
  // platform permission still stops the request, with a message box in place of the confirmation.
  request12(5, std::vector<uint8_t>{0x03, 0x00});  // NoPpiClear set, PlatformSupport absent
  variable({{"name", "TpmWarningFeatureText"}});
  description_["variables"].erase(description_["variables"].end() - 1);
  description_["settings"]["TpmWarningFeatureText"] = "Intel TXT";
  keys({"Enter"});
  bootExpectingReset();
  EXPECT_TRUE(dialogs("confirmation").empty());
  auto warning = dialogs("message-box");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0]["title"], "TPM Warning");
  EXPECT_EQ(warning[0]["lines"].back(), "Intel TXT");
  EXPECT_FALSE(sent("TPM_ForceClear"));
  EXPECT_EQ(answer12().response, kUserAbort);
  EXPECT_TRUE(coldResetRequested());
}

TEST_F(TpmPhysicalPresenceTest, TwoStageRequestRunsItsSecondStageAfterTheReset) {
  tpm({{"version", "1.2"}, {"enabled", false}, {"activated", false}});
  // Code 21 takes two power-ons. The first enables the TPM, leaves 21 pending with bit 0x08 set
  // and the previous request still 0. The second, on the same machine, sends the clear, moves 21
  // to the previous request and drops the bit.
  request12(21, std::vector<uint8_t>{0x02, 0x00});  // NoPpiClear
  variable(platformSupportAllowingChanges());
  bootExpectingReset();
  EXPECT_TRUE(dialogs("confirmation").empty());
  EXPECT_FALSE(sent("TPM_ForceClear"));
  EXPECT_FALSE(chip().permanentFlags().disabled);
  Answer first = answer12();
  EXPECT_EQ(first.request, 21) << "pending for its second stage";
  EXPECT_EQ(first.last, 0);
  EXPECT_EQ(stored(u"PhysicalPresenceFlags", kPhysicalPresence)[0] & 0x08, 0x08) << "ResetTrack";
  EXPECT_TRUE(coldResetRequested());

  bootExpectingReset();
  EXPECT_TRUE(dialogs("confirmation").empty());
  EXPECT_TRUE(sent("TPM_ForceClear"));
  Answer second = answer12();
  EXPECT_EQ(second.request, 0);
  EXPECT_EQ(second.last, 21);
  EXPECT_EQ(second.response, 0u);
  EXPECT_EQ(stored(u"PhysicalPresenceFlags", kPhysicalPresence)[0] & 0x08, 0);
}

TEST_F(TpmPhysicalPresenceTest, FieldUpgradeOnAnOwnedTpmClearsItAndResetsAtOnce) {
  tpm({{"version", "1.2"}, {"owned", true}});
  request12(12, std::vector<uint8_t>{0x04, 0x00});  // NoPpiMaintenance
  variable(platformSupportAllowingChanges());
  // bootExpectingReset() doesn't fit here, since it also demands the ColdResetRequired write of
  // the deferred reset. This stage resets at once, so just the outcome and the single reset event
  // are checked.
  RunResult first = boot();
  EXPECT_EQ(first.outcome["kind"], "reset-limit") << first.outcome.dump();
  ASSERT_EQ(events("reset").size(), 1u);
  EXPECT_TRUE(sent("TPM_ForceClear"));
  EXPECT_TRUE(chip().permanentFlags().readPubek) << "the owner is gone";
  EXPECT_EQ(answer12().request, 12) << "pending for the upgrade stage";
  EXPECT_EQ(stored(u"PhysicalPresenceFlags", kPhysicalPresence)[0] & 0x08, 0x08);

  EXPECT_EQ(boot().exitCode, 0);
  EXPECT_TRUE(sent("TPM_SetCapability"));
  Answer answer = answer12();
  EXPECT_EQ(answer.request, 0);
  EXPECT_EQ(answer.last, 12);
  EXPECT_EQ(answer.response, 0u);
  // A field upgrade is pending now: presence stays asserted for the updater.
  EXPECT_EQ(firmwareCommands().back(), "TPM_SetCapability");
}

TEST_F(TpmPhysicalPresenceTest, InvalidRequestIsRemovedWithoutAScreenOrACommand) {
  tpm({{"version", "1.2"}});
  request12(40);
  EXPECT_EQ(boot().exitCode, 0);
  EXPECT_TRUE(events("dialog").empty());
  // The same number of commands as with nothing pending: the capability query and the two presence
  // commands.
  EXPECT_EQ(firmwareCommands().size(), 3u);
  Answer answer = answer12();
  EXPECT_EQ(answer.request, 0);
  EXPECT_EQ(answer.last, 40);
  EXPECT_EQ(answer.response, kFailure);
}

TEST_F(TpmPhysicalPresenceTest, EnablingNoticeIsAnsweredWithThePlusKey) {
  tpm({{"version", "1.2"}, {"enabled", false}});
  request12(1);
  std::vector<uint8_t> factory(26, 0);
  // With byte 23 set, a notice appears even though the default flags would let this request run
  // unasked.
  factory[23] = 1;
  variable({{"name", "FactoryConfigFlags"}, {"guid", "factory-config"}, {"hex", hexBytes(factory)}});
  keys({"+"});
  EXPECT_EQ(boot().exitCode, 0);
  auto shown = dialogs("confirmation");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["lines"].size(), 8u);
  EXPECT_EQ(shown[0]["keys"].size(), 2u);
  EXPECT_FALSE(chip().permanentFlags().disabled);
  EXPECT_EQ(answer12().response, 0u);
}

TEST_F(TpmPhysicalPresenceTest, RejectedSettingRequestUndoesTheMakersSetting) {
  tpm({{"version", "1.2"}});
  request12(1, std::vector<uint8_t>{0x01, 0x01});  // NoPpiProvision, SettingRequest
  // Traced through the test, 00 01 01 00 becomes 01 01 00 00 once F2 rejects the request. The
  // flags go from 01 01 to 01 00, so the setting request doesn't come back at the next power-on.
  variable({{"name", "TpmOptions"}, {"guid", "platform-settings"}, {"hex", "00 01 01 00"}});
  keys({"F2"});
  bootExpectingReset();
  EXPECT_EQ(dialogs("confirmation").size(), 1u) << "the setting forces the question";
  EXPECT_EQ(answer12().response, kUserAbort);
  // Byte 0 undone, byte 1 kept in line with the enabled TPM, byte 2 cleared.
  EXPECT_EQ(stored(u"TpmOptions", kPlatformSettings), (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00}));
  EXPECT_EQ(stored(u"PhysicalPresenceFlags", kPhysicalPresence), (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_GE(securityMemFlagsWrites(), 2u) << "made by the platform, kept in line by the firmware";
}

TEST_F(TpmPhysicalPresenceTest, ScreensFollowThePolicyAndTheLanguage) {
  std::vector<uint8_t> notice(26, 0);
  notice[23] = 1;
  const nlohmann::json enableNotice = {
      {"name", "FactoryConfigFlags"}, {"guid", "factory-config"}, {"hex", hexBytes(notice)}};
  const nlohmann::json acceptOnly = {{"name", "TpmPolicy"}, {"guid", "platform-settings"}, {"hex", "00"}};
  const nlohmann::json autoAccept = {{"name", "TpmPolicy"}, {"guid", "platform-settings"}, {"hex", "02"}};
  struct Case {
    const char* what;
    uint8_t code;
    std::vector<nlohmann::json> variables;
    size_t lines;  // 0: no screen
    size_t keys;
    std::string firstLineEnd;
  };
  const std::vector<Case> cases = {
      {"accept-only", 6, {acceptOnly}, 7, 1, "enable and activate "},
      {"auto-accept", 3, {autoAccept}, 0, 0, ""},
      {"field upgrade", 12, {platformSupportAllowingChanges()}, 9, 2, "firmware.\r\n\r\n"},
      {"notice in da-DA", 6, {enableNotice, {{"name", "PlatformLang"}, {"ascii", "da-DA"}}}, 8, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    description_ = nlohmann::json::parse(defaultMachineText());
    machine_.reset();
    tpm({{"version", "1.2"}, {"activated", false}});
    request12(c.code, std::vector<uint8_t>{0x00, 0x00});
    for (const nlohmann::json& extra : c.variables) variable(extra);
    // Leaving the dialog unanswered is enough here, because the screen is recorded once shown. The
    // outcome of boot() is therefore not checked.
    keys({"Esc"});  // no answer the dialog takes: the boot waits
    boot();
    auto shown = dialogs("confirmation");
    // With no screen expected, the zero response shows the request was accepted without a key,
    // although the flags ask for confirmation.
    if (c.lines == 0) {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(answer12().response, 0u);
      continue;
    }
    ASSERT_EQ(shown.size(), 1u);
    auto lines = shown[0]["lines"];
    ASSERT_EQ(lines.size(), c.lines) << lines.dump();
    EXPECT_EQ(shown[0]["keys"].size(), c.keys);
    const std::string first = lines[0];
    EXPECT_TRUE(first.ends_with(c.firstLineEnd)) << first << " / " << c.firstLineEnd;
    if (std::string(c.what) == "notice in da-DA") {
      // da-DA lacks the notice's last two lines: they stay empty.
      EXPECT_EQ(lines[6], "");
      EXPECT_EQ(lines[7], "");
      EXPECT_EQ(shown[0]["keys"], (nlohmann::json{"U+002B", "-"}));
    }
  }
}

TEST_F(TpmPhysicalPresenceTest, TpmErrorsAndMalformedVariables) {
  // Deactivating a disabled TPM fails on the TPM itself; disabling is still sent.
  tpm({{"version", "1.2"}, {"enabled", false}});
  request12(7);
  variable(platformSupportAllowingChanges());
  bootExpectingReset();
  auto commands = events("tpm-command");
  bool deactivateFailed = false;
  for (const nlohmann::json& command : commands) {
    // Gathers over all commands, so one failed deactivation anywhere in the boot is enough.
    deactivateFailed |= command["name"] == "TPM_PhysicalSetDeactivated" && command["return_name"] == "TPM_DISABLED";
  }
  EXPECT_TRUE(deactivateFailed);
  EXPECT_TRUE(sent("TPM_PhysicalDisable"));
  EXPECT_TRUE(chip().permanentFlags().disabled);

  // Variables of the wrong size are made anew with their defaults.
  description_ = nlohmann::json::parse(defaultMachineText());
  machine_.reset();
  tpm({{"version", "1.2"}});
  // Three bytes instead of eight, with 5, the clear request, in front. If the firmware took the
  // short variable at its word, TPM_ForceClear would be among the commands.
  variable({{"name", "PhysicalPresence"}, {"guid", kPpGuid}, {"hex", "05 00 00"}});
  variable({{"name", "PhysicalPresenceFlags"}, {"guid", kPpGuid}, {"hex", "00 00 00"}});
  variable({{"name", "Tcg2PhysicalPresenceFlags"}, {"guid", kTcg2Guid}, {"hex", "00"}});
  EXPECT_EQ(boot().exitCode, 0);
  EXPECT_FALSE(sent("TPM_ForceClear"));
  EXPECT_EQ(stored(u"PhysicalPresence", kPhysicalPresence), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(stored(u"PhysicalPresenceFlags", kPhysicalPresence), (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_EQ(stored(u"Tcg2PhysicalPresenceFlags", kTcg2PhysicalPresence),
            (std::vector<uint8_t>{0xE2, 0x00, 0x07, 0x00}));
}

// --- TPM 2.0 ------------------------------------------------------------------------

TEST_F(TpmPhysicalPresenceTest, Tpm2ClearIsConfirmedAndCarriedOutByTheSmmHandler) {
  struct Case {
    const char* key;
    bool cleared;
  };
  for (Case c : {Case{"F1", true}, Case{"F2", false}}) {
    SCOPED_TRACE(c.key);
    description_ = nlohmann::json::parse(defaultMachineText());
    machine_.reset();
    tpm({{"version", "2.0"}, {"owned", true}});
    request2(5);  // the default flags ask for clearing
    variable(platformSupportAllowingChanges());
    keys({c.key});
    bootExpectingReset();
    auto shown = dialogs("confirmation");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["title"], "Tpm Ppi");
    EXPECT_EQ(shown[0]["lines"][0], "A configuration change was requested to clear ");
    EXPECT_EQ(shown[0]["lines"][1], "this computer's TPM (Trusted Platform Module)");
    // The chip starts owned, so the owner authorization must be gone after F1 and still set after
    // F2.
    EXPECT_EQ(chip().permanentAttributes().ownerAuthSet, !c.cleared);
    Answer answer = answer2();
    EXPECT_EQ(answer.request, 0);
    EXPECT_EQ(answer.last, 5);
    EXPECT_EQ(answer.response, c.cleared ? 0u : kUserAbort);
    EXPECT_TRUE(coldResetRequested());
    EXPECT_TRUE(firmwareCommands().empty()) << "the TPM 2.0 side sends no command itself";
  }
}

TEST_F(TpmPhysicalPresenceTest, Tpm2ClearRunsUnaskedWithoutTheFlagAndIsRefusedWithoutPlatformSupport) {
  tpm({{"version", "2.0"}, {"owned", true}});
  // The default 0x000700E2 without bit 0x02. Neither half of this test adds PlatformSupport: with
  // the bit clear the TPM is cleared all the same, with the default flags the second half gets the
  // message box and keeps its owner.
  request2(5, 0x000700E0);  // PpRequiredForClear clear
  bootExpectingReset();
  EXPECT_TRUE(events("dialog").empty());
  EXPECT_FALSE(chip().permanentAttributes().ownerAuthSet);
  EXPECT_EQ(answer2().response, 0u);

  description_ = nlohmann::json::parse(defaultMachineText());
  machine_.reset();
  tpm({{"version", "2.0"}, {"owned", true}});
  request2(5);
  keys({"Enter"});
  bootExpectingReset();
  EXPECT_EQ(dialogs("message-box").size(), 1u);
  EXPECT_TRUE(chip().permanentAttributes().ownerAuthSet);
  EXPECT_EQ(answer2().response, kUserAbort);
  EXPECT_TRUE(coldResetRequested());
}

TEST_F(TpmPhysicalPresenceTest, Tpm2SwitchedOffByASettingRequestIsGoneAtTheNextPowerOn) {
  tpm({{"version", "2.0"}});
  // The default flags 0x000700E2 plus the top bit, which marks the request as coming from a
  // setting. Confirming it turns byte 1 of TpmOptions from 1 to 0.
  request2(7, 0x800700E2);  // SettingRequest
  variable(platformSupportAllowingChanges());
  variable({{"name", "TpmOptions"}, {"guid", "platform-settings"}, {"hex", "01 01 00 00"}});
  keys({"F1"});
  bootExpectingReset();
  EXPECT_EQ(dialogs("confirmation").size(), 1u);
  EXPECT_EQ(stored(u"TpmOptions", kPlatformSettings)[1], 0);
  EXPECT_TRUE(coldResetRequested());
  EXPECT_TRUE(chip().switchedOff());

  // The same machine again with no request pending, so the chip staying off comes from what the
  // first power-on stored.
  EXPECT_EQ(boot().exitCode, 0);
  EXPECT_TRUE(chip().switchedOff()) << "the maker's setting keeps it off";
  EXPECT_EQ(answer2().request, 0);
  EXPECT_TRUE(dialogs("confirmation").empty());
}

TEST_F(TpmPhysicalPresenceTest, Tpm2PendingModeRunsTwiceAcrossTheReset) {
  tpm({{"version", "2.0"}});
  request2(12);
  variable(platformSupportAllowingChanges());
  // The first power-on keeps code 12 pending and asks for a reset. The second finishes it, with
  // request 0 and previous request 12, and asks for another.
  bootExpectingReset();
  EXPECT_TRUE(events("dialog").empty());
  EXPECT_EQ(answer2().request, 12) << "kept pending";
  EXPECT_TRUE(coldResetRequested());
  bootExpectingReset();
  Answer second = answer2();
  EXPECT_EQ(second.request, 0);
  EXPECT_EQ(second.last, 12);
}

TEST_F(TpmPhysicalPresenceTest, Tpm2VendorCodeFails) {
  tpm({{"version", "2.0"}});
  // Code 40 fails here as it does on a TPM 1.2: it is recorded as the previous request, and the
  // boot ends normally without a reset.
  request2(40);
  EXPECT_EQ(boot().exitCode, 0);
  EXPECT_EQ(answer2().response, kFailure);
  EXPECT_EQ(answer2().last, 40);
}

}  // namespace
}  // namespace qx::host
