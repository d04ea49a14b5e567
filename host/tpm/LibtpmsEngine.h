#pragma once
// The TPM engine: libtpms run in this process. libtpms keeps one TPM per
// process in global state, so at most one engine is live at a time: starting
// one terminates the TPM any other engine was running (that engine then
// answers no more commands). Each power-on of a machine starts its engine
// afresh from the TPM's saved permanent state, so machines never share a TPM.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qx::host::tpm {

enum class TpmVersion { Tpm12, Tpm20 };

class LibtpmsEngine {
 public:
  // Called with the TPM's whole permanent state each time the TPM writes it.
  using StateWriter = std::function<void(const std::vector<uint8_t>&)>;

  // Starts a TPM of `version` from `permanentState`; an empty state makes a
  // new TPM (libtpms manufactures it). Throws std::runtime_error when libtpms
  // refuses the version or the state.
  LibtpmsEngine(TpmVersion version, std::vector<uint8_t> permanentState, StateWriter writer);
  ~LibtpmsEngine();
  LibtpmsEngine(const LibtpmsEngine&) = delete;
  LibtpmsEngine& operator=(const LibtpmsEngine&) = delete;

  // Runs one command block and returns the response block. Throws
  // std::logic_error when another engine has taken libtpms over since.
  std::vector<uint8_t> execute(std::span<const uint8_t> command);

  bool live() const;
  TpmVersion version() const { return version_; }
  const std::vector<uint8_t>& permanentState() const { return permanentState_; }

 private:
  friend struct LibtpmsCallbacks;

  TpmVersion version_;
  std::vector<uint8_t> permanentState_;
  StateWriter writer_;
};

}  // namespace qx::host::tpm
