/*
 * Turns a device tree entry into the bytes a USB device would send, and decodes string descriptors
 * back into text. usbDescriptorsOf works in a fixed order: the languages first, because the named
 * strings are stored per language, then the device descriptor and strings, the interface with its
 * endpoints, and last the configuration, whose total length depends on the endpoints. Wrong values
 * end in a DescriptionError that names their place in the description. String descriptors stay
 * raw, so a false length byte is dealt with on reading, in stringDescriptorText.
 */
#include "host/devices/usb/UsbDescriptors.h"

#include <cstring>

#include "host/common/Ucs2Text.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

constexpr uint8_t kManufacturerIndex = 1;
constexpr uint8_t kProductIndex = 2;
constexpr uint8_t kSerialIndex = 3;

// Takes a JSON number or a string that parseUnsigned can read; the string form is needed for
// languages used as object keys, which are text in JSON. A negative number, a value above 0xFFFF
// or another JSON type falls through to the throw.
uint16_t numberOf(const nlohmann::json& value, const std::string& where) {
  if (value.is_number_unsigned() && value.get<uint64_t>() <= 0xFFFF) return value.get<uint16_t>();
  if (value.is_string()) {
    if (auto parsed = parseUnsigned(value.get<std::string>()); parsed && *parsed <= 0xFFFF) {
      return static_cast<uint16_t>(*parsed);
    }
  }
  throw DescriptionError(where, "not a 16-bit number");
}

uint8_t byteOf(const DeviceNode& node, const char* key, uint8_t fallback) {
  const uint64_t value = node.number(key, fallback);
  // Checked on the 64-bit value before the cast, which would otherwise turn 0x1FF into 0xFF
  // without notice.
  if (value > 0xFF) throw DescriptionError(node.where + "." + key, "not a byte");
  return static_cast<uint8_t>(value);
}

uint16_t wordOf(const DeviceNode& node, const char* key, uint16_t fallback) {
  const uint64_t value = node.number(key, fallback);
  if (value > 0xFFFF) throw DescriptionError(node.where + "." + key, "not a 16-bit number");
  return static_cast<uint16_t>(value);
}

// A string descriptor holding `text`; `declaredLength` (when given) is the
// length byte it claims, true or not.
std::vector<uint8_t> stringDescriptor(const std::string& text, std::optional<uint8_t> declaredLength,
                                      const std::string& where) {
  auto wide = fromUtf8(text);
  if (!wide) throw DescriptionError(where, "not UTF-8 text");
  // The length byte counts the 2-byte header and 2 bytes per character: 126 characters give 254,
  // while 127 would give 256 and wrap to 0 in the cast below.
  if (wide->size() > 126) throw DescriptionError(where, "a string descriptor holds at most 126 characters");
  std::vector<uint8_t> bytes{static_cast<uint8_t>(2 + 2 * wide->size()), USB_DESC_TYPE_STRING};
  for (char16_t c : *wide) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  // Changes the claim only: the character bytes stay complete, so the descriptor can claim more or
  // less than it holds.
  if (declaredLength) bytes[0] = *declaredLength;
  return bytes;
}

// "manufacturer" and the like: one text for every language, or texts by language.
void addNamedString(UsbDescriptors& out, const DeviceNode& node, const char* key, uint8_t index, uint8_t& field) {
  auto found = node.spec.find(key);
  if (found == node.spec.end()) return;
  const std::string where = node.where + "." + key;
  if (found->is_string()) {
    // One copy per listed language, because lookups go by the exact (language, index) pair and
    // have no fallback to another language.
    for (uint16_t language : out.languages) {
      out.strings[{language, index}] = stringDescriptor(found->get<std::string>(), std::nullopt, where);
    }
  } else if (found->is_object()) {
    for (auto& [language, text] : found->items()) {
      if (!text.is_string()) throw DescriptionError(where + "." + language, "not a text");
      out.strings[{numberOf(language, where + "." + language), index}] =
          stringDescriptor(text.get<std::string>(), std::nullopt, where + "." + language);
    }
  } else {
    throw DescriptionError(where, "a text, or an object of texts by language");
  }
  // Reached only when the key is present. Without it the field stays 0, which in USB means the
  // device has no such string.
  field = index;
}

}  // namespace

std::vector<uint8_t> UsbDescriptors::configurationBytes() const {
  std::vector<uint8_t> bytes(sizeof config + sizeof interface + endpoints.size() * sizeof(EFI_USB_ENDPOINT_DESCRIPTOR));
  uint8_t* at = bytes.data();
  std::memcpy(at, &config, sizeof config);
  std::memcpy(at += sizeof config, &interface, sizeof interface);
  at += sizeof interface;
  for (const auto& endpoint : endpoints) {
    std::memcpy(at, &endpoint, sizeof endpoint);
    at += sizeof endpoint;
  }
  return bytes;
}

std::vector<uint8_t> UsbDescriptors::languageTableBytes() const {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(2 + 2 * languages.size()), USB_DESC_TYPE_STRING};
  for (uint16_t language : languages) {
    bytes.push_back(static_cast<uint8_t>(language));
    bytes.push_back(static_cast<uint8_t>(language >> 8));
  }
  return bytes;
}

UsbDescriptors usbDescriptorsOf(const DeviceNode& node) {
  UsbDescriptors out;
  const bool stick = node.type == "usb-stick";

  if (auto languages = node.spec.find("languages"); languages != node.spec.end()) {
    if (!languages->is_array() || languages->empty() || languages->size() > 126) {
      throw DescriptionError(node.where + ".languages", "a list of 1 to 126 language IDs");
    }
    for (size_t i = 0; i < languages->size(); ++i) {
      out.languages.push_back(numberOf((*languages)[i], node.where + ".languages[" + std::to_string(i) + "]"));
    }
  } else {
    out.languages.push_back(0x0409);  // English (United States)
  }

  auto& device = out.device;
  device.Length = sizeof device;
  device.DescriptorType = USB_DESC_TYPE_DEVICE;
  device.BcdUSB = wordOf(node, "bcd_usb", 0x0200);
  device.MaxPacketSize0 = 64;
  device.IdVendor = wordOf(node, "vendor_id", 0x1D6B);
  device.IdProduct = wordOf(node, "product_id", stick ? 0x0100 : 0x0001);
  device.BcdDevice = wordOf(node, "bcd_device", 0x0100);
  device.NumConfigurations = 1;
  addNamedString(out, node, "manufacturer", kManufacturerIndex, device.StrManufacturer);
  addNamedString(out, node, "product", kProductIndex, device.StrProduct);
  addNamedString(out, node, "serial", kSerialIndex, device.StrSerialNumber);

  if (auto strings = node.spec.find("strings"); strings != node.spec.end()) {
    const DescriptionNode list(*strings, node.where + ".strings");
    for (const DescriptionNode& entry : list.items()) {
      const uint64_t index = entry.at("index").asUnsigned();
      // Index 0 belongs to the language table, which is built from the language list and not from
      // this map.
      if (index == 0 || index > 0xFF) entry.at("index").fail("a string index is 1 to 255");
      const uint16_t language =
          entry.find("language") ? numberOf(entry.at("language").json(), entry.path() + ".language") : out.languages[0];
      std::optional<uint8_t> declared;
      if (entry.find("length")) {
        const uint64_t length = entry.at("length").asUnsigned();
        if (length > 0xFF) entry.at("length").fail("a length byte");
        declared = static_cast<uint8_t>(length);
      }
      // Runs after the named strings, so an entry with the same language and index replaces one:
      // index 1 in 0x0409 overrides the manufacturer text. The device descriptor's string fields
      // are not touched here.
      out.strings[{language, static_cast<uint8_t>(index)}] =
          stringDescriptor(entry.at("text").asString(), declared, entry.path() + ".text");
    }
  }

  auto& interface = out.interface;
  interface.Length = sizeof interface;
  interface.DescriptorType = USB_DESC_TYPE_INTERFACE;
  interface.InterfaceNumber = byteOf(node, "interface", 0);
  interface.InterfaceClass = byteOf(node, "class", stick ? USB_CLASS_MASS_STORAGE : 0xFF);
  interface.InterfaceSubClass = byteOf(node, "subclass", stick ? 0x06 : 0x00);  // SCSI transparent
  interface.InterfaceProtocol = byteOf(node, "protocol", stick ? 0x50 : 0x00);  // bulk-only transport
  if (stick) {
    // Address 0x81 is endpoint 1 with the direction bit 0x80 set (device to host), 0x02 below is
    // endpoint 2 towards the device; the attribute 0x02 means bulk.
    out.endpoints.push_back({sizeof(EFI_USB_ENDPOINT_DESCRIPTOR), USB_DESC_TYPE_ENDPOINT, 0x81, 0x02, 512, 0});
    out.endpoints.push_back({sizeof(EFI_USB_ENDPOINT_DESCRIPTOR), USB_DESC_TYPE_ENDPOINT, 0x02, 0x02, 512, 0});
  }
  interface.NumEndpoints = static_cast<uint8_t>(out.endpoints.size());

  auto& config = out.config;
  config.Length = sizeof config;
  config.DescriptorType = USB_DESC_TYPE_CONFIG;
  // Must come after the endpoints are added: 9 + 9 = 18 bytes without endpoints, 32 with a stick's
  // two of 7 bytes each. The unfinished config copied by this call does no harm, as only the size
  // is used.
  config.TotalLength = static_cast<uint16_t>(out.configurationBytes().size());
  config.NumInterfaces = 1;
  config.ConfigurationValue = 1;
  config.Attributes = 0x80;  // bus powered
  config.MaxPower = 50;      // 100 mA
  return out;
}

std::optional<std::u16string> stringDescriptorText(std::span<const uint8_t> descriptor) {
  if (descriptor.size() < 2 || descriptor[0] < 2 || descriptor[1] != USB_DESC_TYPE_STRING) return std::nullopt;
  // A length byte of 20 on 6 bytes is cut to 6 and yields two characters. A length byte of 5
  // yields one, as the loop takes whole pairs, and a length of 2 yields an empty text, not
  // nullopt.
  const size_t bytes = std::min<size_t>(descriptor[0], descriptor.size());
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes; i += 2) {
    text.push_back(static_cast<char16_t>(descriptor[i] | (descriptor[i + 1] << 8)));
  }
  return text;
}

}  // namespace qx::host
