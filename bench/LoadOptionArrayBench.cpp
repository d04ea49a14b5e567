// Building the boot-option array (GetLoadOptions) from a BootOrder of 10, 100,
// 1,000 and 5,000 stored options, each a disk option of the usual shape: a PCI,
// SATA and file-path node, a short description and the trailer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/bootopt/LoadOptionArray.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/lib/DriverGlobals.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/variables/VariableService.h"
#include "tests/support/LoadOptionBytes.h"

namespace {

using qx::test::Bytes;

// One power-on with `count` options stored and listed in BootOrder.
class StoredOptions {
 public:
  explicit StoredOptions(int64_t count) : machine_(qx::host::MachineDescription{}) {
    // Room for five thousand options whatever the store's default size.
    machine_.store().setCapacityBytes(8 * 1024 * 1024);
    firmware_.emplace(machine_);
    InitializeDriverGlobals(nullptr, firmware_->systemTable());
    qx::host::VariableService& variables = firmware_->variables();

    Bytes order;
    for (int64_t i = 0; i < count; i++) {
      auto number = static_cast<uint16_t>(i);
      std::u16string description = u"UEFI Disk " + std::u16string(name(number).substr(4));
      Bytes option = qx::test::loadOptionBytes(LOAD_OPTION_ACTIVE, description,
                                               qx::test::diskPath(static_cast<uint8_t>(i)), {}, 0x10u);
      ok_ = ok_ && variables.set(name(number), gEfiGlobalVariableGuid, 0x7, option) == EFI_SUCCESS;
      qx::test::appendLe16(order, number);
    }
    ok_ = ok_ && variables.set(u"BootOrder", gEfiGlobalVariableGuid, 0x7, order) == EFI_SUCCESS;
  }
  ~StoredOptions() { InitializeDriverGlobals(nullptr, nullptr); }

  bool ok() const { return ok_; }

 private:
  static std::u16string name(uint16_t number) {
    CHAR16 text[LoadOptionNameLength];
    LoadOptionVariableName(text, LoadOptionTypeBoot, number);
    return std::u16string(text);
  }

  qx::host::Machine machine_;
  std::optional<qx::host::Firmware> firmware_;
  bool ok_ = true;
};

void BM_BuildBootOptionArray(benchmark::State& state) {
  StoredOptions stored(state.range(0));
  if (!stored.ok()) {
    state.SkipWithError("the store refused an option");
    return;
  }
  for (auto _ : state) {
    UINTN count = 0;
    BDS_LOAD_OPTION* options = GetLoadOptions(&count, LoadOptionTypeBoot, FALSE);
    if (count != static_cast<UINTN>(state.range(0))) {
      state.SkipWithError("the array lost an option");
      (void)FreeLoadOptions(options, count);
      break;
    }
    benchmark::DoNotOptimize(options);
    (void)FreeLoadOptions(options, count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildBootOptionArray)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
