/*
 * Builds the runtime services table that boot code calls through plain function pointers. A
 * supported entry gets the running firmware from Firmware::enter(), then passes variable calls to
 * its variable service, and time and counter calls to the RuntimeServicesTable object, which
 * tableOf() recovers from the table pointer. The clock stores only an offset and adds it to the
 * virtual time handed in. ResetSystem does not return to its caller: it puts a reset event on the
 * timeline and throws a BootEnd.
 */
#include "host/variables/RuntimeServicesTable.h"

#include <cstddef>
#include <type_traits>

#include "host/common/CalendarTime.h"
#include "host/common/EfiStatusText.h"
#include "host/common/Ucs2Text.h"
#include "host/core/BootEnd.h"
#include "host/core/Firmware.h"
#include "host/core/ServiceTableHeader.h"
#include "host/machine/Timeline.h"
#include "host/variables/VariableService.h"

namespace qx::host {

namespace {

RuntimeServicesTable& tableOf(Firmware& firmware) { return RuntimeServicesTable::of(firmware.runtimeServices()); }

EFI_STATUS EFIAPI getTimeThunk(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) {
  // The virtual time is read here and handed over, so getTime() depends only on its arguments and
  // the object's own fields.
  Firmware& firmware = Firmware::enter();
  return tableOf(firmware).getTime(time, capabilities, firmware.clock().nowUs());
}

EFI_STATUS EFIAPI setTimeThunk(EFI_TIME* time) {
  Firmware& firmware = Firmware::enter();
  return tableOf(firmware).setTime(time, firmware.clock().nowUs());
}

// Refused without touching the out parameters, so the caller's variables keep their values.
EFI_STATUS EFIAPI getWakeupTimeThunk(BOOLEAN*, BOOLEAN*, EFI_TIME*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI setWakeupTimeThunk(BOOLEAN, EFI_TIME*) { return EFI_UNSUPPORTED; }

// The machine never leaves boot time, so there is no virtual address map.
EFI_STATUS EFIAPI setVirtualAddressMapThunk(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI convertPointerThunk(UINTN, VOID**) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI getVariableThunk(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* dataSize,
                                   VOID* data) {
  return Firmware::enter().variables().getVariable(name, guid, attributes, dataSize, data);
}

EFI_STATUS EFIAPI getNextVariableNameThunk(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
  return Firmware::enter().variables().getNextVariableName(nameSize, name, guid);
}

EFI_STATUS EFIAPI setVariableThunk(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN dataSize,
                                   const VOID* data) {
  return Firmware::enter().variables().setVariable(name, guid, attributes, dataSize, data);
}

EFI_STATUS EFIAPI queryVariableInfoThunk(UINT32 attributes, UINT64* maxStorage, UINT64* remaining, UINT64* maxSize) {
  return Firmware::enter().variables().queryVariableInfo(attributes, maxStorage, remaining, maxSize);
}

EFI_STATUS EFIAPI getNextHighMonotonicCountThunk(UINT32* highCount) {
  return tableOf(Firmware::enter()).nextHighMonotonicCount(highCount);
}

VOID EFIAPI resetSystemThunk(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, const VOID* data) {
  // Works in three steps: settle the type, build the event and its text, then record and throw.
  // Without data the summary reads like "cold (EFI_SUCCESS)"; a reset string goes in quotes before
  // the status.
  Firmware& firmware = Firmware::enter();
  // A type the platform does not know is a cold reset.
  const EFI_RESET_TYPE effective = type <= EfiResetPlatformSpecific ? type : EfiResetCold;
  nlohmann::json fields{{"type", RuntimeServicesTable::resetTypeName(effective)}, {"status", statusName(status)}};
  std::string summary(RuntimeServicesTable::resetTypeName(effective));
  // The raw number is kept only when it was replaced, so an event without requested_type had a
  // known type.
  if (effective != type) fields["requested_type"] = static_cast<uint32_t>(type);
  // Fewer than two bytes cannot hold even one CHAR16. dataSize counts bytes while the bound counts
  // characters: 10 bytes let boundedString look at 5.
  if (data != nullptr && dataSize >= sizeof(CHAR16)) {
    if (auto text = boundedString(static_cast<const CHAR16*>(data), dataSize / sizeof(CHAR16))) {
      const std::string reason = toUtf8(*text);
      fields["data"] = reason;
      summary += " \"" + reason + "\"";
    }
  }
  summary += " (" + statusName(status) + ")";
  // Must come before the throw, which leaves the function. The fields are moved away here, but
  // summary is still needed for the exception's text.
  firmware.timeline().record("reset", std::move(fields), summary);
  // A machine that powered itself off stays off: the runner does not power it on again.
  const BootEnd::Kind kind = effective == EfiResetShutdown ? BootEnd::Kind::Shutdown : BootEnd::Kind::Reset;
  throw BootEnd{kind, effective, "ResetSystem " + summary};
}

EFI_STATUS EFIAPI updateCapsuleThunk(EFI_CAPSULE_HEADER**, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI queryCapsuleCapabilitiesThunk(EFI_CAPSULE_HEADER**, UINTN, UINT64*, EFI_RESET_TYPE*) {
  return EFI_UNSUPPORTED;
}

}  // namespace

RuntimeServicesTable::RuntimeServicesTable() {
  // Both checks back the cast in of(): moving table_ from first place, or adding a virtual method,
  // stops the build here.
  static_assert(std::is_standard_layout_v<RuntimeServicesTable>);
  static_assert(offsetof(RuntimeServicesTable, table_) == 0);
  startTable(table_, EFI_RUNTIME_SERVICES_SIGNATURE, EFI_RUNTIME_SERVICES_REVISION);
  table_.GetTime = getTimeThunk;
  table_.SetTime = setTimeThunk;
  table_.GetWakeupTime = getWakeupTimeThunk;
  table_.SetWakeupTime = setWakeupTimeThunk;
  table_.SetVirtualAddressMap = setVirtualAddressMapThunk;
  table_.ConvertPointer = convertPointerThunk;
  table_.GetVariable = getVariableThunk;
  table_.GetNextVariableName = getNextVariableNameThunk;
  table_.SetVariable = setVariableThunk;
  table_.GetNextHighMonotonicCount = getNextHighMonotonicCountThunk;
  table_.ResetSystem = resetSystemThunk;
  table_.UpdateCapsule = updateCapsuleThunk;
  table_.QueryCapsuleCapabilities = queryCapsuleCapabilitiesThunk;
  table_.QueryVariableInfo = queryVariableInfoThunk;
  // Stays after the last assignment: a UEFI table header carries a CRC32 over the table, which a
  // pointer set later would make stale.
  sealTable(table_);
}

// Valid because the first member of a standard-layout object shares the object's address. The
// pointer must come from table(); one to a copy of the EFI table has no RuntimeServicesTable
// around it.
RuntimeServicesTable& RuntimeServicesTable::of(EFI_RUNTIME_SERVICES* table) {
  return *reinterpret_cast<RuntimeServicesTable*>(table);
}

EFI_STATUS RuntimeServicesTable::getTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities, uint64_t nowUs) const {
  if (time == nullptr) return EFI_INVALID_PARAMETER;
  // Whole seconds only; the rest of nowUs goes into Nanosecond. At nowUs 2500000 with no offset
  // this is the power-on time plus 2 seconds, and Nanosecond becomes 500000000.
  const int64_t seconds = kPowerOnEpochSeconds + offsetSeconds_ + static_cast<int64_t>(nowUs / 1000000);
  *time = fromEpochSeconds(seconds);
  time->Nanosecond = static_cast<UINT32>(nowUs % 1000000 * 1000);
  time->TimeZone = timeZone_;
  time->Daylight = daylight_;
  if (capabilities != nullptr) {
    capabilities->Resolution = 1;       // the RTC counts seconds
    capabilities->Accuracy = 50000000;  // 50 ppm, in millionths of a ppm
    capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

// Stores the distance between the requested time and the virtual clock, so the clock keeps running
// from there. Setting 01:00:00 on the power-on day at nowUs 5000000 gives 3600 - 5 = 3595;
// getTime() at 7000000 then adds 7 and reports 01:00:02. The requested Nanosecond is not used, and
// a refused time leaves offset, zone and daylight as they were.
EFI_STATUS RuntimeServicesTable::setTime(const EFI_TIME* time, uint64_t nowUs) {
  if (time == nullptr || !isValidEfiTime(*time)) return EFI_INVALID_PARAMETER;
  offsetSeconds_ = toEpochSeconds(*time) - kPowerOnEpochSeconds - static_cast<int64_t>(nowUs / 1000000);
  timeZone_ = time->TimeZone;
  daylight_ = time->Daylight;
  return EFI_SUCCESS;
}

// Increments before storing, so the first call after power-on yields 1; a NULL pointer does not
// use up a count.
EFI_STATUS RuntimeServicesTable::nextHighMonotonicCount(UINT32* highCount) {
  if (highCount == nullptr) return EFI_INVALID_PARAMETER;
  *highCount = ++highMonotonicCount_;
  return EFI_SUCCESS;
}

std::string_view RuntimeServicesTable::resetTypeName(EFI_RESET_TYPE type) {
  switch (type) {
    case EfiResetCold: return "cold";
    case EfiResetWarm: return "warm";
    case EfiResetShutdown: return "shutdown";
    case EfiResetPlatformSpecific: return "platform-specific";
  }
  // Reached only for a value outside the four cases, and matches the cold reset that
  // resetSystemThunk() substitutes for unknown types.
  return "cold";
}

}  // namespace qx::host
