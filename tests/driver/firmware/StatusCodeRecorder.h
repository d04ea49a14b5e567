#pragma once
// Keeps every status code reported through the firmware's
// EFI_STATUS_CODE_RUNTIME_PROTOCOL, with a copy of the extended data, for
// tests of the driver's reporting. The codes still reach the firmware.

#include <cstdint>
#include <vector>

#include <uefi/Uefi.h>

namespace qx::test {

struct RecordedStatusCode {
  EFI_STATUS_CODE_TYPE type;
  EFI_STATUS_CODE_VALUE value;
  UINT32 instance;
  EFI_GUID caller;
  std::vector<uint8_t> data;  // header and record; empty when no data was given
};

class StatusCodeRecorder {
 public:
  // Taps the protocol of the current firmware (installs one when there is
  // none) until destroyed.
  StatusCodeRecorder();
  ~StatusCodeRecorder();

  const std::vector<RecordedStatusCode>& codes() const;
  // The values of the codes of the given type (EFI_STATUS_CODE_TYPE_MASK
  // applied when the type has no severity), in order.
  std::vector<EFI_STATUS_CODE_VALUE> values(EFI_STATUS_CODE_TYPE type) const;
  void clear();

 private:
  EFI_STATUS_CODE_RUNTIME_PROTOCOL* tapped_ = nullptr;
};

}  // namespace qx::test
