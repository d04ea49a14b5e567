/*
 * Offers the legacy BIOS protocol for finding and installing PC-AT option ROMs, while its other
 * functions answer EFI_UNSUPPORTED. Calls arrive through static thunks that enter the firmware and
 * recover the service from the protocol pointer. checkPciRom only inspects a device's ROM;
 * installPciRom also reserves space in a bounded shadow window, hands out disk numbers and records
 * the outcome on the timeline. Both use pciFacts to describe the device and findLegacyImage to
 * choose the image, and the installation state lasts as long as the service.
 */
#include "host/devices/legacy/LegacyBiosService.h"

#include <cstdio>
#include <span>
#include <stdexcept>

#include <uefi/DevicePath.h>
#include <uefi/PciExpansionRom.h>
#include <uefi/Protocol/PciIo.h>

#include "host/common/EfiStatusText.h"
#include "host/core/Firmware.h"
#include "host/core/HandleDatabase.h"
#include "host/core/Pool.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/pci/ExpansionRom.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Timeline.h"

namespace qx::host {
namespace {

constexpr size_t kShadowGranule = 2048;  // shadowed ROMs start on 2 KiB boundaries

// Works because the protocol is the first member, so its address is also that of the enclosing
// structure. View has to keep the same layout as interface_, with the owner pointer directly after
// the protocol.
LegacyBiosService& ownerOf(EFI_LEGACY_BIOS_PROTOCOL* protocol) {
  struct View {
    EFI_LEGACY_BIOS_PROTOCOL protocol;
    LegacyBiosService* owner;
  };
  return *reinterpret_cast<View*>(protocol)->owner;
}

// One variadic stub stands in for functions with different parameters; it reads none of them.
EFI_STATUS EFIAPI unsupported(EFI_LEGACY_BIOS_PROTOCOL*, ...) {
  Firmware::enter();
  return EFI_UNSUPPORTED;
}

std::string hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

struct PciFacts {
  EFI_PCI_IO_PROTOCOL* io = nullptr;
  uint16_t vendorId = 0xFFFF, deviceId = 0xFFFF;
  uint32_t classCode = 0;
  std::string path;
};

// Gathers what is known without failing: a null or unknown handle leaves the defaults, and a
// handle without PCI I/O can still yield a path. Callers must test io themselves. The IDs stay
// 0xFFFF if the config read fails.
PciFacts pciFacts(Firmware& firmware, EFI_HANDLE handle) {
  PciFacts facts;
  if (handle == nullptr || !firmware.handles().isHandle(handle)) return facts;
  facts.io = static_cast<EFI_PCI_IO_PROTOCOL*>(firmware.handles().find(handle, gEfiPciIoProtocolGuid));
  if (const auto* path =
          static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(firmware.handles().find(handle, gEfiDevicePathProtocolGuid))) {
    facts.path = devicePathToText(path, HandleDatabase::kMaxDevicePathBytes);
  }
  if (facts.io == nullptr) return facts;
  uint8_t config[12] = {};
  if (facts.io->Pci.Read(facts.io, EfiPciIoWidthUint8, 0, sizeof config, config) == EFI_SUCCESS) {
    // Config space is little-endian: bytes 34 12 give 0x1234.
    facts.vendorId = static_cast<uint16_t>(config[0] | config[1] << 8);
    facts.deviceId = static_cast<uint16_t>(config[2] | config[3] << 8);
    // Bytes 9 to 11 are programming interface, subclass and base class, so 01 06 01 becomes
    // 0x010601 with the base class on top.
    facts.classCode = uint32_t{config[9]} | uint32_t{config[10]} << 8 | uint32_t{config[11]} << 16;
  }
  return facts;
}

// The bytes from `address` to the end of the pool buffer holding it; 0 when
// no buffer of this power-on holds it.
size_t poolBytesFrom(Firmware& firmware, const void* address) {
  // For a block of 0x1000 bytes and an address 0x200 into it, the result is 0xE00. An address
  // exactly at the block's end belongs to no byte of it and does not match.
  const auto* at = static_cast<const uint8_t*>(address);
  for (const Pool::Block& block : firmware.pool().outstanding()) {
    const auto* start = static_cast<const uint8_t*>(block.address);
    if (at >= start && at < start + block.size) return static_cast<size_t>(start + block.size - at);
  }
  return 0;
}

}  // namespace

LegacyBiosSettings LegacyBiosSettings::fromDescription(const DescriptionNode& machine) {
  LegacyBiosSettings settings;
  std::optional<DescriptionNode> legacy = machine.find("legacy_bios");
  // Without the key the default settings apply as they are.
  if (!legacy) return settings;
  if (legacy->json().is_boolean()) {
    settings.present = legacy->asBool();
    return settings;
  }
  if (!legacy->isObject()) legacy->fail("expected true, false or an object");
  legacy->allowOnly({"window_kb"});
  settings.present = true;
  // Given in KiB: 128 becomes 131072 bytes. Without window_kb the default size stays.
  if (auto window = legacy->find("window_kb")) settings.windowBytes = window->asUnsigned(256) * 1024;
  return settings;
}

LegacyBiosService::LegacyBiosService(Firmware& firmware, LegacyBiosSettings settings)
    : firmware_(firmware), settings_(settings) {
  // The protocol carries a pointer back to this object, so the service must not move once a caller
  // can hold the protocol.
  interface_.owner = this;
  EFI_LEGACY_BIOS_PROTOCOL& p = interface_.protocol;
  p.Int86 = p.FarCall86 = p.LegacyBoot = p.UpdateKeyboardLedStatus = p.GetBbsInfo = p.ShadowAllLegacyOproms =
      p.PrepareToBootEfi = p.GetLegacyRegion = p.CopyLegacyRegion = p.BootUnconventionalDevice = unsupported;
  p.CheckPciRom = [](EFI_LEGACY_BIOS_PROTOCOL* self, EFI_HANDLE handle, VOID** image, UINTN* size, UINTN* flags)
                      EFIAPI -> EFI_STATUS {
    Firmware::enter();
    return ownerOf(self).checkPciRom(handle, image, size, flags);
  };
  p.InstallPciRom = [](EFI_LEGACY_BIOS_PROTOCOL* self, EFI_HANDLE handle, VOID** image, UINTN* flags, UINT8* start,
                       UINT8* end, VOID** shadow, UINT32* shadowed) EFIAPI -> EFI_STATUS {
    Firmware::enter();
    return ownerOf(self).installPciRom(handle, image, flags, start, end, shadow, shadowed);
  };
}

void LegacyBiosService::install() {
  // Starting from a null handle asks for a new one, so the protocol gets a handle of its own.
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(firmware_.handles().installProtocol(&handle, gEfiLegacyBiosProtocolGuid, &interface_.protocol))) {
    throw std::runtime_error("cannot install the legacy BIOS protocol");
  }
}

// Takes the first PC-AT image in the chain; with forDevice, the image must also match vendor and
// device, otherwise both IDs are ignored. found is written only on success, and its rom points
// into the caller's memory, so that must outlive its use.
bool LegacyBiosService::findLegacyImage(const uint8_t* rom, size_t romSize, uint16_t vendor, uint16_t device,
                                        bool forDevice, Found& found) {
  const ExpansionRomChain chain = walkExpansionRom(std::span<const uint8_t>(rom, romSize));
  for (const ExpansionRomImage& image : chain.images) {
    if (image.codeType != PCI_CODE_TYPE_PCAT_IMAGE) continue;
    if (forDevice && !image.isFor(vendor, device)) continue;
    found = {rom, romSize, image.offset, image.size, image.vendorId, image.deviceId};
    return true;
  }
  return false;
}

EFI_STATUS LegacyBiosService::checkPciRom(EFI_HANDLE pciHandle, VOID** romImage, UINTN* romSize, UINTN* flags) {
  if (flags == nullptr) return EFI_INVALID_PARAMETER;
  *flags = 0;
  const PciFacts facts = pciFacts(firmware_, pciHandle);
  // A null handle ends here too, since pciFacts then leaves io null. The flags are still 0, which
  // tells this case from a ROM without a usable image, where the found flag is set despite the
  // same status.
  if (facts.io == nullptr || facts.io->RomImage == nullptr || facts.io->RomSize == 0) return EFI_UNSUPPORTED;
  *flags = LEGACY_ROM_FLAG_FOUND;
  Found found;
  if (!findLegacyImage(static_cast<const uint8_t*>(facts.io->RomImage), facts.io->RomSize, facts.vendorId,
                       facts.deviceId, true, found)) {
    return EFI_UNSUPPORTED;
  }
  *flags |= LEGACY_ROM_FLAG_VALID_LEGACY;
  // Points into the device's own ROM copy at the image's offset; no buffer is allocated for the
  // caller to free.
  if (romImage != nullptr) *romImage = const_cast<uint8_t*>(found.rom + found.imageOffset);
  if (romSize != nullptr) *romSize = found.imageSize;
  return EFI_SUCCESS;
}

// Takes the image from *romImage when the caller supplies one, else from the device's ROM. The
// service's state changes only after the last check has passed, so a refused ROM uses no window
// space and no disk number. The shadow address is bookkeeping: this method writes no image bytes
// there.
EFI_STATUS LegacyBiosService::installPciRom(EFI_HANDLE pciHandle, VOID** romImage, UINTN* flags, UINT8* diskStart,
                                            UINT8* diskEnd, VOID** shadowAddress, UINT32* shadowedSize) {
  const PciFacts facts = pciFacts(firmware_, pciHandle);
  const bool embedded = romImage != nullptr && *romImage != nullptr;
  nlohmann::json fields{
      {"device_path", facts.path}, {"source", embedded ? "embedded" : "device"}, {"class", hex(facts.classCode, 6)}};
  // Every return goes through here, so failures are recorded as well. fields is captured by
  // reference, and what later steps add to it appears in the record.
  auto finish = [&](EFI_STATUS status, const std::string& detail) {
    fields["status"] = statusName(status);
    firmware_.timeline().record("legacy-rom", fields,
                                std::string(embedded ? "embedded" : "device") + " ROM for " +
                                    (facts.path.empty() ? std::string("no device") : facts.path) + ": " +
                                    statusName(status) + (detail.empty() ? "" : " (" + detail + ")"));
    return status;
  };
  if (flags != nullptr) *flags = 0;

  // A ROM the legacy BIOS runs once per device; asking again adds nothing.
  if (pciHandle != nullptr && installedFor_.count(pciHandle) != 0) {
    if (flags != nullptr) *flags = LEGACY_ROM_FLAG_FOUND | LEGACY_ROM_FLAG_VALID_LEGACY;
    return finish(EFI_ALREADY_STARTED, "a ROM of this device is installed already");
  }
  Found found;
  if (embedded) {
    // The image is the platform's own, for the device it was built for; only
    // the pool buffer that holds it may be read.
    const size_t size = poolBytesFrom(firmware_, *romImage);
    // A caller passes only a pointer, so the rest of its pool buffer serves as the size limit for
    // the walk.
    if (size == 0) return finish(EFI_INVALID_PARAMETER, "the image is in no buffer of this boot");
    // The zero IDs are not compared, because forDevice is false.
    if (!findLegacyImage(static_cast<const uint8_t*>(*romImage), size, 0, 0, false, found)) {
      return finish(EFI_UNSUPPORTED, "no PC-AT image");
    }
  } else {
    if (facts.io == nullptr) return finish(EFI_INVALID_PARAMETER, "no PCI device");
    if (facts.io->RomImage == nullptr || facts.io->RomSize == 0) return finish(EFI_UNSUPPORTED, "no option ROM");
    if (!findLegacyImage(static_cast<const uint8_t*>(facts.io->RomImage), facts.io->RomSize, facts.vendorId,
                         facts.deviceId, true, found)) {
      return finish(EFI_UNSUPPORTED, "no PC-AT image for the device");
    }
  }
  fields["image_offset"] = hex(found.imageOffset, 4);
  fields["size"] = found.imageSize;
  fields["vendor_id"] = hex(found.vendorId, 4);
  fields["device_id"] = hex(found.deviceId, 4);
  // Rounds up to whole granules: 5000 bytes become 3 * 2048 = 6144, while 4096 stays 4096.
  const size_t shadowed = (found.imageSize + kShadowGranule - 1) / kShadowGranule * kShadowGranule;
  // used_ grows only after this check, by the amount checked, so it stays within the window and
  // the subtraction cannot wrap. A ROM that fills the remainder exactly is accepted.
  if (shadowed > settings_.windowBytes - used_)
    return finish(EFI_OUT_OF_RESOURCES, "larger than the legacy window left");

  // ROMs are laid out one after another. After a first ROM of 6144 bytes in an empty window, the
  // next starts at kWindowBase + 0x1800.
  const uint64_t address = kWindowBase + used_;
  used_ += shadowed;
  fields["shadow_address"] = hex(address, 5);
  installed_.push_back({facts.path, embedded, found.imageSize, address});
  if (pciHandle != nullptr) installedFor_.insert(pciHandle);
  // The top byte of the 24-bit class: 0x010601 gives 0x01, mass storage; 0x02 is a network
  // controller.
  const uint8_t baseClass = static_cast<uint8_t>(facts.classCode >> 16);
  // Start is read before and end after a possible increment. With nextDisk_ at 0x80, a storage ROM
  // reports 0x80 and 0x81; other ROMs report two equal values, meaning no disk was added.
  if (diskStart != nullptr) *diskStart = nextDisk_;
  // The bound keeps the increment from wrapping past 0xFF; at that point a storage ROM still
  // installs but adds no boot device.
  if (baseClass == 0x01 && nextDisk_ < 0xFF) {
    fields["boot_device"] = "disk " + hex(nextDisk_, 2);
    bootDevices_.push_back("disk " + hex(nextDisk_, 2) + " " + facts.path);
    ++nextDisk_;
  } else if (baseClass == 0x02) {
    fields["boot_device"] = "network";
    bootDevices_.push_back("network " + facts.path);
  }
  if (diskEnd != nullptr) *diskEnd = nextDisk_;
  if (flags != nullptr) *flags = LEGACY_ROM_FLAG_FOUND | LEGACY_ROM_FLAG_VALID_LEGACY;
  if (shadowAddress != nullptr) *shadowAddress = reinterpret_cast<VOID*>(static_cast<uintptr_t>(address));
  if (shadowedSize != nullptr) *shadowedSize = static_cast<UINT32>(shadowed);
  return finish(EFI_SUCCESS, "");
}

void installLegacyBios(Firmware& firmware, const DescriptionNode& machine) {
  LegacyBiosSettings settings = LegacyBiosSettings::fromDescription(machine);
  if (!settings.present) return;
  // The firmware takes ownership first, so the object behind the protocol pointer already has its
  // lasting place when install publishes it.
  firmware.keep(std::make_unique<LegacyBiosService>(firmware, settings)).install();
}

}  // namespace qx::host
