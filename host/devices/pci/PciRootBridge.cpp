/*
 * Builds a root bridge's table of PCI functions from a tree of device nodes and answers
 * configuration accesses out of it. The constructor walks the tree once, numbering buses as it
 * descends, and gives each function the option ROM its own node describes. Afterwards a Pci.Read
 * or Pci.Write call goes from a captureless lambda, through the owner pointer stored beside the
 * protocol, to configAccess, which decodes the address and passes the access to the function found
 * there. functions_ owns the functions, while byAddress_ only borrows pointers to them. Memory,
 * I/O, polling, copying, mapping and buffer calls answer EFI_UNSUPPORTED.
 */
#include "host/devices/pci/PciRootBridge.h"

#include <cstring>

#include <uefi/PciExpansionRom.h>

#include "host/devices/pci/ExpansionRom.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/DescriptionValues.h"

namespace qx::host {
namespace {

// "option_rom" is the ROM's bytes in hex, or {"images": [...]} built as real
// images (host/devices/pci/ExpansionRom.h): each with "code_type" ("legacy",
// "efi" or a number), "size" in bytes, "vendor_id", "device_id" (the
// function's by default), "device_list", "revision" (3) and "class".
std::vector<uint8_t> optionRomOf(const DeviceNode& node) {
  auto rom = node.spec.find("option_rom");
  if (rom == node.spec.end()) return {};
  const DescriptionNode description(*rom, node.where + ".option_rom");
  if (!description.isObject()) return readHexBytes(description);
  description.allowOnly({"images"});
  std::vector<ExpansionRomImageSpec> images;
  for (const DescriptionNode& entry : description.at("images").items()) {
    entry.allowOnly({"code_type", "size", "vendor_id", "device_id", "device_list", "revision", "class"});
    ExpansionRomImageSpec spec;
    // The function's own identity goes in first, so an image entry that names none matches its
    // function; the entry's keys below then override it one by one, which is why they have to come
    // later.
    spec.vendorId = static_cast<uint16_t>(node.number("vendor_id", 0x8086));
    spec.deviceId = static_cast<uint16_t>(node.number("device_id", 0xFFFF));
    spec.classCode = static_cast<uint32_t>(node.number("class", 0xFF0000));
    if (auto type = entry.find("code_type")) {
      if (type->isString() && type->asString() == "legacy") {
        spec.codeType = PCI_CODE_TYPE_PCAT_IMAGE;
      } else if (type->isString() && type->asString() == "efi") {
        spec.codeType = PCI_CODE_TYPE_EFI_IMAGE;
      } else {
        // Anything but the two known words ends up here, another string included, and is read as a
        // number for the one-byte code type field.
        spec.codeType = static_cast<uint8_t>(type->asUnsigned(0xFF));
      }
    }
    // The image length in a PCI ROM is a 16-bit count of 512-byte units, hence 0xFFFF * 512 =
    // 33,553,920 bytes.
    if (auto size = entry.find("size")) spec.size = size->asUnsigned(0xFFFF * 512);
    if (auto vendor = entry.find("vendor_id")) spec.vendorId = static_cast<uint16_t>(vendor->asUnsigned(0xFFFF));
    if (auto device = entry.find("device_id")) spec.deviceId = static_cast<uint16_t>(device->asUnsigned(0xFFFF));
    if (auto list = entry.find("device_list")) {
      for (const DescriptionNode& id : list->items())
        spec.deviceList.push_back(static_cast<uint16_t>(id.asUnsigned(0xFFFF)));
    }
    if (auto revision = entry.find("revision")) spec.revision = static_cast<uint8_t>(revision->asUnsigned(0xFF));
    if (auto classCode = entry.find("class")) spec.classCode = static_cast<uint32_t>(classCode->asUnsigned(0xFFFFFF));
    images.push_back(std::move(spec));
  }
  // An empty list is an error rather than "no ROM": a function without a ROM leaves out
  // "option_rom" and has already returned an empty vector above.
  if (images.empty()) description.at("images").fail("a ROM holds at least one image");
  return buildExpansionRom(images);
}

}  // namespace

PciRootBridge::PciRootBridge(DeviceNode& bridge) : bridge_(bridge) {
  uint8_t bus = static_cast<uint8_t>(bridge.number("bus", 0));
  // lastBus is the highest bus number given out so far. It starts at the root's own bus, so the
  // first bridge found gets bus + 1.
  uint8_t lastBus = bus;
  addFunctions(bridge, bus, lastBus);

  interface_.owner = this;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL& p = interface_.protocol;
  p.SegmentNumber = static_cast<UINT32>(bridge.number("segment", 0));
  auto unsupportedPoll = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64, UINT64,
                            UINT64, UINT64, UINT64*) EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  auto unsupportedAccess = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64, UINTN,
                              VOID*) EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.PollMem = unsupportedPoll;
  p.PollIo = unsupportedPoll;
  p.Mem = {unsupportedAccess, unsupportedAccess};
  p.Io = {unsupportedAccess, unsupportedAccess};
  p.Pci.Read = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* self, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address,
                  UINTN count, VOID* buffer) EFIAPI -> EFI_STATUS {
    // The cast works because protocol is the first member of Interface, so both share one address.
    // Moving it within the struct would break both accessors.
    return reinterpret_cast<Interface*>(self)->owner->configAccess(false, width, address, count, buffer);
  };
  p.Pci.Write = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* self, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address,
                   UINTN count, VOID* buffer) EFIAPI -> EFI_STATUS {
    return reinterpret_cast<Interface*>(self)->owner->configAccess(true, width, address, count, buffer);
  };
  p.CopyMem = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64, UINT64, UINTN)
                  EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.Map = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION, VOID*, UINTN*,
             EFI_PHYSICAL_ADDRESS*, VOID**) EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.Unmap = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, VOID*) EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.AllocateBuffer = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN, VOID**, UINT64)
                         EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  p.FreeBuffer = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, UINTN, VOID*) EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
  // Memory and I/O writes are refused above, so there is nothing posted to flush.
  p.Flush = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*) EFIAPI -> EFI_STATUS { return EFI_SUCCESS; };
  p.GetAttributes = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, UINT64* supports, UINT64* attributes) EFIAPI -> EFI_STATUS {
    // Either pointer may be null, but not both. No attributes are supported or set, which is why
    // SetAttributes below accepts only 0.
    if (supports == nullptr && attributes == nullptr) return EFI_INVALID_PARAMETER;
    if (supports != nullptr) *supports = 0;
    if (attributes != nullptr) *attributes = 0;
    return EFI_SUCCESS;
  };
  p.SetAttributes = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, UINT64 attributes, UINT64*, UINT64*)
                        EFIAPI -> EFI_STATUS { return attributes == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED; };
  p.Configuration = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, VOID**) EFIAPI -> EFI_STATUS { return EFI_UNSUPPORTED; };
}

// Adds the functions on one bus and recurses into each bridge before going on to its next sibling.
// lastBus is shared by reference through the whole recursion, so numbers are not reused between
// branches: on root bus 0, a bridge A holding a bridge B, followed by a bridge C, gives A = 1, B =
// 2 and C = 3.
void PciRootBridge::addFunctions(DeviceNode& parent, uint8_t bus, uint8_t& lastBus) {
  for (auto& child : parent.children) {
    if (child->type != "pci") throw DescriptionError(child->where, "a PCI bus holds only \"pci\" devices");
    // Device numbers have five bits and function numbers three. configAccess applies the same
    // masks, so keys stored here and keys looked up there agree.
    const PciLocation location{static_cast<uint32_t>(bridge_.number("segment", 0)), bus,
                               static_cast<uint8_t>(child->number("device", 0) & 0x1F),
                               static_cast<uint8_t>(child->number("function", 0) & 0x07)};
    // The shift drops the programming interface: 0x060401 >> 8 is 0x0604, so a bridge is
    // recognised whatever its last byte is.
    const bool bridge = (child->number("class", 0) >> 8) == 0x0604;
    const uint8_t secondary = bridge ? ++lastBus : 0;
    auto function = std::make_unique<PciFunction>(*child, location, secondary, optionRomOf(*child));
    // The map keeps a raw pointer taken before the unique_ptr is moved into functions_. It stays
    // valid because the move transfers ownership without relocating the PciFunction.
    if (!byAddress_.emplace(std::make_tuple(bus, location.device, location.function), function.get()).second) {
      throw DescriptionError(child->where, "a second PCI function at this device and function number");
    }
    // Recording the function before recursing is what puts a bridge ahead of its children in
    // functions().
    functions_.push_back({child.get(), std::move(function)});
    if (bridge) {
      addFunctions(*child, secondary, lastBus);
    }
  }
}

// Decodes an EFI_PCI_ADDRESS: register in the lowest byte, then function, device and bus, with an
// extended register in the upper 32 bits. For example 0x01020010 is bus 1, device 2, function 0,
// register 0x10.
EFI_STATUS PciRootBridge::configAccess(bool write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address,
                                       UINTN count, VOID* buffer) {
  if (buffer == nullptr || width >= EfiPciWidthMaximum) return EFI_INVALID_PARAMETER;
  const uint8_t bus = static_cast<uint8_t>(address >> 24), device = static_cast<uint8_t>(address >> 16),
                function = static_cast<uint8_t>(address >> 8);
  // A nonzero extended register replaces the low byte, so 0x100 in the upper half selects register
  // 0x100, which lies past the 256 bytes a function holds.
  const uint32_t reg =
      (address >> 32) != 0 ? static_cast<uint32_t>(address >> 32) : static_cast<uint32_t>(address & 0xFF);
  auto found = byAddress_.find({bus, static_cast<uint8_t>(device & 0x1F), static_cast<uint8_t>(function & 0x07)});
  // Both UEFI width enumerations list the same widths in the same order, so the value carries over
  // unchanged.
  const auto pciWidth = static_cast<EFI_PCI_IO_PROTOCOL_WIDTH>(width);
  if (found == byAddress_.end()) {
    // A bus scan probes empty slots, so a missing function is no error: reads give ones and writes
    // are dropped, both with EFI_SUCCESS.
    if (!write && count != 0) {
      // The low two bits of the width hold the log2 of the unit size, also for the FIFO widths:
      // EfiPciWidthFifoUint16 is 5, 5 & 3 is 1, so the unit is 2 bytes and a count of 3 fills 6
      // bytes.
      const size_t unit = size_t{1} << (width & 0x03);
      std::memset(buffer, 0xFF, count * unit);
    }
    return EFI_SUCCESS;
  }
  return write ? found->second->configWrite(pciWidth, reg, count, buffer)
               : found->second->configRead(pciWidth, reg, count, buffer);
}

}  // namespace qx::host
