// A whole boot of the built-in machine: a fresh machine with an in-memory
// store, the driver module mapped, the main sequence and the boot loop until
// the OS loader takes over.

#include <benchmark/benchmark.h>

#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"

namespace {

using namespace qx::host;

void BM_DefaultMachineBoot(benchmark::State& state) {
  const MachineDescription description = defaultMachine();
  uint64_t events = 0;
  for (auto _ : state) {
    Machine machine(description);
    RunResult result = Runner(machine).run();
    if (result.exitCode != 0) {
      state.SkipWithError(("the default machine did not boot: " + result.outcome.dump()).c_str());
      break;
    }
    events += machine.timeline().events(0).size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DefaultMachineBoot)->Unit(benchmark::kMicrosecond);

}  // namespace
