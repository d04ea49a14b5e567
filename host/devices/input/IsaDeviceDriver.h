#pragma once
// What the drivers of ISA devices share: they bind the handles the ISA bus
// driver makes (host/devices/isa/IsaBusDriver.h), opening the ISA I/O of a
// device of their type BY_DRIVER; the device's start costs its connect_us.
// What a driver puts on or below the handle is its own (attach, detach).

#include <span>
#include <string>

#include "host/devices/HostDriver.h"
#include "host/devices/isa/IsaIo.h"

namespace qx::host {

class IsaDeviceDriver : public HostDriver {
 public:
  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) final;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) final;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) final;

 protected:
  IsaDeviceDriver(std::string name, std::string deviceType)
      : HostDriver(std::move(name), 0x10, &kIsaIoProtocolGuid), deviceType_(std::move(deviceType)) {}

  // Whether the device can answer now; start fails with EFI_DEVICE_ERROR otherwise.
  virtual bool ready() { return true; }
  // Called by every start: the ISA I/O is open. `first` on the start that opened it.
  virtual EFI_STATUS attach(EFI_HANDLE controller, IsaIo& io, const EFI_DEVICE_PATH_PROTOCOL* remaining,
                            bool first) = 0;
  // Called by stop: removes `children`, or, when there are none, what attach
  // put on the controller; the ISA I/O is closed after the latter succeeds.
  virtual EFI_STATUS detach(EFI_HANDLE controller, IsaIo& io, std::span<const EFI_HANDLE> children) = 0;
  // Whether a start on a device this driver manages already would still
  // make something the remaining path asks for.
  virtual bool hasMoreToMake(const IsaIo&, const EFI_DEVICE_PATH_PROTOCOL*) { return false; }

 private:
  IsaIo* deviceOf(EFI_HANDLE controller);

  std::string deviceType_;
};

}  // namespace qx::host
