/*
 * Checks which devices get a legacy option ROM, both from the cards themselves and from ROMs
 * embedded in a firmware volume. The machine tests power on a described machine, call the dispatch
 * or install function and then read the timeline's "legacy-rom" events, which tell the device
 * path, the status and the source. The last test needs no machine: it builds ROM images in memory,
 * damages copies of them and passes them straight to the image reader and the device matcher.
 */
#include "driver/platform/LegacyOptionRoms.h"

#include <uefi/PciExpansionRom.h>
#include <uefi/Protocol/FirmwareVolume2.h>

#include "driver/connect/ConnectController.h"
#include "driver/platform/OptionRomImage.h"
#include "driver/settings/PlatformVariables.h"
#include "host/common/LittleEndian.h"
#include "host/core/HandleDatabase.h"
#include "host/core/Pool.h"
#include "host/devices/pci/ExpansionRom.h"
#include "host/variables/VariableService.h"
#include "tests/driver/platform/PlatformMachineFixture.h"

namespace qx::test {
namespace {

// Cards behind a bridge (bus 1), each with an EFI image and a PC-AT image,
// and a SATA controller on bus 0 with the same ROM.
constexpr char kMachine[] = R"({"legacy_bios": true, "devices": [{"type": "pci-root-bridge", "children": [
  {"type": "pci", "name": "sata", "device": 23, "class": "0x010601", "device_id": "0x2822",
   "option_rom": {"images": [{"code_type": "efi"}, {"code_type": "legacy"}]}},
  {"type": "pci", "name": "bridge", "device": 28, "class": "0x060400", "children": [
    {"type": "pci", "name": "vga", "device": 0, "class": "0x030000", "option_rom": {"images": [{"code_type": "legacy"}]}},
    {"type": "pci", "name": "gpu", "device": 1, "class": "0x038200", "option_rom": {"images": [{"code_type": "legacy"}]}},
    {"type": "pci", "name": "old-vga", "device": 2, "class": "0x000100", "option_rom": {"images": [{"code_type": "legacy"}]}},
    {"type": "pci", "name": "raid", "device": 3, "class": "0x010400", "option_rom": {"images": [{"code_type": "legacy"}]}},
    {"type": "pci", "name": "i2o", "device": 4, "class": "0x0E0000", "option_rom": {"images": [{"code_type": "legacy"}]}},
    {"type": "pci", "name": "nic", "device": 5, "class": "0x020000", "option_rom": {"images": [{"code_type": "efi"}, {"code_type": "legacy"}]}},
    {"type": "pci", "name": "serial", "device": 6, "class": "0x070000", "option_rom": {"images": [{"code_type": "legacy"}]}},
    {"type": "pci", "name": "plain", "device": 7, "class": "0x070000"}]}]}]})";

class LegacyOptionRomsTest : public PlatformMachineFixture {
 protected:
  // Builds a new machine on each call, so variables and events of an earlier case do not carry
  // over.
  void powerOnCards(const char* description = kMachine) {
    powerOn(description);
    ConnectAllControllers();
  }
  // The devices (by PCI device number on bus 1, "sata" for bus 0) whose ROMs the legacy BIOS took.
  std::vector<std::string> installed() {
    std::vector<std::string> devices;
    // The result keeps the order of the events, so the expected lists depend on the order in which
    // the ROMs were handed over, not just on which ones were.
    for (const auto& rom : events("legacy-rom")) {
      const std::string path = rom["device_path"];
      if (rom["status"] != "EFI_SUCCESS") continue;
      // Keeps the last PCI node of the path. A card on bus 1 has the bridge's node in front of its
      // own, so searching from the front would give the bridge, Pci(0x1C,0x0), for each of those
      // cards.
      devices.push_back(path.substr(path.rfind("Pci(")));
    }
    return devices;
  }
};

TEST_F(LegacyOptionRomsTest, AddInRomsAreFilteredByBusAndClass) {
  // With both flags TRUE, devices 1, 3, 4, 5 and 6 are taken. The storage flag governs 3 (class
  // 0x0104) and 4 (class 0x0E00), the other flag governs 1, 5 and 6. Devices 0 (class 0x0300) and
  // 2 (class 0x0001) have legacy images but appear in no row, nor does the SATA controller on bus
  // 0. Device 7 has no ROM.
  struct Case {
    BOOLEAN storage, other;
    // Left empty, the variable is not written at all. A value of 1 takes the network card, device
    // 5, out of the list, while 0 gives the same result as no variable.
    std::optional<uint8_t> networkRomsOff;
    std::vector<std::string> installed;
  } cases[] = {
      {TRUE, TRUE, std::nullopt, {"Pci(0x1,0x0)", "Pci(0x3,0x0)", "Pci(0x4,0x0)", "Pci(0x5,0x0)", "Pci(0x6,0x0)"}},
      {TRUE, FALSE, std::nullopt, {"Pci(0x3,0x0)", "Pci(0x4,0x0)"}},
      {FALSE, TRUE, std::nullopt, {"Pci(0x1,0x0)", "Pci(0x5,0x0)", "Pci(0x6,0x0)"}},
      {FALSE, TRUE, 1, {"Pci(0x1,0x0)", "Pci(0x6,0x0)"}},
      {FALSE, TRUE, 0, {"Pci(0x1,0x0)", "Pci(0x5,0x0)", "Pci(0x6,0x0)"}},
  };
  for (const Case& c : cases) {
    powerOnCards();
    if (c.networkRomsOff) {
      // The variable has to be written after the power-on, which starts a new machine, and before
      // the dispatch that is to see it. The flag is the fourth of its five bytes.
      ASSERT_EQ(firmware().variables().set(QxDeviceOptionsName, PlatformSettingsVariableGuid, 7,
                                           std::vector<uint8_t>{0, 0, 0, *c.networkRomsOff, 0}),
                EFI_SUCCESS);
    }
    DispatchAddInOptionRoms(c.storage, c.other);
    EXPECT_EQ(installed(), c.installed) << int(c.storage) << int(c.other);
  }
  // Without a legacy BIOS nothing is handed anywhere.
  powerOn(std::string(kMachine).replace(1, 21, ""));
  // The 21 characters cut from the description are the "legacy_bios" member with its comma and
  // space, so the devices and their ROMs are still described.
  DispatchAddInOptionRoms(TRUE, TRUE);
  EXPECT_TRUE(events("legacy-rom").empty());
}

// A firmware volume with one raw file, as the platform's flash holds the
// embedded option ROMs.
struct RawFileVolume {
  EFI_FIRMWARE_VOLUME2_PROTOCOL protocol{};
  // The members below are static because ReadSection is a plain function pointer and readSection
  // uses nothing of the instance it is called on. A test must set all three before the driver
  // reads the volume.
  static inline EFI_GUID file{};
  static inline std::vector<uint8_t> bytes;
  static inline host::Firmware* firmware = nullptr;

  static EFI_STATUS EFIAPI readSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID* name,
                                       EFI_SECTION_TYPE type, UINTN instance, VOID** buffer, UINTN* size,
                                       UINT32* authentication) {
    // Any other file, section type or instance is reported as missing, so the volume offers
    // exactly one ROM.
    if (std::memcmp(name, &file, sizeof file) != 0 || type != EFI_SECTION_RAW || instance != 0) return EFI_NOT_FOUND;
    *buffer = firmware->pool().allocate(EfiBootServicesData, bytes.size());
    // The caller gets its own copy in pool memory, as ReadSection callers expect to free the
    // buffer, and the static bytes stay intact for another read.
    std::memcpy(*buffer, bytes.data(), bytes.size());
    *size = bytes.size();
    *authentication = 0;
    return EFI_SUCCESS;
  }
};

TEST_F(LegacyOptionRomsTest, EmbeddedRomsGoToTheDeviceTheyWereBuiltFor) {
  powerOnCards();
  RawFileVolume volume;
  volume.protocol.ReadSection = RawFileVolume::readSection;
  RawFileVolume::firmware = &firmware();
  // The file takes the name of the table's first entry, so the driver finds this ROM when it looks
  // that entry up.
  RawFileVolume::file = *gLegacyOptionRomTable[0].FileGuid;
  // Built for the SATA controller by its device list.
  RawFileVolume::bytes = host::buildExpansionRom(
      {{.codeType = PCI_CODE_TYPE_PCAT_IMAGE, .vendorId = 0x8086, .deviceId = 0x1234, .deviceList = {0x2822}}});
  // A null handle makes installProtocol create a new one for the volume.
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(firmware().handles().installProtocol(&handle, gEfiFirmwareVolume2ProtocolGuid, &volume.protocol),
            EFI_SUCCESS);

  InstallEmbeddedOptionRoms(TRUE);
  // PCI device 23 is 0x17. The image's own device ID, 0x1234, is not the controller's, so the
  // match can only come from 0x2822 in the device list.
  ASSERT_EQ(installed(), std::vector<std::string>{"Pci(0x17,0x0)"});
  EXPECT_EQ(events("legacy-rom")[0]["source"], "embedded");
  ASSERT_EQ(events("event-group").size(), 1u);

  // Install FALSE turns the table off for the rest of the boot.
  InstallEmbeddedOptionRoms(FALSE);
  InstallEmbeddedOptionRoms(TRUE);
  // Events add up over the boot: still one ROM means that the last TRUE call installed nothing,
  // although it signalled its event group again.
  EXPECT_EQ(installed().size(), 1u);
  EXPECT_EQ(events("event-group").size(), 2u);  // only the TRUE calls signal
}

TEST(OptionRomImageTest, MatchesOnlyWholeLegacyImagesForTheDevice) {
  auto rom = [](host::ExpansionRomImageSpec spec) { return host::buildExpansionRom({spec}); };
  // The image's own ID is 0x1000, so a search for 0x1533 succeeds only through the list.
  const host::ExpansionRomImageSpec listed{.vendorId = 0x8086, .deviceId = 0x1000, .deviceList = {0x1533, 0x1539}};
  // The device list counts for the default revision but not for revision 2, where the same ID in
  // the list gives no match. Vendor and code type must fit as well, even if the device ID does.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool matches;
  } cases[] = {
      {"device id", rom({.vendorId = 0x8086, .deviceId = 0x1533}), true},
      {"in the device list", rom(listed), true},
      {"list of revision 2", rom({.vendorId = 0x8086, .deviceId = 0x1000, .deviceList = {0x1533}, .revision = 2}),
       false},
      {"other vendor", rom({.vendorId = 0x10EC, .deviceId = 0x1533}), false},
      {"EFI image", rom({.codeType = PCI_CODE_TYPE_EFI_IMAGE, .vendorId = 0x8086, .deviceId = 0x1533}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLegacyOptionRomFor(c.bytes.data(), c.bytes.size(), 0x8086, 0x1533), c.matches) << c.name;
  }
  // Broken ROMs: cut, an unaligned or far data structure, a zero length, an unended list.
  std::vector<uint8_t> good = rom({.vendorId = 0x8086, .deviceId = 0x1533});
  OPTION_ROM_IMAGE_INFO info;
  EXPECT_EQ(ReadOptionRomImage(good.data(), good.size(), &info), EFI_SUCCESS);
  EXPECT_EQ(ReadOptionRomImage(good.data(), 1024, &info), EFI_COMPROMISED_DATA);  // its length says 2048
  std::vector<uint8_t> bad = good;
  // The data structure pointer must be a multiple of 4, and 0x1E leaves a remainder of 2.
  host::writeLe16(&bad[PCI_ROM_HEADER_PCIR_OFFSET], 0x1E);
  EXPECT_EQ(ReadOptionRomImage(bad.data(), bad.size(), &info), EFI_COMPROMISED_DATA);
  // 0x1F0 is aligned and lies inside the 2048 bytes, so here it is the distance that is refused.
  host::writeLe16(&bad[PCI_ROM_HEADER_PCIR_OFFSET], 0x1F0);
  EXPECT_EQ(ReadOptionRomImage(bad.data(), bad.size(), &info), EFI_COMPROMISED_DATA);
  // Starts again from the good image, since the pointer must lead to the structure at 0x1C for the
  // zero length to be what fails.
  bad = good;
  host::writeLe16(&bad[0x1C + PCIR_IMAGE_LENGTH_OFFSET], 0);
  EXPECT_EQ(ReadOptionRomImage(bad.data(), bad.size(), &info), EFI_COMPROMISED_DATA);
  // Sixteen bytes are too few for a ROM header, which counts as no image found rather than as a
  // damaged one.
  EXPECT_EQ(ReadOptionRomImage(good.data(), 0x10, &info), EFI_NOT_FOUND);
  std::vector<uint8_t> unended = rom(listed);
  // Overwrites what follows the minimal data structure, so no zero entry ends the list. The
  // matcher has to stop at the end of the image and report no match.
  std::fill(unended.begin() + 0x1C + PCIR_MINIMUM_SIZE, unended.end(), 0x77);
  EXPECT_FALSE(IsLegacyOptionRomFor(unended.data(), unended.size(), 0x8086, 0x1533));
}

}  // namespace
}  // namespace qx::test
