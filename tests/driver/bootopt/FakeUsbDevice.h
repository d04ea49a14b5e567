#pragma once
// A USB device for driver tests: descriptors and string descriptors in any
// number of languages, served through EFI_USB_IO_PROTOCOL.

#include <map>
#include <string>
#include <utility>

#include <uefi/Protocol/UsbIo.h>

namespace qx::test {

struct FakeUsbDevice {
  EFI_USB_IO_PROTOCOL protocol{};
  EFI_USB_DEVICE_DESCRIPTOR device{};
  EFI_USB_INTERFACE_DESCRIPTOR interface {};
  std::map<std::pair<uint16_t, uint8_t>, std::u16string> strings;  // (language, index) -> text
  std::u16string languages = u"\x0409";

  FakeUsbDevice();
  ~FakeUsbDevice();
  FakeUsbDevice(const FakeUsbDevice&) = delete;
  FakeUsbDevice& operator=(const FakeUsbDevice&) = delete;

  // The device whose protocol this is.
  static FakeUsbDevice* of(EFI_USB_IO_PROTOCOL* protocol);
};

}  // namespace qx::test
