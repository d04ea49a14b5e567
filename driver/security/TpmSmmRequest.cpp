/*
 * Carries a fixed-size record to an SMM handler and brings the answer back. SendTpmSmmFunction
 * builds a zeroed record on its stack and passes it to SendTpmSmmRequest, which wraps it in a
 * message with a GUID and length in front. The outcome travels in the record's Status field,
 * preset before each stage so that an early exit leaves the matching error.
 */
#include "driver/security/TpmSmmRequest.h"

#include "driver/lib/BaseMemory.h"
#include "driver/ui/SmmCommunication.h"
#include "driver/ui/SmmRegion.h"

VOID SendTpmSmmRequest(UINT8 *Record) {
  WriteUnaligned64(Record + TpmSmmRecordStatusOffset, EFI_OUT_OF_RESOURCES);
  VOID *Buffer = NULL;
  if (EFI_ERROR(SmmRegionAllocate(TpmSmmBufferSize, &Buffer))) {
    return;
  }
  UINT8 *Message = static_cast<UINT8 *>(Buffer);
  // Size and address are read before the handler can change the record, so the later copy back
  // uses the length that was sent.
  const UINT64 DataSize = ReadUnaligned64(Record + TpmSmmRecordDataSizeOffset);
  const UINT64 DataAddress = ReadUnaligned64(Record + TpmSmmRecordDataAddressOffset);
  VOID *DataCopy = NULL;
  if (DataSize != 0 && DataAddress != 0 &&
      EFI_ERROR(SmmRegionAllocateCopy(reinterpret_cast<const VOID *>(static_cast<UINTN>(DataAddress)),
                                      static_cast<UINTN>(DataSize), &DataCopy))) {
    SmmRegionReset();
    SmmRegionRelease();
    return;
  }
  // This must precede the copy into the message: a handler that writes no status then sends this
  // value back.
  WriteUnaligned64(Record + TpmSmmRecordStatusOffset, EFI_NOT_FOUND);
  CopyGuid(reinterpret_cast<EFI_GUID *>(Message), &gTpmSmmHandlerGuid);
  WriteUnaligned64(Message + sizeof(EFI_GUID), TpmSmmRecordSize);
  CopyMem(Message + TpmSmmHeaderSize, Record, TpmSmmRecordSize);
  if (DataCopy != NULL) {
    WriteUnaligned64(Message + TpmSmmHeaderSize + TpmSmmRecordDataAddressOffset,
                     static_cast<UINT64>(reinterpret_cast<UINTN>(DataCopy)));
  }
  UINTN Size = TpmSmmBufferSize;
  // Only the status the handler writes into the record counts.
  (VOID) SmmCommunicate(Buffer, &Size);
  CopyMem(Record, Message + TpmSmmHeaderSize, TpmSmmRecordSize);
  if (DataCopy != NULL) {
    CopyMem(reinterpret_cast<VOID *>(static_cast<UINTN>(DataAddress)), DataCopy, static_cast<UINTN>(DataSize));
    // The answer brought the region buffer's address into Record; the caller's own address
    // replaces it before the regions are released.
    WriteUnaligned64(Record + TpmSmmRecordDataAddressOffset, DataAddress);
  }
  SmmRegionRelease();
}

EFI_STATUS SendTpmSmmFunction(UINT32 Function) {
  UINT8 Record[TpmSmmRecordSize];
  ZeroMem(Record, sizeof(Record));
  WriteUnaligned32(Record + TpmSmmRecordFunctionOffset, Function);
  WriteUnaligned64(Record + TpmSmmRecordStatusOffset, EFI_NOT_FOUND);
  SendTpmSmmRequest(Record);
  return static_cast<EFI_STATUS>(ReadUnaligned64(Record + TpmSmmRecordStatusOffset));
}
