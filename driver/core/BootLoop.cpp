#include "driver/core/BootLoop.h"

#include "driver/boot/BootLoadOption.h"
#include "driver/boot/FvApplication.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/connect/ConsoleConnect.h"
#include "driver/core/BootFailureScreen.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/PoolMemory.h"
#include "driver/settings/DynamicSettings.h"

BOOLEAN gUefiDiskAttempted;

// The firmware menu opened on its boot menu.
static constexpr UINT16 BootMenuLaunchCode = 0x00F9;

// One entry of the walk's seen-groups list.
struct SEEN_GROUP {
  UINT16 GroupKey;
  UINT8 Legacy;
};

static UINT16 GroupKeyOf(const BDS_LOAD_OPTION *Option) {
  return static_cast<UINT16>((Option->GroupFlags & BOOT_GROUP_KEY_MASK) >> BOOT_GROUP_KEY_SHIFT);
}

static BOOLEAN TakesPartInGroups(const BDS_LOAD_OPTION *Option) {
  return (Option->GroupFlags & BOOT_GROUP_MEMBER) != 0 && (Option->GroupFlags & BOOT_GROUP_SKIP) == 0;
}

static BOOLEAN IsGroupSeen(const SEEN_GROUP *Seen, UINTN SeenCount, UINT16 GroupKey, BOOLEAN Legacy) {
  for (UINTN Index = 0; Index < SeenCount; Index++) {
    if (Seen[Index].GroupKey == GroupKey && Seen[Index].Legacy == Legacy) {
      return TRUE;
    }
  }
  return FALSE;
}

// A failed UEFI option may count as the hard-disk attempt that the
// platform's pre-boot notification reports.
static VOID NoteFailedUefiOption(const BDS_LOAD_OPTION *Option) {
  if (gUefiDiskAttempted || !IsUefiBootListEnabled() || IsOptionDisabledInList(Option)) {
    return;
  }
  if (IsHardDiskOption(Option)) {
    gUefiDiskAttempted = TRUE;
  }
}

BOOLEAN TryGroupAlternatives(UINTN Index, BDS_LOAD_OPTION *Options, UINTN Count, UINTN OptionNumber) {
  if (Options == NULL || Index >= Count) {
    return FALSE;
  }
  const BDS_LOAD_OPTION *Failed = &Options[Index];
  UINT16 GroupKey = GroupKeyOf(Failed);
  BOOLEAN Legacy = IsLegacyBootPath(Failed->FilePath);
  for (UINTN Other = 0; Other < Count; Other++) {
    BDS_LOAD_OPTION *Candidate = &Options[Other];
    if (static_cast<UINT16>(Candidate->OptionNumber) == static_cast<UINT16>(OptionNumber) ||
        !TakesPartInGroups(Candidate) || GroupKeyOf(Candidate) != GroupKey ||
        IsLegacyBootPath(Candidate->FilePath) != Legacy) {
      continue;
    }
    BootLoadOption(Candidate);
    if (Candidate->Status == EFI_SUCCESS) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN BootOptionsInOrder(BDS_LOAD_OPTION *Options, UINTN Count) {
  if (Options == NULL || Count == 0) {
    return FALSE;
  }
  // Without the list the walk still runs: no option is skipped for its group
  // and every grouped option counts as the first of its group.
  SEEN_GROUP *Seen = static_cast<SEEN_GROUP *>(AllocateZeroPool(Count * sizeof(SEEN_GROUP)));
  UINTN SeenCount = 0;
  BOOLEAN Stopped = FALSE;

  for (UINTN Index = 0; Index < Count && !Stopped; Index++) {
    BDS_LOAD_OPTION *Option = &Options[Index];
    BOOLEAN Legacy = IsLegacyBootPath(Option->FilePath);
    PreBootNotify(Legacy);

    BOOLEAN First = FALSE;
    if (TakesPartInGroups(Option)) {
      UINT16 GroupKey = GroupKeyOf(Option);
      if (Seen != NULL && IsGroupSeen(Seen, SeenCount, GroupKey, Legacy)) {
        continue;
      }
      if (Seen != NULL) {
        Seen[SeenCount].GroupKey = GroupKey;
        Seen[SeenCount].Legacy = Legacy;
        SeenCount++;
      }
      Option->Attributes |= LOAD_OPTION_ACTIVE;
      First = TRUE;
    }

    if ((Option->Attributes & LOAD_OPTION_ACTIVE) == 0) {
      continue;
    }
    BootLoadOption(Option);
    if (Option->Status == EFI_SUCCESS || (First && TryGroupAlternatives(Index, Options, Count, Option->OptionNumber))) {
      Stopped = TRUE;
    } else if (!Legacy) {
      NoteFailedUefiOption(Option);
    }
  }

  FreePool(Seen);
  return Stopped;
}

VOID RunBootPass(BOOLEAN FirstPass) {
  UINTN Count = 0;
  BDS_LOAD_OPTION *Options = GetLoadOptions(&Count, LoadOptionTypeBoot, TRUE);
  if (Options == NULL || Count == 0) {
    // Nothing in BootNext or BootOrder: after every controller has been
    // connected this is a boot where nothing could be started, not a loop
    // to spin in silently.
    if (!FirstPass) {
      PreBootNotify(TRUE);
      ShowBootFailureScreen();
    }
    (VOID) FreeLoadOptions(Options, Count);  // EFI_NOT_FOUND only when there was no array
    return;
  }

  BOOLEAN Booted = BootOptionsInOrder(Options, Count);
  if (FirstPass) {
    if (Booted) {
      if (GetPlatformSettingBool(ConInConnectOnDemandToken)) {
        (VOID) ConnectConsoleVariable(ConsoleKindConIn);  // absent input does not stop the menu
      }
      // Whether the boot menu ran or not, the walk goes on.
      (VOID) LaunchFirmwareMenu(&BootMenuLaunchCode);
    }
  } else if (!Booted) {
    PreBootNotify(TRUE);
    ShowBootFailureScreen();
  }

  FreeLoadOptionExitData(Options, Count);
  (VOID) FreeLoadOptions(Options, Count);  // EFI_NOT_FOUND only when there was no array
}
