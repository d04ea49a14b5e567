// Whole boots through the platform and hot-key stages: the built-in machine
// with a hot key held during POST (the firmware menu started at the end of
// the window), and with eight USB keyboards, each of which gets every hot
// key registered when it is connected and dropped when the window closes.

#include <benchmark/benchmark.h>

#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"

namespace {

using namespace qx::host;

void bootRepeatedly(benchmark::State& state, const MachineDescription& description, MachineOptions options) {
  for (auto _ : state) {
    Machine machine(description, options);
    RunResult result = Runner(machine).run();
    if (result.exitCode != 0) {
      state.SkipWithError(("the machine did not boot: " + result.outcome.dump()).c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}

void BM_BootWithHotKey(benchmark::State& state) {
  MachineOptions options;
  options.keys = std::vector<std::string>{"F2"};
  bootRepeatedly(state, defaultMachine(), options);
}
BENCHMARK(BM_BootWithHotKey)->Unit(benchmark::kMicrosecond);

void BM_BootWithEightUsbKeyboards(benchmark::State& state) {
  MachineDescription base = defaultMachine();
  nlohmann::json json = base.json;
  nlohmann::json keyboards = nlohmann::json::array();
  for (int port = 1; port <= 8; ++port) {
    keyboards.push_back({{"type", "usb-device"}, {"port", port}, {"class", 3}, {"subclass", 1}, {"protocol", 1}});
  }
  json["devices"][0]["children"].push_back(
      {{"type", "pci"}, {"name", "xhci"}, {"device", 20}, {"class", "0x0C0330"}, {"children", keyboards}});
  const MachineDescription description = parseMachineDescription(json, base.baseDirectory);
  bootRepeatedly(state, description, MachineOptions{});
}
BENCHMARK(BM_BootWithEightUsbKeyboards)->Unit(benchmark::kMicrosecond);

}  // namespace
