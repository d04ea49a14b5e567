/*
 * Keeps an in-memory table in step with a durable back-end. A write or erase first passes the
 * injected-failure and power-loss counters, then goes to the back-end's persist call, and changes
 * the table only once that succeeds. Seeding is built from these same two operations, so its
 * writes and its rollback erases advance the counters too. Hand-off variables live in a second
 * table and bypass both the counters and the capacity check.
 */
#include "host/variables/VariableStore.h"

#include <uefi/RuntimeServices.h>

#include "host/common/EfiStatusText.h"
#include "host/core/BootEnd.h"

namespace qx::host {

void VariableStore::failWrite(uint64_t nth, EFI_STATUS status) {
  writesUntilFailure_ = nth;
  injectedStatus_ = status;
}

bool VariableStore::takeInjectedFailure(EFI_STATUS& status) {
  ++writeAttempts_;
  // Zero means nothing is pending and has to be tested before the decrement, or the unsigned
  // counter would wrap. After failWrite(3, status) the counter runs 3, 2, 1, 0 and the third
  // attempt fails.
  if (writesUntilFailure_ == 0) return false;
  if (--writesUntilFailure_ != 0) return false;
  status = injectedStatus_;
  return true;
}

void VariableStore::losePowerAt(uint64_t nth, PowerLoss point) {
  writesUntilPowerLoss_ = nth;
  powerLossPoint_ = point;
}

void VariableStore::reachedStep(PowerLoss step) {
  if (powerFailsInThisChange_ && powerLossPoint_ == step) {
    powerFailsInThisChange_ = false;
    powerLost();
  }
}

bool VariableStore::powerFailsNow() { return writesUntilPowerLoss_ != 0 && --writesUntilPowerLoss_ == 0; }

void VariableStore::powerLost() const {
  throw BootEnd{BootEnd::Kind::Error, EfiResetCold,
                "power lost at write " + std::to_string(writeAttempts_) + " of the store"};
}

EFI_STATUS VariableStore::failed(EFI_STATUS status, std::string why) {
  lastFailure_ = std::move(why);
  // The back-end's explanation is used up here; left in place, it would be reported for a later
  // failure that gave none.
  failure_.clear();
  return status;
}

EFI_STATUS VariableStore::write(StoredVariable variable) {
  EFI_STATUS injected;
  if (takeInjectedFailure(injected)) return failed(injected, "an injected failure");
  const bool powerFails = powerFailsNow();
  if (powerFails && powerLossPoint_ == PowerLoss::BeforeWrite) powerLost();
  if (table_.usedBytesAfterPut(variable) > capacityBytes_) {
    return failed(EFI_OUT_OF_RESOURCES, "the store is full (" + std::to_string(usedBytes()) + " of " +
                                            std::to_string(capacityBytes_) + " bytes used)");
  }
  variable.unreadable = false;
  powerFailsInThisChange_ = powerFails;
  EFI_STATUS status = persistWrite(variable);
  powerFailsInThisChange_ = false;
  if (EFI_ERROR(status)) return failed(status, failure_.empty() ? statusName(status) : failure_);
  table_.put(std::move(variable));
  // Reached for AfterWrite and for a step the back-end never reported. The table already holds the
  // change, so memory matches what is durable when BootEnd is thrown.
  if (powerFails) powerLost();
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::erase(std::u16string_view name, const EFI_GUID& guid) {
  EFI_STATUS injected;
  if (takeInjectedFailure(injected)) return failed(injected, "an injected failure");
  const bool powerFails = powerFailsNow();
  if (powerFails && powerLossPoint_ == PowerLoss::BeforeWrite) powerLost();
  const StoredVariable* existing = table_.find(name, guid);
  if (existing == nullptr) return EFI_NOT_FOUND;
  powerFailsInThisChange_ = powerFails;
  EFI_STATUS status = persistErase(*existing);
  powerFailsInThisChange_ = false;
  if (EFI_ERROR(status)) return failed(status, failure_.empty() ? statusName(status) : failure_);
  table_.erase(name, guid);
  if (powerFails) powerLost();
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::seed(const std::vector<StoredVariable>& variables) {
  size_t total = usedBytes();
  // Summing the costs first rejects an oversized seed before the back-end is marked or anything is
  // written.
  for (const StoredVariable& variable : variables) total += VariableTable::cost(variable);
  if (total > capacityBytes_) {
    return failed(EFI_OUT_OF_RESOURCES, "the initial variables take " + std::to_string(total) +
                                            " bytes, more than the store's " + std::to_string(capacityBytes_));
  }
  if (!beginSeed()) return failed(EFI_DEVICE_ERROR, failure_.empty() ? "cannot mark the seed" : failure_);
  for (size_t index = 0; index < variables.size(); ++index) {
    EFI_STATUS status = write(variables[index]);
    if (status == EFI_SUCCESS) continue;
    // The rollback erases below can fail and overwrite lastFailure_, so the reason for the
    // original failure is saved here and restored afterwards.
    const std::string why = lastFailure_;
    // An erase that fails too leaves the mark, and the next opening finishes the seed.
    bool undone = true;
    for (size_t written = 0; written < index; ++written) {
      undone &= erase(variables[written].name, variables[written].guid) == EFI_SUCCESS;
    }
    if (undone) endSeed();
    lastFailure_ = why;
    return status;
  }
  endSeed();
  return EFI_SUCCESS;
}

void VariableStore::publishHandOff(const VariableTable& volatileVariables) {
  // The previous set has to go while handOff_ still lists it, since that table is what tells the
  // back-end which entries to erase.
  dropHandOff();
  for (const auto& [id, variable] : volatileVariables.entries()) {
    if ((variable.attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0) continue;
    if (table_.find(variable.name, variable.guid) != nullptr) continue;  // one file per name
    if (persistHandOffWrite(variable) == EFI_SUCCESS) handOff_.put(variable);
  }
}

void VariableStore::dropHandOff() {
  for (const auto& [id, variable] : handOff_.entries()) persistHandOffErase(variable);
  handOff_ = VariableTable();
}

}  // namespace qx::host
