// The firmware's readers of firmware-volume files and sections on a volume
// whose files are fuzzer choices: names that repeat, any file and section
// types, empty and odd-sized sections. A load option's firmware-volume path
// (on the volume, on a volume that has moved, with a file node too short for
// its GUID) is adjusted and read; a raw section is read by file name. What
// each hands out must be what the volume holds: the file's first PE32
// section, else the whole file; its first raw section; and nothing the
// firmware allocated stays behind.
// The input is read as
//   file count (1 byte, at most 6), then per file: name (1 byte: one of four
//   names), type (1 byte), section count (1 byte, at most 6), then per
//   section: type (1 byte), size (1 byte) and that many bytes;
//   the path (1 byte: the name of its file node (bits 0-1), the volume moved
//   (bit 2), a file node cut short (bit 3)).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <uefi/DevicePath.h>
#include <uefi/Protocol/FirmwareVolume2.h>

#include "driver/boot/FvApplication.h"
#include "driver/bootopt/FileBuffer.h"
#include "driver/bootopt/FvFilePath.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/lib/PoolMemory.h"
#include "fuzz/FuzzSupport.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/firmware/FirmwareVolume.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::FuzzInput;
using qx::fuzz::sharedFirmware;

constexpr EFI_GUID kNames[4] = {
    {0x1B45CC0A, 0x156A, 0x428A, {0xAF, 0x62, 0x49, 0x86, 0x4D, 0xA0, 0xE6, 0xE6}},
    {0x9D8243E8, 0x8381, 0x453D, {0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA}},
    {0xAF8898C9, 0x9B92, 0x4556, {0x83, 0x18, 0xE4, 0x25, 0xC9, 0xDE, 0x0A, 0x65}},
    {0x7E374E25, 0x8E01, 0x4FEE, {0x87, 0xF2, 0x39, 0x0C, 0x23, 0xC6, 0x06, 0xCD}},
};
constexpr char kVolumePath[] = "MemoryMapped(0xB,0xFF800000,0xFFFFFFFF)";
constexpr char kMovedVolumePath[] = "MemoryMapped(0xB,0xFF000000,0xFF7FFFFF)";

std::vector<qx::host::FirmwareFile> filesFrom(FuzzInput& in) {
  std::vector<qx::host::FirmwareFile> files(in.byte() % 7);
  for (qx::host::FirmwareFile& file : files) {
    file.name = kNames[in.byte() % 4];
    file.type = in.byte();
    file.sections.resize(in.byte() % 7);
    for (qx::host::FirmwareSection& section : file.sections) {
      section.type = in.byte();
      section.data = in.take(in.byte());
    }
  }
  return files;
}

// The first file of that name, as the volume finds it.
const qx::host::FirmwareFile* fileNamed(const std::vector<qx::host::FirmwareFile>& files, const EFI_GUID& name) {
  for (const qx::host::FirmwareFile& file : files) {
    if (std::memcmp(&file.name, &name, sizeof name) == 0) return &file;
  }
  return nullptr;
}

const qx::host::FirmwareSection* firstSection(const qx::host::FirmwareFile* file, EFI_SECTION_TYPE type) {
  if (file == nullptr) return nullptr;
  for (const qx::host::FirmwareSection& section : file->sections) {
    if (section.type == type) return &section;
  }
  return nullptr;
}

bool holds(const VOID* buffer, UINTN size, const std::vector<uint8_t>& expected) {
  return size == expected.size() && (size == 0 || std::memcmp(buffer, expected.data(), size) == 0);
}

// Volume path, file node (cut to 16 bytes when asked) and end, in pool memory.
EFI_DEVICE_PATH_PROTOCOL* firmwareFilePath(const char* volume, const EFI_GUID& name, bool cutShort) {
  std::vector<uint8_t> path = qx::host::devicePathFromText(volume);
  path.resize(path.size() - 4);
  const uint8_t nodeLength = cutShort ? 16 : 20;
  path.insert(path.end(), {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, nodeLength, 0});
  const auto* guid = reinterpret_cast<const uint8_t*>(&name);
  path.insert(path.end(), guid, guid + nodeLength - 4);
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateCopyPool(path.size(), path.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& fw = sharedFirmware();
  const size_t buffersBefore = fw.pool().outstanding().size();
  FuzzInput in{data, size};
  const std::vector<qx::host::FirmwareFile> files = filesFrom(in);
  qx::host::FirmwareVolume volume(files, [&fw]() -> qx::host::Pool& { return fw.pool(); });

  // One handle for the run (see UsbStringDescriptorFuzz).
  static std::vector<uint8_t> volumePath = qx::host::devicePathFromText(kVolumePath);
  static EFI_HANDLE handle = [&fw] {
    EFI_HANDLE made = nullptr;
    check(fw.handles().installProtocol(&made, gEfiDevicePathProtocolGuid, volumePath.data()) == EFI_SUCCESS);
    return made;
  }();
  check(fw.handles().installProtocol(&handle, gEfiFirmwareVolume2ProtocolGuid, volume.protocol()) == EFI_SUCCESS);

  const uint8_t pathChoice = in.byte();
  const EFI_GUID& name = kNames[pathChoice & 3];
  const bool moved = (pathChoice & 4) != 0;
  const bool cutShort = (pathChoice & 8) != 0;
  const qx::host::FirmwareFile* file = fileNamed(files, name);

  EFI_DEVICE_PATH_PROTOCOL* path = firmwareFilePath(moved ? kMovedVolumePath : kVolumePath, name, cutShort);
  check(path != nullptr);
  check(IsFvFilePath(path) == !cutShort);
  AdjustFvFilePath(&path);
  if (!cutShort) {
    // On the volume the path stands or goes with the file; a moved path is
    // found again on the volume, or stays as it was.
    check((path != nullptr) == (file != nullptr || moved));
  }
  if (path != nullptr) {
    UINTN fileSize = 0;
    VOID* buffer = GetFileBufferByFilePath(path, &fileSize, nullptr);
    if (const qx::host::FirmwareSection* pe32 = firstSection(file, EFI_SECTION_PE32); pe32 && !cutShort) {
      check(buffer == nullptr || holds(buffer, fileSize, pe32->data));
    } else if (file != nullptr && !cutShort && buffer != nullptr) {
      check(holds(buffer, fileSize, qx::host::FirmwareVolume::sectionStream(*file)));
    }
    if (buffer != nullptr) FreePool(buffer);
    FreePool(path);
  }

  VOID* raw = nullptr;
  UINTN rawSize = 0;
  const EFI_STATUS status = ReadFvRawSection(&name, &raw, &rawSize);
  const qx::host::FirmwareSection* rawSection = firstSection(file, EFI_SECTION_RAW);
  check((status == EFI_SUCCESS) == (rawSection != nullptr));
  if (status == EFI_SUCCESS) {
    check(holds(raw, rawSize, rawSection->data));
    if (raw != nullptr) FreePool(raw);
  }

  check(fw.handles().uninstallProtocol(handle, gEfiFirmwareVolume2ProtocolGuid, volume.protocol()) == EFI_SUCCESS);
  check(fw.pool().outstanding().size() == buffersBefore);
  qx::fuzz::forgetTimeline();
  return 0;
}
