// Flash writes of a boot that has nothing new to record: the built-in
// machine booted once into a persistent store, then booted again and again
// with the same configuration. Each iteration is one such further boot;
// the counter is the number of non-volatile variable writes on its
// timeline (all power-ons of the run, resets included).

#include <benchmark/benchmark.h>

#include <qx/BootRefresh.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"
#include "host/machine/Runner.h"

namespace {

using namespace qx::host;

constexpr uint32_t kNonVolatile = 0x1;

// Non-volatile writes of the machine's run, by variable name.
std::map<std::string, int> nvWrites(Machine& machine) {
  std::map<std::string, int> writes;
  for (size_t boot = 0; boot < machine.timeline().bootCount(); boot++) {
    for (const TimelineEvent& event : machine.timeline().events(boot)) {
      if (event.kind == "variable-write" && (event.fields().value("attributes", 0u) & kNonVolatile) != 0) {
        writes[event.fields().value("name", std::string("(null)"))]++;
      }
    }
  }
  return writes;
}

// The built-in machine, or (policy) the same with the boot policy's
// per-boot work switched on: the memory-type feedback and the boot-option
// refresh.
MachineDescription machineUnderTest(bool policy) {
  if (!policy) return defaultMachine();
  nlohmann::json json = defaultMachine().json;
  json["settings"]["MemoryTypeInfoFeedback"] = true;
  json["platform_policy"]["boot_refresh_enable"] = true;
  return parseMachineDescription(json, defaultMachineDirectory());
}

void BM_NvWritesOfUnchangedBoot(benchmark::State& state) {
  const MachineDescription description = machineUnderTest(state.range(0) != 0);
  const std::filesystem::path store =
      std::filesystem::temp_directory_path() / ("qxbds-nvwrites-" + std::to_string(getpid()));
  std::filesystem::remove_all(store);
  std::filesystem::create_directories(store);
  MachineOptions options;
  options.nvramDirectory = store;
  {
    Machine first(description, options);
    if (Runner(first).run().exitCode != 0) {
      state.SkipWithError("the default machine did not boot");
      std::filesystem::remove_all(store);
      return;
    }
  }
  uint64_t writes = 0;
  std::map<std::string, int> last;
  for (auto _ : state) {
    Machine again(description, options);
    RunResult result = Runner(again).run();
    if (result.exitCode != 0) {
      state.SkipWithError(("the default machine did not boot again: " + result.outcome.dump()).c_str());
      break;
    }
    last = nvWrites(again);
    for (const auto& [name, count] : last) writes += count;
  }
  std::string label;
  for (const auto& [name, count] : last) label += (label.empty() ? "" : " ") + name + "x" + std::to_string(count);
  state.SetLabel(label);
  state.counters["nv_writes"] = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
  std::filesystem::remove_all(store);
}
BENCHMARK(BM_NvWritesOfUnchangedBoot)->ArgName("policy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first boot of a store whose BootOrder lists 10 to 5,000 numbers (the
// argument) whose Boot#### is gone (an OS tool deleted them, a store copied
// in part) before the built-in machine's own two options. Each iteration
// boots a fresh copy; the counter is its non-volatile writes.
void BM_NvWritesOfStaleBootOrder(benchmark::State& state) {
  nlohmann::json json = defaultMachine().json;
  nlohmann::json order = nlohmann::json::array();
  const auto stale = static_cast<unsigned>(state.range(0));
  for (unsigned number = 0x100; number < 0x100 + stale; number++) order.push_back(number);
  order.push_back(1);
  order.push_back(2);
  for (nlohmann::json& variable : json["variables"]) {
    if (variable.value("name", "") == "BootOrder") variable["uint16_list"] = order;
  }
  const MachineDescription description = parseMachineDescription(json, defaultMachineDirectory());
  uint64_t writes = 0;
  for (auto _ : state) {
    Machine machine(description);
    if (Runner(machine).run().exitCode != 0) {
      state.SkipWithError("the machine did not boot");
      break;
    }
    for (const auto& [name, count] : nvWrites(machine)) writes += count;
  }
  state.counters["nv_writes"] = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NvWritesOfStaleBootOrder)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The first boot of a store with 10 to 1,000 auto-created disk options (the
// argument; 5,000 do not fit the store) whose disks are gone, listed in
// BootOrder before the built-in machine's own two, on a platform that
// refreshes the boot options (a remote-media request runs the refresh). The
// refresh takes their numbers out of BootOrder; the counter is the boot's
// non-volatile writes.
void BM_NvWritesOfStaleRefresh(benchmark::State& state) {
  nlohmann::json json = defaultMachine().json;
  const auto* mark = reinterpret_cast<const uint8_t*>(&AutoCreatedOptionGuid);
  std::string markHex;
  for (size_t i = 0; i < sizeof(EFI_GUID); i++) {
    char byte[4];
    std::snprintf(byte, sizeof(byte), "%02X ", mark[i]);
    markHex += byte;
  }
  nlohmann::json order = nlohmann::json::array();
  const auto stale = static_cast<unsigned>(state.range(0));
  for (unsigned number = 0x100; number < 0x100 + stale; number++) {
    char name[16];
    char path[96];
    std::snprintf(name, sizeof(name), "Boot%04X", number);
    std::snprintf(path, sizeof(path), "PciRoot(0x0)/Pci(0x%X,0x%X)/Sata(0x0,0xFFFF,0x0)", 0x10 + (number >> 8),
                  number & 7);
    json["variables"].push_back(
        {{"name", name},
         {"load_option",
          {{"description", "Disk " + std::to_string(number)}, {"device_path", path}, {"optional_data", markHex}}}});
    order.push_back(number);
  }
  order.push_back(1);
  order.push_back(2);
  for (nlohmann::json& variable : json["variables"]) {
    if (variable.value("name", "") == "BootOrder") variable["uint16_list"] = order;
  }
  json["platform_policy"]["boot_refresh_enable"] = true;
  json["platform_services"]["remote_boot_control"] = {{"remote_media", true}};
  const MachineDescription description = parseMachineDescription(json, defaultMachineDirectory());
  uint64_t writes = 0;
  std::map<std::string, int> last;
  for (auto _ : state) {
    Machine machine(description);
    if (Runner(machine).run().exitCode != 0) {
      state.SkipWithError("the machine did not boot");
      break;
    }
    last = nvWrites(machine);
    for (const auto& [name, count] : last) writes += count;
  }
  state.SetLabel("BootOrderx" + std::to_string(last["BootOrder"]));
  state.counters["nv_writes"] = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NvWritesOfStaleRefresh)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
