/*
 * Builds big-endian TPM response blocks and plays them back through a protocol table in which only
 * the pass-through entry is set, recording each command and its output size before the answer is
 * chosen.
 */
#include "tests/driver/security/ScriptedTcg.h"

#include <algorithm>
#include <cstddef>

namespace qx::test {

ScriptedTcg::ScriptedTcg() : interface_{{nullptr, nullptr, nullptr, &ScriptedTcg::passThrough, nullptr}, this} {}

std::vector<uint8_t> ScriptedTcg::response(uint16_t tag, uint32_t paramSize, uint32_t returnCode,
                                           std::vector<uint8_t> body) {
  std::vector<uint8_t> block{static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
  for (uint32_t value : {paramSize, returnCode}) {
    for (int shift = 24; shift >= 0; shift -= 8) block.push_back(static_cast<uint8_t>(value >> shift));
  }
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

std::vector<uint8_t> ScriptedTcg::ok(uint32_t returnCode, std::vector<uint8_t> body) {
  // The 10 is the header: tag 2 bytes, paramSize 4, return code 4.
  return response(0x00C4, static_cast<uint32_t>(10 + body.size()), returnCode, body);
}

EFI_STATUS EFIAPI ScriptedTcg::passThrough(EFI_TCG_PROTOCOL* This, UINT32 inputSize, UINT8* input, UINT32 outputSize,
                                           UINT8* output) {
  // The call brings no context pointer, so the owner is found by stepping back from This to the
  // Interface around it; This must be the pointer protocol() hands out.
  auto* self = reinterpret_cast<Interface*>(reinterpret_cast<char*>(This) - offsetof(Interface, protocol))->owner;
  self->commands_.emplace_back(input, input + inputSize);
  self->outputSizes_.push_back(outputSize);
  Answer answer = self->fallback_;
  if (!self->answers_.empty()) {
    answer = self->answers_.front();
    self->answers_.pop_front();
  }
  // The shorter length wins: a 3-byte answer to a 10-byte buffer leaves the last 7 bytes as the
  // caller had them.
  std::copy_n(answer.response.begin(), std::min<size_t>(answer.response.size(), outputSize), output);
  return answer.status;
}

}  // namespace qx::test
