#pragma once
// The TCG protocols over the machine's TPM, for one power-on:
// EFI_TCG_PROTOCOL on a TPM 1.2 (StatusCheck and PassThroughToTpm) and
// EFI_TCG2_PROTOCOL on a TPM 2.0 that is switched on (GetCapability and
// SubmitCommand); their other members answer EFI_UNSUPPORTED. Commands go to
// the TPM with the origin "firmware".
//
// PassThroughToTpm and SubmitCommand: EFI_INVALID_PARAMETER for a NULL block
// or a zero size, EFI_DEVICE_ERROR when the TPM gives no answer,
// EFI_BUFFER_TOO_SMALL (with as much of the answer as fits) when the output
// block is smaller than the answer, else EFI_SUCCESS.

#include <uefi/Protocol/Tcg.h>
#include <uefi/Protocol/Tcg2.h>

namespace qx::host {

class Firmware;

namespace tpm {

class TpmDevice;

class TcgProtocols {
 public:
  TcgProtocols(Firmware& firmware, TpmDevice& device);
  TcgProtocols(const TcgProtocols&) = delete;
  TcgProtocols& operator=(const TcgProtocols&) = delete;

  // Installs the protocol of the TPM's version on a new handle (nothing for
  // a switched-off TPM 2.0).
  void install();

  EFI_STATUS passThrough(UINT32 inputSize, const UINT8* input, UINT32 outputSize, UINT8* output);
  TpmDevice& device() { return device_; }

  static TcgProtocols& from(const EFI_TCG_PROTOCOL* protocol);
  static TcgProtocols& from(const EFI_TCG2_PROTOCOL* protocol);

 private:
  struct Tcg {
    EFI_TCG_PROTOCOL protocol;
    TcgProtocols* owner;
  };
  struct Tcg2 {
    EFI_TCG2_PROTOCOL protocol;
    TcgProtocols* owner;
  };

  Firmware& firmware_;
  TpmDevice& device_;
  Tcg tcg_;
  Tcg2 tcg2_;
  EFI_HANDLE handle_ = nullptr;
};

}  // namespace tpm
}  // namespace qx::host
