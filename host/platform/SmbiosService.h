#pragma once
// EFI_SMBIOS_PROTOCOL over the machine's SMBIOS records (PI specification):
// Add, UpdateString, Remove and GetNext, with the record handles unique and
// GetNext walking the records in handle order from SMBIOS_HANDLE_PI_RESERVED.
// Each record is kept as its formatted area and string set, ended by two NUL
// bytes, followed by at least two more NUL bytes, so that a reader that
// trusts a record's Length never reads past what the service handed out.
//
// Description (optional member "smbios" of the machine): an array of records,
// each one of
//   {"type": 1, "wake_up_type": number, "strings": [text...]}   a System
//       Information record (27 bytes) with that wake-up type; the strings
//       become manufacturer, product, version and serial number in turn
//   {"type": n, "formatted": "hex", "strings": [text...]}         any record:
//       the bytes of the formatted area after the 4-byte header
//   {"raw": "hex"}   the record's bytes as they stand, header and strings
//       included, true to its Length or not (a table that lies)
// plus an optional "handle" (assigned in order from 0 when absent).

#include <cstdint>
#include <string>
#include <vector>

#include <uefi/Protocol/Smbios.h>

namespace qx::host {

class DescriptionNode;
class Firmware;

struct SmbiosRecord {
  uint16_t handle = 0;
  std::vector<uint8_t> bytes;  // formatted area, string set, terminator
};

// The records of the description's "smbios", handles assigned. Throws
// DescriptionError for a malformed entry or a second record of one handle.
std::vector<SmbiosRecord> smbiosRecordsFromDescription(const DescriptionNode& machine);

class SmbiosService {
 public:
  SmbiosService(Firmware& firmware, std::vector<SmbiosRecord> records);
  SmbiosService(const SmbiosService&) = delete;
  SmbiosService& operator=(const SmbiosService&) = delete;

  // Installs the protocol on a new handle.
  void install();
  EFI_SMBIOS_PROTOCOL* protocol() { return &interface_.protocol; }

  EFI_STATUS add(EFI_HANDLE producer, EFI_SMBIOS_HANDLE* handle, const EFI_SMBIOS_TABLE_HEADER* record);
  EFI_STATUS updateString(const EFI_SMBIOS_HANDLE* handle, const UINTN* stringNumber, const CHAR8* text);
  EFI_STATUS remove(EFI_SMBIOS_HANDLE handle);
  EFI_STATUS getNext(EFI_SMBIOS_HANDLE* handle, const EFI_SMBIOS_TYPE* type, EFI_SMBIOS_TABLE_HEADER** record,
                     EFI_HANDLE* producer);

 private:
  struct Interface {
    EFI_SMBIOS_PROTOCOL protocol;
    SmbiosService* owner;
  };
  struct Entry {
    SmbiosRecord record;
    EFI_HANDLE producer = nullptr;
  };

  Firmware& firmware_;
  Interface interface_{};
  std::vector<Entry> entries_;  // in handle order
};

// Installs the SMBIOS protocol when the description has an "smbios" member.
void installSmbios(Firmware& firmware, const DescriptionNode& machine);

}  // namespace qx::host
