/*
 * Builds machines from JSON descriptions and checks the handles, device paths and protocols that
 * appear as their controllers are connected. build() publishes the root bridges; connecting one
 * makes its PCI children, and a recursive connect goes on to drives, partitions and file systems.
 * The fixture shares one virtual clock, handle database and driver model among these steps, and
 * build() has to run first because the model does not exist before it. Expected paths go through
 * canonical(), so they may be written in another spelling. The last test drives BlockDevice alone,
 * without a machine.
 */
#include "host/devices/MachineDevices.h"

#include <cstring>

#include <gtest/gtest.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/ComponentName.h>
#include <uefi/Protocol/DiskInfo.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/PciRootBridgeIo.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/VirtualClock.h"
#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/storage/BlockDevice.h"
#include "host/devices/storage/DiskInfo.h"
#include "host/machine/DescriptionNode.h"
#include "tests/support/HandlePaths.h"
#include "tests/support/ScratchImage.h"

namespace qx::host {
namespace {

using qx::test::ScratchImage;

// Given to sgdisk as the first partition's unique GUID, so that the partition's HD() node can be
// predicted in full.
constexpr const char* kEspGuid = "7D3A5C1E-92B4-4F0D-A6E8-3B1C5D7F9A20";

// A GPT disk whose first partition is a FAT ESP holding BOOTX64.EFI, made
// once for the suite (sgdisk takes a second).
class DiskImage {
 public:
  // Empty when the tools failed.
  static std::filesystem::path path() {
    // Built on the first call and shared by later ones. The constructor is private, so no second
    // image can be made by accident.
    static DiskImage image;
    return image.ok_ ? image.image_.path() : std::filesystem::path();
  }

 private:
  // The first partition starts at sector 2048 (0x800) and has 8 MiB, or 16384 sectors (0x4000).
  // The second follows at 2048 + 16384 = 18432 (0x4800) with 4 MiB, or 8192 sectors (0x2000). The
  // tests below expect these numbers in the HD() nodes, so a change here must be made there too.
  DiskImage() : image_(32 * 1024 * 1024) {
    // The tools name the same partition in different units: mkfs.fat takes its offset in sectors
    // (2048) and its size in KiB blocks (8192), mtools takes a byte offset (1M = 2048 * 512). The
    // && chain stops at the first command that fails, since each step needs the one before it.
    ok_ = image_.run(std::string("sgdisk -o -n 1:2048:+8M -t 1:ef00 -u 1:") + kEspGuid + " -n 2:0:+4M {}") &&
          image_.run("mkfs.fat -F 16 -s 1 -n ESPVOL --offset 2048 {} 8192 >/dev/null") &&
          image_.run("mmd -i {}@@1M ::/EFI ::/EFI/BOOT") &&
          image_.run("printf 'MZ-boot-file' > {}.f && mcopy -i {}@@1M {}.f ::/EFI/BOOT/BOOTX64.EFI && rm {}.f");
  }
  ScratchImage image_;
  bool ok_ = false;
};

class MachineDevices : public ::testing::Test {
 protected:
  // Wraps the list in an object under "devices", which is why error paths start with $.devices.
  // Connection delays advance the virtual clock, so a test can measure them exactly and does not
  // wait. A wrong description leaves by exception, before model_ is replaced.
  void build(const nlohmann::json& devices) {
    model_ = buildMachineDevices(
        handles_, [this](uint64_t us) { clock_.advanceUs(us); }, nlohmann::json{{"devices", devices}}, "/");
    // Lets the handle database ask the driver model to disconnect or reconnect a controller. The
    // lambdas capture the fixture and read model_ when called, so they follow the model of the
    // latest build().
    handles_.setDriverModelHooks({
        [this](EFI_HANDLE controller, EFI_HANDLE driver) { return model_->disconnect(controller, driver, nullptr); },
        [this](EFI_HANDLE controller) { model_->connect(controller, nullptr, nullptr, true); },
    });
  }

  // A root bridge with a SATA controller at device 0x1F, function 2, which has one drive, and a
  // VGA device without children. The two connect_us values differ so that a test can tell which of
  // them was charged.
  static nlohmann::json sataMachine() {
    auto devices = nlohmann::json::parse(R"([{"type": "pci-root-bridge", "name": "pci0", "children": [
      {"type": "pci", "name": "sata", "device": "0x1F", "function": 2, "class": "0x010601", "vendor_id": "0x8086",
       "device_id": "0x2922", "connect_us": 300, "children": [
        {"type": "sata-disk", "port": 0, "model": "QX SSD 256", "serial": "S1", "connect_us": 1500}]},
      {"type": "pci", "name": "vga", "device": 2, "class": "0x030000"}]}])");
    EXPECT_FALSE(DiskImage::path().empty()) << "the disk image could not be made";
    // The image's location is known only at run time, so it is added to the parsed description
    // here. The indices lead to the bridge, the SATA controller and its drive.
    devices[0]["children"][0]["children"][0]["image"] = DiskImage::path().string();
    return devices;
  }

  // The text form as the machine prints it.
  static std::string canonical(const std::string& text) { return devicePathToText(devicePathFromText(text)); }

  std::vector<std::string> pathsWith(const EFI_GUID& protocol) const { return test::pathsWith(handles_, protocol); }

  EFI_HANDLE handleAt(const std::string& text) const { return test::handleAtPath(handles_, text); }

  // The order matters: each of these is constructed from the one declared before it, and model_,
  // declared last, is destroyed before the handles it works on.
  VirtualClock clock_;
  EventService events_{clock_};
  HandleDatabase handles_{events_};
  std::unique_ptr<DriverModel> model_;
};

TEST_F(MachineDevices, NoDevicesIsNothingToConnect) {
  build(nullptr);
  EXPECT_TRUE(handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid).empty());
  build(nlohmann::json::array({{{"name", "esp"}, {"type", "memory-volume"}}}));  // the storage area's
  EXPECT_TRUE(handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid).empty());
}

TEST_F(MachineDevices, ChildrenAppearOnlyOnceTheirControllerIsConnected) {
  build(sataMachine());
  EXPECT_EQ(pathsWith(gEfiPciRootBridgeIoProtocolGuid), std::vector<std::string>{"PciRoot(0x0)"});
  EXPECT_TRUE(handles_.handlesWith(gEfiPciIoProtocolGuid).empty());
  EFI_HANDLE root = handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid)[0];

  // The last argument asks for recursion. With false the bridge's own children appear, but the
  // SATA controller among them stays unconnected, so there is no Block I/O yet.
  ASSERT_EQ(model_->connect(root, nullptr, nullptr, false), EFI_SUCCESS);
  EXPECT_EQ(pathsWith(gEfiPciIoProtocolGuid), (std::vector<std::string>{canonical("PciRoot(0x0)/Pci(0x1F,0x2)"),
                                                                        canonical("PciRoot(0x0)/Pci(0x2,0x0)")}));
  EXPECT_TRUE(handles_.handlesWith(gEfiBlockIoProtocolGuid).empty());

  const uint64_t before = clock_.nowUs();
  ASSERT_EQ(model_->connect(root, nullptr, nullptr, true), EFI_SUCCESS);
  const std::string disk = canonical("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  const std::string esp = canonical(disk + "/HD(1,GPT," + kEspGuid + ",0x800,0x4000)");
  const auto blocks = pathsWith(gEfiBlockIoProtocolGuid);
  // The whole drive and its two partitions each carry Block I/O.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], disk);
  EXPECT_EQ(blocks[1], esp);
  // The second partition was created without a fixed GUID, so only the parts around it can be
  // compared: rfind from position 0 checks the beginning, and the find below checks start and
  // size.
  EXPECT_EQ(blocks[2].rfind(disk + "/HD(2,GPT,", 0), 0u) << blocks[2];
  EXPECT_NE(blocks[2].find(",0x4800,0x2000)"), std::string::npos) << blocks[2];
  // The second partition was never formatted, so only the ESP gets a file system.
  ASSERT_EQ(pathsWith(gEfiSimpleFileSystemProtocolGuid), std::vector<std::string>{esp});
  EXPECT_EQ(clock_.nowUs() - before, 1500u);  // the drive; the controller's 300 were paid on the first connect

  // Partitions are logical, the ESP carries its marker.
  auto* espBlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(handles_.find(handleAt(esp), gEfiBlockIoProtocolGuid));
  EXPECT_TRUE(espBlockIo->Media->LogicalPartition);
  // Partition blocks count from zero and LastBlock is inclusive, so 0x4000 blocks end at 0x3FFF.
  EXPECT_EQ(espBlockIo->Media->LastBlock, 0x3FFFu);
  EXPECT_TRUE(handles_.hasProtocol(handleAt(esp),
                                   {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}}));

  // The file system serves the file.
  auto* fs =
      static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(handles_.find(handleAt(esp), gEfiSimpleFileSystemProtocolGuid));
  EFI_FILE_PROTOCOL* rootDir = nullptr;
  ASSERT_EQ(fs->OpenVolume(fs, &rootDir), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* file = nullptr;
  // The file was stored in upper case; opening it in lower case shows that the lookup ignores
  // case, as FAT names require.
  ASSERT_EQ(rootDir->Open(rootDir, &file, reinterpret_cast<const CHAR16*>(u"\\efi\\boot\\bootx64.efi"),
                          EFI_FILE_MODE_READ, 0),
            EFI_SUCCESS);
  char content[64] = {};
  UINTN size = sizeof content;
  // On entry size is the buffer's capacity, on return the number of bytes read. The comparison
  // below builds its string from that count, so it also checks that the 64 became 12.
  ASSERT_EQ(file->Read(file, &size, content), EFI_SUCCESS);
  EXPECT_EQ(std::string(content, size), "MZ-boot-file");
  // In bytes, not characters: 32 CHAR16 of two bytes each.
  UINTN labelSize = 64;
  CHAR16 label[32] = {};
  ASSERT_EQ(rootDir->GetInfo(rootDir, &gEfiFileSystemVolumeLabelInfoIdGuid, &labelSize, label), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(label)), u"ESPVOL");
  file->Close(file);
  rootDir->Close(rootDir);
}

TEST_F(MachineDevices, OpenInformationShowsWhoManagesWhat) {
  build(sataMachine());
  EFI_HANDLE root = handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid)[0];
  model_->connect(root, nullptr, nullptr, true);
  EFI_HANDLE sata = handleAt("PciRoot(0x0)/Pci(0x1F,0x2)");
  EFI_HANDLE disk = handleAt("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  ASSERT_NE(disk, nullptr);

  // The bus driver that started on the controller counts as its manager, and the handle returned
  // is the driver's own, which is where its name protocol is found.
  const auto drivers = model_->driversOf(sata);
  ASSERT_EQ(drivers.size(), 1u);
  auto* names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(handles_.find(drivers[0], gEfiComponentName2ProtocolGuid));
  CHAR16* name = nullptr;
  ASSERT_EQ(names->GetDriverName(names, names->SupportedLanguages, &name), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"AHCI Bus Driver");
  EXPECT_EQ(model_->childrenOf(sata), std::vector<EFI_HANDLE>{disk});
  // The SATA controller and the VGA device; the drive's two children on the next line are its
  // partitions.
  EXPECT_EQ(model_->childrenOf(root).size(), 2u);
  EXPECT_EQ(model_->childrenOf(disk).size(), 2u);

  // The drive's identify data carries the model in ATA byte order.
  auto* info = static_cast<EFI_DISK_INFO_PROTOCOL*>(handles_.find(disk, gEfiDiskInfoProtocolGuid));
  EXPECT_EQ(std::memcmp(&info->Interface, &gEfiDiskInfoAhciInterfaceGuid, sizeof(EFI_GUID)), 0);
  uint8_t identify[512];
  UINT32 identifySize = 100;
  // A buffer that is too small fails but writes the needed size back. The second call depends on
  // that, because it passes the updated 512.
  EXPECT_EQ(info->Identify(info, identify, &identifySize), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(identifySize, 512u);
  ASSERT_EQ(info->Identify(info, identify, &identifySize), EFI_SUCCESS);
  std::string model;
  // ATA keeps the model in words 27 to 46, that is bytes 54 to 93, with the first character of
  // each pair in the high byte. Taking byte i + 1 before byte i restores the order: bytes "XQ"
  // read as "QX". Unused places hold spaces.
  for (int i = 54; i < 94; i += 2) model += {static_cast<char>(identify[i + 1]), static_cast<char>(identify[i])};
  EXPECT_EQ(model.substr(0, 12), "QX SSD 256  ");

  // Config space through PCI I/O and through the root bridge agree.
  auto* pci = static_cast<EFI_PCI_IO_PROTOCOL*>(handles_.find(sata, gEfiPciIoProtocolGuid));
  uint32_t words[16] = {};
  ASSERT_EQ(pci->Pci.Read(pci, EfiPciIoWidthUint32, 0, 16, words), EFI_SUCCESS);
  // The vendor ID is in the low half and the device ID in the high half of the first dword, so
  // 0x8086 and 0x2922 read as 0x29228086.
  EXPECT_EQ(words[0], 0x29228086u);
  // The third dword has the revision in its low byte and the 24-bit class code above it.
  EXPECT_EQ(words[2] >> 8, 0x010601u);
  // Two dwords from 0xFC would end at 0x104, past the 256 bytes of config space.
  EXPECT_EQ(pci->Pci.Read(pci, EfiPciIoWidthUint32, 0xFC, 2, words), EFI_UNSUPPORTED);
  UINTN segment, bus, device, function;
  ASSERT_EQ(pci->GetLocation(pci, &segment, &bus, &device, &function), EFI_SUCCESS);
  EXPECT_EQ(device, 0x1Fu);
  EXPECT_EQ(function, 2u);
  auto* bridge = static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*>(handles_.find(root, gEfiPciRootBridgeIoProtocolGuid));
  uint32_t id = 0;
  ASSERT_EQ(bridge->Pci.Read(bridge, EfiPciWidthUint32, EFI_PCI_ADDRESS(0, 0x1F, 2, 0), 1, &id), EFI_SUCCESS);
  EXPECT_EQ(id, 0x29228086u);
  // No device sits at number 5. Such a read succeeds and returns all ones, as on real PCI, which
  // is how software scanning a bus sees an empty slot.
  ASSERT_EQ(bridge->Pci.Read(bridge, EfiPciWidthUint32, EFI_PCI_ADDRESS(0, 5, 0, 0), 1, &id), EFI_SUCCESS);
  EXPECT_EQ(id, 0xFFFFFFFFu);
  UINT64 attributes = 0;
  EXPECT_EQ(pci->Attributes(pci, EfiPciIoAttributeOperationEnable, EFI_PCI_DEVICE_ENABLE, nullptr), EFI_SUCCESS);
  ASSERT_EQ(pci->Attributes(pci, EfiPciIoAttributeOperationGet, 0, &attributes), EFI_SUCCESS);
  // EFI_PCI_DEVICE_ENABLE combines several bits, so the masked value is compared with the whole
  // mask; a test for nonzero would accept a partial enable.
  EXPECT_EQ(attributes & EFI_PCI_DEVICE_ENABLE, EFI_PCI_DEVICE_ENABLE);
  // A SATA controller does not offer the VGA attribute, so the request is refused.
  EXPECT_EQ(pci->Attributes(pci, EfiPciIoAttributeOperationEnable, EFI_PCI_IO_ATTRIBUTE_VGA_IO, nullptr),
            EFI_UNSUPPORTED);
}

TEST_F(MachineDevices, RemainingPathMakesOnlyTheChildItNames) {
  build(sataMachine());
  EFI_HANDLE root = handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid)[0];
  // The remaining path is relative to the bridge and names one child. The vector has to live
  // through the connect, since the call receives a pointer into it.
  const auto vga = devicePathFromText("Pci(0x2,0x0)");
  ASSERT_EQ(model_->connect(root, nullptr,
                            reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(vga.data())), false),
            EFI_SUCCESS);
  EXPECT_EQ(pathsWith(gEfiPciIoProtocolGuid), std::vector<std::string>{canonical("PciRoot(0x0)/Pci(0x2,0x0)")});
  // A remaining path made of the end node alone asks for the controller without children: the
  // connect succeeds and the SATA controller still does not appear.
  const auto end = endOfDevicePath();
  EXPECT_EQ(model_->connect(root, nullptr,
                            reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(end.data())), false),
            EFI_SUCCESS);
  EXPECT_EQ(pathsWith(gEfiPciIoProtocolGuid).size(), 1u);
}

TEST_F(MachineDevices, DisconnectTakesTheWholeSubtreeAway) {
  build(sataMachine());
  EFI_HANDLE root = handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid)[0];
  model_->connect(root, nullptr, nullptr, true);
  ASSERT_EQ(handles_.handlesWith(gEfiSimpleFileSystemProtocolGuid).size(), 1u);
  // Null driver and child mean each driver and each child of the controller. The drive, its
  // partitions and the file system hang below it, so one call has to remove them from the bottom
  // up.
  ASSERT_EQ(model_->disconnect(handleAt("PciRoot(0x0)/Pci(0x1F,0x2)"), nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(handles_.handlesWith(gEfiBlockIoProtocolGuid).empty());
  EXPECT_TRUE(handles_.handlesWith(gEfiSimpleFileSystemProtocolGuid).empty());
  // And it comes back.
  model_->connect(root, nullptr, nullptr, true);
  EXPECT_EQ(handles_.handlesWith(gEfiSimpleFileSystemProtocolGuid).size(), 1u);
}

TEST_F(MachineDevices, LateDriverNeedsADispatchAndNamesItsController) {
  build(nlohmann::json::parse(R"([{"type": "pci-root-bridge", "children": [
    {"type": "pci", "name": "nvme", "device": 3, "class": "0x010802", "late_driver": true,
     "serial": "NV-SERIAL-1", "model": "QX NVMe 1TB", "children": [
      {"type": "nvme-namespace", "namespace_id": 1, "size_mb": 1}]}]}])"));
  EFI_HANDLE root = handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid)[0];
  model_->connect(root, nullptr, nullptr, true);
  EXPECT_TRUE(handles_.handlesWith(gEfiBlockIoProtocolGuid).empty());
  // Dispatching makes the held-back driver available, and with nothing left to dispatch the second
  // call returns EFI_NOT_FOUND. The connect before it found no driver for the NVMe controller, so
  // another connect is needed to get the namespace.
  ASSERT_EQ(model_->dispatch(), EFI_SUCCESS);
  EXPECT_EQ(model_->dispatch(), EFI_NOT_FOUND);
  model_->connect(root, nullptr, nullptr, true);
  // The description gives no EUI-64, so the identifier prints as zeros.
  ASSERT_EQ(pathsWith(gEfiBlockIoProtocolGuid),
            std::vector<std::string>{canonical("PciRoot(0x0)/Pci(0x3,0x0)/NVMe(0x1,00-00-00-00-00-00-00-00)")});

  EFI_HANDLE controller = handleAt("PciRoot(0x0)/Pci(0x3,0x0)");
  EFI_HANDLE ns = handles_.handlesWith(gEfiBlockIoProtocolGuid)[0];
  auto* info = static_cast<EFI_DISK_INFO_PROTOCOL*>(handles_.find(ns, gEfiDiskInfoProtocolGuid));
  EXPECT_EQ(std::memcmp(&info->Interface, &NvmeDiskInfoInterfaceGuid, sizeof(EFI_GUID)), 0);
  const auto drivers = model_->driversOf(controller);
  ASSERT_EQ(drivers.size(), 1u);
  auto* names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(handles_.find(drivers[0], gEfiComponentName2ProtocolGuid));
  CHAR16* name = nullptr;
  ASSERT_EQ(names->GetControllerName(names, controller, ns, names->SupportedLanguages, &name), EFI_SUCCESS);
  const std::u16string text(reinterpret_cast<char16_t*>(name));
  // The serial number is padded to 20 characters: 11 of text and 9 spaces. The dash takes index
  // 20, so the model starts at index 21.
  EXPECT_EQ(text.substr(0, 21), u"NV-SERIAL-1         -");
  EXPECT_EQ(text.substr(21, 11), u"QX NVMe 1TB");
  // The language is not among the supported ones, and the call fails instead of falling back to
  // English.
  EXPECT_EQ(names->GetControllerName(names, controller, ns, reinterpret_cast<const CHAR8*>("fr"), &name),
            EFI_UNSUPPORTED);
}

TEST_F(MachineDevices, EmptyRemovableDriveHasBlockIoButNoFileSystem) {
  build(nlohmann::json::parse(R"([{"type": "pci-root-bridge", "children": [
    {"type": "pci", "device": 1, "class": "0x010180", "children": [
      {"type": "ide-disk", "channel": 1, "drive": 0, "removable": true, "media": "absent"}]}]}])"));
  model_->connect(handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid)[0], nullptr, nullptr, true);
  const auto blockHandles = handles_.handlesWith(gEfiBlockIoProtocolGuid);
  ASSERT_EQ(blockHandles.size(), 1u);
  // The drive exists even when it is empty, so it keeps its handle and Block I/O, and Media
  // reports the missing medium.
  auto* blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(handles_.find(blockHandles[0], gEfiBlockIoProtocolGuid));
  EXPECT_TRUE(blockIo->Media->RemovableMedia);
  EXPECT_FALSE(blockIo->Media->MediaPresent);
  uint8_t block[512];
  // Passing the current MediaId makes sure that the error comes from the absent medium and not
  // from a stale ID.
  EXPECT_EQ(blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, sizeof block, block), EFI_NO_MEDIA);
  EXPECT_TRUE(handles_.handlesWith(gEfiSimpleFileSystemProtocolGuid).empty());
  // Channel 1 is Secondary and drive 0 is Master; the canonical text is Ata(1,0,0).
  EXPECT_EQ(pathsWith(gEfiBlockIoProtocolGuid)[0], canonical("PciRoot(0x0)/Pci(0x1,0x0)/Ata(Secondary,Master,0x0)"));
}

TEST_F(MachineDevices, WrongEntriesNameTheirPlace) {
  struct Case {
    const char* json;
    const char* where;
  };
  // Indices in the expected places count from zero. A value of the wrong kind or range is reported
  // at its key, an entry that cannot stand where it is at the entry itself. Two pci children
  // without numbers get the same address, and the second one is blamed.
  const Case cases[] = {
      {R"([{"type": "sata-disk"}])", "$.devices[0]"},
      {R"([{"type": "pci-root-bridge", "children": [{"type": "pci", "children": [
          {"type": "sata-disk", "image": "/nonexistent/disk.img"}]}]}])",
       "$.devices[0].children[0].children[0].image"},
      {R"([{"type": "pci-root-bridge", "children": [{"type": "pci", "device": "two"}]}])",
       "$.devices[0].children[0].device"},
      {R"([{"type": "pci-root-bridge", "children": [{"type": "pci"}, {"type": "pci"}]}])", "$.devices[0].children[1]"},
      {R"([{"type": "pci-root-bridge", "children": [{"type": "pci", "device": -1}]}])",
       "$.devices[0].children[0].device"},
  };
  for (const Case& c : cases) {
    try {
      build(nlohmann::json::parse(c.json));
      // Reached only if build() accepted the description. Without it a missing exception would let
      // the case pass unnoticed.
      ADD_FAILURE() << c.json;
    } catch (const DescriptionError& error) {
      EXPECT_EQ(error.path(), c.where) << error.what();
    }
  }
}

TEST_F(MachineDevices, NumbersOfADescriptionBuiltInCodeAreRead) {
  // nlohmann stores a C++ int as a signed integer, a file's 2 as an unsigned one.
  const int uid = 2, device = 3;
  // Inside json::array, a braced list of key and value pairs becomes an object. The explicit array
  // calls keep the one-element lists from being taken for something else.
  build(nlohmann::json::array({{{"type", "pci-root-bridge"},
                                {"uid", uid},
                                {"children", nlohmann::json::array({{{"type", "pci"}, {"device", device}}})}}}));
  EFI_HANDLE root = handleAt("PciRoot(0x2)");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(model_->connect(root, nullptr, nullptr, false), EFI_SUCCESS);
  EXPECT_EQ(pathsWith(gEfiPciIoProtocolGuid), std::vector<std::string>{canonical("PciRoot(0x2)/Pci(0x3,0x0)")});
}

TEST(BlockDevice, MediaRules) {
  std::vector<uint8_t> bytes(8 * 512);
  // Each byte holds the number of its block, so the first byte of a buffer tells which block was
  // read.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 512);
  BlockDevice disk(memoryMedia(bytes), {512, true});
  EFI_BLOCK_IO_PROTOCOL* io = disk.blockIo();
  uint8_t buffer[1024];
  // A copy, not a reference, because it has to go stale when the medium changes further down.
  const UINT32 id = io->Media->MediaId;
  EXPECT_EQ(io->ReadBlocks(io, id, 7, 512, buffer), EFI_SUCCESS);
  EXPECT_EQ(buffer[0], 7);
  // Block 7 is the last of eight, so a read of two blocks from there runs past the end. The 100
  // bytes on the next line are no whole number of blocks, which is a different error.
  EXPECT_EQ(io->ReadBlocks(io, id, 7, 1024, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(io->ReadBlocks(io, id, 0, 100, buffer), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(io->ReadBlocks(io, id, 0, 512, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(io->WriteBlocks(io, id, 0, 512, buffer), EFI_WRITE_PROTECTED);

  // Covers blocks 2 to 5 of the disk. Its block 1 is therefore disk block 3, and its block 4 is
  // out of range although the disk goes on to block 7.
  BlockDevice partition(disk, 2, 4);
  EFI_BLOCK_IO_PROTOCOL* part = partition.blockIo();
  EXPECT_EQ(part->ReadBlocks(part, part->Media->MediaId, 1, 512, buffer), EFI_SUCCESS);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(part->ReadBlocks(part, part->Media->MediaId, 4, 512, buffer), EFI_INVALID_PARAMETER);

  disk.changeMedia(memoryMedia(std::vector<uint8_t>(4 * 512, 0xAB)));
  // The new medium has a new MediaId, so the saved one is refused until the caller reads the
  // current ID from Media.
  EXPECT_EQ(io->ReadBlocks(io, id, 0, 512, buffer), EFI_MEDIA_CHANGED);
  EXPECT_EQ(io->ReadBlocks(io, io->Media->MediaId, 0, 512, buffer), EFI_SUCCESS);
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(io->Media->LastBlock, 3u);
  // The partition belongs to the medium that was taken out. Even its own current MediaId does not
  // let it read from the new one.
  EXPECT_EQ(part->ReadBlocks(part, part->Media->MediaId, 0, 512, buffer), EFI_MEDIA_CHANGED);
  // Null takes the medium out and puts none in.
  disk.changeMedia(nullptr);
  EXPECT_EQ(io->ReadBlocks(io, io->Media->MediaId, 0, 512, buffer), EFI_NO_MEDIA);
}

}  // namespace
}  // namespace qx::host
