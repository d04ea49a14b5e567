// A whole boot of the built-in machine: a fresh machine with an in-memory
// store, the driver module mapped, the main sequence and the boot loop until
// the OS loader takes over; in this process (power_ons_per_s), and as
// `qxbds boot --quiet` started as a process of its own (boots_per_s), which
// adds what the command costs around the boot: start-up, the built-in
// description read, teardown.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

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
    RunResult result = Runner(machine, RunOptions{.keepScreenText = false}).run();
    if (result.exitCode != 0) {
      state.SkipWithError(("the default machine did not boot: " + result.outcome.dump()).c_str());
      break;
    }
    events += machine.timeline().events(0).size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  state.counters["power_ons_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultMachineBoot)->Unit(benchmark::kMicrosecond)->UseRealTime();

extern "C" char** environ;

void BM_DefaultMachineBootAsProcess(benchmark::State& state) {
  char tool[] = QXBDS_TOOL_PATH;
  char boot[] = "boot";
  char quiet[] = "--quiet";
  char* arguments[] = {tool, boot, quiet, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, tool, &actions, nullptr, arguments, environ) != 0 || waitpid(child, &status, 0) != child ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("qxbds boot --quiet did not reach the OS loader");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["boots_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultMachineBootAsProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
