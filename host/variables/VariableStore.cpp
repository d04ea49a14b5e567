#include "host/variables/VariableStore.h"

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

}  // namespace qx::host
