#pragma once
// A machine's TPM chip: a libtpms engine started afresh at every power-on
// from the TPM's saved permanent state, which lives in a folder (beside the
// variable store, so it survives runs) or in memory for the run.
//
// A TPM without saved state is made at its first power-on in the state of
// the description (enabled, activated, owned), as a factory would leave it;
// then each power-on sends the startup command of the platform's earlier
// phases. Every command sent after that is recorded on the timeline as
// "tpm-command" {tpm, origin, ordinal, name, return_code, return_name,
// size, response_size}.
//
// A TPM 2.0 can also be switched off by the platform (the TPM SMM handler's
// function 3, or the maker's TpmOptions bytes 0 and 1 at power-on): the
// platform then hides it, and no TCG2 protocol is installed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/tpm/LibtpmsEngine.h"
#include "host/tpm/TpmDescription.h"

namespace qx::host {

class Timeline;

namespace tpm {

// TPM 1.2 permanent flags read back through TPM_GetCapability.
struct Tpm12PermanentFlags {
  bool disabled = true;
  bool ownership = false;  // owner install allowed
  bool deactivated = true;
  bool readPubek = true;  // cleared when an owner takes the TPM
  bool physicalPresenceLifetimeLock = false;
  bool physicalPresenceHwEnable = false;
  bool physicalPresenceCmdEnable = false;
};

// TPM 2.0 TPM_PT_PERMANENT attributes.
struct Tpm2PermanentAttributes {
  bool ownerAuthSet = false;
  bool endorsementAuthSet = false;
  bool lockoutAuthSet = false;
  bool disableClear = false;
};

class TpmDevice {
 public:
  // stateFolder: where the permanent state is kept (created when missing);
  // nullopt keeps it in memory for the life of the object.
  TpmDevice(TpmDescription description, std::optional<std::filesystem::path> stateFolder);
  ~TpmDevice();

  const TpmDescription& description() const { return description_; }
  TpmVersion version() const { return description_.version; }

  // Starts the engine for a power-on (terminating any TPM the process runs)
  // and sends the startup command, recorded on `timeline`. A TPM 2.0 takes
  // the switched-off state from tpmOptions (the maker's 4 bytes) when given.
  // Throws std::runtime_error when the saved state cannot be used.
  void powerOn(Timeline& timeline, std::optional<std::vector<uint8_t>> tpmOptions = std::nullopt);

  // Sends a command block and returns the response, recording both on the
  // timeline of the last powerOn with `origin` ("firmware", "smm", ...). An
  // engine taken over by another machine answers nothing (an empty block).
  std::vector<uint8_t> execute(std::span<const uint8_t> command, std::string_view origin);

  bool switchedOff() const { return switchedOff_; }
  void setSwitchedOff(bool off);

  // The TPM's state read back (not recorded on the timeline); throw
  // std::runtime_error when the TPM does not answer.
  Tpm12PermanentFlags permanentFlags();
  Tpm2PermanentAttributes permanentAttributes();

 private:
  std::vector<uint8_t> query(std::span<const uint8_t> command);
  void manufacture();
  void startEngine();
  // A power cycle of the chip during manufacture: saved state, new engine, startup.
  void restartEngine();
  void saveState(const std::vector<uint8_t>& state);
  std::optional<std::filesystem::path> stateFile() const;

  TpmDescription description_;
  std::optional<std::filesystem::path> stateFolder_;
  std::vector<uint8_t> state_;
  bool switchedOff_ = false;
  std::unique_ptr<LibtpmsEngine> engine_;
  Timeline* timeline_ = nullptr;
};

}  // namespace tpm
}  // namespace qx::host
