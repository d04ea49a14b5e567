// A whole boot of the built-in machine in this process: a fresh machine with
// an in-memory store, the driver loaded, the main sequence and the boot loop
// until the OS loader takes over (power_ons_per_s). BootProcessBench.cpp has
// the same boot as a process of its own. page_faults counts the faults of a
// power-on: the machines of a process use the same physical memory again, so
// after the first few nearly none.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/PageFaults.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"

namespace {

using namespace qx::host;

void BM_DefaultMachineBoot(benchmark::State& state) {
  // Shared by every machine, as the runs of `qxbds batch` share theirs.
  const auto description = std::make_shared<const MachineDescription>(defaultMachine());
  uint64_t events = 0;
  const long faultsBefore = qx::bench::minorPageFaults();
  for (auto _ : state) {
    Machine machine(description);
    RunResult result = Runner(machine, RunOptions{.keepScreenText = false}).run();
    if (result.exitCode != 0) {
      state.SkipWithError(("the default machine did not boot: " + result.outcome.dump()).c_str());
      break;
    }
    events += machine.timeline().events(0).size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(qx::bench::minorPageFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
  state.counters["power_ons_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultMachineBoot)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
