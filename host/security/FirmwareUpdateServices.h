#pragma once
// The platform's firmware-update services the security stage calls: the
// firmware version records and the update prologue. Each call is recorded
// as a "platform-service".

#include <array>
#include <cstdint>

#include <qx/FirmwareUpdate.h>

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

// The update prologue (member 0): it only records that it was called.
class UpdatePrologueService {
 public:
  explicit UpdatePrologueService(Firmware& firmware) : firmware_(firmware) {}
  void install();

 private:
  Firmware& firmware_;
  UPDATE_PROLOGUE_PROTOCOL prologue_{};
};

}  // namespace security
}  // namespace qx::host
