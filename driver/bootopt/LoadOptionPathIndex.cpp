/*
 * Answers path questions about a load-option array through a hash table whose chains are record
 * numbers, not pointers. BuildLoadOptionPathIndex hashes the first instance of each valid path and
 * links its record into a bucket; lookups hash the wanted path, or runs of its nodes, walk one
 * bucket and confirm a hit by comparing bytes. Buckets ascend by record, so the first hit in one
 * is the lowest. The array is borrowed: it must outlive the index, and lookups need a successful
 * build first.
 */
#include "driver/bootopt/LoadOptionPathIndex.h"

#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

// Paths longer than this are looked up by walking the array: the number of
// node runs of a path grows with the square of its length.
static constexpr UINTN MostIndexedNodes = 32;

// 64-bit FNV-1a. A Size of 0 reads no byte and gives the starting value, so all empty paths share
// one hash and can be looked up like any other key.
static UINT64 HashBytes(const VOID *Bytes, UINTN Size) {
  const auto *Byte = static_cast<const UINT8 *>(Bytes);
  UINT64 Hash = 0xCBF29CE484222325ull;
  for (UINTN Index = 0; Index < Size; Index++) {
    Hash = (Hash ^ Byte[Index]) * 0x100000001B3ull;
  }
  // 0 marks "no key".
  return Hash == 0 ? 1 : Hash;
}

// The bytes of Path's first instance without its end node, and the size of
// the whole path; FALSE for a path that is NULL or not valid.
static BOOLEAN KeyOf(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *KeySize, UINTN *PathSize) {
  *PathSize = GetDevicePathSize(Path);
  if (*PathSize == 0) {
    return FALSE;
  }
  UINTN Size = 0;
  // The walk stops at either kind of end node, so later instances are left out. Nodes of 12, 6 and
  // 42 bytes before a 4-byte end node give KeySize 60 and PathSize 64.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    Size += DevicePathNodeLength(Node);
  }
  *KeySize = Size;
  return TRUE;
}

// The mask works because the bucket count is a power of two: with 16 buckets, hash 0x35 falls in
// bucket 5. The result is a link, one more than the record index, or 0 for an empty bucket.
static UINTN FirstInBucket(const LOAD_OPTION_PATH_INDEX *Index, UINT64 Hash) {
  return Index->Heads[Hash & Index->BucketMask];
}

// Whether record Position's key is the Size bytes at Key.
static BOOLEAN RecordKeyIs(const LOAD_OPTION_PATH_INDEX *Index, UINTN Position, UINT64 Hash, const VOID *Key,
                           UINTN Size) {
  // An empty but valid path also has key size 0; its non-zero PathSizes entry tells it from a
  // record without a key. Different keys can share a hash, so the bytes decide in the end.
  if (Index->PathSizes[Position] == 0 || Index->Hashes[Position] != Hash || Index->KeySizes[Position] != Size) {
    return FALSE;
  }
  return CompareMem(Index->Array[Position].FilePath, Key, Size) == 0 ? TRUE : FALSE;
}

// Whether record Position's path is the PathSize bytes at Path, whose key
// hashes to Hash.
static BOOLEAN RecordPathIs(const LOAD_OPTION_PATH_INDEX *Index, UINTN Position, UINT64 Hash,
                            const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PathSize) {
  if (Index->PathSizes[Position] != PathSize || Index->Hashes[Position] != Hash) {
    return FALSE;
  }
  return CompareMem(Index->Array[Position].FilePath, Path, PathSize) == 0 ? TRUE : FALSE;
}

EFI_STATUS BuildLoadOptionPathIndex(LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Array, UINTN Count) {
  ZeroMem(Index, sizeof(*Index));
  UINTN Buckets = 16;
  // Aims at two or more buckets per record, up to 2^30 buckets: for 100 records 16 is doubled up
  // to 256, and BucketMask becomes 255.
  while (Buckets < 2 * Count && Buckets < (static_cast<UINTN>(1) << 30)) {
    Buckets *= 2;
  }
  UINTN HeadBytes = 0;
  UINTN NextBytes = 0;
  UINTN HashBytesSize = 0;
  if (!SafeMultUintn(Buckets, sizeof(UINTN), &HeadBytes) || !SafeMultUintn(Count, sizeof(UINTN), &NextBytes) ||
      !SafeMultUintn(Count, sizeof(UINT64), &HashBytesSize)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Index->Heads = static_cast<UINTN *>(AllocateZeroPool(HeadBytes));
  // The spare element keeps the request above zero bytes when Count is 0.
  Index->Next = static_cast<UINTN *>(AllocateZeroPool(NextBytes + sizeof(UINTN)));
  Index->Hashes = static_cast<UINT64 *>(AllocateZeroPool(HashBytesSize + sizeof(UINT64)));
  Index->KeySizes = static_cast<UINTN *>(AllocateZeroPool(NextBytes + sizeof(UINTN)));
  Index->PathSizes = static_cast<UINTN *>(AllocateZeroPool(NextBytes + sizeof(UINTN)));
  if (Index->Heads == NULL || Index->Next == NULL || Index->Hashes == NULL || Index->KeySizes == NULL ||
      Index->PathSizes == NULL) {
    // Some arrays may exist while others are NULL. This call also resets Heads to NULL, which
    // LoadOptionPathIndexIsCurrent takes as not current.
    FreeLoadOptionPathIndex(Index);
    return EFI_OUT_OF_RESOURCES;
  }
  Index->Array = Array;
  Index->Count = Count;
  Index->BucketMask = Buckets - 1;
  // Inserting from the back keeps every bucket in ascending record order.
  for (UINTN Position = Count; Position > 0; Position--) {
    UINTN Record = Position - 1;
    UINTN KeySize = 0;
    UINTN PathSize = 0;
    if (!KeyOf(Array[Record].FilePath, &KeySize, &PathSize)) {
      continue;
    }
    UINT64 Hash = HashBytes(Array[Record].FilePath, KeySize);
    Index->Hashes[Record] = Hash;
    Index->KeySizes[Record] = KeySize;
    Index->PathSizes[Record] = PathSize;
    UINTN *Head = &Index->Heads[Hash & Index->BucketMask];
    // If records 2 and 5 share a bucket, 5 goes in first and makes the head 6; record 2 then gets
    // Next 6 and makes the head 3, so a walk meets 2 before 5.
    Index->Next[Record] = *Head;
    *Head = Record + 1;
  }
  return EFI_SUCCESS;
}

VOID FreeLoadOptionPathIndex(LOAD_OPTION_PATH_INDEX *Index) {
  if (Index == NULL) {
    return;
  }
  FreePool(Index->Heads);
  FreePool(Index->Next);
  FreePool(Index->Hashes);
  FreePool(Index->KeySizes);
  FreePool(Index->PathSizes);
  ZeroMem(Index, sizeof(*Index));
}

BOOLEAN LoadOptionPathIndexIsCurrent(const LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Array, UINTN Count) {
  return Index != NULL && Index->Heads != NULL && Index->Array == Array && Index->Count == Count ? TRUE : FALSE;
}

UINTN FindSamePathInIndex(const LOAD_OPTION_PATH_INDEX *Index, const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN From) {
  UINTN KeySize = 0;
  UINTN PathSize = 0;
  if (!KeyOf(Path, &KeySize, &PathSize)) {
    return Index->Count;
  }
  UINT64 Hash = HashBytes(Path, KeySize);
  for (UINTN Link = FirstInBucket(Index, Hash); Link != 0; Link = Index->Next[Link - 1]) {
    UINTN Record = Link - 1;
    // The key covers the first instance only, so paths that differ in later instances share a
    // bucket; comparing the whole path separates them.
    if (Record >= From && RecordPathIs(Index, Record, Hash, Path, PathSize)) {
      return Record;
    }
  }
  return Index->Count;
}

INTN FindLoadOptionInIndex(const LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Option,
                           BOOLEAN CompareAttributes) {
  if (Option == NULL || Index->Array == NULL) {
    return -1;
  }
  UINTN KeySize = 0;
  UINTN PathSize = 0;
  if (!KeyOf(Option->FilePath, &KeySize, &PathSize)) {
    // Records without a valid path are not in the buckets: ask the array.
    return FindLoadOption(Option, Index->Array, Index->Count, CompareAttributes);
  }
  for (UINTN From = 0; From < Index->Count;) {
    UINTN Record = FindSamePathInIndex(Index, Option->FilePath, From);
    if (Record == Index->Count) {
      return -1;
    }
    // An equal path is not yet an equal option. FindLoadOption decides on an array of one record,
    // where 0 means a match; otherwise the search resumes behind this record.
    if (FindLoadOption(Option, &Index->Array[Record], 1, CompareAttributes) == 0) {
      return static_cast<INTN>(Record);
    }
    From = Record + 1;
  }
  return -1;
}

// Accept may be asked about a record more than once and out of record order, so its answer must
// not depend on earlier calls.
UINTN FindContainedPathInIndex(const LOAD_OPTION_PATH_INDEX *Index, const EFI_DEVICE_PATH_PROTOCOL *Path,
                               LOAD_OPTION_ACCEPT Accept, VOID *Context) {
  UINTN NodeCount = 0;
  UINTN KeySize = 0;
  UINTN PathSize = 0;
  if (!KeyOf(Path, &KeySize, &PathSize)) {
    return Index->Count;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    NodeCount++;
  }
  UINTN Best = Index->Count;
  // A path of n nodes has n(n+1)/2 runs, so the limit of 32 nodes already means 528 bucket
  // lookups.
  if (NodeCount > MostIndexedNodes) {
    for (UINTN Record = 0; Record < Index->Count && Best == Index->Count; Record++) {
      if (Accept(&Index->Array[Record], Context) && IsDevicePathContained(Index->Array[Record].FilePath, Path)) {
        Best = Record;
      }
    }
    return Best;
  }
  // Every run of whole nodes of Path is a key some record may have; an
  // empty path is contained in every path.
  UINT64 EmptyHash = HashBytes(Path, 0);
  for (UINTN Link = FirstInBucket(Index, EmptyHash); Link != 0; Link = Index->Next[Link - 1]) {
    if (RecordKeyIs(Index, Link - 1, EmptyHash, Path, 0) && Accept(&Index->Array[Link - 1], Context)) {
      Best = Link - 1;
      break;
    }
  }
  const EFI_DEVICE_PATH_PROTOCOL *Start = Path;
  for (UINTN First = 0; First < NodeCount; First++, Start = NextDevicePathNode(Start)) {
    UINTN RunSize = 0;
    const EFI_DEVICE_PATH_PROTOCOL *End = Start;
    for (UINTN Last = First; Last < NodeCount; Last++, End = NextDevicePathNode(End)) {
      RunSize += DevicePathNodeLength(End);
      UINT64 Hash = HashBytes(Start, RunSize);
      // Best is the lowest accepted record so far. Links ascend, so once a record reaches Best the
      // rest of the bucket cannot improve on it. Link is tested for 0 first because Link - 1 would
      // wrap.
      for (UINTN Link = FirstInBucket(Index, Hash); Link != 0 && Link - 1 < Best; Link = Index->Next[Link - 1]) {
        UINTN Record = Link - 1;
        if (RecordKeyIs(Index, Record, Hash, Start, RunSize) && Accept(&Index->Array[Record], Context)) {
          Best = Record;
          break;
        }
      }
    }
  }
  return Best;
}
