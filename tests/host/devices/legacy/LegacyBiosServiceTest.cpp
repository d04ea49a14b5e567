/*
 * Gives two PCI devices option ROMs and drives the legacy BIOS protocol over them: CheckPciRom
 * reports what a ROM holds, and InstallPciRom takes its legacy image into a window of limited
 * size. The fixture connects the root bridge first, so that both devices have handles, and each
 * test then installs the service through bios() with its own settings. Results are checked in
 * three places: the returned status and values, the "legacy-rom" events and the service's list of
 * boot devices.
 */
#include "host/devices/legacy/LegacyBiosService.h"

#include <gtest/gtest.h>

#include <uefi/PciExpansionRom.h>
#include <uefi/Protocol/PciIo.h>

#include "host/core/HandleDatabase.h"
#include "host/devices/MachineDevices.h"
#include "host/devices/pci/ExpansionRom.h"
#include "host/machine/DescriptionNode.h"
#include "tests/support/DriverFixture.h"

namespace qx::test {
namespace {

// A SATA controller (bus 0) whose ROM holds an EFI and a PC-AT image, and a
// network card whose ROM holds only an EFI image.
class LegacyBiosServiceTest : public DriverFixture {
 protected:
  void SetUp() override {
    auto rom = [](nlohmann::json images) { return nlohmann::json{{"images", images}}; };
    nlohmann::json devices = nlohmann::json::array(
        {{{"type", "pci-root-bridge"},
          {"children",
           {{{"type", "pci"},
             {"device", "0x17"},
             {"class", "0x010601"},
             {"vendor_id", "0x8086"},
             {"device_id", "0x2822"},
             {"option_rom", rom({{{"code_type", "efi"}, {"size", 4096}}, {{"code_type", "legacy"}, {"size", 40960}}})}},
            {{"type", "pci"},
             {"device", "4"},
             {"class", "0x020000"},
             {"option_rom", rom({{{"code_type", "efi"}}})}}}}}});
    auto& fw = firmware();
    fw.setControllerConnector(host::buildMachineDevices(
        fw.handles(), [&fw](uint64_t us) { fw.clock().advanceUs(us); }, nlohmann::json{{"devices", devices}}, "/"));
    EFI_HANDLE root = fw.handles().handlesWith(gEfiPciRootBridgeIoProtocolGuid).at(0);
    ASSERT_EQ(fw.systemTable()->BootServices->ConnectController(root, nullptr, nullptr, FALSE), EFI_SUCCESS);
    // The tests rely on this order: pci_[0] is the SATA controller and pci_[1] the network card.
    pci_ = fw.handles().handlesWith(gEfiPciIoProtocolGuid);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test indexes a
    // list that is too short.
    ASSERT_EQ(pci_.size(), 2u);
  }
  // With no argument the description says "legacy_bios": true; a test can pass an object instead
  // to set single values, such as the window size. The firmware keeps the service, and the caller
  // gets a reference to it.
  host::LegacyBiosService& bios(nlohmann::json settings = true) {
    host::installLegacyBios(firmware(), host::DescriptionNode(nlohmann::json{{"legacy_bios", settings}}));
    return *firmware().kept<host::LegacyBiosService>();
  }
  std::vector<EFI_HANDLE> pci_;
};

TEST_F(LegacyBiosServiceTest, TakesTheLegacyImageOfTheDeviceRomAndRecordsIt) {
  host::LegacyBiosService& service = bios();
  EFI_LEGACY_BIOS_PROTOCOL* p = service.protocol();
  // The flags start at a value that is not expected back, so the check below fails if the call
  // leaves them alone.
  UINTN flags = 9, size = 0;
  VOID* image = nullptr;
  EXPECT_EQ(p->CheckPciRom(p, pci_[0], &image, &size, &flags), EFI_SUCCESS);
  // Bit 0 says that there is a ROM and bit 1 that it holds a legacy image: 1 + 2 = 3.
  EXPECT_EQ(flags, 3u);
  // The size is that of the 40960-byte legacy image, not of the 4096-byte EFI image before it.
  EXPECT_EQ(size, 40960u);
  EXPECT_EQ(p->CheckPciRom(p, pci_[1], nullptr, nullptr, &flags), EFI_UNSUPPORTED);
  EXPECT_EQ(flags, 1u);  // a ROM, but no legacy image in it

  UINT8 start = 0, end = 0;
  EXPECT_EQ(p->InstallPciRom(p, pci_[0], nullptr, &flags, &start, &end, nullptr, nullptr), EFI_SUCCESS);
  // The ROM brings one disk, numbered 0x80; the end value is the next number, 0x81.
  EXPECT_EQ(start, 0x80);
  EXPECT_EQ(end, 0x81);
  EXPECT_EQ(p->InstallPciRom(p, pci_[1], nullptr, &flags, nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  std::vector<nlohmann::json> roms = events("legacy-rom");
  // Both install calls are recorded, the refused one too, while the two checks before them leave
  // no event.
  ASSERT_EQ(roms.size(), 2u);
  EXPECT_EQ(roms[0]["device_path"], "PciRoot(0x0)/Pci(0x17,0x0)");
  // The legacy image follows the EFI image, so it starts at 4096 = 0x1000 in the ROM.
  EXPECT_EQ(roms[0]["image_offset"], "0x1000");
  EXPECT_EQ(roms[0]["shadow_address"], "0xC0000");
  EXPECT_EQ(roms[0]["boot_device"], "disk 0x80");
  EXPECT_EQ(roms[1]["status"], "EFI_UNSUPPORTED");
  EXPECT_EQ(service.bootDevices(), std::vector<std::string>{"disk 0x80 PciRoot(0x0)/Pci(0x17,0x0)"});
}

TEST_F(LegacyBiosServiceTest, RefusesWhatDoesNotFitAndImagesOutsideThePool) {
  host::LegacyBiosService& service = bios({{"window_kb", 64}});
  EFI_LEGACY_BIOS_PROTOCOL* p = service.protocol();
  UINTN flags = 0;
  EXPECT_EQ(p->InstallPciRom(p, pci_[0], nullptr, &flags, nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  // A second install for the same device is refused, even though the first one succeeded with the
  // same arguments.
  EXPECT_EQ(p->InstallPciRom(p, pci_[0], nullptr, &flags, nullptr, nullptr, nullptr, nullptr), EFI_ALREADY_STARTED);
  // 40 KiB taken, 24 KiB left: a 40 KiB image no longer fits.
  std::vector<uint8_t> big = host::buildExpansionRom({{.codeType = PCI_CODE_TYPE_PCAT_IMAGE, .size = 40960}});
  VOID* bigImage = nullptr;
  // The image is copied into pool memory so that it passes the check on where it lies; what
  // remains to refuse it is the space in the window.
  ASSERT_EQ(firmware().bootServices()->AllocatePool(EfiBootServicesData, big.size(), &bigImage), EFI_SUCCESS);
  std::memcpy(bigImage, big.data(), big.size());
  EXPECT_EQ(p->InstallPciRom(p, pci_[1], &bigImage, &flags, nullptr, nullptr, nullptr, nullptr), EFI_OUT_OF_RESOURCES);

  // An embedded image is read only within the pool buffer that holds it.
  std::vector<uint8_t> rom = host::buildExpansionRom({{.codeType = PCI_CODE_TYPE_PCAT_IMAGE, .size = 4096}});
  // The vector's memory did not come from AllocatePool, so the same valid image is refused because
  // of its address.
  VOID* outside = rom.data();
  EXPECT_EQ(p->InstallPciRom(p, pci_[1], &outside, &flags, nullptr, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  VOID* pooled = nullptr;
  ASSERT_EQ(firmware().bootServices()->AllocatePool(EfiBootServicesData, 2048, &pooled), EFI_SUCCESS);
  std::memcpy(pooled, rom.data(), 2048);  // cut short: its length says 4096
  EXPECT_EQ(p->InstallPciRom(p, pci_[1], &pooled, &flags, nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  // The same image in a buffer of full length is accepted: 4 KiB fit into the 24 KiB left. It also
  // shows that the refused attempts did not mark the device as started.
  ASSERT_EQ(firmware().bootServices()->AllocatePool(EfiBootServicesData, 4096, &pooled), EFI_SUCCESS);
  std::memcpy(pooled, rom.data(), 4096);
  EXPECT_EQ(p->InstallPciRom(p, pci_[1], &pooled, &flags, nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  // The image came through the caller's pointer and not from the device's own ROM, which the
  // record notes.
  EXPECT_EQ(service.installed().back().embedded, true);
  EXPECT_EQ(service.bootDevices().back(), "network PciRoot(0x0)/Pci(0x4,0x0)");
}

}  // namespace
}  // namespace qx::test
