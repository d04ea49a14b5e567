// The boot-services watchdog: SetWatchdogTimer arms it on virtual time, and
// when it runs out the machine resets. It is a timer event at TPL_HIGH_LEVEL,
// so it also fires while the machine stalls or waits for input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <uefi/BootServices.h>

namespace qx::host {

class EventService;

class Watchdog {
 public:
  struct Expiry {
    uint64_t timeoutSeconds;
    uint64_t code;
    std::string data;  // the watchdog data's leading string, UTF-8
  };
  // Called when the watchdog runs out; it is expected to end the boot.
  using ExpiryHandler = std::function<void(const Expiry&)>;

  Watchdog(EventService& events, ExpiryHandler onExpiry);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // SetWatchdogTimer: a timeout of 0 disarms it; any other value (re)arms it
  // for that many seconds from now. Always EFI_SUCCESS: every code is
  // accepted, as the firmware itself uses the reserved ones.
  EFI_STATUS set(UINTN timeoutSeconds, UINT64 code, UINTN dataSize, const CHAR16* data);

  bool armed() const { return armed_; }

 private:
  static VOID EFIAPI expired(EFI_EVENT event, VOID* context);

  EventService& events_;
  ExpiryHandler onExpiry_;
  EFI_EVENT timer_ = nullptr;
  bool armed_ = false;
  Expiry pending_{};
};

}  // namespace qx::host
