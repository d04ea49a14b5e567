/*
 * Builds TPM 1.2 request blocks, passes them to the TPM and turns the answers into return codes or
 * flag values. Each command runs through Exchange, which takes its block from BuildRequest and
 * frees it before returning, while the answer lands in a stack buffer of the caller.
 * ReadTpm12ReturnCode then checks the answer before a return code or flag is taken from it.
 * Nothing is kept between calls, so the caller decides their order.
 */
#include "driver/security/Tpm12Commands.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/BdsCompiler.h"
#include "driver/lib/PoolMemory.h"

// TPM_GetCapability(TPM_CAP_FLAG, TPM_CAP_FLAG_PERMANENT) and its answer:
// the header, UINT32 respSize, then TPM_PERMANENT_FLAGS (tag, one byte each).
static constexpr UINT32 TpmCapFlag = 0x00000004;
static constexpr UINT32 TpmCapFlagPermanent = 0x00000108;
static constexpr UINTN GetCapabilityResponseSize = 40;
// The flags begin at 10 (header) + 4 (respSize) + 2 (tag) = 16, and each offset adds the flag's
// place in the structure, so readPubek, the fourth flag, is at 19.
static constexpr UINTN FlagDisableOffset = 16;
static constexpr UINTN FlagDeactivatedOffset = 18;
static constexpr UINTN FlagReadPubekOffset = 19;
static constexpr UINTN FlagLifetimeLockOffset = 22;
static constexpr UINTN FlagCmdEnableOffset = 24;

// The request header followed by DataSize bytes; NULL without pool.
static UINT8 *BuildRequest(UINT32 Ordinal, UINTN DataSize, const UINT8 *Data) {
  UINT8 *Block = static_cast<UINT8 *>(AllocateZeroPool(Tpm12HeaderSize + DataSize));
  if (Block == NULL) {
    return NULL;
  }
  WriteBigEndian16(Block, Tpm12TagRequest);
  // paramSize counts the header too: one byte of data gives 11.
  WriteBigEndian32(Block + 2, static_cast<UINT32>(Tpm12HeaderSize + DataSize));
  WriteBigEndian32(Block + 6, Ordinal);
  if (DataSize != 0) {
    CopyMem(Block + Tpm12HeaderSize, Data, DataSize);
  }
  return Block;
}

// Sends a request and leaves the answer in Response (ResponseSize bytes).
BDS_NODISCARD static EFI_STATUS Exchange(EFI_TCG_PROTOCOL *Tcg, UINT32 Ordinal, UINTN DataSize, const UINT8 *Data,
                                         UINT8 *Response, UINTN ResponseSize) {
  UINT8 *Block = BuildRequest(Ordinal, DataSize, Data);
  if (Block == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A call that succeeds without writing an answer leaves a zero tag, which ReadTpm12ReturnCode
  // rejects.
  ZeroMem(Response, ResponseSize);
  EFI_STATUS Status = Tcg->PassThroughToTpm(Tcg, static_cast<UINT32>(Tpm12HeaderSize + DataSize), Block,
                                            static_cast<UINT32>(ResponseSize), Response);
  FreePool(Block);
  return Status;
}

BOOLEAN ReadTpm12ReturnCode(const UINT8 *Response, UINTN ResponseSize, UINT32 *ReturnCode) {
  if (Response == NULL || ResponseSize < Tpm12HeaderSize || ReadBigEndian16(Response) != Tpm12TagResponse) {
    return FALSE;
  }
  UINT32 ParamSize = ReadBigEndian32(Response + 2);
  // This length comes from the answer itself, so it is bounded by the buffer; with a 10-byte
  // buffer only the value 10 passes.
  if (ParamSize < Tpm12HeaderSize || ParamSize > ResponseSize) {
    return FALSE;
  }
  *ReturnCode = ReadBigEndian32(Response + 6);
  return TRUE;
}

UINT32 SendTpm12Command(EFI_TCG_PROTOCOL *Tcg, UINT32 Ordinal, UINTN DataSize, const UINT8 *Data) {
  UINT8 Response[Tpm12HeaderSize];
  if (EFI_ERROR(Exchange(Tcg, Ordinal, DataSize, Data, Response, sizeof(Response)))) {
    return Tpm12CommandFailed;
  }
  UINT32 ReturnCode = 0;
  return ReadTpm12ReturnCode(Response, sizeof(Response), &ReturnCode) ? ReturnCode : Tpm12CommandFailed;
}

EFI_STATUS SendTscPhysicalPresence(EFI_TCG_PROTOCOL *Tcg, UINT16 Value) {
  UINT8 Data[2];
  WriteBigEndian16(Data, Value);
  UINT8 Response[Tpm12HeaderSize];
  EFI_STATUS Status = Exchange(Tcg, TscOrdPhysicalPresence, sizeof(Data), Data, Response, sizeof(Response));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 ReturnCode = 0;
  if (!ReadTpm12ReturnCode(Response, sizeof(Response), &ReturnCode)) {
    return EFI_DEVICE_ERROR;
  }
  return ReturnCode != 0 ? EFI_SECURITY_VIOLATION : Status;
}

EFI_STATUS GetPermanentFlags(EFI_TCG_PROTOCOL *Tcg, BOOLEAN *LifetimeLock, BOOLEAN *CmdEnable, BOOLEAN *Disable,
                             BOOLEAN *EnabledActiveOwned) {
  UINT8 Data[12];
  WriteBigEndian32(Data, TpmCapFlag);
  // The size of the sub-capability that follows, 4 bytes.
  WriteBigEndian32(Data + 4, sizeof(UINT32));
  WriteBigEndian32(Data + 8, TpmCapFlagPermanent);
  UINT8 Response[GetCapabilityResponseSize];
  EFI_STATUS Status = Exchange(Tcg, TpmOrdGetCapability, sizeof(Data), Data, Response, sizeof(Response));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 ReturnCode = 0;
  // The flag at offset 24 needs an answer of at least 25 bytes. An error answer is only the
  // 10-byte header and fails here too, which is why ReturnCode is not tested on its own.
  if (!ReadTpm12ReturnCode(Response, sizeof(Response), &ReturnCode) ||
      ReadBigEndian32(Response + 2) <= FlagCmdEnableOffset) {
    return EFI_DEVICE_ERROR;
  }
  if (LifetimeLock != NULL) {
    *LifetimeLock = Response[FlagLifetimeLockOffset] != 0 ? TRUE : FALSE;
  }
  if (CmdEnable != NULL) {
    *CmdEnable = Response[FlagCmdEnableOffset] != 0 ? TRUE : FALSE;
  }
  if (Disable != NULL) {
    *Disable = Response[FlagDisableOffset] != 0 ? TRUE : FALSE;
  }
  // A cleared readPubek stands for an owner, since taking ownership clears it.
  if (EnabledActiveOwned != NULL) {
    *EnabledActiveOwned =
        Response[FlagDisableOffset] == 0 && Response[FlagDeactivatedOffset] == 0 && Response[FlagReadPubekOffset] == 0
            ? TRUE
            : FALSE;
  }
  return Status;
}
