// A USB device whose device, configuration, interface and endpoint
// descriptors are fuzzer bytes (lying lengths, types and counts included),
// read the ways the firmware reads them: GET_DESCRIPTOR control transfers of
// any length, the endpoint descriptors by index, and the short-form matches
// of a USB class or USB WWID node of any bytes, alone and through the search
// over the USB handles. The class match must agree with the rule it follows,
// the search must find the device exactly when a match does, and nothing the
// firmware allocated stays behind.
// The input is read as
//   the device (18 bytes), configuration (9) and interface (9) descriptors;
//   endpoint count (1 byte, at most 20), the endpoints (7 bytes each);
//   language (2 bytes) and serial-number string (length byte, then bytes);
//   the short-form node's length (1 byte), then its bytes after the header.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
using qx::fuzz::FuzzInput;
using qx::fuzz::sharedFirmware;

constexpr uint8_t kUsbClassSubType = 15;
constexpr uint8_t kUsbWwidSubType = 16;

template <typename Descriptor>
Descriptor descriptorFrom(FuzzInput& in) {
  Descriptor descriptor;
  const std::vector<uint8_t> bytes = in.take(sizeof descriptor);
  std::memset(&descriptor, 0, sizeof descriptor);
  if (!bytes.empty()) std::memcpy(&descriptor, bytes.data(), bytes.size());
  return descriptor;
}

qx::host::UsbDescriptors descriptorsFrom(FuzzInput& in) {
  qx::host::UsbDescriptors descriptors;
  descriptors.device = descriptorFrom<EFI_USB_DEVICE_DESCRIPTOR>(in);
  descriptors.config = descriptorFrom<EFI_USB_CONFIG_DESCRIPTOR>(in);
  descriptors.interface = descriptorFrom<EFI_USB_INTERFACE_DESCRIPTOR>(in);
  for (unsigned endpoints = in.byte() % 21; endpoints > 0; --endpoints) {
    descriptors.endpoints.push_back(descriptorFrom<EFI_USB_ENDPOINT_DESCRIPTOR>(in));
  }
  const uint16_t language = in.word();
  descriptors.languages.push_back(language);
  descriptors.strings[{language, descriptors.device.StrSerialNumber}] = in.take(in.byte());
  return descriptors;
}

// A messaging node of the class or WWID subtype with the input's bytes; the
// length byte may claim fewer bytes than the node's fixed part.
std::vector<uint8_t> shortFormNode(FuzzInput& in, uint8_t subType) {
  const uint8_t length = in.byte();
  std::vector<uint8_t> node{MESSAGING_DEVICE_PATH, subType, 4, 0};
  const std::vector<uint8_t> body = in.take(length < 4 ? 0 : length - 4u);
  node.insert(node.end(), body.begin(), body.end());
  node[2] = static_cast<uint8_t>(node.size());
  return node;
}

uint16_t le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// What MatchUsbClass promises for a node of at least 11 bytes.
bool classMatches(const std::vector<uint8_t>& node, const qx::host::UsbDescriptors& usb) {
  if (node.size() < 11) return false;
  auto matches = [](unsigned wanted, unsigned actual, unsigned any) { return wanted == any || wanted == actual; };
  const bool byInterface = usb.device.DeviceClass == 0;
  const uint8_t triple[3] = {
      byInterface ? usb.interface.InterfaceClass : usb.device.DeviceClass,
      byInterface ? usb.interface.InterfaceSubClass : usb.device.DeviceSubClass,
      byInterface ? usb.interface.InterfaceProtocol : usb.device.DeviceProtocol,
  };
  return matches(le16(&node[4]), usb.device.IdVendor, 0xFFFF) &&
         matches(le16(&node[6]), usb.device.IdProduct, 0xFFFF) && matches(node[8], triple[0], 0xFF) &&
         matches(node[9], triple[1], 0xFF) && matches(node[10], triple[2], 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& fw = sharedFirmware();
  const size_t buffersBefore = fw.pool().outstanding().size();
  FuzzInput in{data, size};
  const qx::host::UsbDescriptors descriptors = descriptorsFrom(in);
  qx::host::UsbDevice device(descriptors, [&fw]() -> qx::host::Pool& { return fw.pool(); });
  EFI_USB_IO_PROTOCOL* usbIo = device.protocol();

  // Control transfers of the device and configuration descriptors into
  // exact-size buffers, at lengths around what they claim.
  for (uint8_t type : {uint8_t{USB_DESC_TYPE_DEVICE}, uint8_t{USB_DESC_TYPE_CONFIG}}) {
    const uint16_t claimed = type == USB_DESC_TYPE_DEVICE ? descriptors.device.Length : descriptors.config.TotalLength;
    for (uint16_t length : {uint16_t{0}, uint16_t{9}, claimed, uint16_t(claimed + 1), uint16_t{0xFFFF}}) {
      std::vector<uint8_t> buffer(length);
      EFI_USB_DEVICE_REQUEST request{0x80, 6, static_cast<uint16_t>(type << 8), 0, length};
      UINT32 status = 0;
      // For coverage: a stall is an answer too.
      (void)usbIo->UsbControlTransfer(usbIo, &request, EfiUsbDataIn, 0, buffer.data(), buffer.size(), &status);
    }
  }
  for (UINT8 index = 0; index <= 16; ++index) {
    EFI_USB_ENDPOINT_DESCRIPTOR endpoint{};
    const EFI_STATUS status = usbIo->UsbGetEndpointDescriptor(usbIo, index, &endpoint);
    check(status != EFI_SUCCESS || index < descriptors.endpoints.size());
  }

  // One handle for the run (see UsbStringDescriptorFuzz).
  static std::vector<uint8_t> devicePath = qx::host::devicePathFromText("PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)");
  static EFI_HANDLE handle = [&fw] {
    EFI_HANDLE made = nullptr;
    check(fw.handles().installProtocol(&made, gEfiDevicePathProtocolGuid, devicePath.data()) == EFI_SUCCESS);
    return made;
  }();
  check(fw.handles().installProtocol(&handle, gEfiUsbIoProtocolGuid, usbIo) == EFI_SUCCESS);
  if (CHAR16* description = GetUsbDescription(handle)) FreePool(description);

  const uint8_t subType = (in.byte() & 1) != 0 ? kUsbWwidSubType : kUsbClassSubType;
  const std::vector<uint8_t> node = shortFormNode(in, subType);
  const auto* nodePath = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(node.data());
  const bool classMatch = MatchUsbClass(usbIo, nodePath);
  const bool wwidMatch = MatchUsbWwid(usbIo, nodePath);
  check(classMatch == (subType == kUsbClassSubType && classMatches(node, descriptors)));
  check(!wwidMatch || subType == kUsbWwidSubType);

  // The same node behind the USB controller's path, as a short form holds it.
  std::vector<uint8_t> path = qx::host::devicePathFromText("PciRoot(0x0)/Pci(0x14,0x0)");
  const size_t prefixSize = path.size() - 4;
  path.resize(prefixSize);
  path.insert(path.end(), node.begin(), node.end());
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  UINTN count = 0;
  EFI_HANDLE* found =
      FindUsbDevices(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()), prefixSize, &count);
  check(count == ((classMatch || wwidMatch) ? 1u : 0u) && (count == 0) == (found == nullptr));
  check(found == nullptr || found[0] == handle);
  if (found != nullptr) FreePool(found);
  check(fw.handles().uninstallProtocol(handle, gEfiUsbIoProtocolGuid, usbIo) == EFI_SUCCESS);

  check(fw.pool().outstanding().size() == buffersBefore);
  qx::fuzz::forgetTimeline();
  return 0;
}
