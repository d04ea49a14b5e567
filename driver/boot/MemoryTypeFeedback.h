// Memory type information feedback: the memory-type buckets of the next boot
// follow what this boot used, with 25% head-room.
//
// Previous is the GUID HOB of EFI_MEMORY_TYPE_INFORMATION_GUID (the bucket
// sizes the DXE core was given), Current the configuration table of the same
// GUID (the pages actually used per type), and the non-volatile variable
// "MemoryTypeInformation" of that GUID carries the feedback to the next boot.
// Each is an array of { UINT32 Type; UINT32 NumberOfPages } ended by Type
// 0x0F. The HOB is outside data: its entries are read only within its length,
// whether or not the terminator is there.
#pragma once

#include <uefi/Uefi.h>

inline constexpr CHAR16 MemoryTypeInformationName[] = u"MemoryTypeInformation";
inline constexpr UINT32 MemoryTypeInformationAttributes = 0x3;  // non-volatile, boot-service access

// The page count the next boot should reserve for a type that had Previous
// pages and used Current: Current + Current/4 when use grew past Previous,
// or (with DefaultSettings) when more than half of Previous was spare;
// Previous otherwise. Values 1 to 3 become 4.
UINT32 NextMemoryBucketSize(UINT32 Previous, UINT32 Current, BOOLEAN DefaultSettings);

// Runs just before an OS loader is started. Does nothing in recovery boot
// mode (0x20), or without the HOB list, the HOB or the table. Updates the
// HOB's entries in place where the next size differs from the HOB's and is
// below 0xFF00, and writes the HOB's whole data to the variable when
// something changed or the variable did not exist (boot mode 4, default
// settings, counts it as absent); a failed write is reported. When that
// write succeeded, the variable existed before and PlatformResetAllowed is
// TRUE, the machine is cold-reset (the call does not return).
VOID UpdateMemoryTypeInformation(VOID);
