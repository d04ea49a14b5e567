/*
 * Answers the firmware's request for version records and its update-prologue call from the machine
 * description. The version thunk looks up the kept FirmwareVersionService, whose fill() has
 * pointerFor() choose an address for each of the two records and writes both addresses into the
 * caller's buffer. The caller receives pointers and not copies, so the service must be kept for as
 * long as the records may be read.
 */
#include "host/security/FirmwareUpdateServices.h"

#include <cstring>
#include <stdexcept>

#include "host/common/EfiStatusText.h"
#include "host/core/Firmware.h"
#include "host/security/ServiceCall.h"

namespace qx::host::security {

namespace {

void installOrThrow(Firmware& firmware, const EFI_GUID& guid, void* interface, const char* what) {
  EFI_HANDLE handle = nullptr;
  if (firmware.handles().installProtocol(&handle, guid, interface) != EFI_SUCCESS) {
    throw std::runtime_error(std::string("cannot install the ") + what);
  }
}

// Byte by byte, so the result does not depend on the host: 0x0102 is stored as 02 01.
void putLittleEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

std::string versionText(const VersionRecord& record) {
  switch (record.kind) {
    case VersionRecord::Kind::Null: return "null";
    case VersionRecord::Kind::PastBuffer: return "past-buffer";
    case VersionRecord::Kind::Version: break;
  }
  return std::to_string(record.major) + "." + std::to_string(record.minor);
}

EFI_STATUS EFIAPI fillVersionsThunk(VOID* buffer) {
  auto* service = Firmware::enter().kept<FirmwareVersionService>();
  if (service == nullptr) throw std::logic_error("no firmware version service in this power-on");
  return service->fill(buffer);
}

// Needs no service object, since what it records is fixed.
EFI_STATUS EFIAPI prologueThunk() {
  recordServiceCall(Firmware::enter(), "update-prologue", "run", "EFI_SUCCESS");
  return EFI_SUCCESS;
}

}  // namespace

FirmwareVersionService::FirmwareVersionService(Firmware& firmware, FirmwareVersionSettings settings)
    : firmware_(firmware), settings_(settings), protocol_{fillVersionsThunk} {}

void FirmwareVersionService::install() {
  installOrThrow(firmware_, FirmwareVersionProtocolGuid, &protocol_, "firmware version service");
}

// Version 1.2 puts 01 00 02 00 at the version offset of storage, with the rest zero. The other two
// kinds leave storage alone and yield 0 or an address within the caller's buffer.
uint64_t FirmwareVersionService::pointerFor(const VersionRecord& record, Record& storage, uint8_t* buffer) const {
  switch (record.kind) {
    case VersionRecord::Kind::Null: return 0;
    case VersionRecord::Kind::PastBuffer:
      // Inside the caller's buffer, but too close to its end for a record.
      return reinterpret_cast<uintptr_t>(buffer + FirmwareVersionBufferSize - FirmwareVersionRecordVersionSize);
    case VersionRecord::Kind::Version: break;
  }
  storage.fill(0);
  putLittleEndian16(storage.data() + FirmwareVersionRecordVersionOffset, record.major);
  putLittleEndian16(storage.data() + FirmwareVersionRecordVersionOffset + 2, record.minor);
  return reinterpret_cast<uintptr_t>(storage.data());
}

EFI_STATUS FirmwareVersionService::fill(VOID* buffer) {
  recordServiceCall(firmware_, "firmware-version", "get-version-records", statusName(settings_.status),
                    {{"boot_block", versionText(settings_.bootBlock)}, {"system", versionText(settings_.system)}});
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  // An error from the description leaves the buffer as the caller preset it.
  if (EFI_ERROR(settings_.status)) return settings_.status;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // The two records use separate storage, so filling the second leaves the first intact.
  const uint64_t bootBlock = pointerFor(settings_.bootBlock, bootBlock_, bytes);
  const uint64_t system = pointerFor(settings_.system, system_, bytes);
  // Copied with memcpy, because nothing here guarantees that the caller's buffer is aligned for a
  // 64-bit write.
  std::memcpy(bytes + FirmwareVersionBootBlockOffset, &bootBlock, sizeof bootBlock);
  std::memcpy(bytes + FirmwareVersionSystemOffset, &system, sizeof system);
  return EFI_SUCCESS;
}

void UpdatePrologueService::install() {
  prologue_.Run = prologueThunk;
  installOrThrow(firmware_, UpdatePrologueProtocolGuid, &prologue_, "update prologue service");
}

}  // namespace qx::host::security
