// Enumerating the boot devices of a machine with 50 real GPT disks, every
// controller connected already (as at the boot-option refresh): four AHCI
// controllers with eight drives each, two NVMe controllers with six
// namespaces each, and a SCSI controller with six removable drives. The
// counter gives the records enumerated (the 50 drives; their 50 partitions
// are no boot devices of their own).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchDisks.h"
#include "driver/bootopt/BootDeviceEnumeration.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/connect/ConnectController.h"
#include "tests/scenario/DiskMachine.h"

namespace {

struct ControllerPlan {
  const char* diskType;
  const char* name;
  size_t drives;
  bool removable;
};
constexpr ControllerPlan kControllers[] = {
    {"sata-disk", "Sata0", 8, false},      {"sata-disk", "Sata1", 8, false}, {"sata-disk", "Sata2", 8, false},
    {"sata-disk", "Sata3", 8, false},      {"nvme-namespace", "Nvme0", 6, false},
    {"nvme-namespace", "Nvme1", 6, false}, {"scsi-disk", "Scsi0", 6, true},
};
constexpr size_t kDisks = 50;

nlohmann::json machineDevices(const std::vector<std::filesystem::path>& disks) {
  nlohmann::json controllers = nlohmann::json::array();
  size_t next = 0;
  unsigned pciDevice = 0x10;
  for (const ControllerPlan& plan : kControllers) {
    std::vector<std::filesystem::path> drives(disks.begin() + next, disks.begin() + next + plan.drives);
    next += plan.drives;
    controllers.push_back(qx::test::storageController(plan.diskType, pciDevice++, plan.name, drives, plan.removable));
  }
  return nlohmann::json::array({qx::test::pciRootBridge(controllers)});
}

void BM_EnumerateBootOptions(benchmark::State& state) {
  std::string error;
  const std::vector<std::filesystem::path> disks = qx::bench::benchDisks(kDisks, &error);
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
    FreeLoadOptions(options, count);
    if (count != kDisks) {
      state.SkipWithError(("enumerated " + std::to_string(count) + " devices, not " + std::to_string(kDisks)).c_str());
      break;
    }
  }
  machine.powerOff();
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_EnumerateBootOptions)->Unit(benchmark::kMicrosecond);

}  // namespace
