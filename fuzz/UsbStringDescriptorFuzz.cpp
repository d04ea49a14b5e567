// A USB device whose language table and string descriptors are fuzzer
// bytes, lying lengths and wrong types included, read the ways the firmware
// reads them: GET_DESCRIPTOR control transfers of any length, the boot
// description built from the manufacturer, product and serial strings, and
// the serial-number match of a UsbWwid short-form node. Every read stays
// within its descriptor and every string handed out is freed.
// The input is read as
//   language count (1 byte, at most 4), the languages (2 bytes each);
//   manufacturer, product and serial string indices (1 byte each);
//   string count (1 byte, at most 8), then per string: language slot
//   (1 byte), string index (1 byte), length (1 byte) and that many bytes;
//   then the serial text of the UsbWwid node (the rest, at most 64 characters).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <uefi/DevicePath.h>
#include <uefi/Protocol/UsbIo.h>

#include "driver/bootopt/BootDescription.h"
#include "driver/bootopt/UsbShortForm.h"
#include "driver/lib/PoolMemory.h"
#include "fuzz/FuzzSupport.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/usb/UsbDevice.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::sharedFirmware;

constexpr uint16_t kVendor = 0x0781;
constexpr uint16_t kProduct = 0x5567;

using Input = qx::fuzz::FuzzInput;

qx::host::UsbDescriptors descriptorsFrom(Input& in) {
  qx::host::UsbDescriptors descriptors;
  descriptors.device.Length = sizeof descriptors.device;
  descriptors.device.DescriptorType = USB_DESC_TYPE_DEVICE;
  descriptors.device.IdVendor = kVendor;
  descriptors.device.IdProduct = kProduct;
  descriptors.device.NumConfigurations = 1;
  descriptors.config.Length = sizeof descriptors.config;
  descriptors.config.DescriptorType = USB_DESC_TYPE_CONFIG;
  descriptors.config.NumInterfaces = 1;
  descriptors.interface.Length = sizeof descriptors.interface;
  descriptors.interface.DescriptorType = USB_DESC_TYPE_INTERFACE;
  descriptors.interface.InterfaceClass = 0x08;

  const unsigned languages = in.byte() % 5;
  for (unsigned i = 0; i < languages; ++i) descriptors.languages.push_back(in.word());
  descriptors.device.StrManufacturer = in.byte();
  descriptors.device.StrProduct = in.byte();
  descriptors.device.StrSerialNumber = in.byte();
  const unsigned strings = in.byte() % 9;
  for (unsigned i = 0; i < strings; ++i) {
    const uint8_t slot = in.byte();
    const uint16_t language =
        descriptors.languages.empty() ? 0x0409 : descriptors.languages[slot % descriptors.languages.size()];
    const uint8_t index = in.byte();
    std::vector<uint8_t> raw;
    for (unsigned length = in.byte(); length > 0 && in.offset < in.size; --length) raw.push_back(in.byte());
    descriptors.strings[{language, index}] = std::move(raw);
  }
  return descriptors;
}

// Vendor, product and interface as the device has them, so that the match
// gets as far as the serial number.
std::vector<uint8_t> usbWwidNode(Input& in) {
  std::vector<uint8_t> node{MESSAGING_DEVICE_PATH, 0x10,         0, 0, 0, 0, kVendor & 0xFF, kVendor >> 8,
                            kProduct & 0xFF,       kProduct >> 8};
  for (unsigned characters = 0; characters < 64 && in.offset < in.size; ++characters) {
    node.push_back(in.byte());
    node.push_back(in.byte());
  }
  node[2] = static_cast<uint8_t>(node.size());
  node[3] = static_cast<uint8_t>(node.size() >> 8);
  node.insert(node.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& fw = sharedFirmware();
  const size_t buffersBefore = fw.pool().outstanding().size();
  Input in{data, size};
  qx::host::UsbDevice device(descriptorsFrom(in), [&fw]() -> qx::host::Pool& { return fw.pool(); });
  const std::vector<uint8_t> node = usbWwidNode(in);
  EFI_USB_IO_PROTOCOL* usbIo = device.protocol();

  // Control transfers of every string at a few lengths, into exact-size buffers.
  for (const auto& [key, raw] : device.descriptors().strings) {
    for (uint16_t length : {uint16_t{0}, uint16_t{2}, static_cast<uint16_t>(raw.size()), uint16_t{255}}) {
      std::vector<uint8_t> buffer(length);
      EFI_USB_DEVICE_REQUEST request{0x80, 6, static_cast<uint16_t>((USB_DESC_TYPE_STRING << 8) | key.second),
                                     key.first, length};
      UINT32 status = 0;
      usbIo->UsbControlTransfer(usbIo, &request, EfiUsbDataIn, 0, buffer.data(), buffer.size(), &status);
    }
  }

  // The firmware's readers, on a handle as the USB bus driver makes it. The
  // handle and its path live for the whole run: the handle database keeps
  // a record of every handle a power-on ever made (so that a stale handle
  // never names a new one), and a handle made per input grew the process by
  // some 150 bytes an input, 400 MB over 2.6 million inputs.
  static std::vector<uint8_t> path = qx::host::devicePathFromText("PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)");
  static EFI_HANDLE handle = [&fw] {
    EFI_HANDLE made = nullptr;
    check(fw.handles().installProtocol(&made, gEfiDevicePathProtocolGuid, path.data()) == EFI_SUCCESS);
    return made;
  }();
  check(fw.handles().installProtocol(&handle, gEfiUsbIoProtocolGuid, usbIo) == EFI_SUCCESS);
  if (CHAR16* description = GetUsbDescription(handle)) FreePool(description);
  MatchUsbWwid(usbIo, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(node.data()));
  check(fw.handles().uninstallProtocol(handle, gEfiUsbIoProtocolGuid, usbIo) == EFI_SUCCESS);

  check(fw.pool().outstanding().size() == buffersBefore);  // every string was freed
  return 0;
}
