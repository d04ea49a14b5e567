/*
 * Puts the initrd of the machine description on a handle of its own, as a device path plus
 * LoadFile2. Without an initrd nothing is installed; a file that cannot be read or a failed
 * installation throws.
 */
#include "host/storage/InitrdDevice.h"

#include <stdexcept>

#include <uefi/Protocol/LoadFile.h>

#include "host/common/HostFile.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/MachineDescription.h"
#include "host/storage/LoadFileDevice.h"

namespace qx::host {
namespace {

// Room for it in the machine's memory, with the kernel beside it.
constexpr std::uintmax_t kMaxInitrdBytes = 256ull << 20;

}  // namespace

void installInitrdDevice(Firmware& firmware, const MachineDescription& description) {
  if (!description.initrd) return;
  std::optional<std::vector<uint8_t>> bytes = readHostFile(*description.initrd, kMaxInitrdBytes);
  if (!bytes) throw std::runtime_error("cannot read the initrd " + description.initrd->string());
  // The handle database receives bare pointers to the path and the device, so both are given to
  // the firmware to keep beyond this function.
  const DevicePathBytes& path =
      firmware.keep(std::make_unique<DevicePathBytes>(devicePathFromText(kInitrdDevicePathText)));
  // The two-argument constructor selects LoadFile2 behaviour, and the path's text becomes the name
  // under which reads are counted.
  LoadFileDevice& device = firmware.keep(std::make_unique<LoadFileDevice>(std::move(*bytes), devicePathToText(path)));
  device.setCallObserver([] { Firmware::enter("LoadFile2.LoadFile"); });
  EFI_HANDLE handle = nullptr;
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiDevicePathProtocolGuid, const_cast<uint8_t*>(path.data())},
      {&gEfiLoadFile2ProtocolGuid, device.protocol()},
  };
  if (EFI_ERROR(firmware.handles().installMultiple(&handle, protocols))) {
    throw std::runtime_error("cannot install the initrd device");
  }
}

}  // namespace qx::host
