#pragma once
// The machine's non-volatile variable storage: what survives a reset. A store
// keeps every variable in memory and writes each change through to its
// back-end before it takes effect, so a failed write changes nothing.
// It knows nothing of UEFI semantics; VariableService applies those.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/variables/VariableTable.h"

namespace qx::host {

class VariableStore {
 public:
  static constexpr size_t kDefaultCapacityBytes = 256 * 1024;

  virtual ~VariableStore() = default;

  const VariableTable& variables() const { return table_; }
  const StoredVariable* find(std::u16string_view name, const EFI_GUID& guid) const { return table_.find(name, guid); }

  // Adds or replaces a variable. Returns
  //   EFI_SUCCESS;
  //   EFI_OUT_OF_RESOURCES when the store would exceed its capacity;
  //   the injected status when failWrite() picked this write;
  //   the back-end's error (EFI_DEVICE_ERROR, EFI_INVALID_PARAMETER for a name
  //   the back-end cannot store).
  // On any error the store is unchanged and lastFailure() says why.
  EFI_STATUS write(StoredVariable variable);

  // Removes a variable: EFI_SUCCESS, EFI_NOT_FOUND, the injected status, or
  // the back-end's error (the variable then stays, lastFailure() says why).
  EFI_STATUS erase(std::u16string_view name, const EFI_GUID& guid);

  // Writes the initial variables of a new store: all of them or, when one
  // cannot be written, none (those already written are erased again). Returns
  // EFI_SUCCESS or the status of the write that failed. A back-end that can
  // be interrupted marks the seed as begun until it is complete, so that the
  // next opening sees interruptedSeed().
  EFI_STATUS seed(const std::vector<StoredVariable>& variables);

  // Whether a seed began and never completed (the process was killed or the
  // power lost halfway): the store holds some of the initial variables. A
  // second seed() of the missing ones completes it.
  virtual bool interruptedSeed() const { return false; }

  // Total bytes variables may take (costs as variableCost counts them).
  size_t capacityBytes() const { return capacityBytes_; }
  void setCapacityBytes(size_t bytes) { capacityBytes_ = bytes; }
  size_t usedBytes() const { return table_.usedBytes(); }
  size_t remainingBytes() const { return usedBytes() >= capacityBytes_ ? 0 : capacityBytes_ - usedBytes(); }

  // The nth write or erase from now (1 = the next) fails with `status` and
  // changes nothing; writes before and after it succeed as usual. A new call
  // replaces a pending injection; nth 0 cancels it.
  void failWrite(uint64_t nth, EFI_STATUS status);
  // Where in a write or erase the power fails (losePowerAt). The two steps
  // between are those of the folder store (docs/nvram.md); in a back-end
  // that has no such step the power fails once the change is durable.
  enum class PowerLoss {
    BeforeWrite,           // nothing of the change has reached the back-end
    TemporaryFileWritten,  // the new contents are durable in a temporary file, not yet renamed
    FileReplaced,          // the variable's file is renamed over or removed, the directory not yet synced
    AfterWrite,            // the change is durable
  };
  // The power fails at the nth write or erase from now (1 = the next), at
  // `point`. The power-on ends there, with BootEnd (Kind::Error, "power lost
  // ..."), and the store holds what the machine finds at its next power-on:
  // each change is whole or absent, as the folder store's flush order makes
  // it. 0 cancels.
  void losePowerAt(uint64_t nth, PowerLoss point);

  // Writes and erases tried so far, failed ones included (what failWrite counts).
  uint64_t writeAttempts() const { return writeAttempts_; }

  // Why the last failed write or erase failed, in words ("the store is full",
  // the file and the system's reason).
  const std::string& lastFailure() const { return lastFailure_; }

  // Why entries of the back-end were skipped, or could not be read, when it
  // was opened.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // The runtime-visible volatile variables (BootCurrent, PlatformLangCodes
  // ...) of the last power-on that handed the machine to an OS, kept where an
  // OS reading the store finds them, as efivarfs shows them after a boot.
  // They are no part of the non-volatile contents and count against nothing.
  const VariableTable& handOffVariables() const { return handOff_; }
  // Replaces them with the runtime-visible ones among `volatileVariables`.
  // A variable the back-end cannot keep is left out.
  void publishHandOff(const VariableTable& volatileVariables);
  // Forgets them (at power-on: volatile variables do not outlive a reset).
  void dropHandOff();

 protected:
  explicit VariableStore(size_t capacityBytes) : capacityBytes_(capacityBytes) {}

  // Makes the change durable; the table is updated only after success. On an
  // error, failure_ may say why in words.
  virtual EFI_STATUS persistWrite(const StoredVariable& variable) = 0;
  virtual EFI_STATUS persistErase(const StoredVariable& variable) = 0;
  // The same for the hand-off variables; the memory store keeps them in memory only.
  virtual EFI_STATUS persistHandOffWrite(const StoredVariable&) { return EFI_SUCCESS; }
  virtual void persistHandOffErase(const StoredVariable&) {}
  // Bracket a seed in the back-end; false when the mark cannot be made (the
  // seed is then not attempted).
  virtual bool beginSeed() { return true; }
  virtual void endSeed() {}
  // Called by a back-end at each step of a change: the power fails here when
  // losePowerAt picked this change and this step.
  void reachedStep(PowerLoss step);

  VariableTable table_;
  VariableTable handOff_;
  std::vector<std::string> warnings_;
  std::string failure_;

 private:
  // The injection, if one is pending, that applies to this write.
  bool takeInjectedFailure(EFI_STATUS& status);
  // Whether this write or erase is the one the power fails at.
  bool powerFailsNow();
  [[noreturn]] void powerLost() const;
  EFI_STATUS failed(EFI_STATUS status, std::string why);

  size_t capacityBytes_;
  uint64_t writesUntilFailure_ = 0;
  uint64_t writeAttempts_ = 0;
  uint64_t writesUntilPowerLoss_ = 0;
  PowerLoss powerLossPoint_ = PowerLoss::BeforeWrite;
  bool powerFailsInThisChange_ = false;
  EFI_STATUS injectedStatus_ = EFI_SUCCESS;
  std::string lastFailure_;
};

}  // namespace qx::host
