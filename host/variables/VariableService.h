#pragma once
// The UEFI variable services of one power-on: GetVariable, SetVariable,
// GetNextVariableName and QueryVariableInfo with the semantics the UEFI
// specification gives them, over the machine's non-volatile store and this
// power-on's volatile variables. Every SetVariable is recorded on the
// timeline as "variable-write" or "variable-delete", followed by a
// "store-error" that says why when the non-volatile store refused it.

#include <cstdint>
#include <span>
#include <string_view>

#include <uefi/RuntimeServices.h>

#include "host/variables/VariableStore.h"
#include "host/variables/VariableTable.h"

namespace qx::host {

class Timeline;

class VariableService {
 public:
  struct Limits {
    // Largest name (UCS-2 with terminator) plus data one variable may have.
    size_t maxVariableSize = 0x10000;
    // Room for volatile variables, counted as the store counts its own.
    size_t volatileCapacityBytes = 0x20000;
  };

  VariableService(VariableStore& store, Timeline& timeline) : VariableService(store, timeline, Limits{}) {}
  VariableService(VariableStore& store, Timeline& timeline, Limits limits);

  // GetVariable. EFI_INVALID_PARAMETER for a null name, GUID or DataSize, or a
  // null Data with a large enough DataSize; EFI_NOT_FOUND; EFI_BUFFER_TOO_SMALL
  // with *DataSize set to the size needed. Attributes, when given, is set on
  // success and on EFI_BUFFER_TOO_SMALL.
  EFI_STATUS getVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* dataSize, VOID* data);

  // SetVariable. Size 0 (without EFI_VARIABLE_APPEND_WRITE) or no access
  // attributes deletes. Returns
  //   EFI_INVALID_PARAMETER  null or empty name, null GUID, null Data with a
  //                          non-zero size, undefined attribute bits, runtime
  //                          access without boot-service access, a hardware
  //                          error record that is not "HwErrRec####" with
  //                          NV+BS+RT, attributes that differ from those of the
  //                          existing variable, name and data above the
  //                          maximum variable size;
  //   EFI_UNSUPPORTED        authenticated-write attributes;
  //   EFI_SECURITY_VIOLATION changing an existing authenticated variable;
  //   EFI_NOT_FOUND          deleting a variable that does not exist;
  //   EFI_OUT_OF_RESOURCES   no room left (or an append that grows beyond the
  //                          maximum variable size);
  //   the store's error for a failed non-volatile write.
  EFI_STATUS setVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN dataSize, const VOID* data);

  // GetNextVariableName over non-volatile, then volatile variables. An empty
  // name starts the walk. EFI_INVALID_PARAMETER for null arguments, a name
  // with no terminator within *VariableNameSize bytes, or a name and GUID of
  // no existing variable; EFI_BUFFER_TOO_SMALL with the size needed;
  // EFI_NOT_FOUND after the last variable.
  EFI_STATUS getNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid);

  // QueryVariableInfo for the storage the attributes select (non-volatile or
  // volatile). EFI_INVALID_PARAMETER for null outputs, no access attributes,
  // runtime access without boot-service access, undefined bits, or a hardware
  // error record without NV+BS+RT; EFI_UNSUPPORTED for authenticated writes.
  EFI_STATUS queryVariableInfo(UINT32 attributes, UINT64* maxStorageSize, UINT64* remainingStorageSize,
                               UINT64* maxVariableSize);

  // For host code: the variable visible under this name (volatile or not),
  // or nullptr.
  const StoredVariable* find(std::u16string_view name, const EFI_GUID& guid) const;
  // For host code: setVariable with host types, recorded the same way.
  EFI_STATUS set(std::u16string_view name, const EFI_GUID& guid, uint32_t attributes, std::span<const uint8_t> data);

  VariableStore& store() { return store_; }
  // This power-on's volatile variables.
  const VariableTable& volatileVariables() const { return volatile_; }

 private:
  EFI_STATUS apply(std::u16string_view name, const EFI_GUID& guid, uint32_t attributes, std::span<const uint8_t> data,
                   bool isDelete);
  EFI_STATUS remove(const StoredVariable& existing);
  void record(const CHAR16* name, size_t nameChars, const EFI_GUID* guid, uint32_t attributes, size_t dataSize,
              bool isDelete, EFI_STATUS status);
  // A "store-error" event after the write the store refused.
  void recordStoreFailure(std::u16string_view name, const EFI_GUID& guid, bool isDelete, EFI_STATUS status);

  VariableStore& store_;
  Timeline& timeline_;
  Limits limits_;
  VariableTable volatile_;
  bool storeFailed_ = false;  // the store refused the change apply() just made
};

}  // namespace qx::host
