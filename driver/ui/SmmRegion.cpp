/*
 * Hands out buffers from memory regions that a firmware configuration table describes. The table
 * itself holds all the state: a type field tells whether a region is free, and an attribute field
 * records how many bytes were handed out. SmmRegionAllocate sets both, SmmRegionReset frees by
 * type alone, and SmmRegionRelease zeroes the used bytes and clears the marks. This split lets a
 * caller read an answer after the reset, until the next allocation or release. These three start
 * at entry 1; only SmmRegionFindFree also considers entry 0.
 */
#include "driver/ui/SmmRegion.h"

#include <qx/SmmCommunicationRegion.h>

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/SafeMath.h"

struct REGION_TABLE {
  UINT8 *Descriptors;
  UINTN Count;
  UINTN DescriptorSize;
};

static BOOLEAN FindRegionTable(REGION_TABLE *Table) {
  VOID *Address = NULL;
  if (EFI_ERROR(FindConfigurationTable(&gSmmCommunicationRegionTableGuid, &Address)) || Address == NULL) {
    return FALSE;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Address);
  Table->Descriptors = Bytes + SmmRegionTableHeaderSize;
  Table->Count = ReadUnaligned32(Bytes + SmmRegionTableEntriesOffset);
  Table->DescriptorSize = ReadUnaligned32(Bytes + SmmRegionTableDescriptorSizeOffset);
  // With smaller descriptors the table counts as missing, and the callers must not use what was
  // filled in.
  return Table->DescriptorSize >= SmmRegionDescriptorMinimumSize;
}

// Entries are stepped by the size the table states, which may exceed the minimum, so they cannot
// be indexed as an array of a fixed type.
static UINT8 *Descriptor(const REGION_TABLE &Table, UINTN Index) {
  return Table.Descriptors + Index * Table.DescriptorSize;
}

// The bytes the region covers, or FALSE for a descriptor that cannot be a
// real region (start 0, page count overflowing, end past the address space).
static BOOLEAN RegionBytes(const UINT8 *Entry, UINTN *Bytes) {
  UINT64 Start = ReadUnaligned64(Entry + SmmRegionPhysicalStartOffset);
  UINTN End = 0;
  return Start != 0 && SafeMultUintn(ReadUnaligned64(Entry + SmmRegionPagesOffset), SmmRegionPageSize, Bytes) &&
         SafeAddUintn(Start, *Bytes, &End);
}

static VOID *RegionStart(const UINT8 *Entry) {
  return reinterpret_cast<VOID *>(static_cast<UINTN>(ReadUnaligned64(Entry + SmmRegionPhysicalStartOffset)));
}

static BOOLEAN IsFree(const UINT8 *Entry) { return ReadUnaligned32(Entry + SmmRegionTypeOffset) == SmmRegionTypeFree; }

EFI_STATUS SmmRegionAllocate(UINTN Size, VOID **Address) {
  if (Size == 0 || Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The size mark holds 32 bits.
  if (Size > MAX_UINT32) {
    return EFI_OUT_OF_RESOURCES;
  }
  REGION_TABLE Table;
  if (!FindRegionTable(&Table)) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 1; Index < Table.Count; Index++) {
    UINT8 *Entry = Descriptor(Table, Index);
    UINTN Bytes = 0;
    // First fit, without splitting a region. Bytes is meaningful only once RegionBytes has
    // returned TRUE, so the size comparison has to come last.
    if (!IsFree(Entry) || !RegionBytes(Entry, &Bytes) || Bytes < Size) {
      continue;
    }
    WriteUnaligned32(Entry + SmmRegionTypeOffset, SmmRegionTypeInUse);
    // The size goes into the upper 32 bits and the mark into the lower ones: for 0x50 bytes the
    // upper half is 0x50. SmmRegionRelease takes the value apart the same way.
    WriteUnaligned64(Entry + SmmRegionAttributeOffset, (static_cast<UINT64>(Size) << 32) | SmmRegionInUseMark);
    *Address = RegionStart(Entry);
    ZeroMem(*Address, Size);
    return EFI_SUCCESS;
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS SmmRegionAllocateCopy(const VOID *Data, UINTN Size, VOID **Address) {
  if (Data == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = SmmRegionAllocate(Size, Address);
  if (!EFI_ERROR(Status)) {
    CopyMem(*Address, Data, Size);
  }
  return Status;
}

VOID SmmRegionReset(VOID) {
  REGION_TABLE Table;
  if (!FindRegionTable(&Table)) {
    return;
  }
  // There is no way to free a single buffer; all allocations end together. The attribute is left
  // alone so that SmmRegionRelease can still find what to zero.
  for (UINTN Index = 1; Index < Table.Count; Index++) {
    WriteUnaligned32(Descriptor(Table, Index) + SmmRegionTypeOffset, SmmRegionTypeFree);
  }
}

VOID SmmRegionRelease(VOID) {
  REGION_TABLE Table;
  if (!FindRegionTable(&Table)) {
    return;
  }
  for (UINTN Index = 1; Index < Table.Count; Index++) {
    UINT8 *Entry = Descriptor(Table, Index);
    UINT64 Attribute = ReadUnaligned64(Entry + SmmRegionAttributeOffset);
    // The mark decides here, not the type, since a reset has usually set the type back to free by
    // now.
    if ((Attribute & MAX_UINT32) != SmmRegionInUseMark) {
      continue;
    }
    UINTN Marked = static_cast<UINTN>(Attribute >> 32);
    UINTN Bytes = 0;
    // A mark larger than its region is not one this allocator wrote.
    if (Marked != 0 && RegionBytes(Entry, &Bytes)) {
      ZeroMem(RegionStart(Entry), Marked < Bytes ? Marked : Bytes);
    }
    // Without the mark a second release skips this entry.
    WriteUnaligned64(Entry + SmmRegionAttributeOffset, 0);
  }
}

EFI_STATUS SmmRegionFindFree(UINTN MinimumSize, VOID **Address) {
  REGION_TABLE Table;
  if (Address == NULL || !FindRegionTable(&Table)) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Table.Count; Index++) {
    UINT8 *Entry = Descriptor(Table, Index);
    UINTN Bytes = 0;
    // The comparison is strict, so a region of exactly MinimumSize bytes is passed over. The
    // descriptor is only read, never marked.
    if (IsFree(Entry) && RegionBytes(Entry, &Bytes) && Bytes > MinimumSize) {
      *Address = RegionStart(Entry);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
