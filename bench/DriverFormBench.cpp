// Power-on to OS loader of the built-in machine with each form of the
// driver: its PE32+ image (put into the DXE volume, mapped, relocated and
// protected at every power-on, its code entered through the native gate)
// and its ELF module (dlopen of a private copy at every power-on).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/PageFaults.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"

namespace {

using namespace qx::host;

void BM_DefaultMachineBootWithDriverForm(benchmark::State& state, const char* form) {
  const auto description = std::make_shared<const MachineDescription>(defaultMachine());
  RunOptions options;
  options.driverForm = form;
  options.keepScreenText = false;
  const long faultsBefore = qx::bench::minorPageFaults();
  for (auto _ : state) {
    Machine machine(description);
    RunResult result = Runner(machine, options).run();
    if (result.exitCode != 0) {
      state.SkipWithError(("the default machine did not boot: " + result.outcome.dump()).c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(qx::bench::minorPageFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
  state.counters["power_ons_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_DefaultMachineBootWithDriverForm, pe, "pe")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DefaultMachineBootWithDriverForm, elf, "elf")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
