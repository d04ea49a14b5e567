// Wall time of the whole boots of Debian's OS loaders that the acceptance
// tests make: the built-in firmware's boot to Boot0001 and the loader's own
// native code up to ExitBootServices (GRUB's menu and the kernel and initrd
// it reads, the kernel stub's decompression if it runs before). The disk is
// made once, outside the timing. A loader whose package is absent is
// skipped with the package's name.

#include <benchmark/benchmark.h>

#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"
#include "host/machine/Runner.h"
#include "tests/scenario/DebianLoaders.h"

namespace {

using namespace qx;

void bootLoader(benchmark::State& state, const test::LoaderBoot& loader) {
  if (!loader.missing.empty()) {
    state.SkipWithError(("NOT MEASURED: " + loader.missing).c_str());
    return;
  }
  const host::MachineDescription description = host::parseMachineDescription(loader.description, "/");
  for (auto _ : state) {
    host::Machine machine(description);
    host::RunOptions once;
    once.maxBoots = 1;
    const host::RunResult result = host::Runner(machine, once).run();
    if (result.outcome.value("kind", "") != "os-loader") {
      state.SkipWithError(("the loader did not take over: " + result.outcome.dump()).c_str());
      break;
    }
  }
}

void BM_BootMemtest86Plus(benchmark::State& state) { bootLoader(state, test::memtestBoot(31)); }
BENCHMARK(BM_BootMemtest86Plus)->Unit(benchmark::kMillisecond);

void BM_BootKernelStub(benchmark::State& state) { bootLoader(state, test::kernelStubBoot(32)); }
BENCHMARK(BM_BootKernelStub)->Unit(benchmark::kMillisecond);

void BM_BootGrubSecondEntry(benchmark::State& state) { bootLoader(state, test::grubBoot(33, "Down,Enter")); }
BENCHMARK(BM_BootGrubSecondEntry)->Unit(benchmark::kMillisecond);

}  // namespace
