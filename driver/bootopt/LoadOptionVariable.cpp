/*
 * Converts load options between their in-memory record and the stored variable bytes. Writing
 * checks the record, lays out head, description, path, optional data and trailer in one pool
 * buffer and hands it to SetVariable. Reading goes the other way: the variable is fetched, its
 * layout is validated before the offsets of its parts are relied on, the trailer is split off, and
 * the pieces go to InitializeLoadOption. The pool buffers live only as long as the call.
 */
#include "driver/bootopt/LoadOptionVariable.h"

#include "driver/bootopt/LoadOptionName.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"
#include "driver/lib/VariableRead.h"

static constexpr UINTN DescriptionOffset = sizeof(EFI_LOAD_OPTION);
static constexpr UINTN NodeHeaderSize = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// Size in bytes, NUL included, of the description at offset 6; 0 when no NUL
// character lies within the data.
static UINTN StoredDescriptionSize(const UINT8 *Data, UINTN Size) {
  // An odd byte at the end is not read. For the characters "Hd" the NUL is at offset 10, so the
  // result is 6; even an empty description gives 2, which leaves 0 free to mean that there is no
  // NUL.
  for (UINTN Offset = DescriptionOffset; Offset + sizeof(CHAR16) <= Size; Offset += sizeof(CHAR16)) {
    if (ReadUnaligned16(Data + Offset) == 0) {
      return Offset + sizeof(CHAR16) - DescriptionOffset;
    }
  }
  return 0;
}

static BOOLEAN FilePathListReachesEnd(const UINT8 *List, UINTN ListLength) {
  UINTN Offset = 0;
  while (Offset + NodeHeaderSize <= ListLength) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(List + Offset);
    UINTN Length = DevicePathNodeLength(Node);
    // A zero length would keep the loop in place for ever. The subtraction cannot wrap, since the
    // loop condition holds Offset within ListLength.
    if (Length == 0 || Length > ListLength - Offset) {
      return FALSE;
    }
    // Only the end of the whole path counts; an end-of-instance node is stepped over like any
    // other.
    if (IsDevicePathEnd(Node)) {
      return TRUE;
    }
    Offset += Length;
  }
  return FALSE;
}

BOOLEAN IsValidLoadOptionData(const UINT8 *Data, UINTN Size) {
  if (Data == NULL || Size <= DescriptionOffset) {
    return FALSE;
  }
  UINTN DescriptionSize = StoredDescriptionSize(Data, Size);
  if (DescriptionSize == 0) {
    return FALSE;
  }
  UINTN FilePathLength = ReadUnaligned16(Data + offsetof(EFI_LOAD_OPTION, FilePathListLength));
  // The lengths come from the data, so their sum has to fit before the list is touched.
  // VariableToLoadOption relies on this when it subtracts to get the optional data size.
  if (FilePathLength == 0 || DescriptionOffset + DescriptionSize + FilePathLength > Size) {
    return FALSE;
  }
  return FilePathListReachesEnd(Data + DescriptionOffset + DescriptionSize, FilePathLength);
}

EFI_STATUS LoadOptionToVariable(BDS_LOAD_OPTION *Entry) {
  if (Entry == NULL || Entry->OptionNumber == LoadOptionNumberUnassigned || Entry->FilePath == NULL ||
      Entry->OptionType >= LoadOptionTypeMax || (Entry->OptionalDataSize > 0 && Entry->OptionalData == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Description = Entry->Description != NULL ? Entry->Description : u"";
  UINTN DescriptionSize = StrSize(Description);
  UINTN FilePathLength = GetDevicePathSize(Entry->FilePath);
  // The length field has 16 bits: a path of 0x10000 bytes would be stored as length 0.
  if (FilePathLength == 0 || FilePathLength > MAX_UINT16) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN OptionalDataSize = Entry->OptionalDataSize;
  UINTN Size = DescriptionOffset + LoadOptionTrailerSize + OptionalDataSize;
  if (!SafeAddUintn(Size, DescriptionSize, &Size) || !SafeAddUintn(Size, FilePathLength, &Size)) {
    return EFI_INVALID_PARAMETER;
  }

  auto *Data = static_cast<UINT8 *>(AllocatePool(Size));
  if (Data == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // From here on the caller's record is changed, even if SetVariable then fails.
  Entry->TrailerTag = LoadOptionTrailerTag;

  // A 6-byte description, a 30-byte path and 10 optional bytes start at 6, 12 and 42, with the
  // trailer at 52 and Size 60. Path and optional data may have odd lengths, hence the unaligned
  // trailer writes.
  UINT8 *Cursor = Data;
  WriteUnaligned32(Cursor, Entry->Attributes);
  WriteUnaligned16(Cursor + offsetof(EFI_LOAD_OPTION, FilePathListLength), static_cast<UINT16>(FilePathLength));
  Cursor += DescriptionOffset;
  CopyMem(Cursor, Description, DescriptionSize);
  Cursor += DescriptionSize;
  CopyMem(Cursor, Entry->FilePath, FilePathLength);
  Cursor += FilePathLength;
  CopyMem(Cursor, Entry->OptionalData, OptionalDataSize);
  Cursor += OptionalDataSize;
  WriteUnaligned32(Cursor + offsetof(LOAD_OPTION_TRAILER, GroupFlags), Entry->GroupFlags);
  WriteUnaligned32(Cursor + offsetof(LOAD_OPTION_TRAILER, Tag), Entry->TrailerTag);

  CHAR16 Name[LoadOptionNameLength];
  LoadOptionVariableName(Name, Entry->OptionType, Entry->OptionNumber);
  EFI_STATUS Status = gRT->SetVariable(Name, &gEfiGlobalVariableGuid, LoadOptionVariableAttributes, Size, Data);
  FreePool(Data);
  return Status;
}

EFI_STATUS VariableToLoadOption(const CHAR16 *Name, BDS_LOAD_OPTION *Entry, const EFI_GUID *VendorGuid) {
  if (Name == NULL || VendorGuid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // ReadVariable rather than GetVariableAndSize: callers must be able to tell
  // an absent option from an exhausted pool.
  VOID *Buffer = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariable(Name, VendorGuid, &Buffer, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const auto *Data = static_cast<const UINT8 *>(Buffer);
  // Entry is checked only after the read, so an absent variable gives EFI_NOT_FOUND even when
  // Entry is NULL.
  if (!IsValidLoadOptionData(Data, Size) || Entry == NULL) {
    FreePool(Buffer);
    return EFI_INVALID_PARAMETER;
  }

  UINT32 Attributes = ReadUnaligned32(Data);
  UINTN FilePathLength = ReadUnaligned16(Data + offsetof(EFI_LOAD_OPTION, FilePathListLength));
  UINTN DescriptionSize = StoredDescriptionSize(Data, Size);
  const UINT8 *FilePath = Data + DescriptionOffset + DescriptionSize;
  UINTN OptionalOffset = DescriptionOffset + DescriptionSize + FilePathLength;
  UINTN OptionalDataSize = Size - OptionalOffset;
  const UINT8 *Trailer = NULL;
  // The size test keeps the last bytes of the file path list from being taken for a tag. With Size
  // 60 and OptionalOffset 42, 18 bytes follow the path; the trailer takes 8 of them from offset 52
  // and 10 remain.
  if (OptionalDataSize >= LoadOptionTrailerSize &&
      ReadUnaligned32(Data + Size - sizeof(UINT32)) == LoadOptionTrailerTag) {
    Trailer = Data + Size - LoadOptionTrailerSize;
    OptionalDataSize -= LoadOptionTrailerSize;
  }

  // The list walk above accepts node lengths of 1 to 3; the copy must only be
  // made of a path that is valid inside its list.
  const auto *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(FilePath);
  if (!IsDevicePathValid(Path, FilePathLength) || OptionalDataSize > MAX_UINT32) {
    FreePool(Buffer);
    return EFI_INVALID_PARAMETER;
  }

  // The description sits at an even offset of a pool buffer, so it can be
  // read as CHAR16 in place.
  Status = InitializeLoadOption(Entry, LoadOptionNumberFromName(Name), LoadOptionTypeFromName(Name), Attributes,
                                reinterpret_cast<const CHAR16 *>(Data + DescriptionOffset), Path,
                                OptionalDataSize > 0 ? Data + OptionalOffset : NULL,
                                static_cast<UINT32>(OptionalDataSize), Trailer);
  FreePool(Buffer);
  return Status;
}

EFI_STATUS LoadBootOptionByNumber(UINTN Number, BDS_LOAD_OPTION *Entry) {
  // VariableToLoadOption leaves Entry untouched when the read or the checks fail; zeroing it first
  // gives the caller an empty record in those cases.
  if (Entry != NULL) {
    ZeroMem(Entry, sizeof(*Entry));
  }
  CHAR16 Name[LoadOptionNameLength];
  LoadOptionVariableName(Name, LoadOptionTypeBoot, Number);
  return VariableToLoadOption(Name, Entry, &gEfiGlobalVariableGuid);
}
