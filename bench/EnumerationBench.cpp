// Enumerating the boot devices of a machine with 1, 10 or 100 real GPT disks,
// every controller connected already (as at the boot-option refresh), up to
// eight drives on each controller, the SCSI drives removable. The counter
// gives the records enumerated (the drives; their partitions are no boot
// devices of their own).
//
// BM_EnumerateBootOptions puts AHCI, NVMe and SCSI controllers in turn, so
// its mix of kinds changes with the count (10 disks: 8 SATA and 2 NVMe);
// BM_EnumerateBootOptionsOfOneKind keeps one kind at every count, so its
// figures per disk compare across counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchDisks.h"
#include "driver/bootopt/BootDeviceEnumeration.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/connect/ConnectController.h"
#include "tests/scenario/DiskMachine.h"

namespace {

struct ControllerKind {
  const char* diskType;
  const char* name;
  bool removable;
};
constexpr ControllerKind kKinds[] = {
    {"sata-disk", "Sata", false}, {"nvme-namespace", "Nvme", false}, {"scsi-disk", "Scsi", true}};
constexpr size_t kDrivesPerController = 8;

// Controllers of the kinds `kindOf(index)` names, in turn.
template <typename KindOf>
nlohmann::json machineDevices(const std::vector<std::filesystem::path>& disks, KindOf kindOf) {
  nlohmann::json controllers = nlohmann::json::array();
  unsigned pciDevice = 0x10;
  for (size_t next = 0, index = 0; next < disks.size(); next += kDrivesPerController, ++index) {
    const ControllerKind& kind = kindOf(index);
    const size_t end = std::min(disks.size(), next + kDrivesPerController);
    std::vector<std::filesystem::path> drives(disks.begin() + next, disks.begin() + end);
    controllers.push_back(qx::test::storageController(kind.diskType, pciDevice++, kind.name + std::to_string(index),
                                                      drives, kind.removable));
  }
  return nlohmann::json::array({qx::test::pciRootBridge(controllers)});
}

template <typename KindOf>
void enumerate(benchmark::State& state, size_t wanted, KindOf kindOf) {
  std::string error;
  const std::vector<std::filesystem::path> disks = qx::bench::benchDisks(wanted, &error);
  if (disks.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  qx::test::DiskMachine machine(machineDevices(disks, kindOf));
  machine.powerOn();
  ConnectAllControllers();

  UINTN records = 0;
  for (auto _ : state) {
    UINTN count = 0;
    BDS_LOAD_OPTION* options = EnumerateBootOptions(&count);
    benchmark::DoNotOptimize(options);
    records = count;
    (void)FreeLoadOptions(options, count);
    if (count != wanted) {
      state.SkipWithError(("enumerated " + std::to_string(count) + " devices, not " + std::to_string(wanted)).c_str());
      break;
    }
  }
  machine.powerOff();
  state.counters["records"] = static_cast<double>(records);
  state.counters["per_disk"] = benchmark::Counter(
      static_cast<double>(wanted), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EnumerateBootOptions(benchmark::State& state) {
  enumerate(state, static_cast<size_t>(state.range(0)),
            [](size_t controller) -> const ControllerKind& { return kKinds[controller % std::size(kKinds)]; });
}
BENCHMARK(BM_EnumerateBootOptions)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_EnumerateBootOptionsOfOneKind(benchmark::State& state) {
  const ControllerKind& kind = kKinds[state.range(0)];
  state.SetLabel(kind.name);
  enumerate(state, static_cast<size_t>(state.range(1)), [&](size_t) -> const ControllerKind& { return kind; });
}
BENCHMARK(BM_EnumerateBootOptionsOfOneKind)
    ->ArgNames({"kind", "disks"})
    ->ArgsProduct({{0, 1, 2}, {1, 10, 100}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
