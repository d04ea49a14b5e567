// The SMM communication region table and the two SMM request formats of the
// platform's SMM handlers.
//
// Region table: a configuration table listing memory the firmware set aside
// for SMM communication buffers. UINT32 Version, UINT32 NumberOfEntries,
// UINT32 DescriptorSize, UINT32 reserved, then NumberOfEntries descriptors of
// DescriptorSize bytes in the UEFI memory-descriptor layout. A descriptor
// handed out by the driver's allocator has Type 0 and Attribute
// (size << 32) | 1; a free one has Type 7 (conventional memory).
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gSmmCommunicationRegionTableGuid = {0x4E28CA50, 0xD582, 0x44AC, {0xA1, 0x1F, 0xE3, 0xD5, 0x65, 0x26, 0xDB, 0x34}};

inline constexpr UINTN SmmRegionTableVersionOffset = 0;
inline constexpr UINTN SmmRegionTableEntriesOffset = 4;
inline constexpr UINTN SmmRegionTableDescriptorSizeOffset = 8;
inline constexpr UINTN SmmRegionTableHeaderSize = 16;

inline constexpr UINTN SmmRegionTypeOffset = 0;
inline constexpr UINTN SmmRegionPhysicalStartOffset = 8;
inline constexpr UINTN SmmRegionVirtualStartOffset = 0x10;
inline constexpr UINTN SmmRegionPagesOffset = 0x18;
inline constexpr UINTN SmmRegionAttributeOffset = 0x20;
inline constexpr UINTN SmmRegionDescriptorMinimumSize = 0x28;
inline constexpr UINTN SmmRegionPageSize = 4096;

inline constexpr UINT32 SmmRegionTypeInUse = 0;
inline constexpr UINT32 SmmRegionTypeFree = 7;  // EfiConventionalMemory
inline constexpr UINT64 SmmRegionInUseMark = 1;

// Request A: function 4 of the platform-data handler.
inline constexpr EFI_GUID gSmmPlatformDataHandlerGuid = {0x67511BA8, 0x5A25, 0x4BBA, {0xAC, 0x59, 0xF0, 0x0F, 0xEB, 0x85, 0xDF, 0xFA}};
inline constexpr UINTN SmmPlatformRequestSize = 0x30;
inline constexpr UINTN SmmPlatformRequestGuidOffset = 0x00;
inline constexpr UINTN SmmPlatformRequestLengthOffset = 0x10;     // UINT64, 0x18
inline constexpr UINTN SmmPlatformRequestDataOffset = 0x18;       // UINT64 address of the data buffer, or 0
inline constexpr UINTN SmmPlatformRequestDataSizeOffset = 0x20;   // UINT32
inline constexpr UINTN SmmPlatformRequestFunctionOffset = 0x24;   // UINT8
inline constexpr UINTN SmmPlatformRequestStatusOffset = 0x28;     // UINT64 EFI_STATUS
inline constexpr UINT64 SmmPlatformRequestMessageLength = 0x18;
inline constexpr UINT8 SmmPlatformRequestFunction = 4;

// Request B: function 3 of the record service.
inline constexpr EFI_GUID gSmmRecordServiceGuid = {0x2A3CFEBD, 0x27E8, 0x4D0A, {0x8B, 0x79, 0xD6, 0x88, 0xC2, 0xA3, 0xE1, 0xC0}};
inline constexpr UINTN SmmRecordRequestSize = 0x48;
inline constexpr UINTN SmmRecordRequestGuidOffset = 0x00;
inline constexpr UINTN SmmRecordRequestLengthOffset = 0x10;       // UINT64, 0x30
inline constexpr UINTN SmmRecordRequestFunctionOffset = 0x18;     // UINT32
inline constexpr UINTN SmmRecordRequestInnerLengthOffset = 0x1C;  // UINT32, 0x30
inline constexpr UINTN SmmRecordRequestStatusOffset = 0x20;       // UINT64 EFI_STATUS
inline constexpr UINTN SmmRecordRequestRecordGuidOffset = 0x28;
inline constexpr UINTN SmmRecordRequestDataOffset = 0x38;         // UINT64 address of the caller's buffer
inline constexpr UINTN SmmRecordRequestDataSizeOffset = 0x40;     // UINT64, in and out
inline constexpr UINT64 SmmRecordRequestMessageLength = 0x30;
inline constexpr UINT32 SmmRecordRequestFunction = 3;
inline constexpr UINT64 SmmRecordRequestUnanswered = 0xFFFFFFFFFFFFFFFFull;
// A region used as the request-B buffer must be larger than this.
inline constexpr UINTN SmmRecordRegionMinimumSize = 0x4F;
