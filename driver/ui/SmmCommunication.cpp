/*
 * Builds two kinds of request for SMM handlers and reads the answers back out of the same buffers.
 * SmmRequestPlatformData places the request and a copy of the caller's data in regions from
 * SmmRegionAllocate, sends it through SmmCommunicate, which gives the regions back, and then
 * copies the answer out. SmmRequestRecord sends its request itself, from a region found once or
 * from the stack, and passes the caller's data pointer on unchanged. Both preset the status field
 * before sending, so an unanswered request reads as a failure.
 */
#include "driver/ui/SmmCommunication.h"

#include <qx/SmmCommunicationRegion.h>
#include <uefi/Protocol/SmmCommunication.h>

#include "driver/lib/BaseMemory.h"
#include "driver/lib/BdsCompiler.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/ui/SmmRegion.h"

// One cache per request kind, as each kind locates the protocol on its own.
static EFI_SMM_COMMUNICATION_PROTOCOL *gPlatformDataCommunication = NULL;
static EFI_SMM_COMMUNICATION_PROTOCOL *gRecordCommunication = NULL;
static UINT8 *gRecordRequestBuffer = NULL;

// The cache is written only for a non-NULL interface, so a failed lookup is repeated on the next
// call.
BDS_NODISCARD static EFI_STATUS LocateCommunication(EFI_SMM_COMMUNICATION_PROTOCOL **Cache) {
  if (*Cache != NULL) {
    return EFI_SUCCESS;
  }
  VOID *Interface = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, NULL, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface == NULL) {
    return EFI_NOT_FOUND;
  }
  *Cache = static_cast<EFI_SMM_COMMUNICATION_PROTOCOL *>(Interface);
  return EFI_SUCCESS;
}

// Either both pointers are NULL, or both are given with a non-zero size. The request functions
// rely on this when they test just one of the two.
static BOOLEAN DataArgumentsValid(const VOID *Data, const UINTN *DataSize) {
  if (Data == NULL) {
    return DataSize == NULL;
  }
  return DataSize != NULL && *DataSize != 0;
}

EFI_STATUS SmmCommunicate(VOID *Buffer, UINTN *Size) {
  if (Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = LocateCommunication(&gPlatformDataCommunication);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only the status the handler writes into the request counts.
  (VOID) gPlatformDataCommunication->Communicate(gPlatformDataCommunication, Buffer, Size);
  // Runs whatever Communicate returned, so the regions of the request are free again on success. A
  // failed lookup returns earlier with them still marked, and the caller has to reset them.
  SmmRegionReset();
  return EFI_SUCCESS;
}

EFI_STATUS SmmRequestPlatformData(VOID *Data, UINTN *DataSize) {
  if (!DataArgumentsValid(Data, DataSize)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Request = NULL;
  EFI_STATUS Status = SmmRegionAllocate(SmmPlatformRequestSize, &Request);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *RegionData = NULL;
  if (Data != NULL) {
    // The data needs a second free region, because one allocation takes a whole region.
    Status = SmmRegionAllocateCopy(Data, *DataSize, &RegionData);
    if (EFI_ERROR(Status)) {
      SmmRegionReset();
      return Status;
    }
  }

  UINT8 *Bytes = static_cast<UINT8 *>(Request);
  CopyGuid(reinterpret_cast<EFI_GUID *>(Bytes + SmmPlatformRequestGuidOffset), &gSmmPlatformDataHandlerGuid);
  WriteUnaligned64(Bytes + SmmPlatformRequestLengthOffset, SmmPlatformRequestMessageLength);
  WriteUnaligned64(Bytes + SmmPlatformRequestDataOffset, reinterpret_cast<UINTN>(RegionData));
  // The cast loses nothing: SmmRegionAllocate refuses sizes above 32 bits, so such a request has
  // already returned.
  WriteUnaligned32(Bytes + SmmPlatformRequestDataSizeOffset, DataSize != NULL ? static_cast<UINT32>(*DataSize) : 0);
  Bytes[SmmPlatformRequestFunctionOffset] = SmmPlatformRequestFunction;
  WriteUnaligned64(Bytes + SmmPlatformRequestStatusOffset, EFI_NOT_FOUND);
  UINTN Size = SmmPlatformRequestSize;
  Status = SmmCommunicate(Request, &Size);
  if (EFI_ERROR(Status)) {
    SmmRegionReset();
    return Status;
  }

  // The regions were given back by SmmCommunicate; their contents stay
  // until they are released or handed out again.
  Status = ReadUnaligned64(Bytes + SmmPlatformRequestStatusOffset);
  // With *DataSize 16 and 24 returned, a success copies 16 bytes and sets *DataSize to 24, so the
  // caller must compare it with its own capacity. EFI_BUFFER_TOO_SMALL skips the copy but still
  // reports the size needed.
  if (DataSize != NULL) {
    UINTN Returned = ReadUnaligned32(Bytes + SmmPlatformRequestDataSizeOffset);
    if (Status == EFI_SUCCESS) {
      CopyMem(Data, RegionData, Returned < *DataSize ? Returned : *DataSize);
    } else if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    *DataSize = Returned;
  }
  return Status;
}

EFI_STATUS SmmRequestRecord(const EFI_GUID *RecordGuid, VOID *Data, UINTN *DataSize) {
  if (!DataArgumentsValid(Data, DataSize)) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(LocateCommunication(&gRecordCommunication))) {
    return EFI_NOT_STARTED;
  }
  // Only a region that was found is remembered; after a fallback to the stack the next call
  // searches again.
  if (gRecordRequestBuffer == NULL) {
    VOID *Region = NULL;
    if (!EFI_ERROR(SmmRegionFindFree(SmmRecordRegionMinimumSize, &Region))) {
      gRecordRequestBuffer = static_cast<UINT8 *>(Region);
    }
  }
  UINT8 LocalRequest[SmmRecordRequestSize];
  UINT8 *Request = gRecordRequestBuffer != NULL ? gRecordRequestBuffer : LocalRequest;

  // A kept region still holds the previous request and its answer. With a NULL RecordGuid the GUID
  // field stays zero from here.
  ZeroMem(Request, SmmRecordRequestSize);
  CopyGuid(reinterpret_cast<EFI_GUID *>(Request + SmmRecordRequestGuidOffset), &gSmmRecordServiceGuid);
  WriteUnaligned64(Request + SmmRecordRequestLengthOffset, SmmRecordRequestMessageLength);
  WriteUnaligned32(Request + SmmRecordRequestFunctionOffset, SmmRecordRequestFunction);
  WriteUnaligned32(Request + SmmRecordRequestInnerLengthOffset, static_cast<UINT32>(SmmRecordRequestMessageLength));
  WriteUnaligned64(Request + SmmRecordRequestStatusOffset, SmmRecordRequestUnanswered);
  if (RecordGuid != NULL) {
    CopyGuid(reinterpret_cast<EFI_GUID *>(Request + SmmRecordRequestRecordGuidOffset), RecordGuid);
  }
  WriteUnaligned64(Request + SmmRecordRequestDataOffset, reinterpret_cast<UINTN>(Data));
  WriteUnaligned64(Request + SmmRecordRequestDataSizeOffset, DataSize != NULL ? *DataSize : 0);
  UINTN Size = SmmRecordRequestSize;
  // Only the status the handler writes into the request counts.
  (VOID) gRecordCommunication->Communicate(gRecordCommunication, Request, &Size);

  // Read back whatever the status says. When nobody answers, the field still holds the size
  // written above, so *DataSize keeps its value.
  if (DataSize != NULL) {
    *DataSize = ReadUnaligned64(Request + SmmRecordRequestDataSizeOffset);
  }
  return ReadUnaligned64(Request + SmmRecordRequestStatusOffset);
}

// Only pointers are dropped; the request buffer was never marked in use, so there is no region to
// give back.
VOID ResetSmmCommunication(VOID) {
  gPlatformDataCommunication = NULL;
  gRecordCommunication = NULL;
  gRecordRequestBuffer = NULL;
}
