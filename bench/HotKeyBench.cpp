// Whole boots through the platform and hot-key stages: the built-in machine
// with a hot key held during POST (the firmware menu started at the end of
// the window), and with eight USB keyboards, each of which gets every hot
// key registered when it is connected and dropped when the window closes.
// Then the driver's hot keys alone on eight USB keyboards, with the list as
// built in (13 keys) and filled to its limit of 1024: registering them as
// the keyboards connect, and the hot-key stage that closes the window.

#include <benchmark/benchmark.h>

#include <optional>

#include "driver/connect/ConnectController.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/platform/BootHotKeys.h"
#include "driver/platform/PlatformCaches.h"
#include "host/core/Firmware.h"
#include "host/images/ImageService.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/DriverImage.h"
#include "host/machine/Machine.h"
#include "host/machine/PlatformInstaller.h"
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

constexpr int kKeyboards = 8;

// A USB host controller at Pci(0x14,0x0) with kKeyboards boot keyboards.
nlohmann::json usbKeyboards() {
  nlohmann::json keyboards = nlohmann::json::array();
  for (int port = 1; port <= kKeyboards; ++port) {
    keyboards.push_back({{"type", "usb-device"}, {"port", port}, {"class", 3}, {"subclass", 1}, {"protocol", 1}});
  }
  return {{"type", "pci"}, {"name", "xhci"}, {"device", 20}, {"class", "0x0C0330"}, {"children", keyboards}};
}

void BM_BootWithEightUsbKeyboards(benchmark::State& state) {
  MachineDescription base = defaultMachine();
  nlohmann::json json = base.json;
  json["devices"][0]["children"].push_back(usbKeyboards());
  const MachineDescription description = parseMachineDescription(json, base.baseDirectory);
  bootRepeatedly(state, description, MachineOptions{});
}
BENCHMARK(BM_BootWithEightUsbKeyboards)->Unit(benchmark::kMicrosecond);

// A powered-on machine whose only devices are the keyboards, not yet
// connected, with the driver's globals on it and the hot-key list
// registered and filled to `keys` entries (keys beyond the built-in ones
// are characters no script types).
class HotKeyMachine {
 public:
  HotKeyMachine(const MachineDescription& description, size_t keys) : machine_(description), firmware_(machine_) {
    installPlatform(firmware_, machine_);
    EFI_HANDLE image = firmware_.images().registerNativeImage(
        driverImageDevicePath(), [](EFI_HANDLE, EFI_SYSTEM_TABLE*) -> EFI_STATUS { return EFI_SUCCESS; });
    InitializeDriverGlobals(image, firmware_.systemTable());
    ResetPlatformCaches();
    ResetBootHotKeys();
    ResetHotKeyStage();
    InitializeFirmwareContext();
    RegisterBootHotKeys();
    UINTN size = gHotKeyCount * sizeof(HOT_KEY_ENTRY);
    while (gHotKeyList != NULL && gHotKeyCount < keys) {
      const CHAR16 character = static_cast<CHAR16>(0x4E00 + gHotKeyCount);
      if (EFI_ERROR(AppendHotKey(0, character, &gHotKeyList, &size, &gHotKeyCount))) break;
    }
  }
  ~HotKeyMachine() { InitializeDriverGlobals(nullptr, nullptr); }

  size_t registeredKeys() const { return gHotKeyCount; }
  // Handles with a text input: the keyboards and the console splitter's.
  size_t textInputs() { return firmware_.handles().handlesWith(gEfiSimpleTextInputExProtocolGuid).size(); }

 private:
  Machine machine_;
  Firmware firmware_;
};

MachineDescription keyboardMachine() {
  return parseMachineDescription(
      {{"devices", {{{"type", "pci-root-bridge"}, {"children", nlohmann::json::array({usbKeyboards()})}}}}}, ".");
}

// Connecting the keyboards: the notification registers every hot key on
// each of them (the host's USB enumeration is in the figure too).
void BM_RegisterHotKeysOnEightKeyboards(benchmark::State& state) {
  const MachineDescription description = keyboardMachine();
  const size_t keys = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<HotKeyMachine> machine(std::in_place, description, keys);
    if (machine->registeredKeys() != keys) {
      state.SkipWithError("the hot-key list did not fill");
      break;
    }
    state.ResumeTiming();
    ConnectAllControllers();
    state.PauseTiming();
    machine.reset();
    state.ResumeTiming();
  }
  state.counters["registrations"] = static_cast<double>(keys * kKeyboards);
}
BENCHMARK(BM_RegisterHotKeysOnEightKeyboards)->Arg(13)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The hot-key stage with every key registered on the eight keyboards: the
// platform policy (nothing to connect any more) and the window's closing,
// which finds and drops each of the registrations.
void BM_HotKeyStageWithEightKeyboards(benchmark::State& state) {
  const MachineDescription description = keyboardMachine();
  const size_t keys = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<HotKeyMachine> machine(std::in_place, description, keys);
    ConnectAllControllers();
    if (machine->textInputs() != kKeyboards + 1) {
      state.SkipWithError("the keyboards did not connect");
      break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(HotKeyStage());
    state.PauseTiming();
    const bool closed = gHotKeysClosed;
    machine.reset();
    if (!closed) {
      state.SkipWithError("the hot-key window stayed open");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["registrations"] = static_cast<double>(keys * kKeyboards);
}
BENCHMARK(BM_HotKeyStageWithEightKeyboards)->Arg(13)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
