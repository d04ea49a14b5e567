#include "driver/firmware/TpmInterface.h"

#include <qx/HardwareAccess.h>

#include "driver/lib/ProtocolLookup.h"
#include "driver/settings/DynamicSettings.h"

// Fields of TPM_INTERFACE_ID_0.
static constexpr UINT32 InterfaceTypeMask = 0x0000000F;  // bits 3:0
static constexpr UINT32 InterfaceVersionShift = 4;       // bits 7:4
static constexpr UINT32 InterfaceVersionMask = 0xF;
static constexpr UINT32 InterfaceIdCapCrbIdleBypass = 1u << 9;
static constexpr UINT32 InterfaceIdCapFifo = 1u << 13;
static constexpr UINT32 InterfaceIdCapCrb = 1u << 14;
// InterfaceVersion of TPM_INTF_CAPABILITY_0, bits 30:28; 3 = PTP FIFO.
static constexpr UINT32 CapabilityVersionShift = 28;
static constexpr UINT32 CapabilityVersionMask = 0x7;
static constexpr UINT32 CapabilityVersionFifo = 3;

static QX_HARDWARE_ACCESS_PROTOCOL *LocateHardwareAccess() {
  return static_cast<QX_HARDWARE_ACCESS_PROTOCOL *>(LocateOptionalProtocol(&gQxHardwareAccessProtocolGuid));
}

static UINT8 ReadInterfaceType(QX_HARDWARE_ACCESS_PROTOCOL *Hardware) {
  // An access register of all ones is an empty bus: no TPM at all.
  if (Hardware->MmioRead8(Hardware, TpmLocality0Base + TpmAccessRegister) == 0xFF) {
    return TpmInterfaceNone;
  }
  UINT32 InterfaceId = Hardware->MmioRead32(Hardware, TpmLocality0Base + TpmInterfaceIdRegister);
  UINT32 Capability = Hardware->MmioRead32(Hardware, TpmLocality0Base + TpmInterfaceCapabilityRegister);
  UINT32 Type = InterfaceId & InterfaceTypeMask;
  UINT32 Version = (InterfaceId >> InterfaceVersionShift) & InterfaceVersionMask;
  if (Type == 1 && Version == 1 && (InterfaceId & InterfaceIdCapCrb) != 0) {
    return TpmInterfaceCrb;
  }
  if (Type == 0 && Version == 0 && (InterfaceId & InterfaceIdCapFifo) != 0 &&
      ((Capability >> CapabilityVersionShift) & CapabilityVersionMask) == CapabilityVersionFifo) {
    return TpmInterfaceFifo;
  }
  return TpmInterfaceTis;
}

VOID DetectTpmInterface(VOID) {
  UINT8 Type = 0;
  if (!GetTokenSpaceSetting8(&TpmSettingsTokenSpaceGuid, ActiveTpmInterfaceTypeToken, &Type)) {
    return;
  }
  QX_HARDWARE_ACCESS_PROTOCOL *Hardware = NULL;
  if (Type == TpmSettingNotDetected) {
    Hardware = LocateHardwareAccess();
    if (Hardware == NULL) {
      return;
    }
    // Without the setting the TPM drivers keep their own default interface.
    (VOID) SetTokenSpaceSetting8(&TpmSettingsTokenSpaceGuid, ActiveTpmInterfaceTypeToken, ReadInterfaceType(Hardware));
  }

  // The stored type is read back: it is what the TPM drivers will use.
  if (!GetTokenSpaceSetting8(&TpmSettingsTokenSpaceGuid, ActiveTpmInterfaceTypeToken, &Type) ||
      Type != TpmInterfaceCrb) {
    return;
  }
  UINT8 IdleBypass = 0;
  if (!GetTokenSpaceSetting8(&TpmSettingsTokenSpaceGuid, CrbIdleBypassToken, &IdleBypass) ||
      IdleBypass != TpmSettingNotDetected) {
    return;
  }
  if (Hardware == NULL) {
    Hardware = LocateHardwareAccess();
    if (Hardware == NULL) {
      return;
    }
  }
  UINT32 InterfaceId = Hardware->MmioRead32(Hardware, TpmLocality0Base + TpmInterfaceIdRegister);
  // Without the setting the TPM drivers keep their own default.
  (VOID) SetTokenSpaceSetting8(&TpmSettingsTokenSpaceGuid, CrbIdleBypassToken,
                               (InterfaceId & InterfaceIdCapCrbIdleBypass) != 0 ? 1 : 0);
}
