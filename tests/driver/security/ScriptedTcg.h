#pragma once
// An EFI_TCG_PROTOCOL that answers every command with a scripted block (or a
// failing status) and keeps the commands it was sent: for the driver's
// handling of TPM answers that a real TPM would not give.

#include <cstdint>
#include <deque>
#include <vector>

#include <uefi/Protocol/Tcg.h>

namespace qx::test {

class ScriptedTcg {
 public:
  struct Answer {
    EFI_STATUS status = EFI_SUCCESS;
    std::vector<uint8_t> response;  // copied into the output block, cut to its size
  };

  ScriptedTcg();
  // Answers in order; once they run out, every command gets `fallback`.
  void answer(Answer next) { answers_.push_back(std::move(next)); }
  void fallback(Answer always) { fallback_ = std::move(always); }

  EFI_TCG_PROTOCOL* protocol() { return &interface_.protocol; }
  const std::vector<std::vector<uint8_t>>& commands() const { return commands_; }
  const std::vector<uint32_t>& outputSizes() const { return outputSizes_; }

  // A response header with this tag, paramSize and return code, then `body`.
  static std::vector<uint8_t> response(uint16_t tag, uint32_t paramSize, uint32_t returnCode,
                                       std::vector<uint8_t> body = {});
  // A well-formed answer with this return code and body.
  static std::vector<uint8_t> ok(uint32_t returnCode = 0, std::vector<uint8_t> body = {});

 private:
  struct Interface {
    EFI_TCG_PROTOCOL protocol;
    ScriptedTcg* owner;
  };
  static EFI_STATUS EFIAPI passThrough(EFI_TCG_PROTOCOL* This, UINT32 inputSize, UINT8* input, UINT32 outputSize,
                                       UINT8* output);

  Interface interface_;
  std::deque<Answer> answers_;
  Answer fallback_{EFI_DEVICE_ERROR, {}};
  std::vector<std::vector<uint8_t>> commands_;
  std::vector<uint32_t> outputSizes_;
};

}  // namespace qx::test
