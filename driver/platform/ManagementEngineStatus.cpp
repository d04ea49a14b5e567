/*
 * Reads one status word of the management engine, splits it into a manufacturing flag and a 4-bit
 * mode, and prints the notices that fit. Two modes end the check early; otherwise a flash status
 * bit tells whether the descriptor override is asserted, and if it is, a machine outside
 * manufacturing program mode is shut down. Hardware access goes through a single protocol, and
 * without it or a non-zero status word nothing is printed.
 */
#include "driver/platform/ManagementEngineStatus.h"

#include <qx/HardwareAccess.h>
#include <qx/ManagementEngine.h>

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/ui/ManufacturingMode.h"

static constexpr CHAR16 NotCommittedWarning[] = u"WARNING!! - Machine is not in committed state!\r";
static constexpr CHAR16 SoftDisabledNotice[] =
    u"Soft Temporary Disable. To enable ME, check Intel Management Engine (ME) option in F10 Setup\r";
static constexpr CHAR16 UnlockedNotice[] =
    u"HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.\r";
static constexpr CHAR16 UnlockForbiddenWarning[] = u"ME Unlock is forbidden in production mode.\r";
static constexpr CHAR16 OverrideAssertedNotice[] = u"Asserted HDA_SDO.\r";
static constexpr CHAR16 SpiUnlockedNotice[] =
    u"HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI.\r";

static constexpr UINT32 ManufacturingFlag = 1u << 4;
static constexpr UINT32 SoftTemporaryDisableMode = 3;
static constexpr UINT32 SecoverMeiMsgMode = 2;
static constexpr UINT32 SecoverJumperMode = 4;
static constexpr UINT32 UnlockedMode = 5;
static constexpr UINT64 ShutdownPauseMicroseconds = 5000000;

static VOID Show(const CHAR16 *Text) {
  if (gST != NULL && gST->ConOut != NULL) {
    (VOID) gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(Text));  // a warning never stops the check
  }
}

// The status word from the interface, or from the HOB when the interface is
// hidden. FALSE when neither holds one.
static BOOLEAN ReadFirmwareStatus(QX_HARDWARE_ACCESS_PROTOCOL *Hardware, UINT32 *Status) {
  // The id sits in the upper half of an aligned 32-bit read: 0xF80B0002 is rounded down to
  // 0xF80B0000 and the result shifted by 16. A hidden device reads as 0xFFFF.
  const UINT16 DeviceId = static_cast<UINT16>(Hardware->MmioRead32(Hardware, MeDeviceIdAddress & ~UINT64{3}) >> 16);
  if (DeviceId != 0xFFFF) {
    *Status = Hardware->MmioRead32(Hardware, MeFirmwareStatusAddress);
    return TRUE;
  }
  const EFI_HOB_GUID_TYPE *Hob = GetFirstGuidHob(&gMeStatusHobGuid);
  // The length must cover the header and one UINT32, so that the read below stays inside the HOB.
  if (Hob == NULL || Hob->Header.HobLength < sizeof(EFI_HOB_GUID_TYPE) + sizeof(UINT32)) {
    return FALSE;
  }
  *Status = ReadUnaligned32(reinterpret_cast<const UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE));
  return TRUE;
}

static BOOLEAN IsDescriptorOverrideAsserted(QX_HARDWARE_ACCESS_PROTOCOL *Hardware) {
  const UINT64 Bar = Hardware->MmioRead32(Hardware, SpiBar0Address) & SpiBarMask;
  const UINT16 FlashStatus = static_cast<UINT16>(Hardware->MmioRead32(Hardware, Bar + SpiFlashStatusOffset));
  // The bit is active low: a status of 0xE008 has 0x2000 set and gives FALSE, 0xC008 gives TRUE.
  return (FlashStatus & SpiDescriptorOverrideNotAsserted) == 0;
}

EFI_STATUS EFIAPI ManagementEngineStatusHook(UINTN *Position, CHAR16 **Message) {
  (VOID) Position;
  (VOID) Message;
  auto *Hardware = static_cast<QX_HARDWARE_ACCESS_PROTOCOL *>(LocateOptionalProtocol(&gQxHardwareAccessProtocolGuid));
  UINT32 Status = 0;
  if (Hardware == NULL || !ReadFirmwareStatus(Hardware, &Status) || Status == 0) {
    return EFI_NOT_FOUND;
  }
  const BOOLEAN Manufacturing = (Status & ManufacturingFlag) != 0;
  // For a status of 0x00050010 the flag is set and the mode is 5, so both the not-committed
  // warning and the unlocked notice appear.
  const UINT32 Mode = (Status >> 16) & 0xF;
  // Modes 2 and 4 silence this warning alone; the override check below still applies to them.
  if (Manufacturing && Mode != SecoverMeiMsgMode && Mode != SecoverJumperMode) {
    Show(NotCommittedWarning);
  }
  if (Mode == SoftTemporaryDisableMode) {
    Show(SoftDisabledNotice);
    return EFI_NOT_FOUND;
  }
  if (Mode == UnlockedMode) {
    Show(UnlockedNotice);
    return EFI_NOT_FOUND;
  }
  if (!IsDescriptorOverrideAsserted(Hardware)) {
    return EFI_NOT_FOUND;
  }
  if (!IsManufacturingProgramMode()) {
    Show(UnlockForbiddenWarning);
    (VOID) gBS->Stall(ShutdownPauseMicroseconds);  // the pause only lets the warning be read
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, NULL);
    return EFI_NOT_FOUND;  // not reached on a platform whose reset works
  }
  Show(Manufacturing ? OverrideAssertedNotice : SpiUnlockedNotice);
  return EFI_NOT_FOUND;
}
