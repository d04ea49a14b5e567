// The removable-media check on a volume whose "\EFI\BOOT\BOOTX64.EFI" is the
// fuzzer's bytes: the DOS and PE headers are read only within the file, the
// check accepts exactly the files whose headers are whole and carry the
// right signatures and magic, the device counts as default boot media
// exactly when such a file is an x64 EFI application, and every file the
// check opened is closed again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <uefi/DevicePath.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include "driver/bootopt/DefaultBootFile.h"
#include "fuzz/FuzzSupport.h"
#include "host/devicepath/DevicePathText.h"
#include "host/storage/FileVolume.h"
#include "host/storage/MemoryVolumeSource.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::sharedFirmware;

uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return le16(bytes, at) | static_cast<uint32_t>(le16(bytes, at + 2)) << 16;
}

// Where the PE headers start when the file's headers are whole and right.
bool headersAreWhole(const std::vector<uint8_t>& file, size_t& peHeaders) {
  if (file.size() < DefaultBootDosHeaderSize || le16(file, 0) != 0x5A4D) return false;
  peHeaders = le32(file, 0x3C);
  if (peHeaders >= file.size() || file.size() - peHeaders < DefaultBootPeHeadersSize) return false;
  const uint16_t magic = le16(file, peHeaders + 24);
  return le32(file, peHeaders) == 0x4550 && (magic == 0x10B || magic == 0x20B);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& fw = sharedFirmware();
  const std::vector<uint8_t> file(data, data + size);
  auto source = std::make_unique<qx::host::MemoryVolumeSource>();
  source->addFile(DefaultBootFileName, file);
  qx::host::FileVolume volume(std::move(source), u"STICK", 1 << 20);

  // One handle for the run (see UsbStringDescriptorFuzz).
  static std::vector<uint8_t> path = qx::host::devicePathFromText("PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/Unit(0x0)");
  static EFI_HANDLE handle = [&fw] {
    EFI_HANDLE made = nullptr;
    check(fw.handles().installProtocol(&made, gEfiDevicePathProtocolGuid, path.data()) == EFI_SUCCESS);
    return made;
  }();
  check(fw.handles().installProtocol(&handle, gEfiSimpleFileSystemProtocolGuid, volume.protocol()) == EFI_SUCCESS);

  UINT8 dosHeader[DefaultBootDosHeaderSize];
  UINT8 peHeaders[DefaultBootPeHeadersSize];
  size_t peOffset = 0;
  const bool whole = headersAreWhole(file, peOffset);
  const EFI_STATUS status = GetDefaultBootFileImageHeader(handle, dosHeader, peHeaders);
  check((status == EFI_SUCCESS) == whole);
  check(whole || status == EFI_LOAD_ERROR);
  bool application = false;
  if (whole) {
    check(PeHeadersMachine(peHeaders) == le16(file, peOffset + 4));
    check(PeHeadersSubsystem(peHeaders) == le16(file, peOffset + 92));
    application =
        PeHeadersMachine(peHeaders) == ImageMachineX64 && PeHeadersSubsystem(peHeaders) == ImageSubsystemEfiApplication;
  }
  const EFI_HANDLE found = FindDefaultBootFileSystem(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()));
  check(found == (application ? handle : nullptr));
  check(volume.openFileCount() == 0);

  check(fw.handles().uninstallProtocol(handle, gEfiSimpleFileSystemProtocolGuid, volume.protocol()) == EFI_SUCCESS);
  qx::fuzz::forgetTimeline();
  return 0;
}
