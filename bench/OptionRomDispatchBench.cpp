// The add-in option-ROM dispatch of a machine with 32 PCI cards behind a
// bridge, each carrying a ROM of an EFI image and a 2 KiB PC-AT image: the
// class filter, the decode enable and the legacy BIOS walking and taking
// each ROM. Every iteration powers a fresh machine on (not timed), so each
// dispatch fills an empty legacy window.
#include <benchmark/benchmark.h>

#include <optional>

#include "driver/connect/ConnectController.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/platform/LegacyOptionRoms.h"
#include "host/core/Firmware.h"
#include "host/devices/legacy/LegacyBiosService.h"
#include "host/machine/Machine.h"
#include "host/machine/PlatformInstaller.h"

namespace {

using namespace qx::host;

constexpr size_t kCards = 32;

nlohmann::json machineWithCards() {
  nlohmann::json cards = nlohmann::json::array();
  for (size_t i = 0; i < kCards; ++i) {
    cards.push_back(
        {{"type", "pci"},
         {"name", "card" + std::to_string(i)},
         {"device", std::to_string(i / 8)},
         {"function", std::to_string(i % 8)},
         {"class", i % 2 == 0 ? "0x010400" : "0x070000"},
         {"option_rom",
          {{"images", {{{"code_type", "efi"}, {"size", "4096"}}, {{"code_type", "legacy"}, {"size", "2048"}}}}}}});
  }
  return {
      {"legacy_bios", {{"window_kb", "256"}}},
      {"devices",
       {{{"type", "pci-root-bridge"},
         {"children",
          {{{"type", "pci"}, {"name", "bridge"}, {"device", "28"}, {"class", "0x060400"}, {"children", cards}}}}}}}};
}

void BM_DispatchAddInOptionRoms(benchmark::State& state) {
  const MachineDescription description = parseMachineDescription(machineWithCards(), ".");
  size_t installed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Machine> machine(std::in_place, description);
    std::optional<Firmware> firmware(std::in_place, *machine);
    installPlatform(*firmware, *machine);
    InitializeDriverGlobals(nullptr, firmware->systemTable());
    ConnectAllControllers();
    state.ResumeTiming();

    DispatchAddInOptionRoms(TRUE, TRUE);

    state.PauseTiming();
    installed = firmware->kept<LegacyBiosService>()->installed().size();
    InitializeDriverGlobals(nullptr, nullptr);
    firmware.reset();
    machine.reset();
    if (installed != kCards) {
      state.SkipWithError(("the legacy BIOS took " + std::to_string(installed) + " ROMs").c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["roms"] = static_cast<double>(installed);
}
BENCHMARK(BM_DispatchAddInOptionRoms)->Unit(benchmark::kMicrosecond);

}  // namespace
