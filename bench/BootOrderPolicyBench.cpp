// The boot-order policy on a large store: SortBootOrder, the boot-option
// refresh and the prune of BootOrder, with up to 25 options listed in
// QX_UefiBootOrder and 10 to 5,000 stored auto-created disk options (the
// argument). The refresh is handed the same devices as enumerated (every one
// still present, so nothing is added or removed: the cost is the matching
// itself).
#include <benchmark/benchmark.h>

#include <qx/BootRefresh.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "driver/bootopt/BootOptionRefresh.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionOrder.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/settings/PlatformVariables.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/variables/VariableService.h"
#include "tests/driver/bootopt/BootPolicyFixture.h"

namespace {

using qx::test::Bytes;

constexpr int kMostListed = 25;

Bytes autoMark() {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&AutoCreatedOptionGuid);
  return Bytes(bytes, bytes + sizeof(EFI_GUID));
}

Bytes devicePath(int index) {
  return qx::test::join({qx::test::pciNode(static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)),
                         qx::test::sataNode(0, 0xFFFF), qx::test::endOfPath()});
}

std::u16string descriptionOf(int index) {
  const std::string digits = std::to_string(index);
  return u"Disk " + std::u16string(digits.begin(), digits.end());
}

// One power-on with the stored options, BootOrder in reverse and the lists.
class PolicyMachine {
 public:
  explicit PolicyMachine(int stored) : machine_(qx::host::MachineDescription{}), stored_(stored) {
    machine_.store().setCapacityBytes(8 * 1024 * 1024);
    firmware_.emplace(machine_);
    InitializeDriverGlobals(nullptr, firmware_->systemTable());
    ClearBootOrderSettings();
    qx::host::VariableService& variables = firmware_->variables();
    Bytes order;
    std::vector<uint16_t> listed;
    for (int i = 0; i < stored_; i++) {
      auto number = static_cast<uint16_t>(stored_ - 1 - i);
      CHAR16 name[LoadOptionNameLength];
      LoadOptionVariableName(name, LoadOptionTypeBoot, number);
      Bytes option =
          qx::test::loadOptionBytes(LOAD_OPTION_ACTIVE, descriptionOf(number), devicePath(number), autoMark(), 0x10u);
      ok_ = ok_ &&
            variables.set(reinterpret_cast<const char16_t*>(name), gEfiGlobalVariableGuid, 0x7, option) == EFI_SUCCESS;
      qx::test::appendLe16(order, number);
      const int listedCount = stored_ < kMostListed ? stored_ : kMostListed;
      if (i % (stored_ / listedCount) == 0 && static_cast<int>(listed.size()) < listedCount) listed.push_back(number);
    }
    ok_ = ok_ && variables.set(u"BootOrder", gEfiGlobalVariableGuid, 0x7, order) == EFI_SUCCESS;
    ok_ = ok_ && variables.set(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, 0x7,
                               qx::test::bootOrderList(listed)) == EFI_SUCCESS;
    ok_ = ok_ && variables.set(u"QX_LegacyBootOrder", PlatformSettingsVariableGuid, 0x7, qx::test::bootOrderList({})) ==
                     EFI_SUCCESS;
    original_ = order;
  }
  ~PolicyMachine() {
    ClearBootOrderSettings();
    InitializeDriverGlobals(nullptr, nullptr);
  }
  bool ok() const { return ok_; }
  void restoreOrder() { firmware_->variables().set(u"BootOrder", gEfiGlobalVariableGuid, 0x7, original_); }

  // The devices as the enumeration would hand them over. Caller frees with
  // FreeLoadOptions.
  BDS_LOAD_OPTION* enumerate(UINTN* count) {
    auto* records = static_cast<BDS_LOAD_OPTION*>(
        firmware_->pool().allocate(EfiBootServicesData, stored_ * sizeof(BDS_LOAD_OPTION)));
    for (int i = 0; i < stored_; i++) {
      Bytes path = devicePath(i);
      std::u16string description = descriptionOf(i);
      if (InitializeLoadOption(&records[i], LoadOptionNumberUnassigned, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                               reinterpret_cast<const CHAR16*>(description.c_str()), qx::test::asPath(path), nullptr, 0,
                               nullptr) != EFI_SUCCESS) {
        std::abort();  // a benchmark over half-built records would measure nothing
      }
      records[i].GroupFlags = 0x10;
    }
    *count = stored_;
    return records;
  }

 private:
  qx::host::Machine machine_;
  const int stored_;
  std::optional<qx::host::Firmware> firmware_;
  Bytes original_;
  bool ok_ = true;
};

void BM_SortBootOrder(benchmark::State& state) {
  PolicyMachine machine(static_cast<int>(state.range(0)));
  if (!machine.ok()) {
    state.SkipWithError("cannot store the options");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    machine.restoreOrder();
    state.ResumeTiming();
    benchmark::DoNotOptimize(SortBootOrder());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortBootOrder)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RefreshBootOptions(benchmark::State& state) {
  PolicyMachine machine(static_cast<int>(state.range(0)));
  if (!machine.ok()) {
    state.SkipWithError("cannot store the options");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    UINTN count = 0;
    BDS_LOAD_OPTION* devices = machine.enumerate(&count);
    state.ResumeTiming();
    RefreshBootOptionsFrom(devices, &count);
    state.PauseTiming();
    (void)FreeLoadOptions(devices, count);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefreshBootOptions)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Pruning a tenth of the numbers of BootOrder (every tenth, as stale options
// are found along the walk) with the one write of the order and of
// QX_UefiBootOrder that the array build and the refresh spend on it.
void BM_RemoveNumbersFromOrder(benchmark::State& state) {
  PolicyMachine machine(static_cast<int>(state.range(0)));
  if (!machine.ok()) {
    state.SkipWithError("cannot store the options");
    return;
  }
  std::vector<UINT16> stale;
  for (int64_t number = 0; number < state.range(0); number += 10) stale.push_back(static_cast<UINT16>(number));
  for (auto _ : state) {
    state.PauseTiming();
    machine.restoreOrder();
    state.ResumeTiming();
    if (RemoveNumbersFromOrder(u"BootOrder", stale.data(), stale.size()) != EFI_SUCCESS) {
      state.SkipWithError("the order was not written");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RemoveNumbersFromOrder)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
