#pragma once
// EFI_STATUS_CODE_RUNTIME_PROTOCOL of the machine: every status code reported
// goes on the timeline as "status-code" {type, value, type_name, value_name
// (when the code has a name), data_size, instance, caller_id?, data_type?}.
//
// The protocol's interface is one table for the whole process, as it would
// sit in runtime memory: a driver that caches it keeps a valid pointer, and
// every call reaches the recorder of the running power-on.

#include <uefi/Protocol/StatusCode.h>

namespace qx::host {

class Firmware;

class StatusCodeRecorder {
 public:
  explicit StatusCodeRecorder(Firmware& firmware);
  StatusCodeRecorder(const StatusCodeRecorder&) = delete;
  StatusCodeRecorder& operator=(const StatusCodeRecorder&) = delete;

  // Installs the protocol on a new handle. The recorder must be kept by the
  // firmware (Firmware::keep) for the calls to find it.
  void install();

  EFI_STATUS report(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance, const EFI_GUID* callerId,
                    const EFI_STATUS_CODE_DATA* data);

  static EFI_STATUS_CODE_RUNTIME_PROTOCOL* protocol();

 private:
  Firmware& firmware_;
};

}  // namespace qx::host
