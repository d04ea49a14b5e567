/*
 * Boots listed options by class, straight from the cached boot-order lists. Both entry points
 * reload the settings, take a stack copy of a list, load the option each used slot names, test its
 * class and hand a match to BootLoadOption. When that returns, the walk goes on to the next slot,
 * so a failed or finished boot leads to the next candidate. The UEFI list is walked before the
 * legacy one, and each has its own class tests.
 */
#include "driver/boot/BootOrderPolicyDirectBoot.h"

#include <qx/BootRefresh.h>
#include <uefi/Protocol/BlockIo.h>

#include "driver/boot/BootLoadOption.h"
#include "driver/bootopt/BootOptionAdmission.h"
#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/bootopt/PartitionShortForm.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

// Both ranges include their ends: 8 and 21 match, 9 and 20 do not.
static constexpr UINT16 FixedDiskCodeFirst = 1;
static constexpr UINT16 FixedDiskCodeLast = 8;
static constexpr UINT16 OtherDiskCodeFirst = 21;
static constexpr UINT16 OtherDiskCodeLast = 28;

// A copy of the cached list, so that booting (which may reload the cache)
// cannot change the list being walked. FALSE when the list is not enabled.
static BOOLEAN CopyEnabledList(BOOLEAN Legacy, UINT8 (&List)[BootOrderListSize]) {
  const UINT8 *Cached = CachedBootOrderList(Legacy);
  if (Cached == NULL || Cached[BootOrderListEnabledOffset] == 0) {
    return FALSE;
  }
  CopyMem(List, Cached, BootOrderListSize);
  return TRUE;
}

// A notify-signal event needs a notify function, so this one is empty.
static VOID EFIAPI IgnoreSignal(EFI_EVENT Event, VOID *Context) {}

// Signalling one member of an event group signals the whole group, so a temporary event is enough
// to reach the group's listeners.
static VOID SignalFixedDiskBoot() {
  EFI_EVENT Event = NULL;
  if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreSignal, NULL, &FixedDiskBootEventGroupGuid,
                                    &Event))) {
    // The event was just made here.
    (VOID) gBS->SignalEvent(Event);
    (VOID) gBS->CloseEvent(Event);
  }
}

// The removable-media flag of the Block I/O device the option's path leads
// to. FALSE when there is none.
static BOOLEAN FindBlockIoMedia(const EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN *RemovableMedia) {
  // Expansion may replace the path, so the work is done on a copy and the option's FilePath stays
  // as it is.
  EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath(FilePath);
  BOOLEAN Found = FALSE;
  // The second pass is for a hard-drive short form: one that fails as it stands is expanded and
  // looked up again. A full path that fails leaves the loop at once.
  for (UINTN Attempt = 0; Attempt < 2 && Path != NULL && !Found; Attempt++) {
    // LocateDevicePath moves this pointer along the path; Path must keep the start for the
    // expansion and the free.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
    EFI_HANDLE Handle = NULL;
    EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
    if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle)) &&
        !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) &&
        BlockIo->Media != NULL) {
      *RemovableMedia = BlockIo->Media->RemovableMedia;
      Found = TRUE;
    } else if (Attempt == 0 && IsHardDriveShortForm(Path)) {
      ExpandPartitionShortFormPath(&Path);
    } else {
      break;
    }
  }
  FreePool(Path);
  return Found;
}

VOID BootNetworkOptions(VOID) {
  if (!LoadBootOrderSettings(TRUE)) {
    return;
  }
  UINT8 List[BootOrderListSize];
  // The UEFI list first, then the legacy one.
  const BOOLEAN ListKinds[] = {FALSE, TRUE};
  for (BOOLEAN Legacy : ListKinds) {
    if (!CopyEnabledList(Legacy, List)) {
      continue;
    }
    for (UINTN Slot = 0; Slot < BootOrderListUsedSlots(List); Slot++) {
      BDS_LOAD_OPTION Option{};
      if (EFI_ERROR(LoadBootOptionByNumber(BootOrderListOptionNumber(List, Slot), &Option))) {
        continue;
      }
      BOOLEAN Network = Legacy ? IsBbsEmbeddedNetworkOption(&Option) : IsNetworkDevicePath(Option.FilePath);
      if (Network) {
        if (!Legacy && gST != NULL && gST->ConOut != NULL) {
          (VOID) gST->ConOut->ClearScreen(gST->ConOut);  // screen output is best effort
        }
        BootLoadOption(&Option);
      }
      FreeLoadOption(&Option);
    }
  }
}

VOID BootDiskOptions(BOOLEAN Removable) {
  // A failed reload skips both walks and leaves FixedDiskSeen FALSE, so nothing is booted or
  // signalled.
  BOOLEAN Loaded = LoadBootOrderSettings(TRUE);
  BOOLEAN FixedDiskSeen = FALSE;
  UINT8 List[BootOrderListSize];

  if (Loaded && CopyEnabledList(FALSE, List)) {
    for (UINTN Slot = 0; Slot < BootOrderListUsedSlots(List); Slot++) {
      BDS_LOAD_OPTION Option{};
      if (EFI_ERROR(LoadBootOptionByNumber(BootOrderListOptionNumber(List, Slot), &Option))) {
        continue;
      }
      if (!IsUsbBootOption(&Option) && IsBootOptionAllowed(&Option)) {
        // Decided before the device lookup, so a fixed-disk option whose disk is absent or not
        // booted still counts for the signal.
        if ((Option.GroupFlags & BOOT_DEVICE_CLASS_MASK) == BOOT_DEVICE_CLASS_FIXED &&
            !IsBbsEmbeddedNetworkOption(&Option) && !IsNetworkDevicePath(Option.FilePath)) {
          FixedDiskSeen = TRUE;
        }
        BOOLEAN RemovableMedia = FALSE;
        if (!IsBbsBootOption(&Option) && FindBlockIoMedia(Option.FilePath, &RemovableMedia) &&
            RemovableMedia == Removable) {
          BootLoadOption(&Option);
        }
      }
      FreeLoadOption(&Option);
    }
  }

  if (!Removable && FixedDiskSeen) {
    SignalFixedDiskBoot();
  }

  if (Loaded && CopyEnabledList(TRUE, List)) {
    for (UINTN Slot = 0; Slot < BootOrderListUsedSlots(List); Slot++) {
      BDS_LOAD_OPTION Option{};
      if (EFI_ERROR(LoadBootOptionByNumber(BootOrderListOptionNumber(List, Slot), &Option))) {
        continue;
      }
      if (!IsUsbBootOption(&Option) && IsBootOptionAllowed(&Option)) {
        UINT16 Code = BbsDeviceCode(&Option);
        UINT16 Type = BbsDeviceType(&Option);
        BOOLEAN Bbs = IsBbsBootOption(&Option);
        // Keeps an option that meets both tests from booting twice: with Removable TRUE, a BBS
        // CD-ROM with code 21 boots in the first test and skips the second.
        BOOLEAN Booted = FALSE;
        if (Bbs &&
            ((Removable && Type == BBS_TYPE_CDROM) ||
             (!Removable && Type == BBS_TYPE_HARDDRIVE && Code >= FixedDiskCodeFirst && Code <= FixedDiskCodeLast))) {
          BootLoadOption(&Option);
          Booted = TRUE;
        }
        // This test ignores Removable, so a hard disk with code 22 fails the 1..8 range above but
        // still boots here.
        if (!Booted && Code >= OtherDiskCodeFirst && Code <= OtherDiskCodeLast &&
            !IsBbsEmbeddedNetworkOption(&Option)) {
          BootLoadOption(&Option);
        }
      }
      FreeLoadOption(&Option);
    }
  }
}
