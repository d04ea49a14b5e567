/*
 * Drives the USB I/O protocol of a UsbDevice built from a JSON description and checks its
 * descriptors, strings, transfers and the errors for bad descriptions. Each test calls make(),
 * which fills node_ and replaces device_; string() then asks whichever device is current. Strings
 * are allocated from the fixture's pool_, so a test can look for leftovers or make an allocation
 * fail.
 */
#include "host/devices/usb/UsbDevice.h"

#include <cstring>

#include <gtest/gtest.h>

#include "host/core/Pool.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

class UsbIo : public ::testing::Test {
 protected:
  // The returned interface belongs to device_, so the next make() destroys the device behind an
  // earlier pointer and callers must take the new one. When the description is refused, the
  // exception leaves before device_ is assigned.
  EFI_USB_IO_PROTOCOL* make(const nlohmann::json& spec, const char* type = "usb-device") {
    node_.type = type;
    // Error paths are built on this prefix; WrongEntriesNameTheirPlace expects it at the front of
    // each path.
    node_.where = "$.devices[0]";
    node_.spec = spec;
    device_ = std::make_unique<UsbDevice>(usbDescriptorsOf(node_), [this]() -> Pool& { return pool_; });
    return device_->protocol();
  }

  // The string as the protocol hands it out; the pool copy is freed here.
  std::optional<std::u16string> string(UINT16 language, UINT8 index, EFI_STATUS expected = EFI_SUCCESS) {
    EFI_USB_IO_PROTOCOL* usb = device_->protocol();
    // Starts as a non-null junk address. A failing call therefore has to null the pointer itself,
    // or the code below would go on to read address 1.
    CHAR16* text = reinterpret_cast<CHAR16*>(1);
    EXPECT_EQ(usb->UsbGetStringDescriptor(usb, language, index, &text), expected);
    if (text == nullptr) return std::nullopt;
    std::u16string copy(reinterpret_cast<char16_t*>(text));
    // The text is copied first because the free ends its life. That the free succeeds also shows
    // that the string came from this pool.
    EXPECT_EQ(pool_.free(text), EFI_SUCCESS);
    return copy;
  }

  // Declared before device_, so it is destroyed after the device, whose callable refers to it.
  Pool pool_;
  DeviceNode node_;
  std::unique_ptr<UsbDevice> device_;
};

TEST_F(UsbIo, ServesDeviceInterfaceAndConfigurationDescriptors) {
  auto* usb = make({{"vendor_id", "0x0951"},
                    {"product_id", "0x1666"},
                    {"class", 3u},
                    {"subclass", 1u},
                    {"protocol", 1u},
                    {"interface", 2u},
                    {"serial", "SN42"}});
  EFI_USB_DEVICE_DESCRIPTOR device{};
  ASSERT_EQ(usb->UsbGetDeviceDescriptor(usb, &device), EFI_SUCCESS);
  EXPECT_EQ(device.Length, 18);
  EXPECT_EQ(device.DescriptorType, USB_DESC_TYPE_DEVICE);
  EXPECT_EQ(device.IdVendor, 0x0951);
  EXPECT_EQ(device.IdProduct, 0x1666);
  EXPECT_EQ(device.StrManufacturer, 0);  // none described
  // The serial number has index 3 although neither manufacturer nor product is described, so the
  // indices are not handed out consecutively from 1.
  EXPECT_EQ(device.StrSerialNumber, 3);
  EFI_USB_INTERFACE_DESCRIPTOR interface {};
  ASSERT_EQ(usb->UsbGetInterfaceDescriptor(usb, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface.InterfaceNumber, 2);
  EXPECT_EQ(interface.InterfaceClass, USB_CLASS_HID);
  EXPECT_EQ(interface.InterfaceProtocol, 1);
  EFI_USB_CONFIG_DESCRIPTOR config{};
  ASSERT_EQ(usb->UsbGetConfigDescriptor(usb, &config), EFI_SUCCESS);
  // 9 bytes of configuration plus 9 of interface; no endpoint is described, which is also why
  // endpoint 0 is not found below.
  EXPECT_EQ(config.TotalLength, 18);
  EFI_USB_ENDPOINT_DESCRIPTOR endpoint{};
  EXPECT_EQ(usb->UsbGetEndpointDescriptor(usb, 0, &endpoint), EFI_NOT_FOUND);
  EXPECT_EQ(usb->UsbGetDeviceDescriptor(usb, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(string(0x0409, 3), u"SN42");

  // A stick is mass storage over bulk-only transport with two bulk endpoints.
  usb = make(nlohmann::json::object(), "usb-stick");
  ASSERT_EQ(usb->UsbGetInterfaceDescriptor(usb, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface.InterfaceClass, USB_CLASS_MASS_STORAGE);
  EXPECT_EQ(interface.InterfaceSubClass, 0x06);
  EXPECT_EQ(interface.InterfaceProtocol, 0x50);
  ASSERT_EQ(usb->UsbGetEndpointDescriptor(usb, 1, &endpoint), EFI_SUCCESS);
  // Endpoint indices count from 0, so this is the second one. Bit 7 of the address is clear, which
  // makes it the OUT endpoint.
  EXPECT_EQ(endpoint.EndpointAddress, 0x02);
  ASSERT_EQ(usb->UsbGetConfigDescriptor(usb, &config), EFI_SUCCESS);
  EXPECT_EQ(config.TotalLength, 9 + 9 + 2 * 7);
}

TEST_F(UsbIo, StringsInEveryLanguageTheDeviceSupports) {
  auto* usb = make({{"languages", {"0x0409", "0x0407"}},
                    {"manufacturer", "QX"},
                    {"product", {{"0x0409", "Flash Drive"}, {"0x0407", "Speicherstift"}}},
                    {"serial", "0123456789AB"}});
  UINT16* table = nullptr;
  UINT16 tableSize = 0;
  ASSERT_EQ(usb->UsbGetSupportedLanguages(usb, &table, &tableSize), EFI_SUCCESS);
  ASSERT_EQ(tableSize, 4);  // bytes
  EXPECT_EQ(table[0], 0x0409);
  EXPECT_EQ(table[1], 0x0407);

  EFI_USB_DEVICE_DESCRIPTOR device{};
  usb->UsbGetDeviceDescriptor(usb, &device);
  EXPECT_EQ(string(0x0409, device.StrProduct), u"Flash Drive");
  EXPECT_EQ(string(0x0407, device.StrProduct), u"Speicherstift");
  // A text given without languages is served under the second language too, whereas the product
  // picks its text by language.
  EXPECT_EQ(string(0x0407, device.StrManufacturer), u"QX");
  EXPECT_EQ(string(0x0407, device.StrSerialNumber), u"0123456789AB");
  EXPECT_EQ(string(0x040C, device.StrProduct, EFI_NOT_FOUND), std::nullopt);  // French: not supported
  EXPECT_EQ(string(0x0409, 9, EFI_NOT_FOUND), std::nullopt);
  EXPECT_EQ(string(0x0409, 0, EFI_NOT_FOUND), std::nullopt);  // the language table is no string
  // The language table fetched above was never freed, so an empty list also shows that it is not a
  // pool copy the caller has to release.
  EXPECT_TRUE(pool_.outstanding().empty());

  EXPECT_EQ(usb->UsbGetStringDescriptor(usb, 0x0409, device.StrProduct, nullptr), EFI_INVALID_PARAMETER);
  // Makes the allocation of the string copy fail. The nullopt shows that the output pointer is
  // nulled on this path as well.
  pool_.failAllocation(1);
  EXPECT_EQ(string(0x0409, device.StrProduct, EFI_OUT_OF_RESOURCES), std::nullopt);
}

// A descriptor whose length byte claims more than it holds is cut to what it
// holds; one too short for its header is a device error.
TEST_F(UsbIo, LyingStringLengthsAreNeverReadPast) {
  struct Case {
    int declared;
    EFI_STATUS status;
    std::u16string text;
  };
  // "ABC" takes 2 header bytes and 3 * 2 text bytes, 8 in all. Declared 255 is cut to those 8; 4
  // leaves (4 - 2) / 2 = 1 character, and so does 5, whose odd byte is dropped. 2 is a header with
  // no text, while 1 and 0 cannot even cover the header.
  const Case cases[] = {
      {255, EFI_SUCCESS, u"ABC"}, {8, EFI_SUCCESS, u"ABC"},   {4, EFI_SUCCESS, u"A"},     {5, EFI_SUCCESS, u"A"},
      {2, EFI_SUCCESS, u""},      {1, EFI_DEVICE_ERROR, u""}, {0, EFI_DEVICE_ERROR, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    auto* usb = make({{"strings", {{{"index", 5u}, {"text", "ABC"}, {"length", static_cast<unsigned>(c.declared)}}}}});
    auto text = string(0x0409, 5, c.status);
    // The failing cases give nullopt, which becomes the empty text here; only the status tells
    // them from the valid empty string of length 2.
    EXPECT_EQ(text.value_or(u""), c.text);

    // Over the wire the device sends what it holds, its lying length byte included.
    uint8_t buffer[255];
    // The filler makes bytes the transfer did not write recognisable.
    std::memset(buffer, 0xEE, sizeof buffer);
    // GET_DESCRIPTOR packs the type into the high byte of the value and the index into the low
    // one, here 0x0305; the language travels in the index field.
    EFI_USB_DEVICE_REQUEST request{0x80, 0x06, static_cast<UINT16>(USB_DESC_TYPE_STRING << 8 | 5), 0x0409, 255};
    UINT32 status = 0;
    // Succeeds even for the declared lengths 0 and 1, which the string call above refuses: the raw
    // transfer does not judge the length byte.
    ASSERT_EQ(usb->UsbControlTransfer(usb, &request, EfiUsbDataIn, 1000, buffer, sizeof buffer, &status), EFI_SUCCESS);
    EXPECT_EQ(buffer[0], c.declared);
    EXPECT_EQ(buffer[2], 'A');
    EXPECT_EQ(buffer[8], 0xEE);  // nothing past the 8 bytes held
  }
  EXPECT_TRUE(pool_.outstanding().empty());
}

TEST_F(UsbIo, ControlTransferAnswersGetDescriptorOnly) {
  auto* usb = make({{"languages", {"0x0409", "0x0407"}}, {"vendor_id", "0x1234"}});
  uint8_t buffer[64] = {};
  UINT32 status = 0;
  EFI_USB_DEVICE_REQUEST request{0x80, 0x06, USB_DESC_TYPE_DEVICE << 8, 0, 8};
  ASSERT_EQ(usb->UsbControlTransfer(usb, &request, EfiUsbDataIn, 1000, buffer, sizeof buffer, &status), EFI_SUCCESS);
  EXPECT_EQ(buffer[0], 18);
  // The vendor id starts at offset 8, so a copy running on would put 0x34 here, the low byte of
  // 0x1234.
  EXPECT_EQ(buffer[8], 0);  // only the 8 bytes asked for
  request = {0x80, 0x06, USB_DESC_TYPE_STRING << 8, 0, 64};
  ASSERT_EQ(usb->UsbControlTransfer(usb, &request, EfiUsbDataIn, 1000, buffer, sizeof buffer, &status), EFI_SUCCESS);
  // String index 0 is the language table: length 2 + 2 * 2 = 6, type 3, then both ids with the low
  // byte first.
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{6, 3, 0x09, 0x04, 0x07, 0x04}));

  request = {0x00, 0x09, 1, 0, 0};  // SET_CONFIGURATION
  // A refused request is reported twice, as the return value and as a stall in the transfer
  // status.
  EXPECT_EQ(usb->UsbControlTransfer(usb, &request, EfiUsbNoData, 1000, nullptr, 0, &status), EFI_DEVICE_ERROR);
  EXPECT_EQ(status, EFI_USB_ERR_STALL);
  EXPECT_EQ(usb->UsbControlTransfer(usb, nullptr, EfiUsbDataIn, 1000, buffer, 8, &status), EFI_INVALID_PARAMETER);
  UINTN length = sizeof buffer;
  EXPECT_EQ(usb->UsbBulkTransfer(usb, 0x81, buffer, &length, 1000, &status), EFI_UNSUPPORTED);
}

TEST_F(UsbIo, WrongEntriesNameTheirPlace) {
  // One wrong entry per case, with the path its error must carry. 0x10000 and 0x12345 do not fit
  // 16 bits, 300 does not fit a length byte, and string index 0 belongs to the language table. An
  // error inside a list names the element, not just the list.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"languages", nlohmann::json::array()}}, "$.devices[0].languages"},
      {{{"languages", {"0x10000"}}}, "$.devices[0].languages[0]"},
      {{{"product", 7}}, "$.devices[0].product"},
      {{{"vendor_id", "0x12345"}}, "$.devices[0].vendor_id"},
      {{{"strings", {{{"index", 0u}, {"text", "x"}}}}}, "$.devices[0].strings[0].index"},
      {{{"strings", {{{"index", 4u}, {"text", "x"}, {"length", 300u}}}}}, "$.devices[0].strings[0].length"},
  };
  for (const auto& [spec, where] : cases) {
    SCOPED_TRACE(spec.dump());
    try {
      make(spec);
      // Reached only when make() did not throw; the failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const DescriptionError& error) {
      EXPECT_EQ(error.path(), where);
    }
  }
}

}  // namespace
}  // namespace qx::host
