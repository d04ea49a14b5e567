// Events, task priority levels, event groups and timers of one power-on.
//
// There is one thread. A notify function runs at its own TPL when its event
// is queued and the current TPL is below that level: at once when SignalEvent
// is called from below, otherwise when RestoreTPL drops the level. Timers run
// on the VirtualClock; Stall and WaitForEvent move it and fire what expires.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <uefi/BootServices.h>

#include "host/core/VirtualClock.h"

namespace qx::host {

class EventService {
 public:
  // With no timer and no scripted input left, a wait gives up after this much
  // virtual time too, so a periodic timer that never signals the awaited
  // events cannot keep a waiting machine alive for ever.
  static constexpr uint64_t kDefaultIdleWaitLimitUs = 24ull * 3600 * 1000 * 1000;
  // Period of the simulated timer interrupt: a trigger time of 0 means the next tick.
  static constexpr uint64_t kTimerTickUs = 10'000;

  // Called when the machine waits and nothing it waits for is signalled; it
  // delivers the next piece of scripted input (a key) and returns true, or
  // returns false when it has none left.
  using IdleHandler = std::function<bool()>;
  using GroupObserver = std::function<void(const EFI_GUID& group)>;
  using CloseObserver = std::function<void(EFI_EVENT event)>;

  explicit EventService(VirtualClock& clock);
  ~EventService();
  EventService(const EventService&) = delete;
  EventService& operator=(const EventService&) = delete;

  // CreateEvent/CreateEventEx. EFI_INVALID_PARAMETER when event is NULL, Type
  // has an unknown bit or both notify kinds, a notify kind lacks its function
  // or has a TPL outside TPL_APPLICATION+1..TPL_HIGH_LEVEL, or a group is given
  // for EVT_SIGNAL_EXIT_BOOT_SERVICES / EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE
  // (those join their own group).
  EFI_STATUS createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction, const void* notifyContext,
                         const EFI_GUID* group, EFI_EVENT* event);

  // EFI_INVALID_PARAMETER for an unknown event. An event in a group signals
  // the whole group.
  EFI_STATUS signalEvent(EFI_EVENT event);
  // EFI_SUCCESS (and clears the signal) when signalled, EFI_NOT_READY when
  // not, EFI_INVALID_PARAMETER for an unknown or EVT_NOTIFY_SIGNAL event.
  EFI_STATUS checkEvent(EFI_EVENT event);
  // EFI_INVALID_PARAMETER for no events, NULL arrays, an unknown event or an
  // EVT_NOTIFY_SIGNAL event (*index names it); EFI_UNSUPPORTED above
  // TPL_APPLICATION. Throws BootEnd{KeyWait} when nothing could ever signal.
  EFI_STATUS waitForEvent(UINTN count, EFI_EVENT* events, UINTN* index);
  // EFI_INVALID_PARAMETER for an unknown event; cancels its timer and any
  // queued notification.
  EFI_STATUS closeEvent(EFI_EVENT event);
  // triggerTime in 100 ns units. EFI_INVALID_PARAMETER for an unknown event,
  // one without EVT_TIMER, or an unknown delay type.
  EFI_STATUS setTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime);

  // An invalid request (raising below, restoring above the current level, or
  // beyond TPL_HIGH_LEVEL) leaves the level as it is.
  EFI_TPL raiseTpl(EFI_TPL newTpl);
  void restoreTpl(EFI_TPL oldTpl);
  EFI_TPL currentTpl() const { return tpl_; }

  // Moves virtual time forward, firing each timer as its expiry is reached.
  void stall(uint64_t microseconds);
  // A poll that found nothing (no key, an event not signalled): what it
  // looks for can only change at the next timer interrupt, so virtual time
  // runs on to the next tick or to the expiry of the next timer, whichever
  // comes first. A loader polling in a loop sees time pass as on a machine.
  void idleUntilNextTick();

  // Signals every event of a group, as SignalEvent on a member would, even
  // when the group has no member.
  void signalGroup(const EFI_GUID& group);

  bool isEvent(EFI_EVENT event) const;
  // Live events that joined the group.
  size_t groupMemberCount(const EFI_GUID& group) const;
  // True when any timer is armed (the next expiry may signal something).
  bool hasArmedTimer() const;

  void setIdleHandler(IdleHandler handler) { idleHandler_ = std::move(handler); }
  void setIdleWaitLimitUs(uint64_t limitUs) { idleWaitLimitUs_ = limitUs; }
  // Told of every group signal before the members' notify functions run.
  void setGroupObserver(GroupObserver observer) { groupObserver_ = std::move(observer); }
  // Told of every CloseEvent, so protocol notifications can drop the event.
  void setCloseObserver(CloseObserver observer) { closeObserver_ = std::move(observer); }

  VirtualClock& clock() { return clock_; }

 private:
  struct Event;

  Event* lookup(EFI_EVENT event) const;
  void signalOne(Event& event);
  void queueNotify(Event& event);
  void dispatchAbove(EFI_TPL floor);
  std::optional<EFI_TPL> highestPendingAbove(EFI_TPL floor) const;
  Event* earliestTimer() const;
  void fireDueTimers();
  void advanceTo(uint64_t timeUs);

  VirtualClock& clock_;
  EFI_TPL tpl_ = TPL_APPLICATION;
  uint64_t nextOrdinal_ = 0;
  // Events keep their address for the whole power-on, even once closed, so a
  // stale EFI_EVENT never aliases a new one.
  std::vector<std::unique_ptr<Event>> all_;
  std::unordered_map<const void*, Event*> live_;
  std::map<EFI_TPL, std::deque<Event*>> pending_;
  IdleHandler idleHandler_;
  GroupObserver groupObserver_;
  CloseObserver closeObserver_;
  uint64_t idleWaitLimitUs_ = kDefaultIdleWaitLimitUs;
};

}  // namespace qx::host
