/*
 * Emulates one PCI function behind EFI_PCI_IO_PROTOCOL, backed by a small configuration space
 * filled from the machine description. Configuration access, location and attributes work; memory,
 * I/O port and DMA calls answer EFI_UNSUPPORTED. The constructor fills the registers and the
 * protocol table, whose callbacks find their way back to the object through the owner pointer. Two
 * masks, supported_ and current_, drive attributes(), which mirrors the decoding bits into the
 * command register that configRead then shows.
 */
#include "host/devices/pci/PciFunction.h"

#include <cstring>

#include "host/common/LittleEndian.h"
#include "host/devices/pci/ExpansionRom.h"

namespace qx::host {
namespace {

// The low two bits of the width select the unit in the plain, FIFO and fill groups alike:
// EfiPciIoWidthFifoUint32 is 6, 6 & 3 is 2, and 1 << 2 gives 4 bytes.
size_t unitOf(EFI_PCI_IO_PROTOCOL_WIDTH width) { return size_t{1} << (width & 0x03); }

EFI_STATUS EFIAPI unsupportedPoll(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64,
                                  UINT64, UINT64*) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI unsupportedAccess(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINTN, VOID*) {
  return EFI_UNSUPPORTED;
}

}  // namespace

PciFunction::PciFunction(const DeviceNode& node, PciLocation location, uint8_t secondaryBus,
                         std::vector<uint8_t> optionRom)
    : location_(location), optionRom_(std::move(optionRom)) {
  const uint32_t classCode = static_cast<uint32_t>(node.number("class", 0xFF0000));
  writeLe16(&config_[0x00], static_cast<uint16_t>(node.number("vendor_id", 0x8086)));
  writeLe16(&config_[0x02], static_cast<uint16_t>(node.number("device_id", 0xFFFF)));
  writeLe16(&config_[0x06], 0x0010);  // status: capabilities list absent, nothing pending
  config_[0x08] = static_cast<uint8_t>(node.number("revision", 0));
  // The class code is stored lowest byte first: 0x060400 puts 0x00 at 0x09, 0x04 at 0x0A and 0x06
  // at 0x0B.
  config_[0x09] = static_cast<uint8_t>(classCode);
  config_[0x0A] = static_cast<uint8_t>(classCode >> 8);
  config_[0x0B] = static_cast<uint8_t>(classCode >> 16);
  // The shift drops the interface byte, so 0x060400 and 0x060401 both count as PCI-to-PCI bridges.
  const bool bridge = (classCode >> 8) == 0x0604;
  // The header type tells readers how to interpret the registers from 0x10 on. In the bridge
  // layout 0x18 to 0x1A hold the primary, secondary and subordinate bus numbers; in the normal
  // layout those bytes belong to a BAR, and the subsystem ids sit at 0x2C and 0x2E. Each branch
  // therefore writes only the fields of its own layout.
  config_[0x0E] = bridge ? 0x01 : 0x00;
  if (bridge) {
    config_[0x18] = location.bus;
    config_[0x19] = secondaryBus;
    config_[0x1A] = secondaryBus;
  } else {
    writeLe16(&config_[0x2C], static_cast<uint16_t>(node.number("subsystem_vendor_id", 0)));
    writeLe16(&config_[0x2E], static_cast<uint16_t>(node.number("subsystem_id", 0)));
  }

  // attributes() refuses a change that names a bit outside this mask, so the class-specific bits
  // below decide what a driver may switch on for VGA and IDE controllers.
  supported_ = EFI_PCI_DEVICE_ENABLE | EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE;
  if ((classCode >> 8) == 0x0300) {
    supported_ |= EFI_PCI_IO_ATTRIBUTE_VGA_IO | EFI_PCI_IO_ATTRIBUTE_VGA_MEMORY | EFI_PCI_IO_ATTRIBUTE_VGA_PALETTE_IO;
  }
  if ((classCode >> 8) == 0x0101) {
    supported_ |= EFI_PCI_IO_ATTRIBUTE_IDE_PRIMARY_IO | EFI_PCI_IO_ATTRIBUTE_IDE_SECONDARY_IO;
  }
  if (!optionRom_.empty()) supported_ |= EFI_PCI_IO_ATTRIBUTE_EMBEDDED_ROM;
  current_ = optionRom_.empty() ? 0 : EFI_PCI_IO_ATTRIBUTE_EMBEDDED_ROM;

  // The callbacks cast the protocol pointer back to Interface, so protocol must stay its first
  // member. The owner pointer also ties the table to this object's address, which must not change
  // while the protocol is in use.
  interface_.owner = this;
  EFI_PCI_IO_PROTOCOL& p = interface_.protocol;
  // Stubs fill the entries that are not emulated, so a caller gets EFI_UNSUPPORTED instead of
  // calling through a null pointer.
  p.PollMem = unsupportedPoll;
  p.PollIo = unsupportedPoll;
  p.Mem = {unsupportedAccess, unsupportedAccess};
  p.Io = {unsupportedAccess, unsupportedAccess};
  p.Pci.Read = [](EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count, VOID* buffer)
                   EFIAPI -> EFI_STATUS {
    return reinterpret_cast<Interface*>(self)->owner->configRead(width, offset, count, buffer);
  };
  p.Pci.Write = [](EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count, VOID* buffer)
                    EFIAPI -> EFI_STATUS {
    return reinterpret_cast<Interface*>(self)->owner->configWrite(width, offset, count, buffer);
  };
  p.CopyMem = [](EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT8, UINT64, UINTN)
                  EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.Map = [](EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_OPERATION, VOID*, UINTN*, EFI_PHYSICAL_ADDRESS*, VOID**)
              EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.Unmap = [](EFI_PCI_IO_PROTOCOL*, VOID*) EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.AllocateBuffer = [](EFI_PCI_IO_PROTOCOL*, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN, VOID**, UINT64)
                         EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.FreeBuffer = [](EFI_PCI_IO_PROTOCOL*, UINTN, VOID*) EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  // Mapping and memory access are refused, so there is nothing to flush and success is the plain
  // answer.
  p.Flush = [](EFI_PCI_IO_PROTOCOL*) EFIAPI -> EFI_STATUS { return EFI_SUCCESS; };
  p.GetLocation = [](EFI_PCI_IO_PROTOCOL* self, UINTN* segment, UINTN* bus, UINTN* device, UINTN* function)
                      EFIAPI -> EFI_STATUS {
    // All four pointers are checked before the first is written, so a refused call leaves the
    // caller's variables untouched.
    if (segment == nullptr || bus == nullptr || device == nullptr || function == nullptr) return EFI_INVALID_PARAMETER;
    const PciLocation& location = reinterpret_cast<Interface*>(self)->owner->location_;
    *segment = location.segment;
    *bus = location.bus;
    *device = location.device;
    *function = location.function;
    return EFI_SUCCESS;
  };
  p.Attributes = [](EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION operation, UINT64 attributes,
                    UINT64* result) EFIAPI -> EFI_STATUS {
    return reinterpret_cast<Interface*>(self)->owner->attributes(operation, attributes, result);
  };
  p.GetBarAttributes = [](EFI_PCI_IO_PROTOCOL*, UINT8, UINT64*, VOID**)
                           EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.SetBarAttributes = [](EFI_PCI_IO_PROTOCOL*, UINT64, UINT8, UINT64*, UINT64*)
                           EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  // As a PCI bus driver does, only the whole images of the chain are handed
  // on; a ROM without one counts as no ROM.
  const size_t romSize = walkExpansionRom(optionRom_).size();
  // The size ends at the last whole image and can be less than the ROM given: in 4096 bytes with a
  // good 2048-byte image and a broken second one, RomSize is 2048. RomImage points into
  // optionRom_, so that vector must not be resized or replaced afterwards.
  p.RomSize = romSize;
  p.RomImage = romSize == 0 ? nullptr : optionRom_.data();
}

EFI_STATUS PciFunction::configRead(EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count, VOID* buffer) const {
  // Fill widths repeat one source value over a range, which has a meaning for writes only, so
  // reads refuse them.
  if (buffer == nullptr || width >= EfiPciIoWidthFillUint8) return EFI_INVALID_PARAMETER;
  const size_t unit = unitOf(width);
  const bool fifo = width >= EfiPciIoWidthFifoUint8;
  const uint64_t span = fifo ? unit : uint64_t{unit} * count;
  // offset is compared first because config_.size() - offset would wrap around for an offset past
  // the end. A count of 0 touches no register and succeeds at any offset.
  if (count != 0 && (offset > config_.size() || span > config_.size() - offset)) return EFI_UNSUPPORTED;
  auto* out = static_cast<uint8_t*>(buffer);
  // The buffer advances in both modes, the register only in the plain one: three 16-bit reads at
  // 0x08 take 0x08, 0x0A and 0x0C, while the FIFO form reads 0x08 three times.
  for (UINTN i = 0; i < count; ++i) std::memcpy(out + i * unit, &config_[offset + (fifo ? 0 : i * unit)], unit);
  return EFI_SUCCESS;
}

EFI_STATUS PciFunction::configWrite(EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count, VOID* buffer) {
  if (buffer == nullptr || width >= EfiPciIoWidthMaximum) return EFI_INVALID_PARAMETER;
  const size_t unit = unitOf(width);
  const bool stepping = width < EfiPciIoWidthFifoUint8;
  const bool filling = width >= EfiPciIoWidthFillUint8;
  const uint64_t span = stepping ? uint64_t{unit} * count : unit;
  if (count != 0 && (offset > config_.size() || span > config_.size() - offset)) return EFI_UNSUPPORTED;
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    const size_t at = offset + (stepping ? i * unit : 0);
    const uint8_t* source = in + (filling ? 0 : i * unit);
    for (size_t b = 0; b < unit; ++b) {
      // Works byte by byte so that a wide write changes only its command part: a 32-bit write at
      // 0x04 stores two bytes and leaves the status register at 0x06 alone. Writes to other
      // registers are dropped, yet the call reports success. current_ does not follow a write made
      // here.
      if (at + b == 0x04 || at + b == 0x05) config_[at + b] = source[b];  // the command register
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS PciFunction::attributes(EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION operation, UINT64 attributes,
                                   UINT64* result) {
  switch (operation) {
    case EfiPciIoAttributeOperationGet:
    case EfiPciIoAttributeOperationSupported:
      // Queries return from here, so they do not reach the command register update below.
      if (result == nullptr) return EFI_INVALID_PARAMETER;
      *result = operation == EfiPciIoAttributeOperationGet ? current_ : supported_;
      return EFI_SUCCESS;
    case EfiPciIoAttributeOperationSet:
    case EfiPciIoAttributeOperationEnable:
      // A single unsupported bit refuses the whole request, before current_ or the command
      // register has changed.
      if ((attributes & ~supported_) != 0) return EFI_UNSUPPORTED;
      // Set replaces the mask while Enable adds to it: with I/O decoding on, setting only memory
      // decoding turns I/O off, and enabling it leaves both on.
      current_ = operation == EfiPciIoAttributeOperationSet ? attributes : current_ | attributes;
      break;
    case EfiPciIoAttributeOperationDisable:
      if ((attributes & ~supported_) != 0) return EFI_UNSUPPORTED;
      current_ &= ~attributes;
      break;
    default: return EFI_INVALID_PARAMETER;
  }
  // The command register follows the decoding attributes.
  uint16_t command = 0;
  if ((current_ & EFI_PCI_IO_ATTRIBUTE_IO) != 0) command |= 0x1;
  if ((current_ & EFI_PCI_IO_ATTRIBUTE_MEMORY) != 0) command |= 0x2;
  if ((current_ & EFI_PCI_IO_ATTRIBUTE_BUS_MASTER) != 0) command |= 0x4;
  // The register is rebuilt from current_ alone: I/O and bus mastering give 0x1 | 0x4 = 0x5, and
  // bits that configWrite had stored are overwritten.
  writeLe16(&config_[0x04], command);
  return EFI_SUCCESS;
}

}  // namespace qx::host
