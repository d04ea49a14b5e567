#include "host/variables/VariableStore.h"

#include <uefi/RuntimeServices.h>

namespace qx::host {

void VariableStore::failWrite(uint64_t nth, EFI_STATUS status) {
  writesUntilFailure_ = nth;
  injectedStatus_ = status;
}

bool VariableStore::takeInjectedFailure(EFI_STATUS& status) {
  if (writesUntilFailure_ == 0) return false;
  if (--writesUntilFailure_ != 0) return false;
  status = injectedStatus_;
  return true;
}

EFI_STATUS VariableStore::write(StoredVariable variable) {
  EFI_STATUS injected;
  if (takeInjectedFailure(injected)) return injected;
  if (table_.usedBytesAfterPut(variable) > capacityBytes_) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = persistWrite(variable);
  if (EFI_ERROR(status)) return status;
  table_.put(std::move(variable));
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::erase(std::u16string_view name, const EFI_GUID& guid) {
  EFI_STATUS injected;
  if (takeInjectedFailure(injected)) return injected;
  const StoredVariable* existing = table_.find(name, guid);
  if (existing == nullptr) return EFI_NOT_FOUND;
  EFI_STATUS status = persistErase(*existing);
  if (EFI_ERROR(status)) return status;
  table_.erase(name, guid);
  return EFI_SUCCESS;
}

void VariableStore::publishHandOff(const VariableTable& volatileVariables) {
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
