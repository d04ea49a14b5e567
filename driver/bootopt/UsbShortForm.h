// USB short forms: a path holding a USB class or USB WWID node in place of
// the path of the USB device, matched against the USB devices present.
#pragma once

#include <uefi/Protocol/UsbIo.h>
#include <uefi/Uefi.h>

// TRUE when Node is a USB class (3/15) or USB WWID (3/16) node.
BOOLEAN IsUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Node);

// TRUE when Node is a USB class node that the device matches: vendor and
// product unless the node holds 0xFFFF; class, subclass and protocol (of the
// device, or of the interface when the device class is 0) unless the node
// holds 0xFF.
BOOLEAN MatchUsbClass(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node);

// TRUE when Node is a USB WWID node whose vendor, product and interface
// number are the device's and whose serial number is the tail of the
// device's serial-number string in one of its languages.
BOOLEAN MatchUsbWwid(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node);

// The USB I/O handles, in handle order, whose device path begins with the
// first PrefixSize bytes of Path and whose device matches the USB class or
// WWID node at offset PrefixSize of Path. NULL with *Count 0 when there is
// none. Caller frees with FreePool.
EFI_HANDLE *FindUsbDevices(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PrefixSize, UINTN *Count);
