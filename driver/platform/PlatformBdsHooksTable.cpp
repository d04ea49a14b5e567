// What this driver writes into the platform's hook table at load: the
// device-path templates of this platform family, its console and connect
// tables, and the hooks the platform calls back.

#include <qx/PlatformBdsHooks.h>
#include <qx/PlatformInitServices.h>

#include "driver/connect/ConnectController.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/LegacyOptionRoms.h"
#include "driver/platform/ManagementEngineStatus.h"
#include "driver/platform/PlatformInit.h"
#include "driver/platform/RemoteBootControl.h"

// Device-path nodes as raw bytes: type, sub-type, a 2-byte length with the low byte first, then
// the data. This is a 12-byte ACPI node whose id bytes D0 41 03 0A read as 0x0A0341D0, that is
// PNP0A03, with UID 0.
#define QX_PCI_ROOT_0 0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00
// The node stores the function before the device, the reverse of the macro's parameters, so
// QX_PCI(0x1F, 0x6) ends in 0x06, 0x1F.
#define QX_PCI(Device, Function) 0x01, 0x01, 0x06, 0x00, Function, Device
#define QX_PS2_KEYBOARD(Uid) 0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x03, Uid, 0x00, 0x00, 0x00
#define QX_END 0x7F, 0xFF, 0x04, 0x00

// USB class node: VendorId and ProductId 0xFFFF (any), HID class 3,
// boot-interface subclass 1, keyboard protocol 1.
static constexpr UINT8 UsbKeyboardClassPath[] = {0x03, 0x0F, 0x0B, 0x00, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0x03, 0x01, 0x01, QX_END};
static constexpr UINT8 Ps2KeyboardPath[] = {QX_PCI_ROOT_0, QX_PCI(0x1F, 0x0), QX_PS2_KEYBOARD(0), QX_END};
// The node after the PCI one is an 8-byte ACPI _ADR node carrying the single value 0x80013400, low
// byte first.
static constexpr UINT8 PanelOutputPath[] = {
    QX_PCI_ROOT_0, QX_PCI(0x2, 0x0), 0x02, 0x03, 0x08, 0x00, 0x00, 0x34, 0x01, 0x80, QX_END};
// The baud rate is a 64-bit field with the low byte first: 00 C2 01 00 is 0x0001C200, or 115200.
// The three bytes after it are data bits, parity (1 is none) and stop bits (1 is one).
static constexpr UINT8 SerialTerminalPath[] = {QX_PCI_ROOT_0, QX_PCI(0x1F, 0x0),
                                               0x02,          0x01,
                                               0x0C,          0x00,
                                               0xD0,          0x41,
                                               0x01,          0x05,
                                               0x00,          0x00,
                                               0x00,          0x00,  // Acpi(PNP0501,0)
                                               0x03,          0x0E,
                                               0x13,          0x00,
                                               0x00,          0x00,
                                               0x00,          0x00,  // Uart: reserved
                                               0x00,          0xC2,
                                               0x01,          0x00,
                                               0x00,          0x00,
                                               0x00,          0x00,
                                               0x08,          0x01,
                                               0x01,  // 115200, 8, N, 1
                                               0x03,          0x0A,
                                               0x14,          0x00,
                                               0x53,          0x47,
                                               0xC1,          0xE0,
                                               0xBE,          0xF9,
                                               0xD2,          0x11,  // VenPcAnsi()
                                               0x9A,          0x0C,
                                               0x00,          0x90,
                                               0x27,          0x3F,
                                               0xC1,          0x4D,
                                               QX_END};
// Sums of the node lengths, such as 12 + 6 + 12 + 4 = 34 for the PS/2 path. The templates are
// copied by sizeof to fixed offsets in the hook table, so a longer one could run into what follows
// it.
static_assert(sizeof(UsbKeyboardClassPath) == 15 && sizeof(Ps2KeyboardPath) == 34 && sizeof(PanelOutputPath) == 30 &&
                  sizeof(SerialTerminalPath) == 73,
              "hook table templates");

// Unlike the templates above, these paths are handed out by address, directly or through the two
// tables below, so they need static storage and must stay in place as long as the platform may use
// the hook table.
static UINT8 DisplayControllerPath[] = {QX_PCI_ROOT_0, QX_PCI(0x2, 0x0), QX_END};
static UINT8 Ps2Keyboard0Path[] = {QX_PCI_ROOT_0, QX_PCI(0x1F, 0x0), QX_PS2_KEYBOARD(0), QX_END};
static UINT8 Ps2Keyboard1Path[] = {QX_PCI_ROOT_0, QX_PCI(0x1F, 0x0), QX_PS2_KEYBOARD(1), QX_END};
static UINT8 SataControllerPath[] = {QX_PCI_ROOT_0, QX_PCI(0x17, 0x0), QX_END};
static UINT8 UsbControllerPath[] = {QX_PCI_ROOT_0, QX_PCI(0x14, 0x0), QX_END};
static UINT8 LanControllerPath[] = {QX_PCI_ROOT_0, QX_PCI(0x1F, 0x6), QX_END};

#undef QX_PCI_ROOT_0
#undef QX_PCI
#undef QX_PS2_KEYBOARD
#undef QX_END

static EFI_DEVICE_PATH_PROTOCOL *AsPath(UINT8 *Bytes) { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes); }

// The hook table gets the address of this array without a count, so the row with the NULL path has
// to stay last.
static PLATFORM_CONSOLE_ENTRY PlatformConsoleTable[] = {
    {AsPath(DisplayControllerPath), 0x1},
    {AsPath(Ps2Keyboard0Path), 0x4},
    {AsPath(Ps2Keyboard1Path), 0x4},
    {NULL, 0},
};

// SataControllerPath is also stored in a slot of its own, so a change to its bytes shows in both
// places.
static PLATFORM_CONNECT_ENTRY PlatformConnectTable[] = {
    {AsPath(SataControllerPath), 0},
    {AsPath(UsbControllerPath), 1},
    {NULL, 0},
};

static constexpr UINT8 EmbeddedRomsEnabled = 1;
static constexpr UINT8 AddInRomPolicy = 3;
static constexpr UINT8 RemoteManagementEnabled = 1;

// Every slot this driver writes ends before the fields the platform driver
// fills itself.
static_assert(PlatformBdsHooksQueryRemoteSetupRequestOffset + 8 <= PlatformBdsHooksRootBridgesConnectedOffset,
              "the driver's slots of the hook table");

// The table keeps the address alone, so the object must outlive the call. The unaligned write
// makes no demand on the slot's offset.
static VOID WritePointer(UINT8 *Table, UINTN Offset, const VOID *Pointer) {
  WriteUnaligned64(Table + Offset, static_cast<UINT64>(reinterpret_cast<UINTN>(Pointer)));
}

// A function pointer does not convert to const VOID * by itself, so hooks get their own writer. It
// accepts any signature, which leaves matching a hook to its slot to the caller.
template <typename Function>
static VOID WriteHook(UINT8 *Table, UINTN Offset, Function *Hook) {
  WriteUnaligned64(Table + Offset, static_cast<UINT64>(reinterpret_cast<UINTN>(Hook)));
}

EFI_STATUS FillPlatformBdsHooks(VOID) {
  if (LocateOptionalProtocol(&HooksFilledProtocolGuid) != NULL) {
    return EFI_SUCCESS;
  }
  VOID *Interface = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&PlatformBdsHooksProtocolGuid), NULL, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A protocol can be installed with a NULL interface, and the lookup then still succeeds; the
  // offsets below would count from address 0.
  if (Interface == NULL) {
    return EFI_NOT_FOUND;
  }
  auto *Table = static_cast<UINT8 *>(Interface);
  // Copied slots hold the path bytes themselves, pointer slots just an address. The offset decides
  // which form a slot has, so the two kinds of write cannot be swapped.
  CopyMem(Table + PlatformBdsHooksUsbKeyboardClassPathOffset, UsbKeyboardClassPath, sizeof(UsbKeyboardClassPath));
  CopyMem(Table + PlatformBdsHooksPs2KeyboardPathOffset, Ps2KeyboardPath, sizeof(Ps2KeyboardPath));
  CopyMem(Table + PlatformBdsHooksPanelOutputPathOffset, PanelOutputPath, sizeof(PanelOutputPath));
  WritePointer(Table, PlatformBdsHooksConsoleTableOffset, PlatformConsoleTable);
  WritePointer(Table, PlatformBdsHooksConnectTableOffset, PlatformConnectTable);
  WritePointer(Table, PlatformBdsHooksSataControllerPathOffset, SataControllerPath);
  WritePointer(Table, PlatformBdsHooksLanControllerPathOffset, LanControllerPath);
  CopyMem(Table + PlatformBdsHooksSerialTerminalPathOffset, SerialTerminalPath, sizeof(SerialTerminalPath));
  WriteHook(Table, PlatformBdsHooksNoRemoteMediaBootOffset, NoRemoteMediaBoot);
  WriteHook(Table, PlatformBdsHooksRegisterRemoteConsoleNotifyOffset, RegisterRemoteConsoleNotify);
  WriteHook(Table, PlatformBdsHooksBootModeHookOffset, BootModeHook);
  WriteHook(Table, PlatformBdsHooksProcessRemoteBootRequestOffset, ProcessRemoteBootRequest);
  CopyGuid(reinterpret_cast<EFI_GUID *>(Table + PlatformBdsHooksPlatformHookGuidOffset), &PlatformHookGuid);
  WriteHook(Table, PlatformBdsHooksRegisterRemoteHotKeysOffset, RegisterRemoteHotKeys);
  WriteHook(Table, PlatformBdsHooksSelectRemoteTextModeOffset, SelectRemoteTextMode);
  // This slot and the policy and remote-management slots below are single bytes; a wider write
  // would spill into their neighbours.
  Table[PlatformBdsHooksEmbeddedRomsEnabledOffset] = EmbeddedRomsEnabled;
  WriteHook(Table, PlatformBdsHooksEmbeddedRomInstallerOffset, InstallEmbeddedOptionRoms);
  Table[PlatformBdsHooksAddInRomPolicyOffset] = AddInRomPolicy;
  WriteHook(Table, PlatformBdsHooksAddInRomDispatcherOffset, DispatchAddInOptionRoms);
  Table[PlatformBdsHooksRemoteManagementEnabledOffset] = RemoteManagementEnabled;
  WriteHook(Table, PlatformBdsHooksQueryRemoteSetupRequestOffset, QueryRemoteSetupRequest);
  WriteHook(Table, PlatformBdsHooksPostMessageOffset, ManagementEngineStatusHook);

  // Installed after the last write, so a driver notified of this protocol finds the table filled.
  // An error here is returned to the caller with the table already written.
  EFI_HANDLE Handle = NULL;
  return gBS->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(&HooksFilledProtocolGuid), EFI_NATIVE_INTERFACE,
                                       NULL);
}
