#pragma once
// EFI_HII_DATABASE_PROTOCOL and EFI_HII_STRING_PROTOCOL over the host's
// HiiDatabase: the EFIAPI entry points the driver calls. Both structures are
// members of one HiiProtocols object, and each thunk finds that object from
// the This pointer it is given.

#include <uefi/Protocol/HiiDatabase.h>
#include <uefi/Protocol/HiiString.h>

#include "host/hii/HiiDatabase.h"

namespace qx::host {

class Firmware;

namespace hii {

class HiiProtocols {
 public:
  explicit HiiProtocols(Firmware& firmware);
  HiiProtocols(const HiiProtocols&) = delete;
  HiiProtocols& operator=(const HiiProtocols&) = delete;

  HiiDatabase& database() { return database_; }
  Firmware& firmware() { return firmware_; }
  EFI_HII_DATABASE_PROTOCOL* databaseProtocol() { return &interfaces_.database; }
  EFI_HII_STRING_PROTOCOL* stringProtocol() { return &interfaces_.string; }

  static HiiProtocols& from(const EFI_HII_DATABASE_PROTOCOL* protocol);
  static HiiProtocols& from(const EFI_HII_STRING_PROTOCOL* protocol);

 private:
  // The two interfaces the driver holds, with the way back to their owner.
  struct Interfaces {
    EFI_HII_DATABASE_PROTOCOL database;
    EFI_HII_STRING_PROTOCOL string;
    HiiProtocols* owner;
  };

  Interfaces interfaces_;
  Firmware& firmware_;
  HiiDatabase database_;
};

}  // namespace hii
}  // namespace qx::host
