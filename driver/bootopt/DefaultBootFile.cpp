/*
 * Picks, among the file systems that lie on one boot device, the first whose default boot file is
 * an x64 EFI application. FindDefaultBootFileSystem connects the device, lists the file-system
 * handles, drops those that are excluded or lie elsewhere, and has GetDefaultBootFileImageHeader
 * read the headers of the others into two stack buffers. The machine and subsystem accessors
 * decode the second buffer, so they need a successful read first. No state is kept between calls.
 */
#include "driver/bootopt/DefaultBootFile.h"

#include <qx/BootMediaFilters.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BdsCompiler.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"

static constexpr UINT16 DosSignature = 0x5A4D;
static constexpr UINT32 PeSignature = 0x4550;
static constexpr UINT16 Pe32Magic = 0x10B;
static constexpr UINT16 Pe32PlusMagic = 0x20B;
static constexpr UINTN LfanewOffset = 0x3C;
static constexpr UINTN MachineOffset = 4;
static constexpr UINTN MagicOffset = 24;
// The optional header starts at 24, after the 4-byte signature and the 20-byte file header. Its
// subsystem field lies 68 bytes in for PE32 and PE32+ alike, so one offset, 92, serves both magics
// and stays inside the 264 bytes read.
static constexpr UINTN SubsystemOffset = 24 + 68;
// Only a first guess: when the information does not fit, GetFileInformation allocates again with
// the size the file system asks for.
static constexpr UINTN FirstFileInfoSize = 280;

// Information of type InfoType about File in a new buffer, grown on
// EFI_BUFFER_TOO_SMALL. Caller frees.
static VOID *GetFileInformation(EFI_FILE_PROTOCOL *File, const EFI_GUID *InfoType, UINTN FirstSize,
                                EFI_STATUS *Status) {
  UINTN Size = FirstSize;
  VOID *Info = AllocateZeroPool(Size);
  if (Info == NULL) {
    *Status = EFI_OUT_OF_RESOURCES;
    return NULL;
  }
  *Status = File->GetInfo(File, InfoType, &Size, Info);
  // GetInfo has replaced Size with the size it needs, so the second buffer is allocated from that
  // value. There is one retry; if it fails too, the check below cleans up.
  if (*Status == EFI_BUFFER_TOO_SMALL) {
    FreePool(Info);
    Info = AllocateZeroPool(Size);
    if (Info == NULL) {
      *Status = EFI_OUT_OF_RESOURCES;
      return NULL;
    }
    *Status = File->GetInfo(File, InfoType, &Size, Info);
  }
  // NULL is returned only with an error in *Status. ReadImageHeaders depends on this when it
  // passes Status on to its caller.
  if (EFI_ERROR(*Status)) {
    FreePool(Info);
    return NULL;
  }
  return Info;
}

// The caller closes the returned root. NULL stands for a missing protocol as well as for a volume
// that does not open.
static EFI_FILE_PROTOCOL *OpenRoot(EFI_HANDLE Handle) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_FILE_PROTOCOL *Root = NULL;
  if (EFI_ERROR(
          gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem))) ||
      FileSystem == NULL || EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
    return NULL;
  }
  return Root;
}

// TRUE when the platform's volume-label filter excludes the file system.
static BOOLEAN IsExcludedByLabel(EFI_HANDLE Handle, VOLUME_LABEL_FILTER_PROTOCOL *Filter) {
  if (Filter == NULL) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL *Root = OpenRoot(Handle);
  // A volume that does not open or yields no label counts as not excluded. It must still pass the
  // image check, which opens it again.
  if (Root == NULL) {
    return FALSE;
  }
  EFI_STATUS Status;
  auto *Label = static_cast<CHAR16 *>(
      GetFileInformation(Root, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof(EFI_FILE_SYSTEM_VOLUME_LABEL), &Status));
  (VOID) Root->Close(Root);  // Close always succeeds
  if (Label == NULL) {
    return FALSE;
  }
  BOOLEAN Excluded = Filter->IsExcluded(Label);
  FreePool(Label);
  return Excluded;
}

// Reads exactly Size bytes at Position; EFI_LOAD_ERROR when fewer came.
BDS_NODISCARD static EFI_STATUS ReadExactly(EFI_FILE_PROTOCOL *File, UINT64 Position, UINTN Size, UINT8 *Buffer) {
  EFI_STATUS Status = File->SetPosition(File, Position);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Read carries the wanted size in and the delivered size out. A read that meets the end of the
  // file succeeds with fewer bytes, so the status alone would not reveal a truncated header.
  UINTN Read = Size;
  Status = File->Read(File, &Read, Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Read == Size ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

BDS_NODISCARD static EFI_STATUS ReadImageHeaders(EFI_FILE_PROTOCOL *File, UINT8 *DosHeader, UINT8 *PeHeaders) {
  EFI_STATUS Status;
  auto *Info = static_cast<EFI_FILE_INFO *>(GetFileInformation(File, &gEfiFileInfoGuid, FirstFileInfoSize, &Status));
  if (Info == NULL) {
    return Status;
  }
  const UINT64 FileSize = Info->FileSize;
  FreePool(Info);

  Status = ReadExactly(File, 0, DefaultBootDosHeaderSize, DosHeader);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT32 Lfanew = ReadUnaligned32(DosHeader + LfanewOffset);
  // Lfanew comes from the file itself, and this bounds only where the PE headers start. In a
  // 1000-byte file an Lfanew of 900 passes here, but ReadExactly then gets 100 of 264 bytes and
  // returns EFI_LOAD_ERROR.
  if (ReadUnaligned16(DosHeader) != DosSignature || Lfanew >= FileSize) {
    return EFI_LOAD_ERROR;
  }
  Status = ReadExactly(File, Lfanew, DefaultBootPeHeadersSize, PeHeaders);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT16 Magic = ReadUnaligned16(PeHeaders + MagicOffset);
  if (ReadUnaligned32(PeHeaders) != PeSignature || (Magic != Pe32Magic && Magic != Pe32PlusMagic)) {
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

// Connects what lies on Path so that its file systems appear.
static VOID ConnectBootDevice(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // LocateDevicePath moves the pointer it is given forward, not the nodes, so each lookup below
  // starts from a fresh copy of Path.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle = NULL;
  // A block device on the path is connected recursively, so that drivers for its partitions and
  // file systems can bind, and is then read once. Without one, a path that already reaches a file
  // system is left alone.
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    // Connection results are ignored: what did not connect is absent.
    (VOID) gBS->ConnectController(Handle, NULL, NULL, TRUE);
    EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) &&
        BlockIo != NULL && BlockIo->Media != NULL && BlockIo->Media->BlockSize != 0) {
      // Reading the first block makes the device notice a media change.
      VOID *Block = AllocatePool(BlockIo->Media->BlockSize);
      if (Block != NULL) {
        // The read only makes the device notice a media change.
        (VOID) BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Block);
        FreePool(Block);
      }
    }
    return;
  }
  Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle))) {
    return;
  }
  Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  // Any handle with a device path qualifies here, so this finds the closest ancestor that exists
  // so far and connects everything below it.
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle))) {
    // Connection results are ignored: what did not connect is absent.
    (VOID) gBS->ConnectController(Handle, NULL, NULL, TRUE);
  }
}

UINT16 PeHeadersMachine(const UINT8 *PeHeaders) { return ReadUnaligned16(PeHeaders + MachineOffset); }

UINT16 PeHeadersSubsystem(const UINT8 *PeHeaders) { return ReadUnaligned16(PeHeaders + SubsystemOffset); }

EFI_STATUS GetDefaultBootFileImageHeader(EFI_HANDLE Handle, UINT8 *DosHeader, UINT8 *PeHeaders) {
  if (DosHeader == NULL || PeHeaders == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_STATUS Status =
      gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *Root = NULL;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File = NULL;
  Status = Root->Open(Root, &File, DefaultBootFileName, EFI_FILE_MODE_READ, 0);
  // File is set only when Open succeeded, so it is read and closed only then, while Root is closed
  // either way. On failure the caller's buffers may be partly filled.
  if (!EFI_ERROR(Status)) {
    Status = ReadImageHeaders(File, DosHeader, PeHeaders);
    // Close always succeeds.
    (VOID) File->Close(File);
  }
  (VOID) Root->Close(Root);
  return Status;
}

EFI_HANDLE FindDefaultBootFileSystem(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL) {
    return NULL;
  }
  const UINTN PathSize = GetDevicePathSize(Path);
  // Guards the subtraction below, which would wrap to a huge prefix for a size smaller than one
  // node header.
  if (PathSize < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return NULL;
  }
  // Leaves the closing end node out of the comparison, because a file system's path goes on with
  // more nodes where Path ends. A Path of 30 bytes gives a prefix of 26.
  const UINTN PrefixSize = PathSize - sizeof(EFI_DEVICE_PATH_PROTOCOL);
  // This must come before the handles are listed, as connecting can add new file-system handles.
  ConnectBootDevice(Path);

  VOLUME_LABEL_FILTER_PROTOCOL *Filter = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&VolumeLabelFilterProtocolGuid, NULL, reinterpret_cast<VOID **>(&Filter)))) {
    Filter = NULL;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }
  EFI_HANDLE Found = NULL;
  UINT8 DosHeader[DefaultBootDosHeaderSize];
  UINT8 PeHeaders[DefaultBootPeHeadersSize];
  // The first match ends the loop, so the order of the handle list decides between several
  // suitable file systems.
  for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
    EFI_HANDLE Handle = Handles[Index];
    if (IsExcludedByLabel(Handle, Filter)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *FileSystemPath = DevicePathFromHandle(Handle);
    if (FileSystemPath == NULL) {
      continue;
    }
    if (!HasUsbNode(FileSystemPath) && HandleHasProtocol(Handle, &ExcludedFileSystemProtocolGuid)) {
      continue;
    }
    // The size test comes first so that CompareMem does not read beyond a shorter path.
    if (GetDevicePathSize(FileSystemPath) < PrefixSize || CompareMem(FileSystemPath, Path, PrefixSize) != 0) {
      continue;
    }
    // The buffers are reused for each handle, so the accessors may run only after the read has
    // succeeded; the order of the conditions ensures that.
    if (!EFI_ERROR(GetDefaultBootFileImageHeader(Handle, DosHeader, PeHeaders)) &&
        PeHeadersMachine(PeHeaders) == ImageMachineX64 &&
        PeHeadersSubsystem(PeHeaders) == ImageSubsystemEfiApplication) {
      Found = Handle;
    }
  }
  FreePool(Handles);
  return Found;
}
