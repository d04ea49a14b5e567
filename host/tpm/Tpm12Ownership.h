#pragma once
// Taking ownership of a new TPM 1.2, as a factory or an operating system
// does: the endorsement key is made, and TPM_TakeOwnership is sent in an
// OIAP session with the owner and storage-root secrets encrypted to it
// (RSA OAEP, SHA-1, label "TCPA").

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qx::host::tpm {

// Sends a command block to the TPM and returns its answer.
using Tpm12Channel = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;

// Makes the endorsement key (when the TPM has none) and takes ownership with
// a fixed owner secret. The TPM must be enabled and active and allow an
// owner to be installed. Throws std::runtime_error naming the step the TPM
// refused.
void takeTpm12Ownership(const Tpm12Channel& send);

}  // namespace qx::host::tpm
