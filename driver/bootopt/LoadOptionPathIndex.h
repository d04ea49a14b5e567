// An index of the records of a load-option array by the nodes of their file
// path, so that the refresh's "first record with this path" and "first
// device contained in this path" questions cost a hash lookup, not a walk of
// the whole array: over N stored options and N devices the refresh stays
// linear instead of quadratic.
//
// The key is the bytes of a path's first instance without its end node.
// Answers are the same as a walk from the start of the array would give; the
// index is only valid while the array's records and count do not change
// (LoadOptionPathIndexIsCurrent tells).
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"
#include "driver/lib/BdsCompiler.h"

struct LOAD_OPTION_PATH_INDEX {
  const BDS_LOAD_OPTION *Array;
  UINTN Count;       // records indexed
  UINTN BucketMask;  // bucket count - 1 (a power of two)
  UINTN *Heads;      // per bucket: 1 + the lowest record index in it, or 0
  UINTN *Next;       // per record: 1 + the next higher record index in its bucket, or 0
  UINT64 *Hashes;    // per record: the hash of its key (0 for a record without a valid path)
  UINTN *KeySizes;   // per record: the bytes of its key
  UINTN *PathSizes;  // per record: GetDevicePathSize of its path; 0 for a record without a key
};

// Builds the index of Count records of Array. EFI_OUT_OF_RESOURCES when the
// pool is exhausted (*Index is then empty: every lookup says "not current").
// Free with FreeLoadOptionPathIndex.
BDS_NODISCARD EFI_STATUS BuildLoadOptionPathIndex(LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Array,
                                                  UINTN Count);

VOID FreeLoadOptionPathIndex(LOAD_OPTION_PATH_INDEX *Index);

// TRUE when Index was built over exactly these Count records of Array.
BOOLEAN LoadOptionPathIndexIsCurrent(const LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Array, UINTN Count);

// FindLoadOption(Option, Index->Array, Index->Count, CompareAttributes),
// answered through the index.
INTN FindLoadOptionInIndex(const LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Option,
                           BOOLEAN CompareAttributes);

// The lowest record index I such that Accept(Array[I], Context) and the
// record's path nodes appear, one after another, somewhere in Path's first
// instance (IsDevicePathContained); Index->Count when there is none.
typedef BOOLEAN (*LOAD_OPTION_ACCEPT)(const BDS_LOAD_OPTION *Record, VOID *Context);
UINTN FindContainedPathInIndex(const LOAD_OPTION_PATH_INDEX *Index, const EFI_DEVICE_PATH_PROTOCOL *Path,
                               LOAD_OPTION_ACCEPT Accept, VOID *Context);

// The lowest record index I >= From whose path equals Path
// (IsSameDevicePath), or Index->Count.
UINTN FindSamePathInIndex(const LOAD_OPTION_PATH_INDEX *Index, const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN From);
