#include "driver/connect/ConsoleVariables.h"

#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "driver/devicepath/DevicePathInstance.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/BdsCompiler.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/Print.h"
#include "driver/lib/VariableRead.h"

static constexpr UINTN EndNodeSize = sizeof(EFI_DEVICE_PATH_PROTOCOL);
static constexpr UINT32 ConnectableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
static constexpr UINT32 DeviceListAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The marker names are formatted into 20 characters, terminator included.
static constexpr UINTN OverrideNameCapacity = 20;
static constexpr UINTN MaxOverriddenNameLength = OverrideNameCapacity - 1 - 6;

static const CHAR16 *const ConsoleVariableNames[ConsoleKindCount] = {u"ConIn",    u"ConOut",    u"ErrOut",
                                                                     u"ConInDev", u"ConOutDev", u"ErrOutDev"};

// The instance's size without its end node, 0 for an instance that is only
// an end node.
static UINTN InstanceBodySize(UINTN InstanceSize) {
  return InstanceSize > EndNodeSize ? InstanceSize - EndNodeSize : 0;
}

BDS_NODISCARD static EFI_STATUS WriteVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN Size,
                                              VOID *Data) {
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), Attributes, Size, Data);
}

// RemoveMatchingInstances with its two kinds of NULL told apart:
// EFI_OUT_OF_RESOURCES when the pool ran out, EFI_SUCCESS with *Kept NULL
// when every instance was dropped.
BDS_NODISCARD static EFI_STATUS FilterInstances(const EFI_DEVICE_PATH_PROTOCOL *Multi,
                                                const EFI_DEVICE_PATH_PROTOCOL *Single,
                                                EFI_DEVICE_PATH_PROTOCOL **Kept) {
  BDS_ASSERT(Kept != NULL);
  *Kept = NULL;
  const UINTN SingleBody = InstanceBodySize(GetDevicePathSize(Single));
  EFI_DEVICE_PATH_PROTOCOL *Cursor = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Multi);
  UINTN Size = 0;
  UINTN Skipped = 0;
  while (EFI_DEVICE_PATH_PROTOCOL *Instance = NextDevicePathInstanceCopy(&Cursor, &Size, &Skipped)) {
    if (Skipped != 0) {
      FreePool(Instance);
      break;
    }
    const UINTN Body = InstanceBodySize(Size);
    const UINTN Compared = Body < SingleBody ? Body : SingleBody;
    EFI_STATUS Status = EFI_SUCCESS;
    if (CompareMem(Instance, Single, Compared) != 0) {
      EFI_DEVICE_PATH_PROTOCOL *Grown = AppendDevicePathInstance(*Kept, Instance);
      FreePool(*Kept);
      *Kept = Grown;
      Status = Grown == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    }
    FreePool(Instance);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Skipped != 0) {
    FreePool(*Kept);
    *Kept = NULL;
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

const CHAR16 *ConsoleVariableName(UINTN Kind) { return Kind < ConsoleKindCount ? ConsoleVariableNames[Kind] : NULL; }

EFI_DEVICE_PATH_PROTOCOL *RemoveMatchingInstances(const EFI_DEVICE_PATH_PROTOCOL *Multi,
                                                  const EFI_DEVICE_PATH_PROTOCOL *Single) {
  if (Multi == NULL) {
    return NULL;
  }
  if (Single == NULL) {
    return DuplicateDevicePath(Multi);
  }
  EFI_DEVICE_PATH_PROTOCOL *Kept = NULL;
  // On failure Kept is NULL, which is this routine's answer for it.
  (VOID) FilterInstances(Multi, Single, &Kept);
  return Kept;
}

BOOLEAN IsDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single) {
  if (Multi == NULL || Single == NULL) {
    return FALSE;
  }
  const UINTN SingleSize = GetDevicePathSize(Single);
  BOOLEAN Found = FALSE;
  EFI_DEVICE_PATH_PROTOCOL *Cursor = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Multi);
  UINTN Size = 0;
  EFI_DEVICE_PATH_PROTOCOL *Instance = NULL;
  while (!Found && (Instance = NextDevicePathInstanceCopy(&Cursor, &Size, NULL)) != NULL) {
    Found = Size == SingleSize && CompareMem(Instance, Single, Size) == 0;
    FreePool(Instance);
  }
  return Found;
}

// The variable of Kind as a path to edit in *Value (NULL when it is absent or
// no device path: nothing of it can be kept as an instance). A read error
// other than EFI_NOT_FOUND is returned: a value that cannot be read now must
// not be overwritten.
BDS_NODISCARD static EFI_STATUS ReadConsoleValue(UINTN Kind, EFI_DEVICE_PATH_PROTOCOL **Value) {
  UINTN StoredSize = 0;
  EFI_STATUS ReadStatus =
      ReadVariable(ConsoleVariableNames[Kind], &gEfiGlobalVariableGuid, reinterpret_cast<VOID **>(Value), &StoredSize);
  if (EFI_ERROR(ReadStatus) && ReadStatus != EFI_NOT_FOUND) {
    return ReadStatus;
  }
  if (*Value != NULL && !IsDevicePathValid(*Value, StoredSize)) {
    FreePool(*Value);
    *Value = NULL;
  }
  return EFI_SUCCESS;
}

// UpdateConsoleVariable's edit of *Value (pool memory or NULL), which it
// replaces. On EFI_OUT_OF_RESOURCES *Value is freed and NULL: the caller
// writes nothing.
BDS_NODISCARD static EFI_STATUS EditConsoleValue(EFI_DEVICE_PATH_PROTOCOL **Value,
                                                 const EFI_DEVICE_PATH_PROTOCOL *AddPath,
                                                 const EFI_DEVICE_PATH_PROTOCOL *RemovePath) {
  if (RemovePath != NULL && *Value != NULL) {
    EFI_DEVICE_PATH_PROTOCOL *Kept = NULL;
    EFI_STATUS Status = FilterInstances(*Value, RemovePath, &Kept);
    FreePool(*Value);
    *Value = Kept;
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (AddPath != NULL && !IsDevicePathInstance(*Value, AddPath)) {
    EFI_DEVICE_PATH_PROTOCOL *Kept = NULL;
    EFI_STATUS Status = *Value != NULL ? FilterInstances(*Value, AddPath, &Kept) : EFI_SUCCESS;
    EFI_DEVICE_PATH_PROTOCOL *Grown = EFI_ERROR(Status) ? NULL : AppendDevicePathInstance(Kept, AddPath);
    FreePool(Kept);
    FreePool(*Value);
    *Value = Grown;
    if (Grown == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

BDS_NODISCARD static EFI_STATUS WriteConsoleValue(UINTN Kind, EFI_DEVICE_PATH_PROTOCOL *Value) {
  const UINT32 Attributes = Kind <= ConsoleKindErrOut ? ConnectableAttributes : DeviceListAttributes;
  const UINTN Size = Value != NULL ? GetDevicePathSize(Value) : 0;
  return WriteVariable(ConsoleVariableNames[Kind], &gEfiGlobalVariableGuid, Attributes, Size, Value);
}

EFI_STATUS UpdateConsoleVariable(UINTN Kind, const EFI_DEVICE_PATH_PROTOCOL *AddPath,
                                 const EFI_DEVICE_PATH_PROTOCOL *RemovePath) {
  if (Kind >= ConsoleKindCount) {
    return EFI_INVALID_PARAMETER;
  }
  if (AddPath == RemovePath || (AddPath != NULL && RemovePath != NULL && IsSameDevicePath(AddPath, RemovePath))) {
    return EFI_UNSUPPORTED;
  }
  EFI_DEVICE_PATH_PROTOCOL *Value = NULL;
  EFI_STATUS Status = ReadConsoleValue(Kind, &Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Running out of memory while editing leaves the variable as it was.
  Status = EditConsoleValue(&Value, AddPath, RemovePath);
  if (!EFI_ERROR(Status)) {
    Status = WriteConsoleValue(Kind, Value);
  }
  FreePool(Value);
  return Status;
}

EFI_STATUS AddConsoleInstances(UINTN Kind, const EFI_DEVICE_PATH_PROTOCOL *const *Paths, UINTN Count) {
  if (Kind >= ConsoleKindCount || (Paths == NULL && Count != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Value = NULL;
  EFI_STATUS Status = ReadConsoleValue(Kind, &Value);
  for (UINTN Index = 0; Index < Count && !EFI_ERROR(Status); Index++) {
    Status = Paths[Index] != NULL ? EditConsoleValue(&Value, Paths[Index], NULL) : EFI_SUCCESS;
  }
  if (!EFI_ERROR(Status)) {
    Status = WriteConsoleValue(Kind, Value);
  }
  FreePool(Value);
  return Status;
}

VOID OverrideGlobalVariable(const CHAR16 *Name, const EFI_GUID *BackupNamespace, GLOBAL_VARIABLE_PROVIDER Provider) {
  if (Name == NULL || BackupNamespace == NULL ||
      StrnLenS(Name, MaxOverriddenNameLength + 1) > MaxOverriddenNameLength) {
    return;
  }
  CHAR16 BackupName[OverrideNameCapacity];
  CHAR16 ModifyName[OverrideNameCapacity];
  FormatString(BackupName, sizeof(BackupName), u"%sBackup", Name);
  FormatString(ModifyName, sizeof(ModifyName), u"%sModify", Name);

  UINTN ValueSize = 0;
  UINTN BackupSize = 0;
  UINTN ModifySize = 0;
  VOID *Value = GetVariableAndSize(Name, &gEfiGlobalVariableGuid, &ValueSize);
  VOID *Backup = GetVariableAndSize(BackupName, BackupNamespace, &BackupSize);
  VOID *Modify = GetVariableAndSize(ModifyName, BackupNamespace, &ModifySize);

  UINT8 InForce = 1;
  if (Provider == NULL) {
    if (Modify != NULL) {
      // The value first, then the marker, the backup last: a write that fails
      // or a boot cut short at any point leaves the override in force with
      // its backup, and the next boot restores the same value again.
      // Deleting a variable that is already gone counts as restored.
      EFI_STATUS Status =
          WriteVariable(Name, &gEfiGlobalVariableGuid, ConnectableAttributes, Backup != NULL ? BackupSize : 0, Backup);
      const BOOLEAN Restored = !EFI_ERROR(Status) || (Backup == NULL && Status == EFI_NOT_FOUND);
      if (Restored && !EFI_ERROR(WriteVariable(ModifyName, BackupNamespace, ConnectableAttributes, 0, NULL))) {
        // A stale copy is harmless: the next override writes its own.
        (VOID) WriteVariable(BackupName, BackupNamespace, ConnectableAttributes, 0, NULL);
      }
    }
  } else if (Modify == NULL) {
    // The first backup must survive a second override, so an override in
    // force is never stacked. The variable is overridden only once its value
    // is safe: a marker or backup that cannot be written leaves it alone.
    BOOLEAN Saved =
        !EFI_ERROR(WriteVariable(ModifyName, BackupNamespace, ConnectableAttributes, sizeof(InForce), &InForce));
    if (Saved && Value != NULL &&
        EFI_ERROR(WriteVariable(BackupName, BackupNamespace, ConnectableAttributes, ValueSize, Value))) {
      (VOID) WriteVariable(ModifyName, BackupNamespace, ConnectableAttributes, 0, NULL);  // no override in force
      Saved = FALSE;
    }
    if (Saved) {
      VOID *Provided = Value;
      UINTN ProvidedSize = ValueSize;
      Provider(&Provided, &ProvidedSize);
      // A failed write leaves the value as it was; the restore writes the same back.
      (VOID) WriteVariable(Name, &gEfiGlobalVariableGuid, ConnectableAttributes, Provided != NULL ? ProvidedSize : 0,
                           Provided);
      if (Provided != NULL && Provided != Value) {
        FreePool(Provided);
      }
    }
  }

  FreePool(Value);
  FreePool(Backup);
  FreePool(Modify);
}
