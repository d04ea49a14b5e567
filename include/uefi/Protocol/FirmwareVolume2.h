// Firmware volume access: files and sections of a firmware volume.
#pragma once

#include <uefi/Base.h>

// Declares the interface for reading, enumerating and writing the files of a firmware volume,
// along with the type codes and attribute bits it exchanges. A consumer usually walks the volume
// with GetNextFile, takes the file name GUID it yields, and hands that to ReadFile or ReadSection
// to fetch contents. Writes go the other way, as an array of file descriptions given to WriteFile.
// The asserts pin structure layouts, since both sides of the interface may be built separately.
inline constexpr EFI_GUID gEfiFirmwareVolume2ProtocolGuid = {0x220E73B6, 0x6BDB, 0x4413, {0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A}};

// These widths are part of the binary interface: they set the size of structure members and of the
// variables that callers pass by address. Widening the one-byte file type, for example, would make
// ReadFile store past a caller's one-byte variable.
typedef UINT64 EFI_FV_ATTRIBUTES;
typedef UINT8 EFI_FV_FILETYPE;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT8 EFI_SECTION_TYPE;
typedef UINT32 EFI_FV_WRITE_POLICY;

// ---------------------------------------------------------------------------
// File types
// ---------------------------------------------------------------------------
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_ALL = 0x00;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_RAW = 0x01;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FREEFORM = 0x02;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_SECURITY_CORE = 0x03;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEI_CORE = 0x04;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DXE_CORE = 0x05;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEIM = 0x06;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DRIVER = 0x07;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_APPLICATION = 0x09;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_MM = 0x0A;
// The SMM names are aliases with the same values as the MM names, so a switch that lists both
// spellings as cases does not compile.
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_SMM = EFI_FV_FILETYPE_MM;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_COMBINED_MM_DXE = 0x0C;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_COMBINED_SMM_DXE = EFI_FV_FILETYPE_COMBINED_MM_DXE;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_MM_CORE = 0x0D;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_SMM_CORE = EFI_FV_FILETYPE_MM_CORE;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_MM_STANDALONE = 0x0E;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_MM_CORE_STANDALONE = 0x0F;
// The MIN and MAX pairs bound inclusive ranges and are not file types of their own; test them with
// >= and <=. For example 0xC5 lies between 0xC0 and 0xDF and is therefore an OEM type.
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_OEM_MIN = 0xC0;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_OEM_MAX = 0xDF;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DEBUG_MIN = 0xE0;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DEBUG_MAX = 0xEF;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FFS_MIN = 0xF0;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FFS_MAX = 0xFF;
// Shares the value 0xF0 with EFI_FV_FILETYPE_FFS_MIN, so a pad file also passes the FFS range test
// and has to be checked first if it is to be treated apart.
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// ---------------------------------------------------------------------------
// Section types
// ---------------------------------------------------------------------------
inline constexpr EFI_SECTION_TYPE EFI_SECTION_ALL = 0x00;
// Values 0x01 to 0x03 are encapsulation sections, whose content is itself a stream of sections;
// the codes from 0x10 on are leaf sections that hold data directly.
inline constexpr EFI_SECTION_TYPE EFI_SECTION_COMPRESSION = 0x01;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_GUID_DEFINED = 0x02;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_DISPOSABLE = 0x03;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PE32 = 0x10;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PIC = 0x11;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_TE = 0x12;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_DXE_DEPEX = 0x13;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_VERSION = 0x14;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE = 0x15;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_COMPATIBILITY16 = 0x16;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;
// The numbering skips 0x1A, so do not derive section codes by counting or use them as a dense
// table index.
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PEI_DEPEX = 0x1B;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_MM_DEPEX = 0x1C;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_SMM_DEPEX = EFI_SECTION_MM_DEPEX;

// ---------------------------------------------------------------------------
// File and volume attributes, write policy
// ---------------------------------------------------------------------------
inline constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_ALIGNMENT = 0x0000001F;
inline constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_FIXED = 0x00000100;
inline constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_MEMORY_MAPPED = 0x00000200;

// Volume attributes pair capability bits (_CAP), which say whether a state can be changed, with
// status bits, which say what the state is now. A volume may therefore be readable through
// EFI_FV2_READ_STATUS and still lack the capability to have reading disabled.
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_READ_DISABLE_CAP = 0x0000000000000001ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_READ_ENABLE_CAP = 0x0000000000000002ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_READ_STATUS = 0x0000000000000004ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_WRITE_DISABLE_CAP = 0x0000000000000008ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_WRITE_ENABLE_CAP = 0x0000000000000010ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_WRITE_STATUS = 0x0000000000000020ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_LOCK_CAP = 0x0000000000000040ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_LOCK_STATUS = 0x0000000000000080ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_WRITE_POLICY_RELIABLE = 0x0000000000000100ull;
// The lock bits resume at bit 12, so 0x200 to 0x800 have no name here.
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_READ_LOCK_CAP = 0x0000000000001000ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_READ_LOCK_STATUS = 0x0000000000002000ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_WRITE_LOCK_CAP = 0x0000000000004000ull;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_WRITE_LOCK_STATUS = 0x0000000000008000ull;
// A five-bit field in bits 16 to 20, not a flag. Mask and shift right by 16 to get the
// power-of-two exponent: 0x00030000 yields 3, which means 8-byte alignment.
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_ALIGNMENT = 0x00000000001F0000ull;

// This is the zero value, so it cannot be tested as a bit; compare the whole policy instead.
inline constexpr EFI_FV_WRITE_POLICY EFI_FV_UNRELIABLE_WRITE = 0x00000000;
inline constexpr EFI_FV_WRITE_POLICY EFI_FV_RELIABLE_WRITE = 0x00000001;

// Describes one file for WriteFile, which receives an array of these. The structure just points to
// the name and the data, so the caller has to keep both alive during the call.
struct EFI_FV_WRITE_FILE_DATA {
  EFI_GUID* NameGuid;
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID* Buffer;
  // A size of zero asks WriteFile to delete the named file instead of storing an empty one.
  UINT32 BufferSize;
};
// Type takes one byte at offset 8 and three bytes of padding bring FileAttributes to 12. Buffer
// then sits at 16 and BufferSize at 24, and four tail bytes round the size up to 32 so that array
// elements stay aligned.
static_assert(sizeof(EFI_FV_WRITE_FILE_DATA) == 32, "EFI_FV_WRITE_FILE_DATA layout");
static_assert(offsetof(EFI_FV_WRITE_FILE_DATA, FileAttributes) == 12, "EFI_FV_WRITE_FILE_DATA layout");

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_FV_GET_ATTRIBUTES)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                   OUT EFI_FV_ATTRIBUTES* FvAttributes);
// FvAttributes is updated on return with the resulting settings, so read it back instead of
// assuming that the request was taken over unchanged.
typedef EFI_STATUS(EFIAPI* EFI_FV_SET_ATTRIBUTES)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                   IN OUT EFI_FV_ATTRIBUTES* FvAttributes);
// *Buffer NULL: the volume allocates the buffer from pool; the caller frees it.
typedef EFI_STATUS(EFIAPI* EFI_FV_READ_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                              IN CONST EFI_GUID* NameGuid, IN OUT VOID** Buffer,
                                              IN OUT UINTN* BufferSize, OUT EFI_FV_FILETYPE* FoundType,
                                              OUT EFI_FV_FILE_ATTRIBUTES* FileAttributes,
                                              OUT UINT32* AuthenticationStatus);
// SectionInstance counts from zero among the sections of the requested type, so 1 selects the
// second match. Buffer follows the same allocation rule as in ReadFile. If a caller's own buffer
// is too small, the data is truncated and the status is a warning, which EFI_ERROR does not report
// as a failure; check for it explicitly.
typedef EFI_STATUS(EFIAPI* EFI_FV_READ_SECTION)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                 IN CONST EFI_GUID* NameGuid, IN EFI_SECTION_TYPE SectionType,
                                                 IN UINTN SectionInstance, IN OUT VOID** Buffer,
                                                 IN OUT UINTN* BufferSize, OUT UINT32* AuthenticationStatus);
typedef EFI_STATUS(EFIAPI* EFI_FV_WRITE_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL* This, IN UINT32 NumberOfFiles,
                                               IN EFI_FV_WRITE_POLICY WritePolicy,
                                               IN EFI_FV_WRITE_FILE_DATA* FileData);
// Key is a caller-owned buffer of KeySize bytes that holds the search position. Zero it to start,
// then pass it back untouched until EFI_NOT_FOUND ends the walk. FileType is both filter and
// result: it is overwritten with the type found, so set it back to EFI_FV_FILETYPE_ALL, or to the
// type wanted, before the next call.
typedef EFI_STATUS(EFIAPI* EFI_FV_GET_NEXT_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL* This, IN OUT VOID* Key,
                                                  IN OUT EFI_FV_FILETYPE* FileType, OUT EFI_GUID* NameGuid,
                                                  OUT EFI_FV_FILE_ATTRIBUTES* Attributes, OUT UINTN* Size);
typedef EFI_STATUS(EFIAPI* EFI_FV_GET_INFO)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                             IN CONST EFI_GUID* InformationType, IN OUT UINTN* BufferSize,
                                             OUT VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FV_SET_INFO)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                             IN CONST EFI_GUID* InformationType, IN UINTN BufferSize,
                                             IN CONST VOID* Buffer);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  EFI_FV_GET_ATTRIBUTES GetVolumeAttributes;
  EFI_FV_SET_ATTRIBUTES SetVolumeAttributes;
  EFI_FV_READ_FILE ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  EFI_FV_WRITE_FILE WriteFile;
  EFI_FV_GET_NEXT_FILE GetNextFile;
  // Read this from the instance before allocating the key, because the size belongs to the volume
  // driver and may differ between volumes.
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  EFI_FV_GET_INFO GetInfo;
  EFI_FV_SET_INFO SetInfo;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80, "EFI_FIRMWARE_VOLUME2_PROTOCOL layout");
// KeySize follows six pointers, hence 48. It fills four bytes and four more are padding, which
// puts ParentHandle at 56.
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 48, "EFI_FIRMWARE_VOLUME2_PROTOCOL layout");
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle) == 56, "EFI_FIRMWARE_VOLUME2_PROTOCOL layout");
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, SetInfo) == 72, "EFI_FIRMWARE_VOLUME2_PROTOCOL layout");
