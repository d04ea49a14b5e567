#pragma once
// EFI_LEGACY_BIOS_PROTOCOL of a machine with a compatibility module: it
// takes the PC-AT images of PCI option ROMs into its legacy window
// (0xC0000 up, 128 KiB unless the description says otherwise) and records
// each on the timeline as "legacy-rom" {device_path, source ("device" or
// "embedded"), image_offset, size, vendor_id, device_id, class,
// shadow_address, status, boot_device?}. What a real one refuses it refuses:
// a ROM without a PC-AT image for the device (EFI_UNSUPPORTED) and an image
// that does not fit in what is left of the window (EFI_OUT_OF_RESOURCES);
// a second ROM for a device that has one installed adds nothing
// (EFI_ALREADY_STARTED).
// A mass-storage ROM adds a legacy disk, a network ROM a network boot entry:
// bootDevices() lists them afterwards, and each install names its own.
//
// Description (optional member "legacy_bios" of the machine):
//   true | false | {"window_kb": number (128)}
// Absent or false: the machine has no compatibility module.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <uefi/Protocol/LegacyBios.h>

namespace qx::host {

class DescriptionNode;
class Firmware;
struct ExpansionRomImage;

struct LegacyBiosSettings {
  bool present = false;
  size_t windowBytes = 128 * 1024;

  static LegacyBiosSettings fromDescription(const DescriptionNode& machine);
};

class LegacyBiosService {
 public:
  static constexpr uint64_t kWindowBase = 0xC0000;

  struct InstalledRom {
    std::string devicePath;
    bool embedded = false;
    size_t size = 0;
    uint64_t shadowAddress = 0;
  };

  LegacyBiosService(Firmware& firmware, LegacyBiosSettings settings);
  LegacyBiosService(const LegacyBiosService&) = delete;
  LegacyBiosService& operator=(const LegacyBiosService&) = delete;

  void install();
  EFI_LEGACY_BIOS_PROTOCOL* protocol() { return &interface_.protocol; }

  EFI_STATUS checkPciRom(EFI_HANDLE pciHandle, VOID** romImage, UINTN* romSize, UINTN* flags);
  EFI_STATUS installPciRom(EFI_HANDLE pciHandle, VOID** romImage, UINTN* flags, UINT8* diskStart, UINT8* diskEnd,
                           VOID** shadowAddress, UINT32* shadowedSize);

  const std::vector<InstalledRom>& installed() const { return installed_; }
  // "disk 0x80 PciRoot(0x0)/Pci(...)", "network PciRoot(0x0)/...", in order.
  const std::vector<std::string>& bootDevices() const { return bootDevices_; }

 private:
  struct Interface {
    EFI_LEGACY_BIOS_PROTOCOL protocol;
    LegacyBiosService* owner;
  };
  struct Found {
    const uint8_t* rom = nullptr;
    size_t romSize = 0;
    size_t imageOffset = 0;
    size_t imageSize = 0;
    uint16_t vendorId = 0, deviceId = 0;
  };

  // The PC-AT image for the device in `rom`; false when there is none.
  static bool findLegacyImage(const uint8_t* rom, size_t romSize, uint16_t vendor, uint16_t device, bool forDevice,
                              Found& found);

  Firmware& firmware_;
  LegacyBiosSettings settings_;
  Interface interface_{};
  size_t used_ = 0;
  uint8_t nextDisk_ = 0x80;
  std::vector<InstalledRom> installed_;
  std::set<EFI_HANDLE> installedFor_;
  std::vector<std::string> bootDevices_;
};

// Installs the protocol when the description asks for a compatibility module.
void installLegacyBios(Firmware& firmware, const DescriptionNode& machine);

}  // namespace qx::host
