// Whole boots of small machines through the runner: the main sequence's
// order, its firmware-menu request, the console-variable check and the boot
// loop as a user sees them on the timeline.
#include "driver/core/BdsEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"
#include "host/machine/Runner.h"
#include "tests/support/MakerBootLists.h"

namespace {

using nlohmann::json;

// The volume and the boot options share this path. An option finds its file because its own path
// is this prefix, a slash and the file name.
const char* const kEsp = "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";

// A machine with one volume holding the given files (path -> image name) and
// a UEFI boot list enabling options 1 to 4.
json machineWith(json images, json files, json variables) {
  json description = {
      {"name", "test machine"},
      {"images", std::move(images)},
      {"devices",
       json::array({{{"name", "disk"}, {"type", "memory-volume"}, {"device_path", kEsp}, {"files", files}}})},
      {"variables", std::move(variables)},
      {"settings", {{"PlatformFirmwareVendor", "QX Test"}, {"ConInConnectOnDemand", false}}},
  };
  // The enabling lists are appended after the test's own variables, so the tests pass just the
  // options and variables they are about.
  for (json& list : qx::test::makerBootListEntries({1, 2, 3, 4})) description["variables"].push_back(std::move(list));
  return description;
}

// Attribute 1 is LOAD_OPTION_ACTIVE; without it the boot loop would pass the option over.
json bootOption(const char* name, const char* file) {
  return {{"name", name},
          {"load_option", {{"description", name}, {"device_path", std::string(kEsp) + "/" + file}, {"attributes", 1}}}};
}

// Numbers written in C++ are signed; a description read from a file holds
// non-negative numbers as unsigned, as the parser expects.
json unsignedNumbers(json value) {
  // Negative numbers keep their signed type. Objects and arrays are rebuilt in place by recursion,
  // so numbers at any depth are converted.
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return value.get<uint64_t>();
  if (value.is_structured()) {
    for (auto& item : value) item = unsignedNumbers(item);
  }
  return value;
}

// What one boot left on the timeline: its events in order, and how it ended.
struct Boot {
  std::vector<json> events;
  json outcome;
};

class BdsEntryTest : public ::testing::Test {
 protected:
  // Parses the description, lets the runner make at most `boots` boots and returns the last of
  // them. Events of earlier boots are left out, so the indices that find returns refer to that
  // last boot alone.
  Boot run(const json& description, unsigned boots = 1) {
    machine_.emplace(qx::host::parseMachineDescription(unsignedNumbers(description), "."));
    qx::host::RunOptions options;
    options.maxBoots = boots;
    qx::host::Runner(*machine_, options).run();
    const qx::host::Timeline& timeline = machine_->timeline();
    Boot boot;
    for (const qx::host::TimelineEvent& event : timeline.events(timeline.bootCount() - 1)) {
      json entry = event.fields();
      // The kind is held beside the fields on the timeline. Merging it into the object lets the
      // tests filter on one JSON value.
      entry["kind"] = event.kind;
      boot.events.push_back(entry);
    }
    boot.outcome = timeline.outcome(timeline.bootCount() - 1);
    return boot;
  }

  // Keeps the progress codes in the order reported; error codes share the event kind and differ in
  // their type.
  static std::vector<uint32_t> progressCodes(const Boot& boot) {
    std::vector<uint32_t> codes;
    for (const json& event : boot.events) {
      if (event["kind"] == "status-code" && event["type"] == EFI_PROGRESS_CODE) codes.push_back(event["value"]);
    }
    return codes;
  }

  // Index of the first event of `kind` whose `field` is `value`; -1 if none.
  static int find(const Boot& boot, const char* kind, const char* field, const json& value) {
    for (size_t i = 0; i < boot.events.size(); ++i) {
      // An event without the field yields null here instead of throwing, and so does not match the
      // values the tests look for.
      if (boot.events[i]["kind"] == kind && boot.events[i].value(field, json()) == value) return static_cast<int>(i);
    }
    return -1;
  }

  // Kept after run returns, so that a test can examine the variable store as the boot left it. A
  // further run replaces it.
  std::optional<qx::host::Machine> machine_;
};

// The loader image ends the boot with the outcome "os-loader"; the broken one starts and returns
// an error, which sends the boot loop on.
const json kImages = {{"loader", {{"behaviour", {{"action", "os-loader"}}}}},
                      {"broken", {{"behaviour", {{"status", "EFI_LOAD_ERROR"}}}}}};
const json kFiles = {{"\\EFI\\loader.efi", {{"image", "loader"}}}, {"\\EFI\\broken.efi", {{"image", "broken"}}}};

TEST_F(BdsEntryTest, RunsThePhasesInOrderAndBootsTheFirstOption) {
  Boot boot = run(machineWith(
      kImages, kFiles, {bootOption("Boot0001", "\\EFI\\loader.efi"), {{"name", "BootOrder"}, {"uint16_list", {1}}}}));
  EXPECT_EQ(boot.outcome["kind"], "os-loader");
  EXPECT_EQ(boot.outcome["option"], "Boot0001");
  // The comparison is exact, so an extra, missing or moved code fails it. 0xF0F070B5 and
  // 0xF0F070B6, which enclose the firmware menu, are absent because no menu was requested.
  EXPECT_EQ(progressCodes(boot), (std::vector<uint32_t>{0xF0F070B0, 0xF0F070B1, 0x03051005, 0xF0F070B2, 0xF0F070B3,
                                                        0xF0F070B4, 0xF0F070B9, 0x03051001, 0x03058000, 0x03058001}));
}

TEST_F(BdsEntryTest, GoesOnToTheNextOptionWhenAnImageFails) {
  Boot boot = run(machineWith(kImages, kFiles,
                              {bootOption("Boot0001", "\\EFI\\missing.efi"),
                               bootOption("Boot0002", "\\EFI\\broken.efi"),
                               bootOption("Boot0003", "\\EFI\\loader.efi"),
                               {{"name", "BootOrder"}, {"uint16_list", {1, 2, 3}}}}));
  EXPECT_EQ(boot.outcome["option"], "Boot0003");
  std::vector<uint32_t> errors;
  for (const json& event : boot.events) {
    // 0x40000002 is an error code of major severity. Other severities would not be counted.
    if (event["kind"] == "status-code" && event["type"] == 0x40000002) errors.push_back(event["value"]);
  }
  // One error for each failed option: Boot0001 has no file to load, while Boot0002 loads and then
  // returns an error. Boot0003 adds none.
  EXPECT_EQ(errors, (std::vector<uint32_t>{0x03051002, 0x03051003}));
}

TEST_F(BdsEntryTest, BootNextIsBootedFirstAndOnlyOnce) {
  Boot boot = run(machineWith(kImages, kFiles,
                              {bootOption("Boot0001", "\\EFI\\loader.efi"),
                               bootOption("Boot0002", "\\EFI\\loader.efi"),
                               {{"name", "BootOrder"}, {"uint16_list", {1, 2}}},
                               {{"name", "BootNext"}, {"uint16_list", {2}}}}));
  // BootOrder begins with 1 and both options would start, so reaching Boot0002 shows that BootNext
  // took precedence.
  EXPECT_EQ(boot.outcome["option"], "Boot0002");
  // The variable is gone after the boot, so a following boot would go back to BootOrder.
  EXPECT_EQ(machine_->store().find(u"BootNext", gEfiGlobalVariableGuid), nullptr);
}

// Nothing to boot: after every controller is connected the second pass
// shows the boot-failure screen instead of looping in silence.
TEST_F(BdsEntryTest, WithNoBootOptionTheBootEndsWithNoBootDevice) {
  Boot boot = run(machineWith(kImages, kFiles, json::array()));
  EXPECT_EQ(boot.outcome["kind"], "no-boot-device");
  std::vector<uint32_t> codes = progressCodes(boot);
  // The repeated pass over the boot options does not report this phase code again.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xF0F070B9u), 1);
}

TEST_F(BdsEntryTest, AFirmwareMenuRequestIsClearedBeforeTheMenuRuns) {
  Boot boot = run(machineWith(kImages, kFiles,
                              {bootOption("Boot0001", "\\EFI\\loader.efi"),
                               {{"name", "BootOrder"}, {"uint16_list", {1}}},
                               {{"name", "OsIndications"}, {"hex", "01 00 00 00 00 00 00 00"}}}));
  int requested = find(boot, "status-code", "value", 0xF0F070B5u);
  int cleared = find(boot, "variable-write", "name", "OsIndications");
  int returned = find(boot, "status-code", "value", 0xF0F070B6u);
  // find returns -1 for a missing event. Once this index is known to be valid, the two comparisons
  // below also fail if either later event is missing.
  ASSERT_GE(requested, 0);
  EXPECT_LT(requested, cleared);
  EXPECT_LT(cleared, returned);
  const qx::host::StoredVariable* indications = machine_->store().find(u"OsIndications", gEfiGlobalVariableGuid);
  ASSERT_NE(indications, nullptr);
  // The request bit is cleared by writing zero. The variable itself stays in the store at its full
  // eight bytes.
  EXPECT_EQ(indications->data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(boot.outcome["kind"], "os-loader");
}

TEST_F(BdsEntryTest, AConsoleVariableThatIsNoDevicePathIsDeleted) {
  // ConOut has three bytes, fewer than the four of a device path node header. ErrOut holds a
  // complete end node of four bytes followed by one more, so its size does not match its path.
  // Neither stops the boot.
  Boot boot = run(machineWith(kImages, kFiles,
                              {bootOption("Boot0001", "\\EFI\\loader.efi"),
                               {{"name", "BootOrder"}, {"uint16_list", {1}}},
                               {{"name", "ConOut"}, {"hex", "01 02 03"}},
                               {{"name", "ErrOut"}, {"hex", "7F FF 04 00 00"}}}));
  EXPECT_EQ(machine_->store().find(u"ConOut", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(machine_->store().find(u"ErrOut", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(boot.outcome["kind"], "os-loader");
}

}  // namespace
