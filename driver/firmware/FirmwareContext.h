// The driver-wide firmware context: what the image entry point finds once
// (the DXE services table, a few protocols, the TPM string handle), the two
// driver-wide buffers handed to firmware applications, protocols located on
// first use and kept for the rest of the boot, and the small lookups every
// part of the driver shares (configuration tables, HOBs, notify events).
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// SmmHandoffData: platform data fetched from SMM (zero until fetched).
inline constexpr UINTN SmmHandoffDataSize = 32;

// LaunchParameterBuffer: a two-byte launch code followed by SmmHandoffData.
inline constexpr UINTN LaunchParameterCodeOffset = 0;
inline constexpr UINTN LaunchParameterHandoffOffset = 2;
inline constexpr UINTN LaunchParameterBufferSize = LaunchParameterHandoffOffset + SmmHandoffDataSize;
static_assert(LaunchParameterBufferSize == 34, "LaunchParameterBuffer layout");

struct BOOT_MODE_SWITCH_PROTOCOL;

struct BDS_FIRMWARE_CONTEXT {
  // Found by the entry point; NULL when absent. Read-only afterwards.
  EFI_DXE_SERVICES *DxeServices;
  EFI_SMBIOS_PROTOCOL *Smbios;
  EFI_HII_STRING_PROTOCOL *HiiString;
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase;
  EFI_HII_HANDLE PhysicalPresenceStrings;  // the TPM 1.2 physical-presence string package list

  // Located on first use and kept for the boot; NULL until then.
  VOID *HobList;
  EFI_STATUS_CODE_RUNTIME_PROTOCOL *StatusCode;
  BOOT_MODE_SWITCH_PROTOCOL *BootModeSwitch;
};

extern BDS_FIRMWARE_CONTEXT gFirmwareContext;
extern UINT8 gSmmHandoffData[SmmHandoffDataSize];
extern UINT8 gLaunchParameterBuffer[LaunchParameterBufferSize];

// Records the context afresh: clears it (so a second machine powered on in
// the same address space inherits nothing), finds the DXE services table,
// clears SmmHandoffData and LaunchParameterBuffer, and locates the SMBIOS,
// HII string and HII database protocols. A missing table or protocol leaves
// its pointer NULL. Run by the entry point after the subsystems have dropped
// their own driver-wide state (InitializeDriverState).
VOID InitializeFirmwareContext(VOID);

// Searches the system table's configuration table for TableGuid (exact
// 16-byte match). EFI_SUCCESS with *Table the vendor table; EFI_NOT_FOUND
// with *Table NULL when it is absent or there is no system table;
// EFI_INVALID_PARAMETER when TableGuid or Table is NULL.
BDS_NODISCARD EFI_STATUS FindConfigurationTable(const EFI_GUID *TableGuid, VOID **Table);

// The HOB list handed over by the PEI phase (configuration table
// EFI_HOB_LIST_GUID), looked up on first use and kept; NULL when absent.
VOID *GetHobList(VOID);

// The boot mode of the phase hand-off table that opens the HOB list;
// BOOT_WITH_FULL_CONFIGURATION (0) when there is no list.
UINT32 GetBootModeHob(VOID);

// The first GUID-extension HOB of the HOB list whose name is Guid, or NULL
// when there is none, the list is absent or Guid is NULL. The walk stays
// within the end address of the list's phase hand-off table and stops at the
// end-of-list HOB and at any HOB too short for its header, running past
// that end or of a length that is not a multiple of 8; a list that does not
// start with a hand-off table yields NULL.
EFI_HOB_GUID_TYPE *GetFirstGuidHob(const EFI_GUID *Guid);

// Creates an EVT_NOTIFY_SIGNAL event at TPL_CALLBACK for NotifyFunction and
// NotifyContext and registers it for installations of ProtocolGuid (with a
// local registration key when Registration is NULL). The event is not
// signalled. Returns the CreateEvent error, or the RegisterProtocolNotify
// status. The event lives for the rest of the boot.
BDS_NODISCARD EFI_STATUS CreateProtocolNotifyEvent(const EFI_GUID *ProtocolGuid, EFI_EVENT_NOTIFY NotifyFunction,
                                                   VOID *NotifyContext, VOID **Registration);

// Creates an EVT_NOTIFY_SIGNAL event at TPL_CALLBACK with a NULL context,
// registers it for installations of EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL (the
// key goes to *Registration, or a local key when Registration is NULL) and
// signals it once, so NotifyFunction runs now and on every later
// installation. Returns the event, or NULL when it cannot be created.
EFI_EVENT CreateTextInputExNotifyEvent(EFI_EVENT_NOTIFY NotifyFunction, VOID **Registration);
