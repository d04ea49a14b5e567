#pragma once
// The standard descriptors a USB device answers with, built from its entry
// in the device tree: the device descriptor, one configuration with one
// interface and its endpoints, the language table and the string
// descriptors (raw, as the device sends them, so a descriptor whose length
// byte lies is kept as described).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <uefi/Protocol/UsbIo.h>

#include "host/devices/DeviceNode.h"

namespace qx::host {

struct UsbDescriptors {
  EFI_USB_DEVICE_DESCRIPTOR device{};
  EFI_USB_CONFIG_DESCRIPTOR config{};
  EFI_USB_INTERFACE_DESCRIPTOR interface {};
  std::vector<EFI_USB_ENDPOINT_DESCRIPTOR> endpoints;
  std::vector<uint16_t> languages;
  // Raw string descriptors by (language, string index).
  std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> strings;

  // The configuration descriptor followed by the interface and endpoint
  // descriptors, as GET_DESCRIPTOR(CONFIGURATION) returns them.
  std::vector<uint8_t> configurationBytes() const;
  // String descriptor 0: the language table.
  std::vector<uint8_t> languageTableBytes() const;
};

// Reads a `usb-device` or `usb-stick` entry: vendor_id, product_id,
// bcd_device, class/subclass/protocol of its interface (a stick defaults to
// mass storage, SCSI, bulk-only with a bulk-in and a bulk-out endpoint),
// languages, manufacturer/product/serial (a text for every language or an
// object of texts by language) and "strings" for further descriptors.
// Throws DescriptionError for a wrong entry.
UsbDescriptors usbDescriptorsOf(const DeviceNode& node);

// The text of a raw string descriptor: its UTF-16 characters, cut to the
// bytes it really holds when its length byte claims more. nullopt for one
// that is not a string descriptor (shorter than its header, another type).
std::optional<std::u16string> stringDescriptorText(std::span<const uint8_t> descriptor);

}  // namespace qx::host
