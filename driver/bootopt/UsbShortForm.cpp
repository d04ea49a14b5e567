/*
 * Matches USB devices that already have USB I/O against a class or WWID node, comparing fields
 * read at fixed byte offsets in the node with the device's descriptors. FindUsbDevices narrows the
 * handles by path prefix, then offers each one to both matchers; each matcher checks the node type
 * itself, so at most one can accept. Nothing is connected here, so a device without USB I/O is
 * found only by a new call after it is connected.
 */
#include "driver/bootopt/UsbShortForm.h"

#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

static constexpr UINT8 UsbClassSubType = 15;
static constexpr UINT8 UsbWwidSubType = 16;
// Header 4, vendor 2, product 2, then class, subclass and protocol 1 each: 11 bytes.
static constexpr UINTN UsbClassNodeSize = 11;
// Header 4 plus three 16-bit fields; the serial number fills the rest of the node.
static constexpr UINTN UsbWwidHeaderSize = 10;
static constexpr UINT16 AnyId = 0xFFFF;
static constexpr UINT8 AnyClass = 0xFF;

static BOOLEAN IsNode(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 SubType, UINTN MinimumSize) {
  // The length test lets the matchers read their fixed fields without further bounds checks.
  return Node != NULL && DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == SubType &&
         DevicePathNodeLength(Node) >= MinimumSize;
}

// Only Wanted can be the wildcard. Class bytes widen to 16 bits, so they need AnyClass (0x00FF),
// not AnyId.
static BOOLEAN Matches(UINT16 Wanted, UINT16 Actual, UINT16 Any) { return Wanted == Any || Wanted == Actual; }

// TRUE when the last Length characters of String equal Tail.
static BOOLEAN EndsWith(const CHAR16 *String, const UINT8 *Tail, UINTN Length) {
  const UINTN StringLength = StrLen(String);
  if (StringLength < Length) {
    return FALSE;
  }
  // With 12 characters and Length 4, the comparison starts at index 8.
  const CHAR16 *Start = String + (StringLength - Length);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Start[Index] != ReadUnaligned16(Tail + Index * 2)) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN IsUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsNode(Node, UsbClassSubType, UsbClassNodeSize) || IsNode(Node, UsbWwidSubType, UsbWwidHeaderSize);
}

BOOLEAN MatchUsbClass(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (UsbIo == NULL || !IsNode(Node, UsbClassSubType, UsbClassNodeSize)) {
    return FALSE;
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Node);
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  if (EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return FALSE;
  }
  if (!Matches(ReadUnaligned16(Bytes + 4), Device.IdVendor, AnyId) ||
      !Matches(ReadUnaligned16(Bytes + 6), Device.IdProduct, AnyId)) {
    return FALSE;
  }
  UINT8 Class = Device.DeviceClass;
  UINT8 SubClass = Device.DeviceSubClass;
  UINT8 Protocol = Device.DeviceProtocol;
  // Device class 0 means the class is defined per interface, so all three values are taken from
  // there together.
  if (Class == 0) {
    EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
    if (EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
      return FALSE;
    }
    Class = Interface.InterfaceClass;
    SubClass = Interface.InterfaceSubClass;
    Protocol = Interface.InterfaceProtocol;
  }
  return Matches(Bytes[8], Class, AnyClass) && Matches(Bytes[9], SubClass, AnyClass) &&
         Matches(Bytes[10], Protocol, AnyClass);
}

BOOLEAN MatchUsbWwid(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (UsbIo == NULL || !IsNode(Node, UsbWwidSubType, UsbWwidHeaderSize)) {
    return FALSE;
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Node);
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
  if (EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device)) ||
      EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
    return FALSE;
  }
  // There are no wildcards here: 0xFFFF is compared as an ordinary value. String index 0 means the
  // device has no serial number.
  if (ReadUnaligned16(Bytes + 6) != Device.IdVendor || ReadUnaligned16(Bytes + 8) != Device.IdProduct ||
      ReadUnaligned16(Bytes + 4) != Interface.InterfaceNumber || Device.StrSerialNumber == 0) {
    return FALSE;
  }
  const UINT8 *Serial = Bytes + UsbWwidHeaderSize;
  // A 26-byte node holds (26 - 10) / 2 = 8 characters, or 7 once a terminating null is dropped,
  // since StrLen does not count one either.
  UINTN Length = (DevicePathNodeLength(Node) - UsbWwidHeaderSize) / 2;
  if (Length > 0 && ReadUnaligned16(Serial + (Length - 1) * 2) == 0) {
    Length--;
  }

  UINT16 *Languages = NULL;
  UINT16 TableSize = 0;
  if (EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &TableSize)) || Languages == NULL) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  // TableSize is in bytes: 4 means two languages. One that cannot be read is skipped.
  for (UINTN Index = 0; Index < TableSize / sizeof(UINT16) && !Found; Index++) {
    CHAR16 *String = NULL;
    if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, Languages[Index], Device.StrSerialNumber, &String)) ||
        String == NULL) {
      continue;
    }
    Found = EndsWith(String, Serial, Length);
    FreePool(String);
  }
  return Found;
}

EFI_HANDLE *FindUsbDevices(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PrefixSize, UINTN *Count) {
  *Count = 0;
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, NULL, &HandleCount, &Handles))) {
    return NULL;
  }
  const auto *Node =
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Path) + PrefixSize);
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_USB_IO_PROTOCOL *UsbIo = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo)))) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Handles[Index]);
    // The size is checked first so that CompareMem stays inside the device's path. With PrefixSize
    // 0, even a handle without a path is kept.
    if (PrefixSize > 0 && (DevicePath == NULL || GetDevicePathSize(DevicePath) < PrefixSize ||
                           CompareMem(DevicePath, Path, PrefixSize) != 0)) {
      continue;
    }
    if (MatchUsbClass(UsbIo, Node) || MatchUsbWwid(UsbIo, Node)) {
      // Matches are packed to the front of the same buffer. Kept never passes Index, so no
      // unvisited handle is overwritten: matches at 1 and 3 move to 0 and 1.
      Handles[Kept++] = Handles[Index];
    }
  }
  if (Kept == 0) {
    FreePool(Handles);
    return NULL;
  }
  *Count = Kept;
  return Handles;
}
