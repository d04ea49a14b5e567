#pragma once
// A whole machine built from a description (every host service it asks for),
// with the driver's globals pointing at it and the platform policy's caches
// cleared, for tests of the platform stages that read many services at once.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/platform/PlatformCaches.h"
#include "host/console/Console.h"
#include "host/console/ScreenBuffer.h"
#include "host/core/Firmware.h"
#include "host/images/ImageService.h"
#include "host/machine/DriverImage.h"
#include "host/machine/Machine.h"
#include "host/machine/PlatformInstaller.h"
#include "tests/support/TimelineEvents.h"

namespace qx::test {

class PlatformMachineFixture : public ::testing::Test {
 protected:
  ~PlatformMachineFixture() override { shutDown(); }

  // Powers on a machine of this description (JSON text).
  void powerOn(std::string_view description) {
    shutDown();
    machine_.emplace(host::parseMachineDescription(nlohmann::json::parse(description), "."));
    firmware_.emplace(*machine_);
    machine_->timeline().setClock(&firmware_->clock());
    host::installPlatform(*firmware_, *machine_);
    EFI_HANDLE image = firmware_->images().registerNativeImage(
        host::driverImageDevicePath(), [](EFI_HANDLE, EFI_SYSTEM_TABLE*) -> EFI_STATUS { return EFI_SUCCESS; });
    InitializeDriverGlobals(image, firmware_->systemTable());
    ResetPlatformCaches();
    InitializeFirmwareContext();
  }

  host::Firmware& firmware() { return *firmware_; }
  host::Machine& machine() { return *machine_; }
  host::ScreenBuffer& screen() { return firmware_->console().screen(); }
  std::vector<nlohmann::json> events(std::string_view kind) { return lastBootEvents(machine_->timeline(), kind); }

 private:
  void shutDown() {
    InitializeDriverGlobals(nullptr, nullptr);
    if (machine_) machine_->timeline().setClock(nullptr);
    firmware_.reset();
  }

  std::optional<host::Machine> machine_;
  std::optional<host::Firmware> firmware_;
};

}  // namespace qx::test
