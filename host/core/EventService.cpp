/*
 * Runs UEFI events, timers and task priority levels against a virtual clock, where waiting means
 * moving the clock on to the next trigger. A signal, given directly, through a group or by a due
 * timer, marks the event and may put its notify function in pending_, which has a queue per TPL.
 * dispatchAbove runs what is queued above a given level, highest first; restoreTpl uses it for
 * what was held back while the level was raised. Notify functions can themselves create, signal
 * and close events, so state is looked up again after they have run.
 */
#include "host/core/EventService.h"

#include "host/native/NativeCode.h"

#include <algorithm>
#include <limits>

#include "host/core/BootEnd.h"

namespace qx::host {

// The record's address is the EFI_EVENT given to callers, so it must stay in place. queued is true
// while the record sits in pending_, which is separate from signaled: a wait event is queued
// without being signaled.
struct EventService::Event {
  uint64_t ordinal = 0;
  UINT32 type = 0;
  EFI_TPL notifyTpl = 0;
  EFI_EVENT_NOTIFY notifyFunction = nullptr;
  void* notifyContext = nullptr;
  std::optional<EFI_GUID> group;
  bool signaled = false;
  bool queued = false;
  bool timerArmed = false;
  uint64_t triggerUs = 0;
  uint64_t periodUs = 0;  // 0 for a one-shot timer

  EFI_EVENT handle() { return this; }
};

namespace {

constexpr UINT32 kKnownTypeBits = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL |
                                  EVT_SIGNAL_EXIT_BOOT_SERVICES | EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  // The comparison is made before adding, so the sum cannot wrap: 10 added to the maximum less 5
  // gives the maximum.
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Trigger times come in 100 ns units; the clock counts microseconds, and a
// timer never fires before the time it was asked for.
uint64_t triggerToUs(UINT64 triggerTime) {
  // Zero becomes one tick, and other values round up, 25 to 3 microseconds. The result is thus
  // never 0, which periodUs keeps for one-shot timers and fireDueTimers could not divide by.
  if (triggerTime == 0) return EventService::kTimerTickUs;
  return triggerTime / 10 + (triggerTime % 10 != 0 ? 1 : 0);
}

}  // namespace

EventService::EventService(VirtualClock& clock) : clock_(clock) {}
EventService::~EventService() = default;

EventService::Event* EventService::lookup(EFI_EVENT event) const {
  auto found = live_.find(event);
  return found == live_.end() ? nullptr : found->second;
}

bool EventService::isEvent(EFI_EVENT event) const { return lookup(event) != nullptr; }

size_t EventService::groupMemberCount(const EFI_GUID& group) const {
  return std::count_if(live_.begin(), live_.end(),
                       [&](const auto& entry) { return entry.second->group && *entry.second->group == group; });
}

EFI_STATUS EventService::createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction,
                                     const void* notifyContext, const EFI_GUID* group, EFI_EVENT* event) {
  if (event == nullptr || (type & ~kKnownTypeBits) != 0) return EFI_INVALID_PARAMETER;
  const bool notifyWait = (type & EVT_NOTIFY_WAIT) != 0;
  const bool notifySignal = (type & EVT_NOTIFY_SIGNAL) != 0;
  if (notifyWait && notifySignal) return EFI_INVALID_PARAMETER;
  // A notify level must lie above TPL_APPLICATION: dispatchAbove runs only what is above the
  // current level, and waitForEvent is called at TPL_APPLICATION.
  if ((notifyWait || notifySignal) &&
      (notifyFunction == nullptr || notifyTpl <= TPL_APPLICATION || notifyTpl > TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }

  std::optional<EFI_GUID> joined;
  if (group != nullptr) joined = *group;
  // These two types are the older way to join a group, so naming a group as well is refused. Both
  // include EVT_NOTIFY_SIGNAL, so the checks above already demand a notify function.
  if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (group != nullptr) return EFI_INVALID_PARAMETER;
    joined = type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? gEfiEventExitBootServicesGuid : gEfiEventVirtualAddressChangeGuid;
  }

  auto record = std::make_unique<Event>();
  record->ordinal = ++nextOrdinal_;
  record->type = type;
  // Plain events keep no notify function even when the caller passed one.
  if (notifyWait || notifySignal) {
    record->notifyTpl = notifyTpl;
    record->notifyFunction = notifyFunction;
    record->notifyContext = const_cast<void*>(notifyContext);
  }
  record->group = joined;
  Event* created = record.get();
  // all_ owns the record and live_ makes its handle valid. closeEvent removes it from live_ alone,
  // so a closed event's address is not given to a new one.
  all_.push_back(std::move(record));
  live_.emplace(created->handle(), created);
  *event = created->handle();
  return EFI_SUCCESS;
}

void EventService::queueNotify(Event& event) {
  // An event is in the queue at most once, so one pop or erase leaves no second pointer to it
  // behind.
  if (event.queued || event.notifyFunction == nullptr) return;
  event.queued = true;
  pending_[event.notifyTpl].push_back(&event);
}

void EventService::signalOne(Event& event) {
  // A signal on an event that is still signaled changes nothing; it is not counted.
  if (event.signaled) return;
  event.signaled = true;
  if (event.type & EVT_NOTIFY_SIGNAL) queueNotify(event);
}

void EventService::signalGroup(const EFI_GUID& group) {
  if (groupObserver_) groupObserver_(group);
  // The members are collected first and all signalled before the first notify function runs, since
  // such a function may create or close events and so change live_.
  std::vector<Event*> members;
  for (const auto& [handle, event] : live_) {
    if (event->group && *event->group == group) members.push_back(event);
  }
  // Members are signalled, and so queued, in the order they were created.
  std::sort(members.begin(), members.end(), [](const Event* a, const Event* b) { return a->ordinal < b->ordinal; });
  for (Event* member : members) signalOne(*member);
  dispatchAbove(tpl_);
}

EFI_STATUS EventService::signalEvent(EFI_EVENT handle) {
  Event* event = lookup(handle);
  if (event == nullptr) return EFI_INVALID_PARAMETER;
  if (event->group) {
    signalGroup(*event->group);
  } else {
    signalOne(*event);
    dispatchAbove(tpl_);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EventService::checkEvent(EFI_EVENT handle) {
  Event* event = lookup(handle);
  if (event == nullptr || (event->type & EVT_NOTIFY_SIGNAL)) return EFI_INVALID_PARAMETER;
  // Timers the clock has already passed fire first, so that the check sees their signal.
  fireDueTimers();
  // The notify function gets the chance to signal the event. If its level is not above the current
  // one it stays queued, and this check answers EFI_NOT_READY.
  if (!event->signaled && (event->type & EVT_NOTIFY_WAIT)) {
    queueNotify(*event);
    dispatchAbove(tpl_);
    // The notify function may have closed its own event.
    event = lookup(handle);
    if (event == nullptr) return EFI_NOT_READY;
  }
  if (!event->signaled) return EFI_NOT_READY;
  // A successful check consumes the signal, so the next one is not ready until the event is
  // signalled again.
  event->signaled = false;
  return EFI_SUCCESS;
}

EFI_STATUS EventService::waitForEvent(UINTN count, EFI_EVENT* events, UINTN* index) {
  if (count == 0 || events == nullptr || index == nullptr) return EFI_INVALID_PARAMETER;
  if (tpl_ != TPL_APPLICATION) return EFI_UNSUPPORTED;
  const uint64_t deadline = saturatingAdd(clock_.nowUs(), idleWaitLimitUs_);
  for (;;) {
    for (UINTN position = 0; position < count; ++position) {
      const EFI_STATUS status = checkEvent(events[position]);
      // The lowest ready position wins. An error such as EFI_INVALID_PARAMETER also ends the wait,
      // with the index of the event that caused it.
      if (status != EFI_NOT_READY) {
        *index = position;
        return status;
      }
    }
    // A true answer from the handler means polling again before moving on to a timer.
    if (idleHandler_ && idleHandler_()) continue;
    const Event* next = earliestTimer();
    if (next == nullptr) {
      throw BootEnd{BootEnd::Kind::KeyWait, EfiResetCold, "waiting for an event with no input left and no timer armed"};
    }
    // A periodic timer unrelated to these events could keep the loop going forever, so the
    // deadline bounds it. With a deadline of 1,500 and the next trigger at 1,600, the clock stops
    // at 1,500 and the boot ends.
    if (next->triggerUs > deadline) {
      advanceTo(deadline);
      throw BootEnd{BootEnd::Kind::KeyWait, EfiResetCold, "waiting for an event that no timer or input signalled"};
    }
    advanceTo(next->triggerUs);
  }
}

EFI_STATUS EventService::closeEvent(EFI_EVENT handle) {
  Event* event = lookup(handle);
  if (event == nullptr) return EFI_INVALID_PARAMETER;
  // A notification still waiting is dropped, so the function does not run for a closed event. An
  // emptied queue goes too, as highestPendingAbove takes each level in pending_ to have an entry.
  if (event->queued) {
    auto queue = pending_.find(event->notifyTpl);
    if (queue != pending_.end()) {
      std::erase(queue->second, event);
      if (queue->second.empty()) pending_.erase(queue);
    }
  }
  event->queued = false;
  event->timerArmed = false;
  live_.erase(handle);
  // The observer is told last, when isEvent already answers false for this handle.
  if (closeObserver_) closeObserver_(handle);
  return EFI_SUCCESS;
}

EFI_STATUS EventService::setTimer(EFI_EVENT handle, EFI_TIMER_DELAY type, UINT64 triggerTime) {
  Event* event = lookup(handle);
  if (event == nullptr || !(event->type & EVT_TIMER)) return EFI_INVALID_PARAMETER;
  switch (type) {
    // Cancelling stops the timer alone; a signal or a queued notification it has already caused
    // remains.
    case TimerCancel: event->timerArmed = false; return EFI_SUCCESS;
    case TimerRelative:
    case TimerPeriodic: {
      const uint64_t delayUs = triggerToUs(triggerTime);
      event->timerArmed = true;
      // Setting a timer that is already armed replaces its trigger and period, as an event has one
      // timer.
      event->triggerUs = saturatingAdd(clock_.nowUs(), delayUs);
      event->periodUs = type == TimerPeriodic ? delayUs : 0;
      return EFI_SUCCESS;
    }
    default: return EFI_INVALID_PARAMETER;
  }
}

EFI_TPL EventService::raiseTpl(EFI_TPL newTpl) {
  const EFI_TPL old = tpl_;
  // A level below the current one or above TPL_HIGH_LEVEL leaves the TPL as it is; the caller
  // still gets the current level back.
  if (newTpl >= tpl_ && newTpl <= TPL_HIGH_LEVEL) tpl_ = newTpl;
  return old;
}

void EventService::restoreTpl(EFI_TPL oldTpl) {
  // Restoring can only lower the level or keep it.
  if (oldTpl > tpl_) return;
  tpl_ = oldTpl;
  dispatchAbove(oldTpl);
}

std::optional<EFI_TPL> EventService::highestPendingAbove(EFI_TPL floor) const {
  if (pending_.empty() || pending_.rbegin()->first <= floor) return std::nullopt;
  return pending_.rbegin()->first;
}

void EventService::dispatchAbove(EFI_TPL floor) {
  while (auto level = highestPendingAbove(floor)) {
    auto queue = pending_.find(*level);
    // The event leaves the queue and its flags are cleared before the call, so its function can
    // signal the same event again or close it.
    Event* event = queue->second.front();
    queue->second.pop_front();
    if (queue->second.empty()) pending_.erase(queue);
    event->queued = false;
    if (event->type & EVT_NOTIFY_SIGNAL) event->signaled = false;

    const EFI_TPL saved = tpl_;
    // While the function runs, signals dispatch only what is above its own level. During a
    // TPL_CALLBACK function, a TPL_NOTIFY one runs at once, and another TPL_CALLBACK one waits for
    // this loop.
    tpl_ = *level;
    const auto function = reinterpret_cast<uint64_t>(event->notifyFunction);
    if (native::isNativeCode(function)) {
      // Image code is entered through the gate, so that what ends a boot
      // inside it finds its way back.
      native::call(function, reinterpret_cast<uint64_t>(event->handle()),
                   reinterpret_cast<uint64_t>(event->notifyContext));
    } else {
      event->notifyFunction(event->handle(), event->notifyContext);
    }
    tpl_ = saved;
  }
}

bool EventService::hasArmedTimer() const { return earliestTimer() != nullptr; }

EventService::Event* EventService::earliestTimer() const {
  Event* earliest = nullptr;
  for (const auto& [handle, event] : live_) {
    if (!event->timerArmed) continue;
    // Equal triggers go to the event created first, so the choice does not depend on the order in
    // which live_ is walked.
    if (earliest == nullptr || event->triggerUs < earliest->triggerUs ||
        (event->triggerUs == earliest->triggerUs && event->ordinal < earliest->ordinal)) {
      earliest = event;
    }
  }
  return earliest;
}

void EventService::fireDueTimers() {
  const uint64_t now = clock_.nowUs();
  for (Event* due = earliestTimer(); due != nullptr && due->triggerUs <= now; due = earliestTimer()) {
    // The timer is disarmed or moved on before its event is signalled. signalGroup may run notify
    // functions, which must find it settled and may set it anew.
    if (due->periodUs == 0) {
      due->timerArmed = false;
    } else {
      // A clock moved past several periods at once fires once, like a
      // timer interrupt that was held off.
      const uint64_t missed = (now - due->triggerUs) / due->periodUs + 1;
      // With a trigger at 100, a period of 50 and the clock at 230, missed is 3 and the next
      // trigger 250, the first one after now. Product and sum are both capped.
      const uint64_t next = missed > std::numeric_limits<uint64_t>::max() / due->periodUs
                                ? std::numeric_limits<uint64_t>::max()
                                : saturatingAdd(due->triggerUs, missed * due->periodUs);
      // A timer pushed to the end of time can never fire again.
      due->timerArmed = next > now;
      due->triggerUs = next;
    }
    if (due->group) {
      signalGroup(*due->group);
    } else {
      signalOne(*due);
    }
  }
}

void EventService::advanceTo(uint64_t timeUs) {
  for (Event* next = earliestTimer(); next != nullptr && next->triggerUs <= timeUs; next = earliestTimer()) {
    // The clock stops at each trigger in turn, so notify functions run at their timer's time, and
    // a timer they arm within the span fires too.
    clock_.advanceToUs(next->triggerUs);
    fireDueTimers();
    dispatchAbove(tpl_);
  }
  clock_.advanceToUs(timeUs);
}

void EventService::stall(uint64_t microseconds) { advanceTo(saturatingAdd(clock_.nowUs(), microseconds)); }

void EventService::idleUntilNextTick() {
  // This is the next tick boundary strictly after now: from 2.5 ticks it is 3, and from exactly 3
  // it is 4. A timer due sooner shortens the step; one already due does not, but advanceTo still
  // fires it.
  uint64_t until = saturatingAdd(clock_.nowUs() / kTimerTickUs * kTimerTickUs, kTimerTickUs);
  if (const Event* next = earliestTimer(); next != nullptr && next->triggerUs > clock_.nowUs()) {
    until = std::min(until, next->triggerUs);
  }
  advanceTo(until);
}

}  // namespace qx::host
