// Whole boots with one fault each: the kth pool allocation, or the kth write
// of a non-volatile variable, fails, for every k the clean boot reaches.
// Whatever the fault, the boot ends in a defined way, and the store it leaves
// behind boots the same option with every option and its BootOrder entry kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kGlobal{0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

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

struct SweepMachine {
  const char* name;
  nlohmann::json description;
};

std::vector<SweepMachine> sweepMachines() {
  return {{"default", nlohmann::json::parse(defaultMachineText())}, {"busy", busyMachine()}};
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

size_t leakedBlocks(const Timeline& timeline) {
  size_t blocks = 0;
  for (size_t boot = 0; boot < timeline.bootCount(); ++boot) {
    for (const TimelineEvent& event : timeline.events(boot)) {
      if (event.kind == "leak-report") blocks += event.fields["blocks"].size();
    }
  }
  return blocks;
}

class FaultSweepTest : public ::testing::TestWithParam<SweepMachine> {
 protected:
  std::unique_ptr<Machine> newMachine() const {
    return std::make_unique<Machine>(parseMachineDescription(GetParam().description, defaultMachineDirectory()));
  }

  // One boot with the fault, then a clean one on the store it left.
  void bootWithFaultThenClean(const RunOptions& faulty, std::unique_ptr<Machine> machine, const std::string& what) {
    SCOPED_TRACE(what);
    const RunResult result = Runner(*machine, faulty).run();
    const std::string kind = result.outcome.value("kind", "");
    EXPECT_NE(kind, "") << result.outcome.dump();
    // A failed allocation may end a boot, never make it run away or fail the host.
    EXPECT_EQ(result.outcome.value("detail", "").find("host"), std::string::npos) << result.outcome.dump();
    if (kind == "os-loader") {
      EXPECT_LE(leakedBlocks(machine->timeline()), cleanLeaks_) << result.outcome.dump();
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
    ASSERT_GT(cleanAllocations_, 0u);
    ASSERT_GT(cleanWrites_, 0u);
  }

  std::string cleanOption_;
  uint64_t cleanAllocations_ = 0;
  uint64_t cleanWrites_ = 0;
  size_t cleanLeaks_ = 0;
  std::set<std::u16string> cleanOptions_;
  std::vector<uint16_t> cleanOrder_;
};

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

}  // namespace
}  // namespace qx::host
