#pragma once
// The maker's optional services around the boot policy: the boot-event
// report (every call recorded on the timeline as "boot-event-report"
// {member, code | flag}), the marker that enables the boot-option refresh,
// and the name of the fixed-disk boot event group on the timeline.

#include <qx/BootEventReport.h>

namespace qx::host {

class Firmware;

class BootEventReportService {
 public:
  BootEventReportService();
  BootEventReportService(const BootEventReportService&) = delete;
  BootEventReportService& operator=(const BootEventReportService&) = delete;

  void install(Firmware& firmware);
  BOOT_EVENT_REPORT_PROTOCOL* protocol() { return &protocol_; }

 private:
  BOOT_EVENT_REPORT_PROTOCOL protocol_{};
};

// Installs BootRefreshEnableProtocol (an interface without members).
void installBootRefreshEnable(Firmware& firmware);

// Names FixedDiskBootEventGroup for the timeline's "event-group" events.
void nameBootPolicyEventGroups(Firmware& firmware);

}  // namespace qx::host
