// Driver binding: how a UEFI driver model driver is tested against, started
// on and stopped from a controller (ConnectController / DisconnectController).
#pragma once

#include <uefi/Base.h>
#include <uefi/DevicePath.h>

// Declares the three entry points and the identity data that a driver publishes so the firmware
// can match it to controllers. Connecting calls Supported as a probe and Start after it succeeds;
// disconnecting calls Stop.
inline constexpr EFI_GUID gEfiDriverBindingProtocolGuid = {0x18A031AB, 0xB443, 0x4D1A, {0xA5, 0xC0, 0x0C, 0x09, 0x26, 0x1E, 0x9F, 0x71}};

struct EFI_DRIVER_BINDING_PROTOCOL;

// A probe must leave the controller as it found it, since it may run many times and on devices the
// driver does not manage.
typedef EFI_STATUS(EFIAPI* EFI_DRIVER_BINDING_SUPPORTED)(IN EFI_DRIVER_BINDING_PROTOCOL* This,
                                                          IN EFI_HANDLE ControllerHandle,
                                                          IN EFI_DEVICE_PATH_PROTOCOL* RemainingDevicePath OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_DRIVER_BINDING_START)(IN EFI_DRIVER_BINDING_PROTOCOL* This,
                                                      IN EFI_HANDLE ControllerHandle,
                                                      IN EFI_DEVICE_PATH_PROTOCOL* RemainingDevicePath OPTIONAL);
// With NumberOfChildren zero the driver lets go of the controller itself; otherwise it stops just
// the listed children.
typedef EFI_STATUS(EFIAPI* EFI_DRIVER_BINDING_STOP)(IN EFI_DRIVER_BINDING_PROTOCOL* This,
                                                     IN EFI_HANDLE ControllerHandle, IN UINTN NumberOfChildren,
                                                     IN EFI_HANDLE* ChildHandleBuffer OPTIONAL);

struct EFI_DRIVER_BINDING_PROTOCOL {
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START Start;
  EFI_DRIVER_BINDING_STOP Stop;
  // Among competing drivers, the higher number is tried first.
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};
static_assert(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == 48, "EFI_DRIVER_BINDING_PROTOCOL layout");
// Version fills bytes 24 to 27; four padding bytes then align ImageHandle to 32.
static_assert(offsetof(EFI_DRIVER_BINDING_PROTOCOL, Version) == 24, "EFI_DRIVER_BINDING_PROTOCOL layout");
static_assert(offsetof(EFI_DRIVER_BINDING_PROTOCOL, ImageHandle) == 32, "EFI_DRIVER_BINDING_PROTOCOL layout");
