/*
 * Serves a fake USB device through the UsbIo function table. The callbacks receive just the
 * protocol pointer, so a shared map leads from that address back to the device holding the data.
 * The constructor fills the table and registers the device, and the destructor takes it out again.
 */
#include "tests/driver/bootopt/FakeUsbDevice.h"

#include <cstring>
#include <map>

#include "driver/lib/PoolMemory.h"

namespace qx::test {

namespace {

// The devices alive, by the address of their protocol.
std::map<EFI_USB_IO_PROTOCOL*, FakeUsbDevice*>& devices() {
  // A function-local static is built on first use, so it exists before the first device registers,
  // even one with static storage.
  static std::map<EFI_USB_IO_PROTOCOL*, FakeUsbDevice*> alive;
  return alive;
}

FakeUsbDevice* self(EFI_USB_IO_PROTOCOL* protocol) { return FakeUsbDevice::of(protocol); }

EFI_STATUS EFIAPI getDevice(EFI_USB_IO_PROTOCOL* protocol, EFI_USB_DEVICE_DESCRIPTOR* descriptor) {
  *descriptor = self(protocol)->device;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI getInterface(EFI_USB_IO_PROTOCOL* protocol, EFI_USB_INTERFACE_DESCRIPTOR* descriptor) {
  *descriptor = self(protocol)->interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI getString(EFI_USB_IO_PROTOCOL* protocol, UINT16 language, UINT8 index, CHAR16** string) {
  auto found = self(protocol)->strings.find({language, index});
  if (found == self(protocol)->strings.end()) return EFI_NOT_FOUND;
  // Counts the terminating NUL: four characters need (4 + 1) * 2 = 10 bytes. The caller receives a
  // pool copy.
  const size_t size = (found->second.size() + 1) * sizeof(CHAR16);
  *string = static_cast<CHAR16*>(AllocateCopyPool(size, found->second.c_str()));
  return *string ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Hands out the device's own table, not a copy, with its size in bytes: one language gives 2.
EFI_STATUS EFIAPI getLanguages(EFI_USB_IO_PROTOCOL* protocol, UINT16** table, UINT16* size) {
  *table = reinterpret_cast<UINT16*>(self(protocol)->languages.data());
  *size = static_cast<UINT16>(self(protocol)->languages.size() * sizeof(UINT16));
  return EFI_SUCCESS;
}

}  // namespace

FakeUsbDevice::FakeUsbDevice() {
  protocol.UsbGetDeviceDescriptor = getDevice;
  protocol.UsbGetInterfaceDescriptor = getInterface;
  protocol.UsbGetStringDescriptor = getString;
  protocol.UsbGetSupportedLanguages = getLanguages;
  devices()[&protocol] = this;
}

FakeUsbDevice::~FakeUsbDevice() { devices().erase(&protocol); }

// Throws std::out_of_range for a protocol that is not registered.
FakeUsbDevice* FakeUsbDevice::of(EFI_USB_IO_PROTOCOL* protocol) { return devices().at(protocol); }

}  // namespace qx::test
