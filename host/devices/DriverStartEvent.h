#pragma once
// A driver's Start as the timeline keeps it: "driver-start" {device_path,
// driver, status} for every Start that ran, and "volume-refused"
// {device_path, driver, reason, status} the first time a driver turned a
// volume down, with the reason it gave.

#include <optional>
#include <string>

#include <uefi/Base.h>

#include "host/machine/EventDevicePath.h"
#include "host/machine/TimelineEvent.h"

namespace qx::host {

class DriverStartEvent final : public EventDetail {
 public:
  // A refusal has a reason, a start has none.
  DriverStartEvent(std::string driver, EventDevicePath controller, EFI_STATUS status,
                   std::optional<std::string> reason = std::nullopt)
      : driver_(std::move(driver)), controller_(std::move(controller)), status_(status), reason_(std::move(reason)) {}

  nlohmann::json fields() const override;
  // "PCI Bus Driver on PciRoot(0x0): EFI_SUCCESS"; a refusal: "<path> refused
  // by the FAT File System Driver: <reason>".
  std::string summary() const override;
  uint64_t digest() const override;

 private:
  std::string driver_;
  EventDevicePath controller_;
  EFI_STATUS status_;
  std::optional<std::string> reason_;
};

}  // namespace qx::host
