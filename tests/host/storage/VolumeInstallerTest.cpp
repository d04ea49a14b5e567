/*
 * Installs the devices of a machine description into the firmware and looks them up again by
 * device path, as boot code does. The fixture supplies a real folder for the folder volume, while
 * the other devices carry their contents in the description. The order is fixed: description,
 * Machine, Firmware, then installVolumes, after which the handle database can answer. The second
 * test checks the error text when a volume cannot be built.
 */
#include "host/storage/VolumeInstaller.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <uefi/Uefi.h>

#include "host/core/Firmware.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/Machine.h"

namespace qx::host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEspPath =
    "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,7D3A5C1E-92B4-4F0D-A6E8-3B1C5D7F9A20,0x800,0x100000)";

// Fills the textual and the binary form of the path from the same string, so that the two cannot
// disagree.
DeviceDescription device(std::string name, DeviceDescription::Kind kind, const char* path) {
  DeviceDescription description;
  description.name = std::move(name);
  description.kind = kind;
  description.devicePathText = path;
  description.devicePath = devicePathFromText(path);
  return description;
}

class VolumeInstallerTest : public ::testing::Test {
 protected:
  VolumeInstallerTest() {
    folder_ = fs::temp_directory_path() / ("qxbds-esp-" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "EFI" / "BOOT");
    std::ofstream(folder_ / "EFI" / "BOOT" / "BOOTX64.EFI") << "MZ from the folder";
  }
  ~VolumeInstallerTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
};

TEST_F(VolumeInstallerTest, EveryDeviceGetsAHandleAtItsDevicePath) {
  MachineDescription description;
  // The network device refers to this image by its key, through net.image below.
  description.images["netboot"] = ImageDescription{"netboot"};
  DeviceDescription esp = device("esp", DeviceDescription::Kind::FolderVolume, kEspPath);
  esp.folder = folder_;
  esp.label = "ESP";
  DeviceDescription stick =
      device("stick", DeviceDescription::Kind::MemoryVolume, "PciRoot(0x0)/Pci(0x14,0x0)/USB(1,0)");
  stick.removable = true;
  stick.files.push_back(FileDescription{"\\EFI\\BOOT\\BOOTX64.EFI", std::nullopt, {'M', 'Z'}});
  DeviceDescription net =
      device("net", DeviceDescription::Kind::LoadFile, "PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,1)");
  net.image = "netboot";
  description.devices = {esp, stick, net};
  Machine machine(description);
  Firmware firmware(machine);
  installVolumes(firmware, machine);

  // Finds the handle whose device path matches the start of the text and returns its interface for
  // the protocol, or null if there is none. locateDevicePath moves the remaining pointer along the
  // path, so it gets a pointer of its own into the local copy.
  auto locate = [&](const EFI_GUID& protocol, const char* text) -> void* {
    std::vector<uint8_t> path = devicePathFromText(text);
    auto* remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data());
    EFI_HANDLE handle = nullptr;
    if (firmware.handles().locateDevicePath(&protocol, &remaining, &handle) != EFI_SUCCESS) return nullptr;
    return firmware.handles().find(handle, protocol);
  };
  // The path goes on to a file behind the partition, and the volume must still be found from its
  // leading part. From here on the local name hides the fs namespace alias.
  auto* fs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(
      locate(gEfiSimpleFileSystemProtocolGuid, (std::string(kEspPath) + "/\\EFI\\BOOT\\BOOTX64.EFI").c_str()));
  ASSERT_NE(fs, nullptr);
  EFI_FILE_PROTOCOL* root = nullptr;
  ASSERT_EQ(fs->OpenVolume(fs, &root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* file = nullptr;
  ASSERT_EQ(root->Open(root, &file, u"\\EFI\\BOOT\\BOOTX64.EFI", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  char text[32];
  UINTN size = sizeof text;
  ASSERT_EQ(file->Read(file, &size, text), EFI_SUCCESS);
  // Read adds no terminator, so the string is built from the returned size, 18 bytes.
  EXPECT_EQ(std::string(text, size), "MZ from the folder");

  auto* blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(locate(gEfiBlockIoProtocolGuid, kEspPath));
  ASSERT_NE(blockIo, nullptr);
  EXPECT_FALSE(blockIo->Media->RemovableMedia);
  EXPECT_EQ(blockIo->Media->LastBlock, 0xFFFFFu);
  auto* stickIo =
      static_cast<EFI_BLOCK_IO_PROTOCOL*>(locate(gEfiBlockIoProtocolGuid, "PciRoot(0x0)/Pci(0x14,0x0)/USB(1,0)"));
  ASSERT_NE(stickIo, nullptr);
  EXPECT_TRUE(stickIo->Media->RemovableMedia);

  auto* loadFile = static_cast<EFI_LOAD_FILE_PROTOCOL*>(
      locate(gEfiLoadFileProtocolGuid, "PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,1)"));
  ASSERT_NE(loadFile, nullptr);
  std::vector<uint8_t> end = devicePathFromText("");
  size = 0;
  EXPECT_EQ(loadFile->LoadFile(loadFile, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(end.data()), TRUE, &size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_GT(size, 64u);  // a PE image
}

// Both descriptions fail while the volume is being built, one for a folder that does not exist and
// one for files that contradict each other.
TEST_F(VolumeInstallerTest, AVolumeThatCannotBeMadeNamesItsDeviceOnce) {
  DeviceDescription gone = device("esp", DeviceDescription::Kind::FolderVolume, kEspPath);
  gone.folder = folder_ / "missing";
  DeviceDescription clash = device("esp", DeviceDescription::Kind::MemoryVolume, kEspPath);
  // The first entry makes \EFI\BOOT a file and the second needs it as a directory.
  clash.files = {{"\\EFI\\BOOT", std::nullopt, {1}}, {"\\EFI\\BOOT\\BOOTX64.EFI", std::nullopt, {2}}};
  for (const DeviceDescription& esp : {gone, clash}) {
    MachineDescription description;
    description.devices = {esp};
    Machine machine(description);
    Firmware firmware(machine);
    try {
      installVolumes(firmware, machine);
      ADD_FAILURE() << "installed";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      const std::string prefix = "device \"esp\": ";
      // rfind with start 0 can match only at the very beginning, so this is a test for the prefix.
      EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
      // The closing quote belongs to the search: the missing folder's own path contains "esp-" and
      // must not count as a second mention of the device.
      EXPECT_EQ(text.find("esp\"", prefix.size()), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace qx::host
