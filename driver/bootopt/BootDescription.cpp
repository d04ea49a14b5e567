/*
 * Turns what a device handle reports about itself into one line of text for a boot option.
 * Block-device enumeration tries the builders in a fixed order, from USB strings and disk identify
 * data to a generic text, and keeps the first result that isn't NULL, so NULL here sends it on to
 * the next source. The static helpers find a protocol on the handle or on a parent along its
 * device path, and the driver that manages a controller. Names obtained from a driver remain that
 * driver's property: the NVMe builder copies what it needs, while GetLoadFileControllerName
 * returns the driver's string itself.
 */
#include "driver/bootopt/BootDescription.h"

#include <qx/BootDeviceServices.h>
#include <qx/NvmeDiskInfo.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/ComponentName.h>
#include <uefi/Protocol/DiskInfo.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/UsbIo.h>

#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/Print.h"

static constexpr UINT16 UsbEnglish = 0x0409;
static constexpr UINT32 IdentifyDataSize = 512;
// Byte 54 is word 27 of the ATA identify data, where the 40-byte model number begins. Its text
// needs 41 CHAR16 with the terminator, 82 bytes, which the 84-byte buffer holds.
static constexpr UINTN ModelNumberOffset = 54;
static constexpr UINTN ModelNumberSize = 40;
static constexpr UINTN ModelBufferSize = 84;
static constexpr UINT32 InquiryDataSize = 96;
// Sized for the longest SCSI text: 8 vendor characters, a space, 16 product characters and the
// terminator are 26 CHAR16, 52 bytes. Taking more of the inquiry data into the text means raising
// this too.
static constexpr UINTN InquiryBufferSize = 52;
static constexpr UINTN NvmeModelMaxLength = 39;
static constexpr UINTN NvmeSerialMaxLength = 19;
// A platform's description is one line of text.
static constexpr UINTN PlatformDescriptionMaxLength = 1024;
static constexpr UINT16 FloppyEisaNumber = 0x0604;

// A subtype has a meaning only together with the node type: 5 is a controller among hardware nodes
// and USB among messaging nodes. ControllerSubType is compared for hardware nodes, the constants
// after it for messaging nodes.
static constexpr UINT8 ControllerSubType = 5;
static constexpr UINT8 AtapiSubType = 0x01;
static constexpr UINT8 ScsiSubType = 0x02;
static constexpr UINT8 UsbSubType = 0x05;
static constexpr UINT8 MacSubType = 0x0B;
static constexpr UINT8 Ipv4SubType = 0x0C;
static constexpr UINT8 Ipv6SubType = 0x0D;
static constexpr UINT8 LogicalUnitSubType = 0x11;
static constexpr UINT8 SataSubType = 0x12;
static constexpr UINT8 IscsiSubType = 0x14;
static constexpr UINT8 NvmeSubType = 0x17;
static constexpr UINT8 UriSubType = 0x18;

// A NULL handle gives NULL just as a missing protocol does, so the result of FindOnPath can be
// passed in unchecked. The interface belongs to whoever installed it and must not be freed.
// Nothing ties T to Protocol; the caller has to name a matching pair.
template <typename T>
static T *HandleInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
  VOID *Interface = NULL;
  if (Handle == NULL || EFI_ERROR(gBS->HandleProtocol(Handle, Protocol, &Interface))) {
    return NULL;
  }
  return static_cast<T *>(Interface);
}

// The handle carrying Protocol nearest to the end of Handle's device path.
static EFI_HANDLE FindOnPath(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
  // LocateDevicePath moves the pointer it is given past the part it matched, so it gets this local
  // copy.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePathFromHandle(Handle);
  EFI_HANDLE Found = NULL;
  if (Remaining == NULL || EFI_ERROR(gBS->LocateDevicePath(Protocol, &Remaining, &Found))) {
    return NULL;
  }
  return Found;
}

// Index 0 is how a USB descriptor says that it has no such string, so the device isn't asked. A
// string that does come back is a pool buffer, which GetUsbDescription frees.
static CHAR16 *FetchUsbString(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Index) {
  CHAR16 *String = NULL;
  if (Index == 0 || EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, UsbEnglish, Index, &String))) {
    return NULL;
  }
  return String;
}

// The agent that opened some protocol of Controller BY_DRIVER.
static EFI_HANDLE FindManagingDriver(EFI_HANDLE Controller) {
  EFI_GUID **Protocols = NULL;
  UINTN ProtocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Controller, &Protocols, &ProtocolCount))) {
    return NULL;
  }
  // The first match ends both loops through their Driver == NULL conditions rather than by a
  // return, so that Entries and Protocols are still freed. A protocol whose open list can't be
  // read is skipped.
  EFI_HANDLE Driver = NULL;
  for (UINTN Protocol = 0; Protocol < ProtocolCount && Driver == NULL; Protocol++) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
    UINTN EntryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Controller, Protocols[Protocol], &Entries, &EntryCount))) {
      continue;
    }
    for (UINTN Entry = 0; Entry < EntryCount && Driver == NULL; Entry++) {
      if ((Entries[Entry].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
          Entries[Entry].ControllerHandle == Controller) {
        Driver = Entries[Entry].AgentHandle;
      }
    }
    FreePool(Entries);
  }
  FreePool(Protocols);
  return Driver;
}

// The driver's name for Controller (and Child), through its component-name
// protocol (version 2 first), asked in the languages the protocol lists.
static CHAR16 *ControllerNameOf(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child) {
  CHAR16 *Name = NULL;
  // A driver that carries version 2 is asked through that alone: when the call fails, version 1 is
  // not tried. The name is the driver's own string, so callers must neither change nor free it.
  if (auto *Name2 = HandleInterface<EFI_COMPONENT_NAME2_PROTOCOL>(Driver, &gEfiComponentName2ProtocolGuid)) {
    if (!EFI_ERROR(Name2->GetControllerName(Name2, Controller, Child, Name2->SupportedLanguages, &Name))) {
      return Name;
    }
    return NULL;
  }
  if (auto *Name1 = HandleInterface<EFI_COMPONENT_NAME_PROTOCOL>(Driver, &gEfiComponentNameProtocolGuid)) {
    if (!EFI_ERROR(Name1->GetControllerName(Name1, Controller, Child, Name1->SupportedLanguages, &Name))) {
      return Name;
    }
  }
  return NULL;
}

// Only computes a length and leaves the text alone, because it runs on the driver's own name
// string. A text of nothing but spaces gives 0.
static UINTN TrimTrailingSpaces(const CHAR16 *Text, UINTN Length) {
  while (Length > 0 && Text[Length - 1] == u' ') {
    Length--;
  }
  return Length;
}

// TRUE when nothing but logical-unit nodes follows Node.
static BOOLEAN IsLastBeforeEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  const EFI_DEVICE_PATH_PROTOCOL *Next = NextDevicePathNode(Node);
  while (!IsDevicePathEndType(Next) && IsDevicePathNodeType(Next, MESSAGING_DEVICE_PATH, LogicalUnitSubType)) {
    Next = NextDevicePathNode(Next);
  }
  return IsDevicePathEndType(Next);
}

// The text for a node, or NULL to walk on.
static const CHAR16 *MiscTextForNode(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *Path,
                                     const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // The media facts come from the handle being described, whichever node is being looked at.
  // Missing media information counts as not removable.
  auto *BlockIo = HandleInterface<EFI_BLOCK_IO_PROTOCOL>(Handle, &gEfiBlockIoProtocolGuid);
  const BOOLEAN Removable = BlockIo != NULL && BlockIo->Media != NULL && BlockIo->Media->RemovableMedia;
  switch (DevicePathType(Node)) {
    case HARDWARE_DEVICE_PATH:
      if (DevicePathSubType(Node) == ControllerSubType) {
        if (BlockIo == NULL) {
          return u"Misc Device";
        }
        return Removable ? u"Removable Disk" : u"Hard Drive";
      }
      return NULL;
    case ACPI_DEVICE_PATH:
      // The 32-bit hardware ID lies in bytes 4 to 7, hence the length of at least 8 before it is
      // read. Its upper half is the product number: 0x060441D0 >> 16 is 0x0604, a floppy. The
      // lower half, the vendor code, is not compared.
      if ((DevicePathSubType(Node) == 1 || DevicePathSubType(Node) == 2) && DevicePathNodeLength(Node) >= 8 &&
          ReadUnaligned32(reinterpret_cast<const UINT8 *>(Node) + 4) >> 16 == FloppyEisaNumber) {
        return u"Floppy";
      }
      return NULL;
    case MESSAGING_DEVICE_PATH:
      // A messaging node names the device only where the path ends with it, logical units aside.
      // USB followed by a unit node is accepted; SATA followed by a partition node gives NULL and
      // the walk goes on.
      if (!IsLastBeforeEnd(Node)) {
        return NULL;
      }
      switch (DevicePathSubType(Node)) {
        case AtapiSubType:
        case SataSubType:
          if (BlockIo == NULL) {
            return u"Misc Device";
          }
          return Removable ? u"DVD/CDROM" : u"Hard Drive";
        case ScsiSubType:
          return u"SCSI Device";
        case UsbSubType:
          return u"USB Device";
        case MacSubType:
        case IscsiSubType:
        case NvmeSubType:
          return u"Misc Device";
        case Ipv4SubType:
          // The whole path is searched, since the IP node is the last one here and a Wi-Fi node
          // would come before it.
          return HasWiFiNode(Path) ? u"Wi-Fi IPV4 Network" : u"IPV4 Network";
        case Ipv6SubType:
          return HasWiFiNode(Path) ? u"Wi-Fi IPV6 Network" : u"IPV6 Network";
        case UriSubType:
          return u"Http";
        default:
          return NULL;
      }
    default:
      return NULL;
  }
}

// Written never overtakes Read, which is what makes packing in place possible. A space is kept
// only after a character that isn't one, so a single trailing space survives: "  A  B " becomes "A
// B ".
VOID EliminateExtraSpaces(CHAR16 *String) {
  if (String == NULL) {
    return;
  }
  UINTN Written = 0;
  for (UINTN Read = 0; String[Read] != 0; Read++) {
    if (String[Read] == u' ' && (Written == 0 || String[Written - 1] == u' ')) {
      continue;
    }
    String[Written++] = String[Read];
  }
  String[Written] = 0;
}

CHAR16 *GetUsbDescription(EFI_HANDLE Handle) {
  // USB I/O sits on the USB device and not on a disk stacked above it, so it is looked for along
  // the path. For a handle that lies on no USB device this is NULL, and so is the result.
  EFI_HANDLE UsbHandle = FindOnPath(Handle, &gEfiUsbIoProtocolGuid);
  auto *UsbIo = HandleInterface<EFI_USB_IO_PROTOCOL>(UsbHandle, &gEfiUsbIoProtocolGuid);
  if (UsbIo == NULL) {
    return NULL;
  }
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  if (EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return NULL;
  }
  CHAR16 *Parts[3] = {FetchUsbString(UsbIo, Device.StrManufacturer), FetchUsbString(UsbIo, Device.StrProduct),
                      FetchUsbString(UsbIo, Device.StrSerialNumber)};
  if (Parts[0] == NULL && Parts[1] == NULL && Parts[2] == NULL) {
    return NULL;
  }
  UINTN Length = 0;
  for (CHAR16 *Part : Parts) {
    Length += Part != NULL ? StrLen(Part) : 0;
  }
  // Two bytes per character, plus 6 for the two spaces and the terminator. A missing part leaves a
  // double space: "Acme", nothing and "123" print as "Acme  123", which EliminateExtraSpaces
  // shrinks to "Acme 123".
  const UINTN Size = Length * 2 + 6;
  auto *Description = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Description != NULL) {
    FormatString(Description, Size, u"%s %s %s", Parts[0] != NULL ? Parts[0] : u"", Parts[1] != NULL ? Parts[1] : u"",
                 Parts[2] != NULL ? Parts[2] : u"");
    EliminateExtraSpaces(Description);
  }
  for (CHAR16 *Part : Parts) {
    FreePool(Part);
  }
  return Description;
}

CHAR16 *GetDiskInfoDescription(EFI_HANDLE Handle) {
  auto *DiskInfo = HandleInterface<EFI_DISK_INFO_PROTOCOL>(Handle, &gEfiDiskInfoProtocolGuid);
  if (DiskInfo == NULL) {
    return NULL;
  }
  CHAR16 *Description = NULL;
  if (CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoAhciInterfaceGuid) ||
      CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoIdeInterfaceGuid)) {
    UINT8 Identify[IdentifyDataSize] = {};
    UINT32 Size = sizeof(Identify);
    if (EFI_ERROR(DiskInfo->Identify(DiskInfo, Identify, &Size))) {
      return NULL;
    }
    Description = static_cast<CHAR16 *>(AllocateZeroPool(ModelBufferSize));
    if (Description == NULL) {
      return NULL;
    }
    // ATA strings hold two characters per word, the first in the high byte.
    for (UINTN Index = 0; Index < ModelNumberSize; Index += 2) {
      // Bytes I, D, K, S at offsets 54 to 57 come out as "DISK". The space padding behind a short
      // model shrinks to one space at the end of the function.
      Description[Index] = Identify[ModelNumberOffset + Index + 1];
      Description[Index + 1] = Identify[ModelNumberOffset + Index];
    }
  } else if (CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoScsiInterfaceGuid)) {
    UINT8 Inquiry[InquiryDataSize] = {};
    UINT32 Size = sizeof(Inquiry);
    if (EFI_ERROR(DiskInfo->Inquiry(DiskInfo, Inquiry, &Size))) {
      return NULL;
    }
    Description = static_cast<CHAR16 *>(AllocateZeroPool(InquiryBufferSize));
    if (Description == NULL) {
      return NULL;
    }
    UINTN Written = 0;
    // Bytes 8 to 15 are the vendor and 16 to 31 the product. A zero byte ends its field early, and
    // Written keeps the text free of gaps; otherwise a short vendor would leave a terminator in
    // front of the product.
    for (UINTN Index = 8; Index < 16 && Inquiry[Index] != 0; Index++) {
      Description[Written++] = Inquiry[Index];
    }
    Description[Written++] = u' ';
    for (UINTN Index = 16; Index < 32 && Inquiry[Index] != 0; Index++) {
      Description[Written++] = Inquiry[Index];
    }
  } else {
    return NULL;
  }
  EliminateExtraSpaces(Description);
  return Description;
}

CHAR16 *NvmeDescriptionFromControllerName(const CHAR16 *Name) {
  if (Name == NULL) {
    return NULL;
  }
  const CHAR16 *Dash = Name;
  while (*Dash != 0 && *Dash != u'-') {
    Dash++;
  }
  if (*Dash == 0) {
    return NULL;
  }
  const CHAR16 *Model = Dash + 1;
  // For "SN12  -Disk A  " the model is trimmed to 6 characters and the serial from 6 to 4, giving
  // "Disk A-SN12". A later "-" does not end the model; only the end of the name or the
  // 39-character limit does.
  const UINTN ModelLength = TrimTrailingSpaces(Model, StrnLenS(Model, NvmeModelMaxLength));
  // The serial is the text before the "-": a name whose serial is shorter
  // than 19 characters must not lend the model to it.
  const UINTN SerialPart = static_cast<UINTN>(Dash - Name);
  const UINTN SerialLength =
      TrimTrailingSpaces(Name, SerialPart < NvmeSerialMaxLength ? SerialPart : NvmeSerialMaxLength);
  // CopyMem brings no terminator along, so it comes from the zeroed memory behind the text. The
  // example above takes (6 + 1 + 4) * 2 + 6 = 28 bytes, 22 of them text.
  const UINTN Size = (ModelLength + 1 + SerialLength) * 2 + 6;
  auto *Description = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Description == NULL) {
    return NULL;
  }
  CopyMem(Description, Model, ModelLength * sizeof(CHAR16));
  Description[ModelLength] = u'-';
  CopyMem(Description + ModelLength + 1, Name, SerialLength * sizeof(CHAR16));
  return Description;
}

CHAR16 *GetNvmeDescription(EFI_HANDLE Handle) { return GetNvmeDescriptionWithMemo(Handle, NULL); }

CHAR16 *GetNvmeDescriptionWithMemo(EFI_HANDLE Handle, CONTROLLER_DRIVER_MEMO *Memo) {
  auto *DiskInfo = HandleInterface<EFI_DISK_INFO_PROTOCOL>(Handle, &gEfiDiskInfoProtocolGuid);
  // Other kinds of disk leave here before any search, with the memo untouched for the next
  // namespace.
  if (DiskInfo == NULL || !CompareGuid(&DiskInfo->Interface, &NvmeDiskInfoInterfaceGuid)) {
    return NULL;
  }
  EFI_HANDLE Controller = FindOnPath(Handle, &gEfiPciIoProtocolGuid);
  EFI_HANDLE Driver = NULL;
  // A hit counts even when the remembered Driver is NULL, so a controller without a driver isn't
  // searched again. The memo holds one controller, replaced when another comes up, and is not
  // compared with the present state: it must not be kept across a change of the drivers bound to
  // that controller.
  if (Controller != NULL && Memo != NULL && Memo->Controller == Controller) {
    Driver = Memo->Driver;
  } else if (Controller != NULL) {
    Driver = FindManagingDriver(Controller);
    if (Memo != NULL) {
      Memo->Controller = Controller;
      Memo->Driver = Driver;
    }
  }
  // The namespace's handle is passed as the child, so the answer can differ between namespaces of
  // one controller. That is why the memo keeps the driver and not the name.
  const CHAR16 *Name = Driver != NULL ? ControllerNameOf(Driver, Controller, Handle) : NULL;
  if (Name == NULL) {
    return NULL;
  }
  return NvmeDescriptionFromControllerName(Name);
}

CHAR16 *GetPlatformDescription(EFI_HANDLE Handle) {
  // The installed interface is the text itself, not a structure pointing to it. At most 1024
  // characters are taken, longer text is cut, and the extra zeroed CHAR16 ends the copy.
  const auto *Text = HandleInterface<const CHAR16>(Handle, &BootDescriptionProtocolGuid);
  if (Text == NULL) {
    return NULL;
  }
  const UINTN Length = StrnLenS(Text, PlatformDescriptionMaxLength);
  auto *Copy = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Copy != NULL) {
    CopyMem(Copy, Text, Length * sizeof(CHAR16));
  }
  return Copy;
}

CHAR16 *GetMiscDescription(EFI_HANDLE Handle) {
  const EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
  if (Path == NULL) {
    return AllocateCopyString(u"Misc Device");
  }
  // Nodes are tried from the root on, and the first with a text decides. On a path of PCI root,
  // PCI and SATA the first two give NULL and the SATA node decides; with a partition node behind
  // it none does, and the fallback below applies.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    if (const CHAR16 *Text = MiscTextForNode(Handle, Path, Node)) {
      return AllocateCopyString(Text);
    }
  }
  return AllocateCopyString(u"Misc Device");
}

CHAR16 *GetLoadFileControllerName(EFI_HANDLE Handle) {
  EFI_HANDLE Controller = FindOnPath(Handle, &gEfiPciIoProtocolGuid);
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, NULL, NULL, &Count, &Handles))) {
    return NULL;
  }
  // One pass over the open lists of every handle collects both relations. Parent is the handle
  // with a protocol opened on behalf of Handle as its child; Driver is the agent that opened a
  // protocol BY_DRIVER for the PCI controller. The scan doesn't stop at a match, so the last one
  // found counts.
  EFI_HANDLE Parent = NULL;
  EFI_HANDLE Driver = NULL;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_GUID **Protocols = NULL;
    UINTN ProtocolCount = 0;
    if (EFI_ERROR(gBS->ProtocolsPerHandle(Handles[Index], &Protocols, &ProtocolCount))) {
      continue;
    }
    for (UINTN Protocol = 0; Protocol < ProtocolCount; Protocol++) {
      EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
      UINTN EntryCount = 0;
      if (EFI_ERROR(gBS->OpenProtocolInformation(Handles[Index], Protocols[Protocol], &Entries, &EntryCount))) {
        continue;
      }
      for (UINTN Entry = 0; Entry < EntryCount; Entry++) {
        if ((Entries[Entry].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
            Entries[Entry].ControllerHandle == Handle) {
          Parent = Handles[Index];
        }
        if (Controller != NULL && (Entries[Entry].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
            Entries[Entry].ControllerHandle == Controller) {
          Driver = Entries[Entry].AgentHandle;
        }
      }
      FreePool(Entries);
    }
    FreePool(Protocols);
  }
  FreePool(Handles);
  // The driver is asked about Controller with Parent, not Handle, as the child, so the question
  // can't be put unless all three are known.
  if (Parent == NULL || Controller == NULL || Driver == NULL) {
    return NULL;
  }
  return ControllerNameOf(Driver, Controller, Parent);
}
