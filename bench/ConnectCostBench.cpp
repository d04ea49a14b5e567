// What connecting costs a whole boot, in virtual time: the time to the OS
// loader's LoadImage (the boot performance record) against the latency no
// platform can avoid, the connections of the devices on the boot path and
// the read of the loader. Three machines, each booted twice on one store
// (first boot, then second boot with what the first one left):
// - Default: the built-in machine;
// - Disks12: twelve GPT disks behind three AHCI controllers, booted through a
//   hard-drive short form of the loader's partition on the last disk;
// - Mixed: Disks12 plus a network card and two USB devices (the display is
//   the built-in machine's).
// The startup delay is set to 0 on every machine: it is the machine's
// setting, a wait the boot must honour, not device work (the built-in
// machine waits PlatformBootTimeout = 2 s on top of these figures).
// Each machine is also booted as a fast-boot platform of this family
// configures it (Mode::FastBoot, host/machine/FastBootPlatform.h): the
// platform mode flag, input consoles on demand, USB deferred, and the
// family's USB controller that the platform's connect list names.
// Counters: to_loader_us, path_us, ratio, driver_starts and
// repeated_starts (a driver started again on a controller it was already
// tried on in the same power-on).
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchDisks.h"
#include "host/machine/BootPerformance.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/FastBootPlatform.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "tests/scenario/DiskMachine.h"

namespace {

using namespace qx::host;

// The default machine's loader partition, and its path's connect costs
// (docs/devices.md): root bridge 5000 + PCI function 200 + SATA drive 2000.
// The host models no time for reading a file from a FAT volume, so the
// loader's read adds nothing.
constexpr const char* kLoaderPartition = "HD(1,GPT,7D3A5C1E-92B4-4F0D-A6E8-3B1C5D7F9A20,0x800,0x100000)";
constexpr uint64_t kBootPathUs = 5000 + 200 + 2000;

enum class Kind { Default, Disks12, Mixed };

nlohmann::json& devicesOfRootBridge(nlohmann::json& description) { return description["devices"][0]["children"]; }

// Eleven bench disks on two extra controllers and the port beside the
// default disk; the default disk (the one with the loader) stays on its port.
bool addDisks(nlohmann::json& description, std::string* error) {
  const std::vector<std::filesystem::path> disks = qx::bench::benchDisks(11, error);
  if (disks.empty()) return false;
  nlohmann::json& children = devicesOfRootBridge(description);
  children.push_back(qx::test::storageController("sata-disk", 0x10, "Sata1", {disks.begin(), disks.begin() + 4}));
  children.push_back(qx::test::storageController("sata-disk", 0x11, "Sata2", {disks.begin() + 4, disks.begin() + 8}));
  nlohmann::json& onboard = children[0]["children"];
  for (unsigned port = 1; port <= 3; ++port) {
    onboard.push_back({{"type", "sata-disk"},
                       {"name", "onboard" + std::to_string(port)},
                       {"port", port},
                       {"image", disks[7 + port].string()},
                       {"serial", "ONB" + std::to_string(port)}});
  }
  // The loader's option as a short form, so the boot must find the partition.
  for (auto& variable : description["variables"]) {
    if (variable["name"] == "Boot0001") {
      variable["load_option"]["device_path"] = std::string(kLoaderPartition) + "/\\EFI\\qx\\qxloader.efi";
    }
  }
  return true;
}

void addNetworkAndUsb(nlohmann::json& description) {
  nlohmann::json& children = devicesOfRootBridge(description);
  children.push_back({{"type", "pci"},
                      {"name", "nic"},
                      {"device", 4},
                      {"class", "0x020000"},
                      {"children", {{{"type", "network-port"}, {"mac", "52:54:00:AB:CD:EF"}}}}});
  children.push_back({{"type", "pci"},
                      {"name", "xhci"},
                      {"device", 20},
                      {"class", "0x0C0330"},
                      {"children",
                       {{{"type", "usb-device"}, {"port", 1}, {"class", 3}, {"subclass", 1}, {"protocol", 2}},
                        {{"type", "usb-device"}, {"port", 2}, {"class", 0xE0}}}}});
}

// How many driver-start events repeat a (driver, device path) pair already
// seen in the power-on.
uint64_t repeatedStarts(const std::vector<TimelineEvent>& events) {
  std::set<std::pair<std::string, std::string>> seen;
  uint64_t repeated = 0;
  for (const TimelineEvent& event : events) {
    if (event.kind != "driver-start") continue;
    auto key = std::make_pair(event.fields().value("driver", ""), event.fields().value("device_path", ""));
    if (!seen.insert(key).second) ++repeated;
  }
  return repeated;
}

enum class Mode { Full, FastBoot };

void BM_ConnectCostToLoader(benchmark::State& state, Kind kind, unsigned bootNumber, Mode mode) {
  nlohmann::json json = nlohmann::json::parse(defaultMachineTextForCopying());
  json["settings"]["PlatformBootTimeout"] = 0;
  std::string error;
  if (kind != Kind::Default && !addDisks(json, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (kind == Kind::Mixed) addNetworkAndUsb(json);
  if (mode == Mode::FastBoot) configureAsFastBootPlatform(json);
  const MachineDescription description = parseMachineDescription(json, defaultMachineDirectory());

  uint64_t toLoaderUs = 0, starts = 0, repeated = 0;
  for (auto _ : state) {
    Machine machine(description);
    RunResult result;
    for (unsigned boot = 1; boot <= bootNumber; ++boot) result = Runner(machine, RunOptions{.maxBoots = 1}).run();
    if (result.exitCode != 0) {
      state.SkipWithError(("the machine did not boot: " + result.outcome.dump()).c_str());
      return;
    }
    const Timeline& timeline = machine.timeline();
    const size_t last = timeline.bootCount() - 1;
    const BootPerformance performance = measureBootPerformance(timeline.events(last), timeline.outcome(last));
    toLoaderUs += performance.record.osLoaderLoadImageStartNs / 1000;
    for (const TimelineEvent& event : timeline.events(last)) starts += event.kind == "driver-start";
    repeated += repeatedStarts(timeline.events(last));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["to_loader_us"] = static_cast<double>(toLoaderUs) / n;
  state.counters["path_us"] = static_cast<double>(kBootPathUs);
  state.counters["ratio"] = static_cast<double>(toLoaderUs) / n / static_cast<double>(kBootPathUs);
  state.counters["driver_starts"] = static_cast<double>(starts) / n;
  state.counters["repeated_starts"] = static_cast<double>(repeated) / n;
}
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, DefaultFirstBoot, Kind::Default, 1, Mode::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, DefaultFirstBootFastBoot, Kind::Default, 1, Mode::FastBoot)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, DefaultSecondBoot, Kind::Default, 2, Mode::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, DefaultSecondBootFastBoot, Kind::Default, 2, Mode::FastBoot)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, Disks12FirstBoot, Kind::Disks12, 1, Mode::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, Disks12FirstBootFastBoot, Kind::Disks12, 1, Mode::FastBoot)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, Disks12SecondBoot, Kind::Disks12, 2, Mode::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, Disks12SecondBootFastBoot, Kind::Disks12, 2, Mode::FastBoot)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, MixedFirstBoot, Kind::Mixed, 1, Mode::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, MixedFirstBootFastBoot, Kind::Mixed, 1, Mode::FastBoot)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, MixedSecondBoot, Kind::Mixed, 2, Mode::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectCostToLoader, MixedSecondBootFastBoot, Kind::Mixed, 2, Mode::FastBoot)
    ->Unit(benchmark::kMillisecond);

}  // namespace
