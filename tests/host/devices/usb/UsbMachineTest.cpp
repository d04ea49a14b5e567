/*
 * Builds machines from JSON and connects drivers from the PCI root bridge down, to see USB devices
 * under an xHCI controller turn into handles, block devices and a file system. build() creates
 * model_ and must run before root() or handleAt() can find anything. Connection delays pass on the
 * virtual clock, so a test can measure enumeration time exactly.
 */
#include <set>

#include <gtest/gtest.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/ComponentName.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/PciRootBridgeIo.h>
#include <uefi/Protocol/SimpleFileSystem.h>
#include <uefi/Protocol/UsbIo.h>

#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/Pool.h"
#include "host/core/VirtualClock.h"
#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "host/machine/DescriptionNode.h"
#include "tests/support/HandlePaths.h"
#include "tests/support/ScratchImage.h"

namespace qx::host {
namespace {

using qx::test::ScratchImage;

// A stick with a GPT whose one partition is a FAT volume holding a file,
// made once for the suite.
class StickImage {
 public:
  // The static local makes the image on the first call and keeps it until the process ends. An
  // empty path tells the caller that one of the commands failed.
  static std::filesystem::path path() {
    static StickImage image;
    return image.ok_ ? image.image_.path() : std::filesystem::path();
  }

 private:
  StickImage() : image_(16 * 1024 * 1024) {
    // The three commands have to agree on the place of the partition: sector 2048 is 2048 * 512
    // bytes = 1 MiB, hence the offset for mkfs.fat and the @@1M for mcopy. The volume of 8192
    // blocks of 1 KiB fills the 8 MiB partition.
    ok_ = image_.run("sgdisk -o -n 1:2048:+8M -t 1:0700 {} >/dev/null") &&
          image_.run("mkfs.fat -F 16 -s 1 -n STICK --offset 2048 {} 8192 >/dev/null") &&
          image_.run("printf 'on-the-stick' > {}.f && mcopy -i {}@@1M {}.f ::/HELLO.TXT && rm {}.f");
  }
  ScratchImage image_;
  bool ok_ = false;
};

class UsbMachine : public ::testing::Test {
 protected:
  void build(const nlohmann::json& devices) {
    // The second argument lets the devices spend time on clock_ without really waiting. If the
    // description is refused, the exception leaves before model_ is set.
    model_ = buildMachineDevices(
        handles_, [this](uint64_t us) { clock_.advanceUs(us); }, nlohmann::json{{"devices", devices}}, "/",
        [this]() -> Pool& { return pool_; });
    // Lets the handle database ask the driver model to disconnect or reconnect a controller. The
    // hooks capture the fixture and read model_ only when called.
    handles_.setDriverModelHooks({
        [this](EFI_HANDLE controller, EFI_HANDLE driver) { return model_->disconnect(controller, driver, nullptr); },
        [this](EFI_HANDLE controller) { model_->connect(controller, nullptr, nullptr, true); },
    });
  }

  // Device 20 is 0x14, so the controller appears as Pci(0x14,0x0) in the paths, and a device's
  // port is the first number of its USB node. The SATA controller is children[1] of the root
  // bridge.
  static nlohmann::json xhciMachine(nlohmann::json stick) {
    auto devices = nlohmann::json::parse(R"([{"type": "pci-root-bridge", "children": [
      {"type": "pci", "name": "xhci", "device": 20, "class": "0x0C0330", "children": [
        {"type": "usb-device", "port": 1, "vendor_id": "0x046D", "product": "Receiver", "connect_us": 70000}]},
      {"type": "pci", "name": "sata", "device": 31, "function": 2, "class": "0x010601"}]}])");
    // A null value, as passed by xhciMachine({}), turns into an object with this first assignment.
    stick["type"] = "usb-stick";
    stick["port"] = 2u;
    // Appended after the receiver, so the stick is children[1] of the controller in error paths.
    devices[0]["children"][0]["children"].push_back(stick);
    return devices;
  }

  std::vector<std::string> pathsWith(const EFI_GUID& protocol) const { return test::pathsWith(handles_, protocol); }

  EFI_HANDLE handleAt(const std::string& text) const { return test::handleAtPath(handles_, text); }

  // Collects into a set, so the order of the drivers does not matter; a driver without a component
  // name is left out.
  std::set<std::u16string> driverNames(EFI_HANDLE controller) const {
    std::set<std::u16string> names;
    for (EFI_HANDLE driver : model_->driversOf(controller)) {
      auto* component =
          static_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(handles_.find(driver, gEfiComponentName2ProtocolGuid));
      CHAR16* name = nullptr;
      if (component != nullptr &&
          component->GetDriverName(component, component->SupportedLanguages, &name) == EFI_SUCCESS) {
        names.insert(reinterpret_cast<char16_t*>(name));
      }
    }
    return names;
  }

  // at() throws when no root bridge handle exists, instead of handing on a bad handle.
  EFI_HANDLE root() const { return handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid).at(0); }

  VirtualClock clock_;
  EventService events_{clock_};
  HandleDatabase handles_{events_};
  Pool pool_;
  std::unique_ptr<DriverModel> model_;
};

TEST_F(UsbMachine, StickOnAHostControllerGetsAFileSystem) {
  ASSERT_FALSE(StickImage::path().empty()) << "the stick image could not be made";
  build(xhciMachine({{"image", StickImage::path().string()}, {"serial", "STICK0001"}}));
  // Without recursion the connect stops short of the USB ports. No device handle exists yet and no
  // port delay has been spent when the time is taken below.
  ASSERT_EQ(model_->connect(root(), nullptr, nullptr, false), EFI_SUCCESS);
  EXPECT_TRUE(handles_.handlesWith(gEfiUsbIoProtocolGuid).empty());

  const uint64_t before = clock_.nowUs();
  ASSERT_EQ(model_->connect(root(), nullptr, nullptr, true), EFI_SUCCESS);
  // The receiver needs 70000 us and the stick, which sets no time of its own, 100000. Enumerated
  // one after the other they would take 170000.
  EXPECT_EQ(clock_.nowUs() - before, 100000u);  // the ports enumerate together: the slowest one
  const std::string controller = "PciRoot(0x0)/Pci(0x14,0x0)";
  EXPECT_EQ(pathsWith(gEfiUsbIoProtocolGuid),
            (std::vector<std::string>{controller + "/USB(1,0)", controller + "/USB(2,0)"}));

  EFI_HANDLE stick = handleAt(controller + "/USB(2,0)");
  auto* blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(handles_.find(stick, gEfiBlockIoProtocolGuid));
  ASSERT_NE(blockIo, nullptr);
  EXPECT_TRUE(blockIo->Media->RemovableMedia);
  EXPECT_TRUE(blockIo->Media->MediaPresent);
  EXPECT_FALSE(handles_.hasProtocol(handleAt(controller + "/USB(1,0)"), gEfiBlockIoProtocolGuid));

  const auto volumes = pathsWith(gEfiSimpleFileSystemProtocolGuid);
  ASSERT_EQ(volumes.size(), 1u);
  // rfind from position 0 is a test for the prefix. The rest of the HD node is not compared
  // because the partition's GUID differs with every image made.
  EXPECT_EQ(volumes[0].rfind(controller + "/USB(2,0)/HD(1,GPT,", 0), 0u) << volumes[0];
  auto* fs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(
      handles_.find(handles_.handlesWith(gEfiSimpleFileSystemProtocolGuid)[0], gEfiSimpleFileSystemProtocolGuid));
  EFI_FILE_PROTOCOL* dir = nullptr;
  ASSERT_EQ(fs->OpenVolume(fs, &dir), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* file = nullptr;
  // The file was stored as HELLO.TXT, so this also shows that the lookup ignores case.
  ASSERT_EQ(dir->Open(dir, &file, reinterpret_cast<const CHAR16*>(u"\\hello.txt"), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  char content[32] = {};
  // Goes in as the capacity and comes back as the number of bytes read, here 12; the string is
  // built from that count and needs no terminator.
  UINTN size = sizeof content;
  ASSERT_EQ(file->Read(file, &size, content), EFI_SUCCESS);
  EXPECT_EQ(std::string(content, size), "on-the-stick");
  file->Close(file);
  dir->Close(dir);

  // The serial number through the stick's USB I/O, from the given pool.
  auto* usb = static_cast<EFI_USB_IO_PROTOCOL*>(handles_.find(stick, gEfiUsbIoProtocolGuid));
  EFI_USB_DEVICE_DESCRIPTOR device{};
  ASSERT_EQ(usb->UsbGetDeviceDescriptor(usb, &device), EFI_SUCCESS);
  CHAR16* serial = nullptr;
  ASSERT_EQ(usb->UsbGetStringDescriptor(usb, 0x0409, device.StrSerialNumber, &serial), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(serial)), u"STICK0001");
  EXPECT_EQ(pool_.free(serial), EFI_SUCCESS);

  // Who manages what: the bus driver the controller, the mass-storage and
  // partition drivers the stick.
  EFI_HANDLE xhci = handleAt(controller);
  // The receiver and the stick; the partition hangs below the stick and does not count here.
  EXPECT_EQ(model_->childrenOf(xhci).size(), 2u);
  EXPECT_EQ(driverNames(xhci), std::set<std::u16string>{u"USB Bus Driver"});
  EXPECT_EQ(driverNames(stick), (std::set<std::u16string>{u"USB Mass Storage Driver", u"Partition Driver"}));

  // Disconnecting the controller takes the devices and the file system away.
  ASSERT_EQ(model_->disconnect(xhci, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(handles_.handlesWith(gEfiUsbIoProtocolGuid).empty());
  EXPECT_TRUE(handles_.handlesWith(gEfiSimpleFileSystemProtocolGuid).empty());
  EXPECT_TRUE(handles_.handlesWith(gEfiBlockIoProtocolGuid).empty());
  // Connecting again must bring back the one file system, which shows that the disconnect left the
  // devices usable.
  ASSERT_EQ(model_->connect(xhci, nullptr, nullptr, true), EFI_SUCCESS);
  EXPECT_EQ(pathsWith(gEfiSimpleFileSystemProtocolGuid).size(), 1u);
}

TEST_F(UsbMachine, RemainingPathEnumeratesOnlyThePortItNames) {
  build(xhciMachine({{"size_mb", 1u}}));
  // Only makes the controller's handle. A recursive connect would enumerate both ports and spoil
  // the check at the end.
  model_->connect(root(), nullptr, nullptr, false);
  EFI_HANDLE xhci = handleAt("PciRoot(0x0)/Pci(0x14,0x0)");
  // The remaining path is relative to the controller, so it holds just the USB node. It is kept in
  // a variable because connect() gets a pointer into its bytes.
  const DevicePathBytes remaining = devicePathFromText("USB(2,0)");
  ASSERT_EQ(model_->connect(xhci, nullptr,
                            const_cast<EFI_DEVICE_PATH_PROTOCOL*>(
                                reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(remaining.data())),
                            false),
            EFI_SUCCESS);
  EXPECT_EQ(pathsWith(gEfiUsbIoProtocolGuid), std::vector<std::string>{"PciRoot(0x0)/Pci(0x14,0x0)/USB(2,0)"});
}

TEST_F(UsbMachine, EmptyStickHasRemovableBlockIoButNoFileSystem) {
  build(xhciMachine({{"media", "absent"}}));
  model_->connect(root(), nullptr, nullptr, true);
  const auto blocks = handles_.handlesWith(gEfiBlockIoProtocolGuid);
  // Just the stick itself: the receiver has no block I/O, and without a medium there is no
  // partition to add another handle.
  ASSERT_EQ(blocks.size(), 1u);
  auto* blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(handles_.find(blocks[0], gEfiBlockIoProtocolGuid));
  EXPECT_TRUE(blockIo->Media->RemovableMedia);
  EXPECT_FALSE(blockIo->Media->MediaPresent);
  uint8_t sector[512];
  // Uses the current media id and a full 512-byte buffer, so the absent medium is what the read
  // fails on.
  EXPECT_EQ(blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, sizeof sector, sector), EFI_NO_MEDIA);
  EXPECT_TRUE(handles_.handlesWith(gEfiSimpleFileSystemProtocolGuid).empty());
}

TEST_F(UsbMachine, UsbDevicesBelongUnderAUsbHostController) {
  auto devices = xhciMachine({});
  // The misplaced device has to be refused while the machine is built, before anything is
  // connected.
  devices[0]["children"][1]["children"] = {{{"type", "usb-stick"}}};  // under the SATA controller
  try {
    build(devices);
    ADD_FAILURE() << "accepted";
  } catch (const DescriptionError& error) {
    EXPECT_EQ(error.path(), "$.devices[0].children[1].children[0]");
  }
  // Starts from a fresh description, since the first one still holds the misplaced stick.
  devices = xhciMachine({{"image", "/nonexistent/stick.img"}});
  try {
    build(devices);
    ADD_FAILURE() << "accepted";
  } catch (const DescriptionError& error) {
    EXPECT_EQ(error.path(), "$.devices[0].children[0].children[1].image");
  }
}

}  // namespace
}  // namespace qx::host
