// Whole boots with one fault each: the kth pool allocation, or the kth write
// of a non-volatile variable, fails, for every k the clean boot reaches.
// Whatever the fault, the boot ends in a defined way, and the store it leaves
// behind boots the same option with every option and its BootOrder entry kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/devicepath/DevicePathText.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "host/variables/EfivarfsVariableStore.h"
#include "tests/support/ScratchFolder.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kGlobal{0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID kHddp{0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};
constexpr EFI_GUID kConsoleOverride{0xB14FD152, 0xF5E5, 0x478F, {0xBC, 0x43, 0x1E, 0xED, 0x79, 0xB6, 0x0F, 0xAB}};
constexpr char kConsoleOverrideText[] = "B14FD152-F5E5-478F-BC43-1EED79B60FAB";

// The default machine, and one that writes a lot: memory-type feedback (with
// its reset), a BootNext to consume, a stale number in both orders to prune.
nlohmann::json busyMachine() {
  nlohmann::json description = nlohmann::json::parse(defaultMachineText());
  description["settings"]["MemoryTypeInfoFeedback"] = true;
  for (nlohmann::json& variable : description["variables"]) {
    if (variable["name"] == "BootOrder") variable["uint16_list"] = {5, 1, 2};
    if (variable["name"] == "QX_UefiBootOrder") variable["boot_list"]["options"] = {5, 1, 2};
  }
  description["variables"].push_back({{"name", "BootNext"}, {"uint16", 2}});
  return description;
}

std::string hexPath(const char* text) {
  std::string hex;
  for (uint8_t byte : devicePathFromText(text)) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex += {kDigits[byte >> 4], kDigits[byte & 15], ' '};
  }
  return hex;
}

// Several disks (the loader's, a blank SATA disk, a blank NVMe namespace), a
// hard-drive short form booted first, so the boot searches the disks and
// writes the HDDP cache, and console variables the boot edits: a ConOut
// naming a display that is gone, a ConIn with a keyboard that is gone, and a
// console override an earlier boot left for this one to undo.
nlohmann::json disksAndConsolesMachine() {
  nlohmann::json description = nlohmann::json::parse(defaultMachineText());
  nlohmann::json& pci = description["devices"][0]["children"];
  pci[0]["children"].push_back({{"type", "sata-disk"}, {"name", "sata1"}, {"port", 1}, {"size_mb", 4}});
  pci.push_back({{"type", "pci"},
                 {"name", "nvme"},
                 {"device", 3},
                 {"class", "0x010802"},
                 {"children", {{{"type", "nvme-namespace"}, {"name", "nvme0"}, {"size_mb", 4}}}}});
  nlohmann::json& variables = description["variables"];
  variables.push_back(
      {{"name", "Boot0003"},
       {"load_option",
        {{"description", "QX OS (short form)"},
         {"device_path", "HD(1,GPT,7D3A5C1E-92B4-4F0D-A6E8-3B1C5D7F9A20,0x800,0x100000)/\\EFI\\qx\\qxloader.efi"}}}});
  for (nlohmann::json& variable : variables) {
    if (variable["name"] == "BootOrder") variable["uint16_list"] = {3, 1, 2};
    if (variable["name"] == "QX_UefiBootOrder") variable["boot_list"]["options"] = {3, 1, 2};
  }
  variables.push_back({{"name", "ConOut"}, {"hex", hexPath("PciRoot(0x0)/Pci(0x5,0x0)")}});
  variables.push_back(
      {{"name", "ConIn"},
       {"hex", hexPath("PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x0),PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)")}});
  variables.push_back({{"name", "ConOutModify"}, {"guid", kConsoleOverrideText}, {"uint8", 1}});
  variables.push_back(
      {{"name", "ConOutBackup"}, {"guid", kConsoleOverrideText}, {"hex", hexPath("PciRoot(0x0)/Pci(0x2,0x0)")}});
  return description;
}

// A machine whose boot refreshes the options from the devices (the remote
// media request of the platform's management service), with the option the
// refresh made for the SATA disk on an earlier boot: the refresh must keep
// it, marked as its own, and add no second one for the same disk.
nlohmann::json refreshMachine() {
  nlohmann::json description = nlohmann::json::parse(defaultMachineText());
  description["platform_policy"]["boot_refresh_enable"] = true;
  description["platform_services"]["remote_boot_control"] = {{"remote_media", true}};
  nlohmann::json& variables = description["variables"];
  variables.push_back(
      {{"name", "Boot0000"},
       {"hex",
        "01 00 00 00 20 00 51 00 58 00 20 00 53 00 53 00 44 00 20 00 32 00 35 00 36 00 20 00 00 00 02 01 0C 00 D0 41 03 "
        "0A 00 00 00 00 01 01 06 00 02 1F 03 12 0A 00 00 00 FF FF 00 00 7F FF 04 00 4E AC 08 81 11 9F 59 4D 85 0E E2 1A "
        "52 2C 59 B2 10 00 00 00 49 53 58 51"}});
  for (nlohmann::json& variable : variables) {
    if (variable["name"] == "BootOrder") variable["uint16_list"] = {1, 0, 2};
  }
  return description;
}

struct SweepMachine {
  const char* name;
  nlohmann::json description;
};

std::vector<SweepMachine> sweepMachines() {
  return {{"default", nlohmann::json::parse(defaultMachineText())},
          {"busy", busyMachine()},
          {"disksAndConsoles", disksAndConsolesMachine()},
          {"refresh", refreshMachine()}};
}

std::set<std::u16string> bootOptionNames(const VariableStore& store) {
  std::set<std::u16string> names;
  for (const auto& [id, variable] : store.variables().entries()) {
    if (id.name.size() == 8 && id.name.rfind(u"Boot", 0) == 0 && id.name != u"BootNext") names.insert(id.name);
  }
  return names;
}

std::vector<uint16_t> bootOrder(const VariableStore& store) {
  std::vector<uint16_t> numbers;
  if (const StoredVariable* order = store.find(u"BootOrder", kGlobal)) {
    for (size_t i = 0; i + 1 < order->data.size(); i += 2) numbers.push_back(order->data[i] | order->data[i + 1] << 8);
  }
  return numbers;
}

// The instances of a multi-instance device path, in any order: what a
// console variable holds.
std::multiset<std::vector<uint8_t>> instances(const std::vector<uint8_t>& path) {
  std::multiset<std::vector<uint8_t>> found;
  std::vector<uint8_t> instance;
  for (size_t at = 0; at + 4 <= path.size();) {
    const size_t length = path[at + 2] | path[at + 3] << 8;
    if (length < 4 || at + length > path.size()) break;
    if (path[at] == 0x7F) {
      found.insert(instance);
      instance.clear();
      if (path[at + 1] == 0xFF) break;
    } else {
      instance.insert(instance.end(), path.begin() + at, path.begin() + at + length);
    }
    at += length;
  }
  return found;
}

// What a boot settles besides the options: the consoles (their instances),
// the short-form cache and the console override's marker. A faulty boot
// followed by a clean one must leave them as two clean boots do. (A stale
// override backup is not compared: the next override replaces it.)
std::map<std::string, std::optional<std::multiset<std::vector<uint8_t>>>> settledVariables(const VariableStore& store) {
  const std::pair<const char*, std::pair<const char16_t*, const EFI_GUID*>> names[] = {
      {"ConIn", {u"ConIn", &kGlobal}},
      {"ConOut", {u"ConOut", &kGlobal}},
      {"HDDP", {u"HDDP", &kHddp}},
      {"ConOutModify", {u"ConOutModify", &kConsoleOverride}},
  };
  std::map<std::string, std::optional<std::multiset<std::vector<uint8_t>>>> settled;
  for (const auto& [label, id] : names) {
    const StoredVariable* variable = store.find(id.first, *id.second);
    settled[label] = variable != nullptr ? std::optional(instances(variable->data)) : std::nullopt;
  }
  return settled;
}

size_t leakedBlocks(const Timeline& timeline) {
  size_t blocks = 0;
  for (size_t boot = 0; boot < timeline.bootCount(); ++boot) {
    for (const TimelineEvent& event : timeline.events(boot)) {
      if (event.kind == "leak-report") blocks += event.fields()["blocks"].size();
    }
  }
  return blocks;
}

class FaultSweepTest : public ::testing::TestWithParam<SweepMachine> {
 protected:
  std::unique_ptr<Machine> newMachine() const {
    return std::make_unique<Machine>(parseMachineDescription(GetParam().description, defaultMachineDirectory()));
  }

  // One boot with the fault, then a clean one on the store it left: the
  // options and the order are kept, and the consoles, the short-form cache
  // and the override marker end as after two clean boots.
  // `powerOnAgain`, when given, replaces the machine before the clean boot,
  // as a new process opening the same store does.
  // Returns the faulty boot's outcome.
  nlohmann::json bootWithFaultThenClean(const RunOptions& faulty, std::unique_ptr<Machine> machine,
                                        const std::string& what,
                                        const std::function<std::unique_ptr<Machine>()>& powerOnAgain = nullptr) {
    SCOPED_TRACE(what);
    const RunResult result = Runner(*machine, faulty).run();
    const std::string kind = result.outcome.value("kind", "");
    EXPECT_NE(kind, "") << result.outcome.dump();
    // A failed allocation may end a boot, never make it run away or fail the host.
    EXPECT_EQ(result.outcome.value("detail", "").find("host"), std::string::npos) << result.outcome.dump();
    // Compared when the same loader took over: another option's loader
    // holds blocks of its own at hand-off (exit data of the options tried).
    if (kind == "os-loader" && result.outcome.value("option", "") == cleanOption_) {
      EXPECT_LE(leakedBlocks(machine->timeline()), cleanLeaks_) << result.outcome.dump();
    }
    if (powerOnAgain) {
      machine.reset();
      machine = powerOnAgain();
      EXPECT_EQ(machine->warnings(), std::vector<std::string>{}) << "the store opened with warnings";
    }

    const RunResult after = Runner(*machine).run();
    EXPECT_EQ(after.outcome.value("kind", ""), "os-loader") << after.outcome.dump();
    EXPECT_EQ(after.outcome.value("option", ""), cleanOption_);
    const std::set<std::u16string> options = bootOptionNames(machine->store());
    EXPECT_TRUE(std::includes(options.begin(), options.end(), cleanOptions_.begin(), cleanOptions_.end()));
    const std::vector<uint16_t> order = bootOrder(machine->store());
    for (uint16_t number : cleanOrder_) {
      EXPECT_NE(std::find(order.begin(), order.end(), number), order.end()) << "Boot" << number << " left BootOrder";
    }
    // Nor does a fault leave a second option for a device behind.
    EXPECT_EQ(order, cleanOrder_);
    const auto settled = settledVariables(machine->store());
    for (const auto& [name, value] : cleanSettled_) {
      EXPECT_EQ(settled.at(name), value) << name << " did not settle as in a clean boot";
    }
    return result.outcome;
  }

  void SetUp() override {
    std::unique_ptr<Machine> clean = newMachine();
    const uint64_t writesBefore = clean->store().writeAttempts();
    const RunResult result = Runner(*clean).run();
    ASSERT_EQ(result.outcome.value("kind", ""), "os-loader") << result.outcome.dump();
    cleanOption_ = result.outcome.value("option", "");
    cleanAllocations_ = result.allocationAttempts;
    cleanWrites_ = clean->store().writeAttempts() - writesBefore;
    cleanLeaks_ = leakedBlocks(clean->timeline());
    cleanOptions_ = bootOptionNames(clean->store());
    cleanOrder_ = bootOrder(clean->store());
    // A faulty boot is followed by a clean one: what it settles is compared
    // with two clean boots.
    ASSERT_EQ(Runner(*clean).run().outcome.value("kind", ""), "os-loader");
    cleanSettled_ = settledVariables(clean->store());
    ASSERT_GT(cleanAllocations_, 0u);
    ASSERT_GT(cleanWrites_, 0u);
  }

  std::string cleanOption_;
  uint64_t cleanAllocations_ = 0;
  uint64_t cleanWrites_ = 0;
  size_t cleanLeaks_ = 0;
  std::set<std::u16string> cleanOptions_;
  std::vector<uint16_t> cleanOrder_;
  std::map<std::string, std::optional<std::multiset<std::vector<uint8_t>>>> cleanSettled_;
};

// A console the boot could not reach for want of memory is kept as it is,
// not pruned or replaced.
TEST_P(FaultSweepTest, EveryFailedAllocationEndsTheBootCleanlyAndLosesNothing) {
  for (uint64_t k = 1; k <= cleanAllocations_; ++k) {
    RunOptions faulty;
    faulty.failAllocation = k;
    bootWithFaultThenClean(faulty, newMachine(), "allocation " + std::to_string(k));
    if (HasFailure()) break;  // one broken k tells enough; the rest would repeat it
  }
}

TEST_P(FaultSweepTest, EveryFailedStoreWriteEndsTheBootCleanlyAndLosesNothing) {
  for (EFI_STATUS status : {EFI_DEVICE_ERROR, EFI_OUT_OF_RESOURCES}) {
    for (uint64_t k = 1; k <= cleanWrites_; ++k) {
      std::unique_ptr<Machine> machine = newMachine();
      machine->store().failWrite(k, status);
      bootWithFaultThenClean({}, std::move(machine),
                             "write " + std::to_string(k) + " fails with " + std::to_string(status & 0xFF));
      if (HasFailure()) return;
    }
  }
}

// The power fails at each write of the boot, before or just after the write
// is durable; the next power-on finds each variable whole, old or new.
TEST_P(FaultSweepTest, EveryPowerLossLeavesAStoreThatBootsTheSameOption) {
  using PowerLoss = VariableStore::PowerLoss;
  for (PowerLoss point : {PowerLoss::BeforeWrite, PowerLoss::AfterWrite}) {
    for (uint64_t k = 1; k <= cleanWrites_; ++k) {
      std::unique_ptr<Machine> machine = newMachine();
      machine->store().losePowerAt(k, point);
      const bool applied = point == PowerLoss::AfterWrite;
      bootWithFaultThenClean({}, std::move(machine),
                             "power lost " + std::string(applied ? "after" : "before") + " write " + std::to_string(k));
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, FaultSweepTest, ::testing::ValuesIn(sweepMachines()),
                         [](const auto& info) { return std::string(info.param.name); });

// The same power losses on a store folder, at every step of its flush order
// (the new contents in a temporary file, renamed into place, the folder
// synced): the next power-on is a new process that opens the folder as the
// power loss left it, with no leftover file and no warning.
class FolderStorePowerLossTest : public FaultSweepTest {};

TEST_P(FolderStorePowerLossTest, EveryPowerLossInsideAWriteLeavesAFolderThatBootsTheSameOption) {
  using PowerLoss = VariableStore::PowerLoss;
  const std::pair<PowerLoss, const char*> points[] = {
      {PowerLoss::BeforeWrite, "before"},
      {PowerLoss::TemporaryFileWritten, "with the temporary file written at"},
      {PowerLoss::FileReplaced, "with the file replaced at"},
      {PowerLoss::AfterWrite, "after"},
  };
  for (const auto& [point, when] : points) {
    for (uint64_t k = 1; k <= cleanWrites_; ++k) {
      // In memory where the system has it: the sweep is about the flush
      // order, and a disk's fsyncs would make it slow.
      test::ScratchFolder scratch("qxbds-sweep-folder", std::filesystem::is_directory("/dev/shm")
                                                            ? std::filesystem::path("/dev/shm")
                                                            : std::filesystem::temp_directory_path());
      const std::filesystem::path folder = scratch.path() / "nvram";
      auto openFolder = [&] {
        MachineOptions options;
        options.nvramDirectory = folder;
        return std::make_unique<Machine>(parseMachineDescription(GetParam().description, defaultMachineDirectory()),
                                         options);
      };
      std::unique_ptr<Machine> machine = openFolder();
      machine->store().losePowerAt(k, point);
      const nlohmann::json outcome = bootWithFaultThenClean(
          {}, std::move(machine), "power lost " + std::string(when) + " write " + std::to_string(k), openFolder);
      EXPECT_NE(outcome.value("detail", "").find("power lost"), std::string::npos) << outcome.dump();
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().rfind(EfivarfsVariableStore::kTemporaryPrefix, 0), 0u)
            << entry.path() << " was left behind";
      }
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, FolderStorePowerLossTest,
                         ::testing::Values(SweepMachine{"disksAndConsoles", disksAndConsolesMachine()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::host
