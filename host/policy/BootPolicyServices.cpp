/*
 * Provides the boot-event report protocol and the boot-refresh marker, and names an event group.
 * The report functions get no pointer to the service, so each call reaches the timeline through
 * Firmware::enter(). Installing hands out the address of the table inside BootEventReportService,
 * so the service must outlive every use of the protocol.
 */
#include "host/policy/BootPolicyServices.h"

#include <stdexcept>

#include <qx/BootRefresh.h>

#include "host/core/Firmware.h"
#include "host/machine/Timeline.h"

namespace qx::host {

namespace {

EFI_STATUS EFIAPI reportBootEventThunk(UINTN code, VOID*) {
  // "member" tells the two report functions apart: 0 comes with a code, 1 with a flag.
  Firmware::enter().timeline().record("boot-event-report", {{"member", 0}, {"code", code}},
                                      "boot event " + std::to_string(code));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI reportLegacyBootThunk(BOOLEAN flag) {
  // Any non-zero BOOLEAN is recorded as true.
  Firmware::enter().timeline().record("boot-event-report", {{"member", 1}, {"flag", flag != 0}},
                                      flag ? "legacy boot flag on" : "legacy boot flag off");
  return EFI_SUCCESS;
}

// Turns a failed installation into an exception that names the service, so that set-up does not
// continue without it.
void installOrThrow(Firmware& firmware, const EFI_GUID& guid, void* interface, const char* what) {
  EFI_HANDLE handle = nullptr;
  if (firmware.handles().installProtocol(&handle, guid, interface) != EFI_SUCCESS) {
    throw std::runtime_error(std::string("cannot install the ") + what);
  }
}

// The refresh marker's interface: only its presence matters.
uint8_t gRefreshEnableMarker;

}  // namespace

BootEventReportService::BootEventReportService() {
  protocol_.ReportBootEvent = reportBootEventThunk;
  protocol_.ReportLegacyBoot = reportLegacyBootThunk;
}

void BootEventReportService::install(Firmware& firmware) {
  installOrThrow(firmware, BootEventReportProtocolGuid, &protocol_, "boot-event report service");
}

void installBootRefreshEnable(Firmware& firmware) {
  installOrThrow(firmware, BootRefreshEnableProtocolGuid, &gRefreshEnableMarker, "boot-refresh marker");
}

void nameBootPolicyEventGroups(Firmware& firmware) {
  firmware.nameEventGroup(FixedDiskBootEventGroupGuid, "fixed-disk-boot");
}

}  // namespace qx::host
