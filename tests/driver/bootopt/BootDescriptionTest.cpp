/*
 * Checks the texts that describe boot devices and the matching of short-form USB nodes against a
 * device. Most tests add a device by its textual path, attach a fake protocol to the handle and
 * compare the returned string. The fakes are structs that start with the protocol and carry the
 * data behind it, so they have to live as long as the handle refers to them. Strings that the
 * driver returns go through take, which also frees them.
 */
#include "driver/bootopt/BootDescription.h"

#include <cstring>

#include <qx/BootDeviceServices.h>

#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/DiskInfo.h>

#include "driver/bootopt/UsbShortForm.h"
#include "driver/lib/PoolMemory.h"
#include "tests/driver/bootopt/FakeUsbDevice.h"
#include "tests/driver/connect/ConnectFixture.h"

namespace qx::test {
namespace {

// Takes ownership of a pool string: the text is copied before the pool memory is freed. Null
// becomes "<null>", so a missing description can be compared like any other and stays distinct
// from an empty one.
std::u16string take(CHAR16* text) {
  if (text == nullptr) return u"<null>";
  std::u16string copy(reinterpret_cast<const char16_t*>(text));
  FreePool(text);
  return copy;
}

TEST(EliminateExtraSpacesTest, DropsLeadingSpacesAndShrinksRuns) {
  // Leading spaces vanish while a later run, even at the end, shrinks to one space, hence the
  // trailing space in "Vendor Disk ". A string of spaces only is all leading and becomes empty.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"  Vendor  Disk  ", u"Vendor Disk "}, {u"plain", u"plain"}, {u"   ", u""}, {u"", u""}, {u"a b", u"a b"}};
  for (const auto& [input, expected] : cases) {
    std::u16string text = input;
    EliminateExtraSpaces(reinterpret_cast<CHAR16*>(text.data()));
    // The text is shortened in place, but the std::u16string keeps its old size; reading through
    // c_str() stops at the new terminator.
    EXPECT_EQ(std::u16string(text.c_str()), expected);
  }
}

// protocol.Media points at the sibling member, so a copied or moved object would still refer to
// the media of the old one.
struct FakeBlockIo {
  EFI_BLOCK_IO_PROTOCOL protocol{};
  EFI_BLOCK_IO_MEDIA media{};
  explicit FakeBlockIo(bool removable) {
    media.RemovableMedia = removable;
    media.BlockSize = 512;
    protocol.Media = &media;
  }
};

struct FakeDiskInfo {
  EFI_DISK_INFO_PROTOCOL protocol{};
  uint8_t data[512]{};
  // The cast needs protocol to be the first member. The caller's size is taken as it is and must
  // not exceed the 512 bytes of data.
  static EFI_STATUS EFIAPI identify(EFI_DISK_INFO_PROTOCOL* self, VOID* buffer, UINT32* size) {
    std::memcpy(buffer, reinterpret_cast<FakeDiskInfo*>(self)->data, *size);
    return EFI_SUCCESS;
  }
};

class BootDescriptionTest : public ConnectFixture {
 protected:
  // Describes a new device at the given path. A negative blockIo leaves block I/O off the handle,
  // 0 adds a fixed medium and 1 a removable one.
  std::u16string misc(const std::string& text, int blockIo = -1) {
    EFI_HANDLE handle = addDevice(text);
    if (blockIo >= 0) {
      blocks_.push_back(std::make_unique<FakeBlockIo>(blockIo == 1));
      addProtocol(handle, gEfiBlockIoProtocolGuid, &blocks_.back()->protocol);
    }
    return take(GetMiscDescription(handle));
  }
  // Held by pointer, so growth of the vector does not move a protocol that is already installed.
  std::vector<std::unique_ptr<FakeBlockIo>> blocks_;
};

TEST_F(BootDescriptionTest, MiscDescriptionFollowsTheDeviceKind) {
  constexpr int kNone = -1, kFixed = 0, kRemovable = 1;
  // The path counts before the medium: a removable medium gives "DVD/CDROM" behind SATA but "USB
  // Device" behind USB. A path that names no known kind falls back on block I/O, so Ctrl gives
  // "Removable Disk" with a removable medium and "Misc Device" without block I/O. A Uri node after
  // IPv4 turns the network text into "Http".
  const struct {
    const char* path;
    int blockIo;
    const char16_t* expected;
  } cases[] = {
      {"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", kFixed, u"Hard Drive"},
      {"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", kRemovable, u"DVD/CDROM"},
      {"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)", kRemovable, u"USB Device"},
      {"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/Unit(0x1)", kRemovable, u"USB Device"},
      {"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(001122334455,0x0)/IPv4(0.0.0.0)", kNone, u"IPV4 Network"},
      {"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(001122334455,0x0)/IPv4(0.0.0.0)/Uri()", kNone, u"Http"},
      {"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(001122334455,0x0)/IPv6(::)", kNone, u"IPV6 Network"},
      {"PciRoot(0x0)/Pci(0x1D,0x0)/Ctrl(0x0)", kRemovable, u"Removable Disk"},
      {"PciRoot(0x0)/Pci(0x1D,0x1)/Ctrl(0x0)", kNone, u"Misc Device"},
      {"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0604,0x0)", kRemovable, u"Floppy"},
      {"PciRoot(0x0)/Pci(0x3,0x0)", kFixed, u"Misc Device"},
  };
  for (const auto& c : cases) EXPECT_EQ(misc(c.path, c.blockIo), c.expected) << c.path;
}

TEST_F(BootDescriptionTest, UsbDescriptionJoinsTheStringsWithSingleSpaces) {
  EFI_HANDLE usb = addDevice("PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)");
  FakeUsbDevice device;
  // These numbers are string indexes, looked up in device.strings together with the language
  // 0x0409.
  device.device.StrManufacturer = 1;
  device.device.StrProduct = 2;
  device.device.StrSerialNumber = 3;  // announced, but the device has none
  device.strings[{0x0409, 1}] = u" Maker ";
  device.strings[{0x0409, 2}] = u"Flash  Drive";
  addProtocol(usb, gEfiUsbIoProtocolGuid, &device.protocol);
  // USB I/O is installed on the parent only, so the description of this logical unit has to be
  // found by way of its path.
  EFI_HANDLE disk = addDevice("PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/Unit(0x0)");
  EXPECT_EQ(take(GetUsbDescription(disk)), u"Maker Flash Drive ");

  // The descriptor still announces three indexes, yet none leads to a string; the result is then
  // null, not an empty text.
  device.strings.clear();
  EXPECT_EQ(take(GetUsbDescription(disk)), u"<null>") << "no string at all";
}

// The NVMe driver names a controller "Serial-Model-...", serial and model
// space-padded to 20 and 40 characters; the description is "Model-Serial".
TEST_F(BootDescriptionTest, NvmeDescriptionSwapsTheModelAndTheSerialOfTheControllerName) {
  // Twenty characters of serial, a dash, forty of model and a suffix. The expected text has lost
  // the padding of both parts and the "-1".
  const std::u16string padded = u"QX0000000001        -QX NVMe Disk                            -1";
  const struct {
    std::u16string name;
    const char16_t* expected;
  } cases[] = {
      {padded, u"QX NVMe Disk-QX0000000001"},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXY-M", u"M-ABCDEFGHIJKLMNOPQRS"},  // the serial is cut to 19
      {u"S1-Model", u"Model-S1"},                                  // a short serial lends nothing of the model
      {u"-Model", u"Model-"},
      {u"NoDash", u"<null>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(take(NvmeDescriptionFromControllerName(reinterpret_cast<const CHAR16*>(c.name.c_str()))), c.expected)
        << std::string(c.name.begin(), c.name.end());
  }
}

TEST_F(BootDescriptionTest, AtaModelNumberIsByteSwappedWithOneTrailingSpace) {
  EFI_HANDLE disk = addDevice("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  FakeDiskInfo info;
  info.protocol.Interface = gEfiDiskInfoAhciInterfaceGuid;
  info.protocol.Identify = FakeDiskInfo::identify;
  const char model[] = "QX SSD 512                              ";  // 40 characters
  // ATA identify data holds the model in words 27 to 46, hence byte 54, with the first character
  // of each pair in the high byte: "QX" is stored as X, Q.
  for (int i = 0; i < 40; i += 2) {
    info.data[54 + i] = model[i + 1];
    info.data[54 + i + 1] = model[i];
  }
  addProtocol(disk, gEfiDiskInfoProtocolGuid, &info.protocol);
  // The thirty padding spaces have shrunk to one.
  EXPECT_EQ(take(GetDiskInfoDescription(disk)), u"QX SSD 512 ");
}

TEST_F(BootDescriptionTest, PlatformDescriptionIsCopied) {
  EFI_HANDLE disk = addDevice("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  // The interface is the text itself, with no struct around it. As it is not pool memory, take may
  // free the result only because the driver returns a copy.
  static const char16_t kText[] = u"Recovery Partition";
  addProtocol(disk, BootDescriptionProtocolGuid, const_cast<char16_t*>(kText));
  EXPECT_EQ(take(GetPlatformDescription(disk)), u"Recovery Partition");
  EXPECT_EQ(take(GetPlatformDescription(addDevice("PciRoot(0x1)"))), u"<null>");
}

TEST_F(BootDescriptionTest, UsbWwidMatchesTheTailOfALongerSerialNumber) {
  FakeUsbDevice device;
  device.device.IdVendor = 0x1234;
  device.device.IdProduct = 0x5678;
  device.device.StrSerialNumber = 3;
  device.interface.InterfaceNumber = 0;
  // Two languages are offered and the serial number exists only in the second, so the search must
  // go on after the first one fails.
  device.languages = u"\x0407\x0409";
  device.strings[{0x0409, 3}] = u"XX-0001ABCD";
  // The last eight of the device's eleven characters, which is enough for a match.
  std::vector<uint8_t> tail = path("UsbWwid(0x1234,0x5678,0x0,\"0001ABCD\")");
  std::vector<uint8_t> other = path("UsbWwid(0x1234,0x5678,0x0,\"9999\")");
  // Twelve characters against eleven: the device's serial number has no tail of that length,
  // although it is itself the tail of this one.
  std::vector<uint8_t> longer = path("UsbWwid(0x1234,0x5678,0x0,\"YXX-0001ABCD\")");
  EXPECT_TRUE(MatchUsbWwid(&device.protocol, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(tail.data())));
  EXPECT_FALSE(MatchUsbWwid(&device.protocol, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(other.data())));
  EXPECT_FALSE(MatchUsbWwid(&device.protocol, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(longer.data())));
}

TEST_F(BootDescriptionTest, UsbClassWildcardsAndInterfaceClass) {
  FakeUsbDevice device;
  device.device.IdVendor = 0x1234;
  device.device.IdProduct = 0x5678;
  device.interface.InterfaceClass = 0x08;  // mass storage, announced by the interface
  device.interface.InterfaceSubClass = 0x06;
  device.interface.InterfaceProtocol = 0x50;
  // 0xffff for an id and 0xff for a class field match anything, so the first row tests the class
  // alone. The third row fails by its product id only, the fourth by its class only.
  const struct {
    const char* node;
    bool matches;
  } cases[] = {
      {"UsbClass(0xffff,0xffff,0x8,0xff,0xff)", true},
      {"UsbClass(0x1234,0x5678,0x8,0x6,0x50)", true},
      {"UsbClass(0x1234,0x9999,0x8,0x6,0x50)", false},
      {"UsbClass(0xffff,0xffff,0x3,0xff,0xff)", false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> node = path(c.node);
    EXPECT_EQ(MatchUsbClass(&device.protocol, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(node.data())), c.matches)
        << c.node;
  }
}

}  // namespace
}  // namespace qx::test
