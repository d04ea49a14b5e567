// The one way a power-on ends: a host service throws BootEnd and the runner
// catches it. It unwinds through the driver's frames; nothing of the driver
// runs afterwards.
#pragma once

#include <string>

#include <uefi/RuntimeServices.h>

namespace qx::host {

struct BootEnd {
  enum class Kind {
    OsLoader,      // an OS loader took the machine over (ExitBootServices or its own hand-off)
    Reset,         // ResetSystem, the watchdog, or a platform reset request
    Shutdown,      // ResetSystem(EfiResetShutdown): the machine powered itself off
    KeyWait,       // the machine waits for input that will never come
    NoBootDevice,  // the boot loop found nothing it could boot
    Error,         // the host itself failed; detail says how
  };
  Kind kind;
  EFI_RESET_TYPE resetType = EfiResetCold;  // meaningful for Kind::Reset only
  std::string detail;                       // human-readable reason
};

}  // namespace qx::host
