#pragma once
// The platform's firmware-update services the security stage calls: the
// firmware version records, the update prologue and the setup-access
// service. Each call is recorded as a "service-call".

#include <array>
#include <cstdint>

#include <qx/FirmwareUpdate.h>
#include <qx/SetupAccess.h>

#include "host/security/SecurityDescription.h"

namespace qx::host {

class Firmware;

namespace security {

class FirmwareVersionService {
 public:
  FirmwareVersionService(Firmware& firmware, FirmwareVersionSettings settings);
  FirmwareVersionService(const FirmwareVersionService&) = delete;
  FirmwareVersionService& operator=(const FirmwareVersionService&) = delete;

  void install();
  // Member 0: writes the two record pointers into the caller's
  // FirmwareVersionBufferSize-byte buffer.
  EFI_STATUS fill(VOID* buffer);

 private:
  using Record = std::array<uint8_t, FirmwareVersionRecordSize>;
  // The pointer to store for a record of the description.
  uint64_t pointerFor(const VersionRecord& record, Record& storage, uint8_t* buffer) const;

  Firmware& firmware_;
  FirmwareVersionSettings settings_;
  Record bootBlock_{};
  Record system_{};
  FIRMWARE_VERSION_PROTOCOL protocol_{};
};

// The update prologue (member 0) and the setup-access service (members 0 to
// 3): they only record that they were called.
class UpdateCallServices {
 public:
  explicit UpdateCallServices(Firmware& firmware) : firmware_(firmware) {}
  void installPrologue();
  void installSetupAccess();

 private:
  Firmware& firmware_;
  UPDATE_PROLOGUE_PROTOCOL prologue_{};
  SETUP_ACCESS_PROTOCOL setupAccess_{};
};

}  // namespace security
}  // namespace qx::host
