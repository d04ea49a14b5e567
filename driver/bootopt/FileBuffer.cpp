#include "driver/bootopt/FileBuffer.h"

#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

// The first file-information buffer; the file system asks for more when the
// name does not fit.
static constexpr UINTN InitialFileInfoSize = 280;

// The interface of ProtocolGuid on the handle that lies on FilePath, and in
// *Remaining the nodes after that handle; NULL when no handle does.
static VOID *LocateOnPath(const EFI_GUID *ProtocolGuid, const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                          EFI_DEVICE_PATH_PROTOCOL **Remaining) {
  EFI_DEVICE_PATH_PROTOCOL *Walk = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath);
  EFI_HANDLE Handle = NULL;
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(ProtocolGuid, &Walk, &Handle)) || Handle == NULL ||
      EFI_ERROR(gBS->HandleProtocol(Handle, ProtocolGuid, &Interface))) {
    return NULL;
  }
  *Remaining = Walk;
  return Interface;
}

// The file information of File in a new buffer; NULL on failure.
// Caller frees with FreePool.
static EFI_FILE_INFO *GetFileInfo(EFI_FILE_PROTOCOL *File) {
  UINTN InfoSize = InitialFileInfoSize;
  for (int Attempt = 0; Attempt < 2; Attempt++) {
    EFI_FILE_INFO *Info = static_cast<EFI_FILE_INFO *>(AllocateZeroPool(InfoSize));
    if (Info == NULL) {
      return NULL;
    }
    EFI_STATUS Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, Info);
    if (!EFI_ERROR(Status)) {
      return Info;
    }
    FreePool(Info);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return NULL;
    }
  }
  return NULL;
}

// The name of a file-path node in a new, aligned buffer that always ends in
// a NUL, whatever the node holds (its name may sit at an odd address and a
// stored path may lack the terminator). Caller frees with FreePool.
static CHAR16 *CopyFilePathNodeName(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  UINTN NodeLength = DevicePathNodeLength(Node);
  UINTN NameBytes = NodeLength > sizeof(EFI_DEVICE_PATH_PROTOCOL) ? NodeLength - sizeof(EFI_DEVICE_PATH_PROTOCOL) : 0;
  NameBytes &= ~static_cast<UINTN>(1);
  CHAR16 *Name = static_cast<CHAR16 *>(AllocateZeroPool(NameBytes + sizeof(CHAR16)));
  if (Name != NULL && NameBytes != 0) {
    CopyMem(Name, reinterpret_cast<const UINT8 *>(Node) + sizeof(EFI_DEVICE_PATH_PROTOCOL), NameBytes);
  }
  return Name;
}

// Opens each file-path node of Remaining in turn, relative to the one before.
// Returns the last file opened, or NULL (every file opened on the way is
// closed again; Root stays open).
static EFI_FILE_PROTOCOL *OpenFileNodes(EFI_FILE_PROTOCOL *Root, const EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  EFI_FILE_PROTOCOL *Current = Root;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    EFI_FILE_PROTOCOL *Next = NULL;
    EFI_STATUS Status = EFI_UNSUPPORTED;
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_FILEPATH_DP) {
      CHAR16 *Name = CopyFilePathNodeName(Node);
      Status = Name == NULL ? EFI_OUT_OF_RESOURCES : Current->Open(Current, &Next, Name, EFI_FILE_MODE_READ, 0);
      FreePool(Name);
    }
    if (Current != Root) {
      (VOID) Current->Close(Current);  // Close always succeeds
    }
    if (EFI_ERROR(Status)) {
      return NULL;
    }
    Current = Next;
  }
  return Current == Root ? NULL : Current;
}

// The whole content of File in a new buffer; NULL for a directory, an empty
// file or a short read. Caller frees with FreePool.
static VOID *ReadWholeFile(EFI_FILE_PROTOCOL *File, UINTN *FileSize) {
  EFI_FILE_INFO *Info = GetFileInfo(File);
  if (Info == NULL) {
    return NULL;
  }
  BOOLEAN Readable = (Info->Attribute & EFI_FILE_DIRECTORY) == 0 && Info->FileSize != 0;
  UINTN Size = static_cast<UINTN>(Info->FileSize);
  FreePool(Info);
  if (!Readable) {
    return NULL;
  }
  VOID *Buffer = AllocatePool(Size);
  if (Buffer == NULL) {
    return NULL;
  }
  UINTN ReadSize = Size;
  if (EFI_ERROR(File->Read(File, &ReadSize, Buffer)) || ReadSize != Size) {
    FreePool(Buffer);
    return NULL;
  }
  *FileSize = Size;
  return Buffer;
}

// A file of a firmware volume: its PE32 section when it has one, else the
// whole file. The volume allocates the buffer from pool.
static VOID *ReadFromFirmwareVolume(const EFI_DEVICE_PATH_PROTOCOL *FilePath, UINTN *FileSize) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(
      LocateOnPath(&gEfiFirmwareVolume2ProtocolGuid, FilePath, &Remaining));
  if (Volume == NULL || DevicePathType(Remaining) != MEDIA_DEVICE_PATH ||
      DevicePathSubType(Remaining) != MEDIA_PIWG_FW_FILE_DP ||
      DevicePathNodeLength(Remaining) < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return NULL;
  }
  EFI_GUID FileName;
  CopyMem(&FileName, reinterpret_cast<const UINT8 *>(Remaining) + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(FileName));

  VOID *Buffer = NULL;
  UINTN Size = 0;
  UINT32 AuthenticationStatus = 0;
  if (!EFI_ERROR(Volume->ReadSection(Volume, &FileName, EFI_SECTION_PE32, 0, &Buffer, &Size, &AuthenticationStatus)) &&
      Buffer != NULL) {
    *FileSize = Size;
    return Buffer;
  }
  Buffer = NULL;
  Size = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  if (!EFI_ERROR(Volume->ReadFile(Volume, &FileName, &Buffer, &Size, &Type, &Attributes, &AuthenticationStatus)) &&
      Buffer != NULL) {
    *FileSize = Size;
    return Buffer;
  }
  return NULL;
}

static VOID *ReadFromFileSystem(const EFI_DEVICE_PATH_PROTOCOL *FilePath, UINTN *FileSize) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(
      LocateOnPath(&gEfiSimpleFileSystemProtocolGuid, FilePath, &Remaining));
  if (Volume == NULL) {
    return NULL;
  }
  EFI_FILE_PROTOCOL *Root = NULL;
  if (EFI_ERROR(Volume->OpenVolume(Volume, &Root))) {
    return NULL;
  }
  VOID *Buffer = NULL;
  EFI_FILE_PROTOCOL *File = OpenFileNodes(Root, Remaining);
  if (File != NULL) {
    Buffer = ReadWholeFile(File, FileSize);
    // Close always succeeds.
    (VOID) File->Close(File);
  }
  (VOID) Root->Close(Root);
  return Buffer;
}

static VOID *ReadFromLoadFile(const EFI_DEVICE_PATH_PROTOCOL *FilePath, UINTN *FileSize) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  EFI_LOAD_FILE_PROTOCOL *LoadFile =
      static_cast<EFI_LOAD_FILE_PROTOCOL *>(LocateOnPath(&gEfiLoadFileProtocolGuid, FilePath, &Remaining));
  if (LoadFile == NULL) {
    return NULL;
  }
  UINTN Size = 0;
  if (LoadFile->LoadFile(LoadFile, Remaining, TRUE, &Size, NULL) != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return NULL;
  }
  VOID *Buffer = AllocatePool(Size);
  if (Buffer == NULL) {
    return NULL;
  }
  if (EFI_ERROR(LoadFile->LoadFile(LoadFile, Remaining, TRUE, &Size, Buffer))) {
    FreePool(Buffer);
    return NULL;
  }
  *FileSize = Size;
  return Buffer;
}

VOID *GetFileBufferByFilePath(const EFI_DEVICE_PATH_PROTOCOL *FilePath, UINTN *FileSize, UINT32 *AuthenticationStatus) {
  if (AuthenticationStatus != NULL) {
    *AuthenticationStatus = 0;
  }
  if (FileSize == NULL) {
    return NULL;
  }
  *FileSize = 0;
  if (FilePath == NULL) {
    return NULL;
  }
  VOID *Buffer = ReadFromFirmwareVolume(FilePath, FileSize);
  if (Buffer == NULL) {
    Buffer = ReadFromFileSystem(FilePath, FileSize);
  }
  if (Buffer == NULL) {
    Buffer = ReadFromLoadFile(FilePath, FileSize);
  }
  return Buffer;
}
