// Finding the graphics outputs that a display controller's drivers produced.
#pragma once

#include <uefi/Uefi.h>

// The device paths of the graphics-output children of Controller, as one
// multi-instance path: every child the controller's protocols are open for
// BY_CHILD_CONTROLLER whose path ends in an ACPI _ADR node and that carries
// EFI_GRAPHICS_OUTPUT_PROTOCOL, and, for a child whose path ends in a
// hardware Controller node, that child's own graphics-output children. A
// child reached through several protocols appears once per protocol. NULL
// when there is none. Caller frees with FreePool.
EFI_DEVICE_PATH_PROTOCOL *GetGopDevicePath(EFI_HANDLE Controller);
