// The security stage's costs: converting a full-HD boot logo, and the virtual
// time the stage adds to a boot with nothing pending (no secure-boot request,
// no update, no startup delay), read off the timeline.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/platform/BmpImage.h"
#include "host/core/Firmware.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "tests/support/BmpBuilder.h"

namespace {

using namespace qx::host;

void BM_ConvertFullHdLogo(benchmark::State& state) {
  const std::vector<uint8_t> bmp = qx::test::makeBmp(1920, 1080, 24, [](uint32_t x, uint32_t y) { return x * 7 + y; });
  Machine machine{MachineDescription{}};
  Firmware firmware(machine);
  InitializeDriverGlobals(nullptr, firmware.systemTable());
  for (auto _ : state) {
    VOID* Blt = nullptr;
    UINTN BltSize = 0, Height = 0, Width = 0;
    if (EFI_ERROR(ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width))) {
      state.SkipWithError("the logo did not convert");
      break;
    }
    benchmark::DoNotOptimize(Blt);
    FreePool(Blt);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bmp.size()));
}
BENCHMARK(BM_ConvertFullHdLogo)->Unit(benchmark::kMillisecond);

// From the consoles-started checkpoint to the hot-key-stage checkpoint of the
// default machine without its startup delay: the stage's own virtual time.
void BM_SecurityStageNothingPending(benchmark::State& state) {
  MachineDescription description = defaultMachine();
  description.json["settings"]["PlatformBootTimeout"] = 0;
  description = parseMachineDescription(description.json, description.baseDirectory);
  uint64_t stageUs = 0;
  for (auto _ : state) {
    Machine machine(description);
    RunResult result = Runner(machine).run();
    std::optional<uint64_t> begin, end;
    const nlohmann::json report = machine.timeline().toJson();
    for (const nlohmann::json& event : report["boots"][0]["events"]) {
      if (event["kind"] != "status-code" || !event["value"].is_number_unsigned()) continue;
      if (event["value"] == 0xF0F070B3u) begin = event["time_us"].get<uint64_t>();
      if (event["value"] == 0xF0F070B4u && !end) end = event["time_us"].get<uint64_t>();
    }
    if (result.exitCode != 0 || !begin || !end) {
      state.SkipWithError(("the default machine did not pass its security stage: " + result.outcome.dump()).c_str());
      break;
    }
    stageUs = *end - *begin;
  }
  // The hot-key stage between the two checkpoints adds no time of its own.
  state.counters["stage_virtual_us"] = static_cast<double>(stageUs);
}
BENCHMARK(BM_SecurityStageNothingPending)->Unit(benchmark::kMillisecond);

}  // namespace
