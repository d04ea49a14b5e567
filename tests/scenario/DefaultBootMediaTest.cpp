// Real third-party EFI applications as the removable-media default boot
// file: memtest86+ from its Debian package, once built for x64 and once for
// 32-bit x86, as \EFI\BOOT\BOOTX64.EFI on the EFI system partition of a
// disk. Only the x64 EFI application may be taken as default boot media.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <uefi/Uefi.h>

#include "driver/bootopt/DefaultBootFile.h"
#include "driver/bootopt/ShortFormPath.h"
#include "driver/lib/PoolMemory.h"
#include "host/devicepath/DevicePathText.h"
#include "tests/scenario/DiskMachine.h"
#include "tests/support/CommandRun.h"

namespace qx::test {
namespace {

constexpr char kDrive[] = "PciRoot(0x0)/Pci(0x1F,0x0)/Sata(0x0,0xFFFF,0x0)";

struct MediaCase {
  const char* name;
  const char* file;  // the name the memtest86+ package installs it under
  uint16_t machine;  // what its PE header says
  bool qualifies;
};

void PrintTo(const MediaCase& media, std::ostream* out) { *out << media.file; }

// Where the installed Debian package `package` put the file `name`, as
// dpkg lists it; empty when the package or the file is not installed.
std::filesystem::path packagedFile(const std::string& package, const std::string& name) {
  const CommandResult listed = runCommand({"dpkg", "-L", package});
  if (listed.exitStatus != 0) return {};
  const std::string& output = listed.output;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::filesystem::path line = output.substr(start, end - start);
    if (line.filename() == name && std::filesystem::is_regular_file(line)) return line;
    start = end + 1;
  }
  return {};
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string pathText(const EFI_DEVICE_PATH_PROTOCOL* path) {
  return path == nullptr ? "<none>" : host::devicePathToText(path, 4096);
}

class DefaultBootMedia : public ::testing::TestWithParam<MediaCase> {};

TEST_P(DefaultBootMedia, OnlyTheX64ApplicationIsDefaultBootMedia) {
  const MediaCase& media = GetParam();
  // The package is test data the project's set-up installs; without it the
  // scenario cannot be shown, which is a failure, not a skip.
  const std::filesystem::path application = packagedFile("memtest86+", media.file);
  ASSERT_FALSE(application.empty()) << media.file
                                    << " of the Debian package memtest86+ is missing: install the package "
                                       "(scripts/setup.sh does)";

  const std::string guid = numberedPartitionGuid(1);
  EspDisk disk(guid);
  ASSERT_TRUE(disk.ok()) << disk.error();
  ASSERT_TRUE(disk.copyFile(application, "::/EFI/BOOT/BOOTX64.EFI")) << disk.error();
  DiskMachine machine(nlohmann::json::array(
      {pciRootBridge(nlohmann::json::array({storageController("sata-disk", 0x1F, "Memtest", {disk.path()})}))}));
  machine.powerOn();

  // A boot option for the drive itself, as a removable-media option is stored.
  std::vector<uint8_t> drive = host::devicePathFromText(kDrive);
  EFI_HANDLE fileSystem = FindDefaultBootFileSystem(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(drive.data()));
  const std::string esp =
      host::devicePathToText(host::devicePathFromText(std::string(kDrive) + "/HD(1,GPT," + guid + ",0x800,0x800)"));

  // The file system is there and the file readable either way: the verdict
  // rests on what the image is.
  EFI_HANDLE espHandle = nullptr;
  for (EFI_HANDLE handle : machine.firmware().handles().handlesWith(gEfiSimpleFileSystemProtocolGuid)) {
    auto* path =
        static_cast<EFI_DEVICE_PATH_PROTOCOL*>(machine.firmware().handles().find(handle, gEfiDevicePathProtocolGuid));
    if (pathText(path) == esp) espHandle = handle;
  }
  ASSERT_NE(espHandle, nullptr) << "no file system on " << esp;
  UINT8 dosHeader[DefaultBootDosHeaderSize];
  UINT8 peHeaders[DefaultBootPeHeadersSize];
  ASSERT_EQ(GetDefaultBootFileImageHeader(espHandle, dosHeader, peHeaders), EFI_SUCCESS);
  EXPECT_EQ(PeHeadersMachine(peHeaders), media.machine);
  EXPECT_EQ(PeHeadersSubsystem(peHeaders), ImageSubsystemEfiApplication);

  if (media.qualifies) {
    EXPECT_EQ(fileSystem, espHandle);
  } else {
    EXPECT_EQ(fileSystem, nullptr);
  }

  // Booting the drive's option reads the application, or nothing at all.
  auto* filePath = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateCopyPool(drive.size(), drive.data()));
  UINTN size = 0;
  VOID* buffer = GetLoadOptionBuffer(&filePath, &size);
  if (media.qualifies) {
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint8_t> expected = fileBytes(application);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size), expected);
    EXPECT_EQ(pathText(filePath), host::devicePathToText(host::devicePathFromText(esp + "/\\EFI\\BOOT\\BOOTX64.EFI")));
  } else {
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(filePath, nullptr) << pathText(filePath);
  }
  if (buffer != nullptr) FreePool(buffer);
  if (filePath != nullptr) FreePool(filePath);
}

INSTANTIATE_TEST_SUITE_P(Memtest, DefaultBootMedia,
                         ::testing::Values(MediaCase{"X64", "memtest86+x64.efi", 0x8664, true},
                                           MediaCase{"Ia32", "memtest86+ia32.efi", 0x014C, false}),
                         [](const ::testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::test
