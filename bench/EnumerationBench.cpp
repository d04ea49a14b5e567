// Enumerating the boot devices of a machine with 1, 10 or 100 real GPT disks
// (the argument), every controller connected already (as at the boot-option
// refresh): AHCI, NVMe and SCSI controllers in turn, up to eight drives each,
// the SCSI drives removable. The counter gives the records enumerated (the
// drives; their partitions are no boot devices of their own).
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

nlohmann::json machineDevices(const std::vector<std::filesystem::path>& disks) {
  nlohmann::json controllers = nlohmann::json::array();
  unsigned pciDevice = 0x10;
  for (size_t next = 0, index = 0; next < disks.size(); next += kDrivesPerController, ++index) {
    const ControllerKind& kind = kKinds[index % std::size(kKinds)];
    const size_t end = std::min(disks.size(), next + kDrivesPerController);
    std::vector<std::filesystem::path> drives(disks.begin() + next, disks.begin() + end);
    controllers.push_back(qx::test::storageController(kind.diskType, pciDevice++, kind.name + std::to_string(index),
                                                      drives, kind.removable));
  }
  return nlohmann::json::array({qx::test::pciRootBridge(controllers)});
}

void BM_EnumerateBootOptions(benchmark::State& state) {
  std::string error;
  const auto wanted = static_cast<size_t>(state.range(0));
  const std::vector<std::filesystem::path> disks = qx::bench::benchDisks(wanted, &error);
  if (disks.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  qx::test::DiskMachine machine(machineDevices(disks));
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
}
BENCHMARK(BM_EnumerateBootOptions)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
