/*
 * Serves EFI_USB_IO_PROTOCOL from a fixed set of descriptors. Firmware callers enter through the
 * free functions, which map the protocol pointer back to its UsbDevice with UsbDevice::of and then
 * copy a descriptor out or call a method. Strings can be had in two ways: stringDescriptor decodes
 * one into a pool copy, while controlTransfer hands out the raw bytes, so a malformed descriptor
 * fails in the first and is delivered as it is by the second. The descriptors do not change after
 * construction, and calls keep no state between them.
 */
#include "host/devices/usb/UsbDevice.h"

#include <algorithm>
#include <cstring>

#include "host/core/Firmware.h"
#include "host/core/Pool.h"

namespace qx::host {
namespace {

constexpr UINT8 kRequestGetDescriptor = 0x06;
constexpr UINT8 kDeviceToHostStandardDevice = 0x80;

EFI_STATUS EFIAPI controlTransferThunk(EFI_USB_IO_PROTOCOL* self, EFI_USB_DEVICE_REQUEST* request,
                                       EFI_USB_DATA_DIRECTION direction, UINT32, VOID* data, UINTN dataLength,
                                       UINT32* status) {
  UsbDevice* device = UsbDevice::of(self);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  return device->controlTransfer(request, direction, data, dataLength, status);
}

EFI_STATUS EFIAPI bulkTransfer(EFI_USB_IO_PROTOCOL*, UINT8, VOID*, UINTN*, UINTN, UINT32* status) {
  // Reports that nothing was sent, so that the caller does not read a stale value from its own
  // status variable.
  if (status != nullptr) *status = EFI_USB_ERR_NOTEXECUTE;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI asyncInterruptTransfer(EFI_USB_IO_PROTOCOL*, UINT8, BOOLEAN, UINTN, UINTN,
                                         EFI_ASYNC_USB_TRANSFER_CALLBACK, VOID*) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI syncInterruptTransfer(EFI_USB_IO_PROTOCOL*, UINT8, VOID*, UINTN*, UINTN, UINT32* status) {
  if (status != nullptr) *status = EFI_USB_ERR_NOTEXECUTE;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI isochronousTransfer(EFI_USB_IO_PROTOCOL*, UINT8, VOID*, UINTN, UINT32* status) {
  if (status != nullptr) *status = EFI_USB_ERR_NOTEXECUTE;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI asyncIsochronousTransfer(EFI_USB_IO_PROTOCOL*, UINT8, VOID*, UINTN, EFI_ASYNC_USB_TRANSFER_CALLBACK,
                                           VOID*) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI getDeviceDescriptor(EFI_USB_IO_PROTOCOL* self, EFI_USB_DEVICE_DESCRIPTOR* descriptor) {
  UsbDevice* device = UsbDevice::of(self);
  if (device == nullptr || descriptor == nullptr) return EFI_INVALID_PARAMETER;
  *descriptor = device->descriptors().device;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI getConfigDescriptor(EFI_USB_IO_PROTOCOL* self, EFI_USB_CONFIG_DESCRIPTOR* descriptor) {
  UsbDevice* device = UsbDevice::of(self);
  if (device == nullptr || descriptor == nullptr) return EFI_INVALID_PARAMETER;
  *descriptor = device->descriptors().config;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI getInterfaceDescriptor(EFI_USB_IO_PROTOCOL* self, EFI_USB_INTERFACE_DESCRIPTOR* descriptor) {
  UsbDevice* device = UsbDevice::of(self);
  if (device == nullptr || descriptor == nullptr) return EFI_INVALID_PARAMETER;
  *descriptor = device->descriptors().interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI getEndpointDescriptor(EFI_USB_IO_PROTOCOL* self, UINT8 index,
                                        EFI_USB_ENDPOINT_DESCRIPTOR* descriptor) {
  UsbDevice* device = UsbDevice::of(self);
  // An index above 15 is a wrong argument, a smaller one without an endpoint is just not found: on
  // a stick 0 and 1 succeed, 2 to 15 give EFI_NOT_FOUND and 16 gives EFI_INVALID_PARAMETER.
  if (device == nullptr || descriptor == nullptr || index > 15) return EFI_INVALID_PARAMETER;
  const auto& endpoints = device->descriptors().endpoints;
  if (index >= endpoints.size()) return EFI_NOT_FOUND;
  *descriptor = endpoints[index];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI getStringDescriptor(EFI_USB_IO_PROTOCOL* self, UINT16 language, UINT8 index, CHAR16** string) {
  UsbDevice* device = UsbDevice::of(self);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  return device->stringDescriptor(language, index, string);
}

EFI_STATUS EFIAPI getSupportedLanguages(EFI_USB_IO_PROTOCOL* self, UINT16** table, UINT16* tableSize) {
  UsbDevice* device = UsbDevice::of(self);
  // The size reported below is in bytes, not entries, and the table has no descriptor header: one
  // language gives 2. The const_cast is there because the protocol's signature wants a non-const
  // pointer.
  if (device == nullptr || table == nullptr || tableSize == nullptr) return EFI_INVALID_PARAMETER;
  // The table belongs to the device; the caller must not free it.
  auto& languages = const_cast<std::vector<uint16_t>&>(device->descriptors().languages);
  *table = languages.data();
  *tableSize = static_cast<UINT16>(languages.size() * sizeof(UINT16));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI portReset(EFI_USB_IO_PROTOCOL* self) {
  // There is no transfer or port state to reset, so a reset of a device made here simply succeeds.
  return UsbDevice::of(self) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

}  // namespace

Pool& currentFirmwarePool() { return Firmware::current().pool(); }

// The language table is built from descriptors_, not from the moved-from parameter, and so relies
// on descriptors_ being declared before languageTable_ in the class.
UsbDevice::UsbDevice(UsbDescriptors descriptors, PoolSource pool)
    : descriptors_(std::move(descriptors)), languageTable_(descriptors_.languageTableBytes()), pool_(std::move(pool)) {
  // The way back from the protocol to this object. It holds a plain address, so the device must
  // stay where it was constructed; the deleted copy operations ensure that.
  interface_.owner = this;
  auto& p = interface_.protocol;
  p.UsbControlTransfer = controlTransferThunk;
  p.UsbBulkTransfer = bulkTransfer;
  p.UsbAsyncInterruptTransfer = asyncInterruptTransfer;
  p.UsbSyncInterruptTransfer = syncInterruptTransfer;
  p.UsbIsochronousTransfer = isochronousTransfer;
  p.UsbAsyncIsochronousTransfer = asyncIsochronousTransfer;
  p.UsbGetDeviceDescriptor = getDeviceDescriptor;
  p.UsbGetConfigDescriptor = getConfigDescriptor;
  p.UsbGetInterfaceDescriptor = getInterfaceDescriptor;
  p.UsbGetEndpointDescriptor = getEndpointDescriptor;
  p.UsbGetStringDescriptor = getStringDescriptor;
  p.UsbGetSupportedLanguages = getSupportedLanguages;
  p.UsbPortReset = portReset;
}

UsbDevice* UsbDevice::of(EFI_USB_IO_PROTOCOL* protocol) {
  // The function pointer serves as the mark of an interface made here, so the constructor must set
  // this very function. The cast below would read past the end of a foreign protocol, and is valid
  // for ours because protocol is the first member of Interface.
  if (protocol == nullptr || protocol->UsbGetStringDescriptor != getStringDescriptor) return nullptr;
  return reinterpret_cast<Interface*>(protocol)->owner;
}

EFI_STATUS UsbDevice::stringDescriptor(UINT16 language, UINT8 index, CHAR16** string) {
  if (string == nullptr) return EFI_INVALID_PARAMETER;
  *string = nullptr;
  auto found = descriptors_.strings.find({language, index});
  // Index 0 is refused even if the map held an entry for it, since that number stands for the
  // language table.
  if (index == 0 || found == descriptors_.strings.end()) return EFI_NOT_FOUND;
  auto text = stringDescriptorText(found->second);
  if (!text) return EFI_DEVICE_ERROR;
  // One more character for the terminator, which c_str() supplies: "Hi" takes 6 bytes.
  const size_t bytes = (text->size() + 1) * sizeof(CHAR16);
  void* copy = pool_().allocate(EfiBootServicesData, bytes);
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  std::memcpy(copy, text->c_str(), bytes);
  *string = static_cast<CHAR16*>(copy);
  return EFI_SUCCESS;
}

EFI_STATUS UsbDevice::controlTransfer(const EFI_USB_DEVICE_REQUEST* request, EFI_USB_DATA_DIRECTION direction,
                                      VOID* data, UINTN dataLength, UINT32* status) {
  if (request == nullptr || status == nullptr || (dataLength != 0 && data == nullptr) || direction > EfiUsbNoData) {
    return EFI_INVALID_PARAMETER;
  }
  *status = EFI_USB_NOERROR;
  // Just one kind of request is answered: a standard GET_DESCRIPTOR addressed to the device and
  // read towards the host. Others are reported as a stall, the way a USB device refuses a request.
  if (request->RequestType != kDeviceToHostStandardDevice || request->Request != kRequestGetDescriptor ||
      direction != EfiUsbDataIn) {
    *status = EFI_USB_ERR_STALL;
    return EFI_DEVICE_ERROR;
  }
  std::vector<uint8_t> descriptor;
  // Value carries the descriptor type in its high byte and the index in its low byte: 0x0302 asks
  // for string 2, the product text, in the language given by the request's Index field.
  const uint8_t type = static_cast<uint8_t>(request->Value >> 8);
  const uint8_t index = static_cast<uint8_t>(request->Value);
  if (type == USB_DESC_TYPE_DEVICE) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&descriptors_.device);
    descriptor.assign(bytes, bytes + sizeof descriptors_.device);
  } else if (type == USB_DESC_TYPE_CONFIG && index == 0) {
    descriptor = descriptors_.configurationBytes();
  } else if (type == USB_DESC_TYPE_STRING && index == 0) {
    descriptor = languageTable_;
  } else if (type == USB_DESC_TYPE_STRING) {
    auto found = descriptors_.strings.find({request->Index, index});
    if (found != descriptors_.strings.end()) descriptor = found->second;
  }
  // Still empty when no branch matched or the string is unknown, for example a configuration index
  // other than 0.
  if (descriptor.empty()) {
    *status = EFI_USB_ERR_STALL;
    return EFI_DEVICE_ERROR;
  }
  // The smallest of the three bounds the copy: a Length of 255 with an 8-byte buffer gets the
  // first 8 of the device descriptor's 18 bytes. A short read counts as success, which lets a
  // caller fetch a header first and then the whole. With a length of 0 data may be null, hence the
  // test before memcpy.
  const size_t length = std::min<size_t>({request->Length, dataLength, descriptor.size()});
  if (length != 0) std::memcpy(data, descriptor.data(), length);
  return EFI_SUCCESS;
}

}  // namespace qx::host
