#pragma once
// A ConnectController or DisconnectController as the timeline keeps it:
// "connect" {device_path, recursive, status} and "disconnect" {device_path,
// status}, the path of the controller as it was when the call returned.

#include <optional>

#include <uefi/Base.h>

#include "host/machine/EventDevicePath.h"
#include "host/machine/TimelineEvent.h"

namespace qx::host {

class ConnectionEvent final : public EventDetail {
 public:
  // A connect with its recursive flag, a disconnect without one.
  ConnectionEvent(EventDevicePath controller, EFI_STATUS status, std::optional<bool> recursive)
      : controller_(std::move(controller)), status_(status), recursive_(recursive) {}

  nlohmann::json fields() const override;
  // "PciRoot(0x0) (recursive) EFI_SUCCESS", "<no device path> EFI_NOT_FOUND".
  std::string summary() const override;
  uint64_t digest() const override;

 private:
  EventDevicePath controller_;
  EFI_STATUS status_;
  std::optional<bool> recursive_;
};

}  // namespace qx::host
