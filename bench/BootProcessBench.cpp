// Whole boots of the built-in machine as `qxbds boot --quiet` processes, one
// after another: what a shell loop or a scenario runner pays per boot,
// process start-up (exec, the dynamic loader, constructors), the built-in
// description and teardown included. Beside the rate, each boot's own CPU
// time and page faults from the kernel's accounting of the child, which hold
// still on a loaded machine when the rate does not; and the same for a
// process that does nothing, the floor any per-process figure sits on here.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern "C" char** environ;

namespace {

// Starts `arguments` with stdout on /dev/null until one fails or the state
// ends; counts rate, CPU time and minor faults per process.
void spawnEachIteration(benchmark::State& state, std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double cpuUs = 0;
  double faults = 0;
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    rusage usage{};
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
        wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError((arguments[0] + " did not start or did not end with 0").c_str());
      break;
    }
    cpuUs += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    faults += static_cast<double>(usage.ru_minflt + usage.ru_majflt);
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["processes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_us"] = benchmark::Counter(cpuUs, benchmark::Counter::kAvgIterations);
  state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

void BM_DefaultMachineBootAsProcess(benchmark::State& state) {
  spawnEachIteration(state, {QXBDS_TOOL_PATH, "boot", "--quiet"});
}
BENCHMARK(BM_DefaultMachineBootAsProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: a process that only starts and ends.
void BM_EmptyProcess(benchmark::State& state) { spawnEachIteration(state, {"/bin/true"}); }
BENCHMARK(BM_EmptyProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
