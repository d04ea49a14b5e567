/*
 * Keeps one timer event for the watchdog's whole life: set() records what to report and arms or
 * cancels the timer, and expired() hands that record to the handler. Only the latest set() counts,
 * as there is a single timer and a single pending record.
 */
#include "host/core/Watchdog.h"

#include <limits>

#include "host/common/Ucs2Text.h"
#include "host/core/EventService.h"

namespace qx::host {

Watchdog::Watchdog(EventService& events, ExpiryHandler onExpiry) : events_(events), onExpiry_(std::move(onExpiry)) {
  events_.createEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, expired, this, nullptr, &timer_);
}

EFI_STATUS Watchdog::set(UINTN timeoutSeconds, UINT64 code, UINTN dataSize, const CHAR16* data) {
  if (timeoutSeconds == 0) {
    armed_ = false;
    events_.setTimer(timer_, TimerCancel, 0);
    return EFI_SUCCESS;
  }
  pending_ = Expiry{timeoutSeconds, code, {}};
  if (data != nullptr) {
    if (auto text = boundedString(data, dataSize / sizeof(CHAR16))) pending_.data = toUtf8(*text);
  }
  constexpr UINT64 kTicksPerSecond = 10'000'000;  // SetTimer counts 100 ns
  // Tested by division before multiplying, since a wrapped product would turn a huge timeout into
  // a short one.
  const UINT64 ticks = timeoutSeconds > std::numeric_limits<UINT64>::max() / kTicksPerSecond
                           ? std::numeric_limits<UINT64>::max()
                           : timeoutSeconds * kTicksPerSecond;
  armed_ = true;
  events_.setTimer(timer_, TimerRelative, ticks);
  return EFI_SUCCESS;
}

VOID EFIAPI Watchdog::expired(EFI_EVENT, VOID* context) {
  auto* self = static_cast<Watchdog*>(context);
  // Cleared before the handler runs, so a set() made from inside the handler stays armed.
  self->armed_ = false;
  if (self->onExpiry_) self->onExpiry_(self->pending_);
}

}  // namespace qx::host
