/*
 * Runs a machine through repeated power-ons and reports how the last one ended. Each power-on
 * builds a fresh firmware, installs the platform, starts the driver and waits for an exception,
 * since a boot normally ends by throwing BootEnd. The catch blocks turn whatever was thrown into
 * one outcome on the timeline, and only a reset within the limit asks for another round. The key
 * script's position, the hand-off store and the allocation countdown carry over between power-ons,
 * while clock and observers are attached and detached within each.
 */
#include "host/machine/Runner.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <uefi/Protocol/BdsArch.h>
#include <uefi/RuntimeServices.h>

#include "host/common/EfiStatusText.h"
#include "host/console/Console.h"
#include "host/console/KeyboardInput.h"
#include "host/core/BootEnd.h"
#include "host/core/Firmware.h"
#include "host/images/ImageService.h"
#include "host/machine/BootWatch.h"
#include "host/machine/DriverImage.h"
#include "host/machine/DriverPeImage.h"
#include "host/machine/LeakReport.h"
#include "host/machine/Outcome.h"
#include "host/machine/PlatformInstaller.h"
#include "host/native/NativeCode.h"
#include "host/variables/RuntimeServicesTable.h"
#include "host/variables/VariableService.h"

namespace qx::host {

namespace {

// "Boot0001" from BootCurrent, empty when it is missing or malformed.
std::string bootCurrentOption(Firmware& firmware) {
  const StoredVariable* current = firmware.variables().find(u"BootCurrent", gEfiGlobalVariableGuid);
  // BootCurrent is a 16-bit little-endian number: the bytes 01 00 give "Boot0001". Any other size
  // counts as malformed.
  if (!current || current->data.size() != 2) return {};
  char name[16];
  std::snprintf(name, sizeof name, "Boot%04X", current->data[0] | current->data[1] << 8);
  return name;
}

// The device path of the image that took over: the last image started in
// this power-on (the driver's own entry point aside).
std::string lastStartedImagePath(const Timeline& timeline) {
  const auto& events = timeline.events(timeline.bootCount() - 1);
  // Searches from the newest event back, and takes a load event only when no start event
  // qualifies. Driver events and events without a textual path are passed over.
  for (const char* kind : {"image-start", "image-load"}) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->kind != kind) continue;
      const nlohmann::json& fields = it->fields();
      if (fields.value("driver", false)) continue;
      auto path = fields.find("device_path");
      if (path != fields.end() && path->is_string()) return path->get<std::string>();
    }
  }
  return {};
}

// Runs the driver as the DXE core would: its image entry point, then Entry.
// Returns only when the driver misbehaves; a normal end throws BootEnd.
std::string runDriver(Firmware& firmware, const std::function<EFI_STATUS()>& entryPoint) {
  EFI_STATUS status = entryPoint();
  if (status != EFI_SUCCESS) return "the driver's entry point returned " + statusName(status);

  void* interface = nullptr;
  // The status is not needed: the pointer stays null when nothing was found, and that is what gets
  // tested.
  firmware.handles().locateProtocol(&gEfiBdsArchProtocolGuid, nullptr, &interface);
  if (!interface) return "the driver installed no BDS architectural protocol";
  auto* bds = static_cast<EFI_BDS_ARCH_PROTOCOL*>(interface);
  const auto entry = reinterpret_cast<uint64_t>(bds->Entry);
  // An Entry inside native code has to go through the native call gate; otherwise it is an
  // ordinary function pointer.
  if (native::isNativeCode(entry)) {
    native::call(entry, reinterpret_cast<uint64_t>(bds));
  } else {
    bds->Entry(bds);
  }
  return "the BDS Entry returned, which it must never do";
}

}  // namespace

Runner::Runner(Machine& machine, RunOptions options)
    : machine_(machine), options_(std::move(options)), allocationsUntilFailure_(options_.failAllocation) {}

RunResult Runner::run() {
  RunResult result;
  // At least one power-on is made even with a limit of 0, so there is an outcome to report.
  for (unsigned index = 0; index < std::max(options_.maxBoots, 1u); ++index) {
    ++result.boots;
    if (powerOn(index, result) == Next::Stop) break;
  }
  result.outcome = machine_.timeline().finalOutcome();
  result.exitCode = outcome::exitCode(result.outcome);
  return result;
}

Runner::Next Runner::powerOn(unsigned index, RunResult& result) {
  Timeline& timeline = machine_.timeline();
  // Comes before the form check, so that even a rejected driver form has a power-on to put its
  // outcome on.
  timeline.beginBoot();
  const std::optional<DriverForm> form = parseDriverForm(options_.driverForm);
  if (!form) {
    timeline.setOutcome(outcome::ended(
        outcome::kError, "the driver form \"" + options_.driverForm + "\" is neither \"pe\" nor \"elf\"", 0));
    return Next::Stop;
  }
  // Dropped at each power-on and published again only when an OS loader takes over, so a hand-off
  // never survives from an earlier boot.
  machine_.store().dropHandOff();
  std::optional<DriverModule> module;
  // Outlives the firmware, whose handle database points into it.
  std::optional<DriverImage> driverImage;
  nlohmann::json ending;
  // Stop is the default; only a reset below the limit changes it.
  Next next = Next::Stop;
  uint64_t attemptsBefore = 0;
  {
    // Empty until emplaced inside the try block. The callbacks below capture the optional itself
    // and test it first, because they are created before the firmware exists and its construction
    // may throw.
    std::optional<Firmware> firmware;
    BootWatch watch(machine_.description().limits, [&firmware] {
      KeyboardInput* keyboard = firmware ? firmware->console().keyboard() : nullptr;
      // Input is still to come while the script has keys left or typed keys sit unread in the
      // buffer.
      return keyboard && (keyboard->scriptedKeysLeft() > 0 || keyboard->bufferedKeys() > 0);
    });
    try {
      watch.setOptionNamer([&firmware] { return firmware ? bootCurrentOption(*firmware) : std::string(); });
      watch.setRunningImageNamer([&firmware] {
        EFI_HANDLE image = firmware ? firmware->images().runningImage() : nullptr;
        return image != nullptr ? firmware->images().devicePathTextOf(image) : std::string();
      });
      watch.setInputLooks([&firmware] {
        KeyboardInput* keyboard = firmware ? firmware->console().keyboard() : nullptr;
        return keyboard ? keyboard->inputLooks() : uint64_t{0};
      });
      firmware.emplace(machine_);
      if (options_.keepEveryScreen) firmware->console().keepEveryScreen();
      // Arms the countdown left over from earlier power-ons. The attempt count is sampled right
      // after, so that only attempts from here on are charged to it.
      firmware->pool().failAllocation(allocationsUntilFailure_);
      attemptsBefore = firmware->pool().attemptCount();
      // Clock and observers are attached before the platform is installed, so that events from the
      // installers are already stamped and watched.
      timeline.setClock(&firmware->clock());
      timeline.setObserver([&watch](const TimelineEvent& event) { watch.observe(event); });
      firmware->setServiceCallObserver([&watch, &timeline] { watch.countServiceCall(timeline.nowUs()); });
      installPlatform(*firmware, machine_);
      std::string failure;
      if (*form == DriverForm::PeImage) {
        DriverPeImage image(*firmware, options_.driverImage);
        failure = runDriver(*firmware, [&image] { return image.start(); });
      } else {
        module.emplace(options_.driverModule);
        driverImage.emplace(*firmware, *module);
        failure = runDriver(*firmware, [&] {
          const EFI_STATUS status = module->entryPoint()(driverImage->handle(), firmware->systemTable());
          driverImage->recordStart(*firmware, status);
          return status;
        });
      }
      // Reached only when the driver returned instead of ending the boot by an exception, which
      // makes it an error whatever the text says.
      ending = outcome::ended(outcome::kError, failure, timeline.nowUs());
    } catch (const BootEnd& end) {
      // Nothing may end this power-on a second time while it is wound up.
      timeline.setObserver({});
      if (firmware) firmware->setServiceCallObserver({});
      const uint64_t now = timeline.nowUs();
      switch (end.kind) {
        case BootEnd::Kind::OsLoader:
          // Leak report and hand-off both read the live firmware, so they must be made here,
          // before the block ends and destroys it.
          recordLeakReport(*firmware);
          machine_.store().publishHandOff(firmware->variables().volatileVariables());
          ending = outcome::osLoader(bootCurrentOption(*firmware), lastStartedImagePath(timeline), now);
          break;
        case BootEnd::Kind::Reset:
          // With a limit of 3, resets at index 0 and 1 power on again, and one at index 2 ends the
          // run as "reset-limit".
          if (index + 1 < options_.maxBoots) {
            ending = outcome::reset(std::string(RuntimeServicesTable::resetTypeName(end.resetType)), now);
            next = Next::PowerOnAgain;
          } else {
            ending = outcome::ended(outcome::kResetLimit,
                                    "the machine reset (" + end.detail + ") on power-on " + std::to_string(index + 1) +
                                        " of at most " + std::to_string(options_.maxBoots),
                                    now);
          }
          break;
        case BootEnd::Kind::Shutdown: ending = outcome::ended(outcome::kShutdown, end.detail, now); break;
        case BootEnd::Kind::KeyWait:
          // The boot-failure screen waiting for its key is the end of a boot
          // that found nothing it could boot.
          ending = watch.failureScreenShown()
                       ? outcome::ended(outcome::kNoBootDevice,
                                        "the boot-failure screen waits for a key: " + end.detail, now)
                       : outcome::ended(outcome::kKeyWait, end.detail, now);
          break;
        case BootEnd::Kind::NoBootDevice: ending = outcome::ended(outcome::kNoBootDevice, end.detail, now); break;
        case BootEnd::Kind::Error: ending = outcome::ended(outcome::kError, end.detail, now); break;
      }
    } catch (const native::NativeFault& fault) {
      // A fault in the driver's code outside its entry point (Entry, a
      // notification), which StartImage would have named itself.
      ending = outcome::ended(outcome::kError, firmware->images().describeFault(fault), timeline.nowUs());
    } catch (const std::exception& error) {
      ending = outcome::ended(outcome::kError, error.what(), timeline.nowUs());
    } catch (...) {
      ending = outcome::ended(outcome::kError, "an unknown failure of the host", timeline.nowUs());
    }
    // The observer refers to the watch, which dies with this block. Repeated here for the endings
    // that did not come through BootEnd.
    timeline.setObserver({});
    if (firmware) {
      const uint64_t attempts = firmware->pool().attemptCount() - attemptsBefore;
      // Takes this power-on's attempts off the countdown. If the 10th attempt is to fail and this
      // boot made 4, the next starts with 6. Once the count is used up it stays 0, which fails
      // none.
      allocationsUntilFailure_ = allocationsUntilFailure_ > attempts ? allocationsUntilFailure_ - attempts : 0;
      result.allocationAttempts += attempts;
      firmware->setServiceCallObserver({});
      if (options_.keepScreenText) {
        result.lastScreen = firmware->console().screenText();
        result.lastScreenFile = firmware->console().screenFileText();
      }
      if (options_.keepLastScreen || options_.keepEveryScreen) {
        // Also taken when every screen is kept, because the list below ends with this snapshot and
        // dereferences it.
        result.lastScreenSnapshot = firmware->console().snapshot();
      }
      if (options_.keepEveryScreen) {
        const std::vector<ScreenSnapshot>& kept = firmware->console().keptScreens();
        result.screens.insert(result.screens.end(), kept.begin(), kept.end());
        // The final screen follows the kept ones, so the list stays in order across power-ons.
        result.screens.push_back(*result.lastScreenSnapshot);
      }
      // The script goes on where this power-on left it.
      if (KeyboardInput* keyboard = firmware->console().keyboard()) {
        const size_t scripted = machine_.keyScript().size();
        // With 5 scripted keys and 2 left, 3 are marked as pressed. The minimum keeps the unsigned
        // subtraction from wrapping.
        machine_.keysPressed(scripted - std::min(keyboard->scriptedKeysLeft(), scripted));
      }
    }
    timeline.setOutcome(ending);
    // The clock belongs to the firmware destroyed at the end of this block, so the timeline must
    // let go of it first.
    timeline.setClock(nullptr);
  }
  // Only once the firmware, which may hold pointers into the driver, is gone.
  if (module) {
    try {
      module->unload();
    } catch (const std::exception& error) {
      // Replaces the outcome already set and cancels a pending power-on. The clock is gone by now,
      // hence time 0.
      timeline.setOutcome(outcome::ended(outcome::kError, error.what(), 0));
      return Next::Stop;
    }
  }
  return next;
}

}  // namespace qx::host
