/*
 * Checks which devices become boot options, in which order, and what happens when a filter, a
 * setting or a failed allocation leaves some out. The fixture puts fake protocols on handles, and
 * enumerate flattens the returned records into "description|flags" strings, so comparing lists
 * also compares their order. The last test builds a machine with disk images instead and has to
 * power it on, initialise the driver state and connect the controllers before it enumerates.
 * Expected flags are 8 for removable drives, 16 for fixed ones and 0 for the rest.
 */
#include "driver/bootopt/BootDeviceEnumeration.h"

#include <qx/BootDeviceServices.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include "driver/bootopt/LoadOptionArray.h"
#include "driver/connect/ConnectController.h"
#include "driver/core/DriverState.h"
#include "driver/settings/PlatformVariables.h"
#include "tests/driver/connect/ConnectFixture.h"
#include "tests/scenario/DiskMachine.h"

namespace qx::test {
namespace {

// The media lives beside the protocol that points to it, so a Block must keep its address once it
// is set up.
struct Block {
  EFI_BLOCK_IO_PROTOCOL protocol{};
  EFI_BLOCK_IO_MEDIA media{};
};

class BootDeviceEnumerationTest : public ConnectFixture {
 protected:
  EFI_HANDLE addBlockDevice(const std::string& text, bool removable, bool partition = false) {
    EFI_HANDLE handle = addDevice(text);
    auto block = std::make_unique<Block>();
    block->media.RemovableMedia = removable;
    block->media.LogicalPartition = partition;
    block->media.MediaPresent = !removable;
    block->protocol.Media = &block->media;
    addProtocol(handle, gEfiBlockIoProtocolGuid, &block->protocol);
    // Moving the unique_ptr leaves the Block where it is, so the pointer installed above stays
    // valid.
    blocks_.push_back(std::move(block));
    return handle;
  }

  // "description|class" of every enumerated record; *complete tells whether
  // the enumeration says every device is in it.
  std::vector<std::string> enumerate(BOOLEAN* complete = nullptr) {
    UINTN count = 0;
    BOOLEAN checked = FALSE;
    BDS_LOAD_OPTION* options = EnumerateBootOptionsChecked(&count, &checked);
    if (complete) *complete = checked;
    std::vector<std::string> found;
    for (UINTN i = 0; i < count; ++i) {
      std::u16string description(reinterpret_cast<const char16_t*>(options[i].Description));
      // Checked on every run, so the tests with failing allocations also prove that the surviving
      // records are unnumbered and exactly active.
      EXPECT_EQ(options[i].OptionNumber, LoadOptionNumberUnassigned);
      EXPECT_EQ(options[i].Attributes, LOAD_OPTION_ACTIVE);
      // Narrows each character to a byte, which is enough for the ASCII descriptions expected
      // here.
      found.push_back(std::string(description.begin(), description.end()) + "|" +
                      std::to_string(options[i].GroupFlags));
    }
    // Frees the array together with its records, which is why the descriptions are copied out
    // first. Without an array there is nothing to free.
    if (options) (void)FreeLoadOptions(options, count);
    return found;
  }

  std::vector<std::unique_ptr<Block>> blocks_;
};

TEST_F(BootDeviceEnumerationTest, RemovableFirstThenFixedThenFileSystemsAndLoadFiles) {
  addBlockDevice("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", false);
  // A partition of the disk above. The expected list has a single "Hard Drive", so a partition
  // gets no record of its own.
  addBlockDevice("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x1,0x800,0x1000)", false, true);
  addBlockDevice("PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)", true);  // no media, still listed
  // A file system without block I/O, which ends up as "UEFI Non-Block Boot Device".
  EFI_HANDLE volume = addDevice("VenHw(5CF32E0B-8EDF-4E8F-9F3D-2A4AF2E1C7C4)");
  addProtocol(volume, gEfiSimpleFileSystemProtocolGuid);
  EFI_HANDLE network = addDevice("PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(001122334455,0x0)/IPv4(0.0.0.0)");
  addProtocol(network, gEfiLoadFileProtocolGuid);

  // The SATA disk was added first but the USB device leads, so the order follows the kind of
  // device and not the creation of the handles.
  const std::vector<std::string> withoutNetwork = {"USB Device|8", "Hard Drive|16", "UEFI Non-Block Boot Device|0"};
  EXPECT_EQ(enumerate(), withoutNetwork);

  // Only the first byte changes between the runs: with no variable or with 2 the network device is
  // left out, with 1 it comes last.
  const uint8_t otherValue[] = {2, 0, 0, 0, 0, 0};
  setVariable(QxBootOptionsName, PlatformSettingsVariableGuid, otherValue);
  EXPECT_EQ(enumerate(), withoutNetwork) << "only 1 turns the network options on";

  const uint8_t enabled[] = {1, 0, 0, 0, 0, 0};
  setVariable(QxBootOptionsName, PlatformSettingsVariableGuid, enabled);
  std::vector<std::string> withNetwork = withoutNetwork;
  withNetwork.push_back("IPV4 Network|0");
  EXPECT_EQ(enumerate(), withNetwork);
}

BOOLEAN gAllowSata = FALSE;

// Refuses a path whose third node is SATA and allows others. The path must have at least two nodes
// before the one that is examined.
EFI_STATUS EFIAPI refuseSata(EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN* allowed) {
  // The third node of the SATA disk's path is the SATA node.
  const uint8_t* node = reinterpret_cast<const uint8_t*>(path);
  // Bytes 2 and 3 of a node hold its length, low byte first. PciRoot takes 12 bytes and Pci 6, so
  // the SATA node starts at offset 18, where type 3 and subtype 0x12 identify it.
  for (int i = 0; i < 2; ++i) node += node[2] | node[3] << 8;
  *allowed = !(node[0] == 3 && node[1] == 0x12) || gAllowSata;
  return EFI_SUCCESS;
}

TEST_F(BootDeviceEnumerationTest, TheBootDeviceFilterExcludesDevices) {
  addBlockDevice("PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)", true);
  addBlockDevice("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", false);
  // Being static, the interface is still valid after the test body ends, while the fixture is torn
  // down.
  static BOOT_DEVICE_FILTER_PROTOCOL filter = {refuseSata};
  EFI_HANDLE platform = nullptr;
  addProtocol(addDevice("VenHw(5CF32E0B-8EDF-4E8F-9F3D-2A4AF2E1C7C5)"), BootDeviceFilterProtocolGuid, &filter);
  (void)platform;
  // Without the filter the SATA disk would follow as "Hard Drive|16".
  EXPECT_EQ(enumerate(), std::vector<std::string>{"USB Device|8"});
}

TEST_F(BootDeviceEnumerationTest, RunningOutOfMemoryKeepsTheRecordsBuilt) {
  addBlockDevice("PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)", true);
  addBlockDevice("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", false);
  BOOLEAN complete = FALSE;
  // A run without failures shows that both devices are listed and reported complete, so a shorter
  // list below is due to the failed allocation.
  ASSERT_EQ(enumerate(&complete).size(), 2u);
  EXPECT_TRUE(complete);
  // Each round makes a different allocation fail, from the first to the twelfth, to hit the
  // successive steps of building the array and its records.
  for (uint64_t nth = 1; nth <= 12; ++nth) {
    failNthAllocation(nth);
    // A device whose record cannot be built is left out; the others stay
    // whole, and a short array says it is short.
    std::vector<std::string> found = enumerate(&complete);
    EXPECT_LE(found.size(), 2u);
    if (found.size() < 2u) {
      EXPECT_FALSE(complete) << "allocation " << nth;
    }
    for (const std::string& record : found) {
      // A cut or substituted description fails here: a record is either exactly right or absent.
      EXPECT_TRUE(record == "USB Device|8" || record == "Hard Drive|16") << "allocation " << nth << ": " << record;
    }
  }
}

// Real controllers: the removable drive between two NVMe controllers comes
// first, the namespaces keep their order, and each is named after its own
// controller although the namespaces of one controller share its driver.
TEST(BootDeviceEnumerationOfControllersTest, NamespacesAreNamedAfterTheirOwnController) {
  std::vector<std::unique_ptr<EspDisk>> disks;
  std::vector<std::filesystem::path> images;
  for (unsigned i = 0; i < 5; ++i) {
    disks.push_back(std::make_unique<EspDisk>(numberedPartitionGuid(i)));
    ASSERT_TRUE(disks.back()->ok()) << disks.back()->error();
    images.push_back(disks.back()->path());
  }
  // Serial and model make up the controller's name, from which the description is formed:
  // "SERA0001" and "Model A" give "Model A-SERA0001".
  auto nvme = [](unsigned device, const char* serial, const char* model, std::vector<std::filesystem::path> drives) {
    nlohmann::json controller = storageController("nvme-namespace", device, serial, drives);
    controller["serial"] = serial;
    controller["model"] = model;
    return controller;
  };
  DiskMachine machine(nlohmann::json::array({pciRootBridge({
      nvme(0x10, "SERA0001", "Model A", {images[0], images[1]}),
      storageController("scsi-disk", 0x11, "Scsi", {images[2]}, true),
      nvme(0x12, "SERB0002", "Model B", {images[3], images[4]}),
  })}));
  machine.powerOn();
  // Needs the firmware of the powered-on machine. The handles of the disks appear only when their
  // controllers are connected, so enumerating earlier would miss them.
  InitializeDriverState();
  ConnectAllControllers();

  UINTN count = 0;
  BDS_LOAD_OPTION* options = EnumerateBootOptions(&count);
  std::vector<std::string> found;
  for (UINTN i = 0; i < count; ++i) {
    std::u16string description(reinterpret_cast<const char16_t*>(options[i].Description));
    found.push_back(std::string(description.begin(), description.end()) + "|" + std::to_string(options[i].GroupFlags));
  }
  (void)FreeLoadOptions(options, count);
  machine.powerOff();
  // The texts are copied and the machine is off by now, so a failing ASSERT_EQ can leave the test
  // at once without skipping the cleanup.
  ASSERT_EQ(found.size(), 5u);
  // Only the flag matters for the removable drive. A fixed one would end in "16" and fail the
  // comparison.
  EXPECT_EQ(found[0].substr(found[0].size() - 2), "|8") << found[0];
  const std::vector<std::string> namespaces(found.begin() + 1, found.end());
  EXPECT_EQ(namespaces, (std::vector<std::string>{"Model A-SERA0001|16", "Model A-SERA0001|16", "Model B-SERB0002|16",
                                                  "Model B-SERB0002|16"}));
}

}  // namespace
}  // namespace qx::test
