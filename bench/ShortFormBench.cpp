// Expanding a hard-drive short form ("HD(1,GPT,...)/\EFI\BOOT\BOOTX64.EFI")
// on a machine with 12 real GPT disks behind three PCI storage controllers
// (two AHCI with four drives each, one NVMe with four namespaces), the
// partition sought on the last NVMe namespace. Each iteration is a fresh
// power-on, so that nothing is connected yet:
// - cold: no "HDDP", so every controller is connected and searched;
// - warm: "HDDP" holds the partition from an earlier boot, so only the
//   controllers along its path are connected.
// Besides the time, the counters give per expansion the ConnectController
// calls ("connect" events), the driver starts and the virtual time the
// connections cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchDisks.h"
#include "driver/bootopt/PartitionShortForm.h"
#include "driver/lib/PoolMemory.h"
#include "host/devicepath/DevicePathText.h"
#include "host/variables/VariableService.h"
#include "tests/scenario/DiskMachine.h"

namespace {

using qx::test::DiskMachine;

constexpr size_t kDisksPerController = 4;
constexpr size_t kDisks = 3 * kDisksPerController;
constexpr size_t kTarget = kDisks - 1;

nlohmann::json machineDevices(const std::vector<std::filesystem::path>& disks) {
  auto slice = [&disks](size_t controller) {
    return std::vector<std::filesystem::path>(disks.begin() + controller * kDisksPerController,
                                              disks.begin() + (controller + 1) * kDisksPerController);
  };
  return nlohmann::json::array({qx::test::pciRootBridge({
      qx::test::storageController("sata-disk", 0x10, "Sata0", slice(0)),
      qx::test::storageController("sata-disk", 0x11, "Sata1", slice(1)),
      qx::test::storageController("nvme-namespace", 0x12, "Nvme0", slice(2)),
  })});
}

std::string expectedPartition() {
  return qx::host::devicePathToText(
      qx::host::devicePathFromText("PciRoot(0x0)/Pci(0x12,0x0)/NVMe(0x" + std::to_string(kDisksPerController) +
                                   ",00-00-00-00-00-00-00-00)/HD(1,GPT," + qx::test::numberedPartitionGuid(kTarget) +
                                   ",0x800,0x800)/\\EFI\\BOOT\\BOOTX64.EFI"));
}

// Expands the short form of the target partition; the full path's text,
// or empty when none was found.
std::string expand(const std::vector<uint8_t>& shortForm) {
  auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateCopyPool(shortForm.size(), shortForm.data()));
  ExpandPartitionShortFormPath(&path);
  if (path == nullptr) return {};
  std::string text = qx::host::devicePathToText(path, 4096);
  FreePool(path);
  return text;
}

void BM_ExpandPartitionShortForm(benchmark::State& state, bool warm) {
  std::string error;
  const std::vector<std::filesystem::path> disks = qx::bench::benchDisks(kDisks, &error);
  if (disks.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  DiskMachine machine(machineDevices(disks));
  const std::vector<uint8_t> shortForm = qx::host::devicePathFromText(
      "HD(1,GPT," + qx::test::numberedPartitionGuid(kTarget) + ",0x800,0x800)/\\EFI\\BOOT\\BOOTX64.EFI");
  const std::string expected = expectedPartition();

  // A first boot finds the partition the slow way and caches it.
  machine.powerOn();
  if (const std::string found = expand(shortForm); found != expected) {
    state.SkipWithError(("the short form expanded to \"" + found + "\", not \"" + expected + "\"").c_str());
    return;
  }

  uint64_t connects = 0, driverStarts = 0, virtualUs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qx::host::Firmware& firmware = machine.powerOn();
    if (!warm) firmware.variables().set(u"HDDP", HdBootDevicePathVariableGuid, 0, {});
    const uint64_t before = firmware.clock().nowUs();
    state.ResumeTiming();

    const std::string found = expand(shortForm);

    state.PauseTiming();
    if (found != expected) {
      state.SkipWithError(("the short form expanded to \"" + found + "\"").c_str());
      break;
    }
    connects += machine.events("connect").size();
    driverStarts += machine.events("driver-start").size();
    virtualUs += firmware.clock().nowUs() - before;
    state.ResumeTiming();
  }
  machine.powerOff();
  state.counters["connects"] = benchmark::Counter(static_cast<double>(connects), benchmark::Counter::kAvgIterations);
  state.counters["driver_starts"] =
      benchmark::Counter(static_cast<double>(driverStarts), benchmark::Counter::kAvgIterations);
  state.counters["virtual_us"] = benchmark::Counter(static_cast<double>(virtualUs), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_ExpandPartitionShortForm, ColdHddp, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExpandPartitionShortForm, WarmHddp, true)->Unit(benchmark::kMicrosecond);

}  // namespace
