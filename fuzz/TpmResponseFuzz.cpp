// TPM 1.2 answers as a broken or hostile TPM could give them, fed to the
// driver's command channel: the return-code reader, the permanent-flags
// reader and the operations that act on several answers in a row (clear,
// field upgrade, the compound codes). The input is read as
//   operation code (1 byte), flags byte 0 (1 byte), then answers, each a
//   status byte (odd: PassThroughToTpm fails), a 1-byte length and its bytes.
// Whatever the answers, a result is either the TPM's return code of a
// well-formed answer or the failure code, and nothing is read outside them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <uefi/Protocol/Tcg.h>

#include "driver/security/Tpm12Commands.h"
#include "driver/security/Tpm12Operations.h"
#include "fuzz/FuzzSupport.h"

namespace {

using qx::fuzz::check;

using Input = qx::fuzz::FuzzInput;

struct FuzzTcg {
  EFI_TCG_PROTOCOL protocol;
  Input* input;
  std::vector<uint8_t> lastAnswer;
  EFI_STATUS lastStatus = EFI_SUCCESS;
};
FuzzTcg gTcg;

EFI_STATUS EFIAPI PassThrough(EFI_TCG_PROTOCOL*, UINT32 inputSize, UINT8* command, UINT32 outputSize, UINT8* output) {
  check(inputSize >= 10 && command[0] == 0x00 && command[1] == 0xC1);
  Input& input = *gTcg.input;
  gTcg.lastStatus = (input.byte() & 1) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  size_t length = input.byte();
  // Exactly the answer's bytes in a buffer of their own, so a read past
  // them is a read past the buffer.
  gTcg.lastAnswer.clear();
  for (size_t i = 0; i < length && input.offset < input.size; ++i) gTcg.lastAnswer.push_back(input.byte());
  if (!gTcg.lastAnswer.empty()) {
    std::memcpy(output, gTcg.lastAnswer.data(),
                gTcg.lastAnswer.size() < outputSize ? gTcg.lastAnswer.size() : outputSize);
  }
  return gTcg.lastStatus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::fuzz::sharedFirmware();
  Input input{data, size};
  gTcg.protocol = {nullptr, nullptr, nullptr, PassThrough, nullptr};
  gTcg.input = &input;
  const uint8_t code = input.byte();
  uint8_t flags = input.byte();

  UINT32 result = SendTpm12Command(&gTcg.protocol, TpmOrdPhysicalEnable, 0, nullptr);
  UINT32 code12 = 0;
  std::vector<uint8_t> answer(10, 0);
  std::copy_n(gTcg.lastAnswer.begin(), gTcg.lastAnswer.size() < 10 ? gTcg.lastAnswer.size() : 10, answer.begin());
  if (EFI_ERROR(gTcg.lastStatus) || !ReadTpm12ReturnCode(answer.data(), answer.size(), &code12)) {
    check(result == Tpm12CommandFailed);
  } else {
    check(result == code12);
  }

  BOOLEAN lock = 2, cmd = 2, disable = 2, owned = 2;
  if (EFI_ERROR(GetPermanentFlags(&gTcg.protocol, &lock, &cmd, &disable, &owned))) {
    check(lock == 2 && cmd == 2 && disable == 2 && owned == 2);
  } else {
    check(lock <= 1 && cmd <= 1 && disable <= 1 && owned <= 1);
  }
  (void)SendTscPhysicalPresence(&gTcg.protocol, TpmPhysicalPresencePresent);  // any status: only crashes count
  ExecuteTpm12Operation(&gTcg.protocol, static_cast<UINT8>(code % 24), &flags);
  return 0;
}
