// Detection of the TPM's register interface (TIS, FIFO or CRB) from the
// TCG PC Client PTP locality-0 register block, recorded in the platform's
// TPM settings for the TPM drivers that run later.
#pragma once

#include <uefi/Uefi.h>

// Settings of TpmSettingsTokenSpaceGuid (DynamicSettings.h).
inline constexpr UINTN ActiveTpmInterfaceTypeToken = 0x1001E;
inline constexpr UINTN CrbIdleBypassToken = 0x1001F;

// Values of ActiveTpmInterfaceType; TpmSettingNotDetected also marks an
// undetected CrbIdleBypass.
inline constexpr UINT8 TpmInterfaceTis = 0;
inline constexpr UINT8 TpmInterfaceFifo = 1;
inline constexpr UINT8 TpmInterfaceCrb = 2;
inline constexpr UINT8 TpmInterfaceNone = 3;
inline constexpr UINT8 TpmSettingNotDetected = 0xFF;

// Locality-0 register block and the registers read.
inline constexpr UINT64 TpmLocality0Base = 0xFED40000;
inline constexpr UINT64 TpmAccessRegister = 0x00;               // TPM_ACCESS_0, 8 bits
inline constexpr UINT64 TpmInterfaceCapabilityRegister = 0x14;  // TPM_INTF_CAPABILITY_0, 32 bits
inline constexpr UINT64 TpmInterfaceIdRegister = 0x30;          // TPM_INTERFACE_ID_0, 32 bits

// Fills ActiveTpmInterfaceType when it still holds TpmSettingNotDetected
// (from the registers, through QX_HARDWARE_ACCESS_PROTOCOL), then, when the
// type is CRB and CrbIdleBypass is undetected, fills CrbIdleBypass from the
// CapCRBIdleBypass bit. Settings already filled are not touched, and their
// registers not read. Without EFI_PCD_PROTOCOL or the hardware-access
// protocol nothing is detected; failed writes are ignored.
VOID DetectTpmInterface(VOID);
