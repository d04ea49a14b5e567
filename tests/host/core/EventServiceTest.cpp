/*
 * Drives an EventService on a virtual clock and checks when notify functions run, in what order
 * and at which TPL. The fixture's make() ties each event to a Probe; when the event is dispatched,
 * logNotify appends the probe's name and the current TPL to a shared log, which the tests compare
 * with the expected order. Tests raise the TPL to hold notifications back and restore it to let
 * them run. Time moves through stall and waitForEvent, so timer counts are exact.
 */
#include "host/core/EventService.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/BootEnd.h"

namespace qx::host {
namespace {

// The two GUIDs differ in their last byte alone, so a comparison that stops short of it would
// signal the wrong group.
constexpr EFI_GUID kGroup = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID kOtherGroup = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};

class EventServiceTest : public ::testing::Test {
 protected:
  // The context of a notify function: it logs its name and the TPL it runs at.
  struct Probe {
    // A notify function is static and gets just the event and its context, so this pointer is its
    // way back to the log and the service.
    EventServiceTest* test;
    std::string name;
    // Runs after the probe's own log entry, so whatever it triggers is logged behind that entry.
    // May be empty.
    std::function<void()> action;
  };

  // The TPL is read inside the call, so an entry such as "notify-1@16" proves that the service
  // raised the level to the event's own: TPL_CALLBACK logs as 8, TPL_NOTIFY as 16.
  static VOID EFIAPI logNotify(EFI_EVENT, VOID* context) {
    auto* probe = static_cast<Probe*>(context);
    probe->test->log_.push_back(probe->name + "@" + std::to_string(probe->test->events_.currentTpl()));
    // Calling an empty std::function throws, hence the test.
    if (probe->action) probe->action();
  }

  // A failed creation is recorded but does not stop the test; the caller then gets whatever
  // createEvent left in the handle.
  EFI_EVENT make(UINT32 type, EFI_TPL tpl, const std::string& name, const EFI_GUID* group = nullptr,
                 std::function<void()> action = {}) {
    // Each probe has its own heap block because the event holds a raw pointer to it, which must
    // survive growth of the vector.
    probes_.push_back(std::make_unique<Probe>(Probe{this, name, std::move(action)}));
    EFI_EVENT event = nullptr;
    // An event with neither notify bit gets no function, so signalling it adds nothing to the log
    // and shows only through checkEvent. EVT_SIGNAL_EXIT_BOOT_SERVICES contains the
    // EVT_NOTIFY_SIGNAL bit and so does get one.
    const bool notifies = (type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
    EXPECT_EQ(events_.createEvent(type, tpl, notifies ? logNotify : nullptr, probes_.back().get(), group, &event),
              EFI_SUCCESS);
    return event;
  }

  // Must stay declared before events_: members are built in declaration order, and the service
  // works on this very clock.
  VirtualClock clock_;
  EventService events_{clock_};
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Probe>> probes_;
};

TEST_F(EventServiceTest, CreateChecksTypeFunctionAndLevel) {
  struct Case {
    const char* what;
    UINT32 type;
    EFI_TPL tpl;
    bool withFunction;
    const EFI_GUID* group;
    EFI_STATUS status;
  };
  // A notify level must lie above TPL_APPLICATION (4) and not above TPL_HIGH_LEVEL (31); the
  // refused rows use 4 and 32, just outside. Events without a notify function pass with level 0.
  // The exit-boot-services type already implies a group, so naming another is refused.
  const Case cases[] = {
      {"plain", 0, 0, false, nullptr, EFI_SUCCESS},
      {"timer", EVT_TIMER, 0, false, nullptr, EFI_SUCCESS},
      {"timer notify", EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, nullptr, EFI_SUCCESS},
      {"wait at high level", EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL, true, nullptr, EFI_SUCCESS},
      {"in a group", EVT_NOTIFY_SIGNAL, TPL_NOTIFY, true, &kGroup, EFI_SUCCESS},
      {"unknown bit", 0x00001000, 0, false, nullptr, EFI_INVALID_PARAMETER},
      {"both notify kinds", EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, true, nullptr, EFI_INVALID_PARAMETER},
      {"no function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, nullptr, EFI_INVALID_PARAMETER},
      {"application level", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true, nullptr, EFI_INVALID_PARAMETER},
      {"above high level", EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL + 1, true, nullptr, EFI_INVALID_PARAMETER},
      {"exit-boot-services", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, true, nullptr, EFI_SUCCESS},
      {"exit-boot-services in a group", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, true, &kGroup,
       EFI_INVALID_PARAMETER},
  };
  Probe probe{this, "p", {}};
  for (const Case& c : cases) {
    EFI_EVENT event = nullptr;
    EXPECT_EQ(events_.createEvent(c.type, c.tpl, c.withFunction ? logNotify : nullptr, &probe, c.group, &event),
              c.status)
        << c.what;
    // A refused request must also leave the output handle null.
    EXPECT_EQ(event != nullptr, c.status == EFI_SUCCESS) << c.what;
  }
  EXPECT_EQ(events_.createEvent(0, 0, nullptr, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(EventServiceTest, QueuedNotificationsRunHighestLevelFirstWhenTheLevelDrops) {
  EFI_EVENT first = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback-1");
  EFI_EVENT second = make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "notify-1");
  EFI_EVENT third = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback-2");
  EFI_EVENT fourth = make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "notify-2");

  const EFI_TPL old = events_.raiseTpl(TPL_HIGH_LEVEL);
  for (EFI_EVENT event : {first, second, third, fourth}) ASSERT_EQ(events_.signalEvent(event), EFI_SUCCESS);
  EXPECT_TRUE(log_.empty());
  // The level is now 16, and a notification needs an event level above the current one to run, so
  // all four stay queued.
  events_.restoreTpl(TPL_NOTIFY);
  EXPECT_TRUE(log_.empty());  // nothing is above TPL_NOTIFY
  // Back at level 4, both queues drain: level 16 first, then level 8, each in the order signalled,
  // although the signals came in as 8, 16, 8, 16.
  events_.restoreTpl(old);
  EXPECT_EQ(log_, (std::vector<std::string>{"notify-1@16", "notify-2@16", "callback-1@8", "callback-2@8"}));
  EXPECT_EQ(events_.currentTpl(), TPL_APPLICATION);
}

TEST_F(EventServiceTest, SignalRunsANotifyAtOnceOnlyFromBelowItsLevel) {
  EFI_EVENT high = make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "notify");
  EFI_EVENT sibling = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "sibling");
  EFI_EVENT outer = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback", nullptr, [&] {
    events_.signalEvent(sibling);  // same level: waits until this one returns
    events_.signalEvent(high);     // higher level: preempts at once
    // Marks the end of the outer function: the higher event must be logged before it, the sibling
    // after it.
    log_.push_back("callback-end");
  });
  ASSERT_EQ(events_.signalEvent(outer), EFI_SUCCESS);
  EXPECT_EQ(log_, (std::vector<std::string>{"callback@8", "notify@16", "callback-end", "sibling@8"}));
}

TEST_F(EventServiceTest, ANotifySignalEventRunsOncePerDispatch) {
  EFI_EVENT event = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "e");
  // At level 8 a level 8 event cannot run, so both signals fall before one dispatch and merge into
  // it.
  const EFI_TPL old = events_.raiseTpl(TPL_CALLBACK);
  events_.signalEvent(event);
  events_.signalEvent(event);
  events_.restoreTpl(old);
  // The earlier dispatch has used up the pending state, so this signal runs the function again and
  // makes the second entry.
  events_.signalEvent(event);
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(EventServiceTest, AGroupIsSignalledWhole) {
  std::vector<EFI_GUID> observed;
  // Called once for each signal of a group, not once per member.
  events_.setGroupObserver([&](const EFI_GUID& group) { observed.push_back(group); });
  EFI_EVENT member = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "member-1", &kGroup);
  // Has no notify function, so its membership is proved by checkEvent finding it signalled.
  EFI_EVENT plain = make(0, 0, "plain", &kGroup);
  make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "member-2", &kGroup);
  make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "member-3", &kGroup);
  make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "outsider", &kOtherGroup);
  EFI_EVENT closed = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "closed", &kGroup);
  ASSERT_EQ(events_.closeEvent(closed), EFI_SUCCESS);

  // Member-2 is logged before the event that was signalled, so the whole group has to be queued
  // before the first function runs; from there the level decides.
  ASSERT_EQ(events_.signalEvent(member), EFI_SUCCESS);
  EXPECT_EQ(log_, (std::vector<std::string>{"member-2@16", "member-1@8", "member-3@8"}));
  EXPECT_EQ(events_.checkEvent(plain), EFI_SUCCESS);
  ASSERT_EQ(observed.size(), 1u);
  EXPECT_TRUE(observed[0] == kGroup);

  log_.clear();
  events_.signalGroup(kGroup);
  EXPECT_EQ(log_.size(), 3u);
  events_.signalGroup(kOtherGroup);
  EXPECT_EQ(log_.back(), "outsider@8");
  // One call for the signalled member and two for the direct group signals.
  EXPECT_EQ(observed.size(), 3u);
}

TEST_F(EventServiceTest, ExitBootServicesEventsJoinTheirGroup) {
  // No group is passed: the event type alone puts the event into the exit-boot-services group.
  make(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, "exit");
  events_.signalGroup(gEfiEventExitBootServicesGuid);
  EXPECT_EQ(log_, (std::vector<std::string>{"exit@16"}));
}

TEST_F(EventServiceTest, CheckEventFollowsTheEventKind) {
  EFI_EVENT signalKind = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "signal");
  EFI_EVENT plain = make(0, 0, "plain");
  // Declared ahead of its creation because the lambda captures it by reference and reads the
  // handle later, when the event is checked.
  EFI_EVENT waitKind = nullptr;
  waitKind = make(EVT_NOTIFY_WAIT, TPL_CALLBACK, "wait", nullptr, [&] { events_.signalEvent(waitKind); });

  // An event that is notified on signal cannot be polled.
  EXPECT_EQ(events_.checkEvent(signalKind), EFI_INVALID_PARAMETER);
  EXPECT_EQ(events_.checkEvent(plain), EFI_NOT_READY);
  events_.signalEvent(plain);
  EXPECT_EQ(events_.checkEvent(plain), EFI_SUCCESS);
  EXPECT_EQ(events_.checkEvent(plain), EFI_NOT_READY);  // checking clears the signal
  // A wait event's function runs when it is checked unsignalled, and may signal it.
  EXPECT_EQ(events_.checkEvent(waitKind), EFI_SUCCESS);
  EXPECT_EQ(log_, (std::vector<std::string>{"wait@8"}));
}

TEST_F(EventServiceTest, CloseForgetsTheEventAndItsQueuedNotification) {
  EFI_EVENT event = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "e");
  // Level 16 keeps the level 8 notification queued, so the close meets it while it is still
  // pending.
  const EFI_TPL old = events_.raiseTpl(TPL_NOTIFY);
  events_.signalEvent(event);
  ASSERT_EQ(events_.closeEvent(event), EFI_SUCCESS);
  events_.restoreTpl(old);
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(events_.isEvent(event));
  EXPECT_EQ(events_.closeEvent(event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(events_.signalEvent(event), EFI_INVALID_PARAMETER);
  EXPECT_NE(make(0, 0, "next"), event);  // a closed handle is never handed out again
}

TEST_F(EventServiceTest, InvalidLevelChangesLeaveTheLevelAlone) {
  EXPECT_EQ(events_.raiseTpl(TPL_NOTIFY), TPL_APPLICATION);
  // raiseTpl returns the current level even when it refuses the change, here 16 when asked for 8.
  EXPECT_EQ(events_.raiseTpl(TPL_CALLBACK), TPL_NOTIFY);
  EXPECT_EQ(events_.currentTpl(), TPL_NOTIFY);
  // Restoring can only lower the level, so a request for 31 from 16 is ignored.
  events_.restoreTpl(TPL_HIGH_LEVEL);
  EXPECT_EQ(events_.currentTpl(), TPL_NOTIFY);
  EXPECT_EQ(events_.raiseTpl(TPL_HIGH_LEVEL + 1), TPL_NOTIFY);
  EXPECT_EQ(events_.currentTpl(), TPL_NOTIFY);
}

TEST_F(EventServiceTest, TimersFireOnVirtualTime) {
  EFI_EVENT once = make(EVT_TIMER, 0, "once");
  EFI_EVENT periodic = make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "tick");
  EFI_EVENT notTimer = make(0, 0, "plain");
  // Timer values count 100 ns units while the clock counts microseconds: 100'000 units are 10'000
  // us.
  ASSERT_EQ(events_.setTimer(once, TimerRelative, 100'000), EFI_SUCCESS);     // 10 ms
  ASSERT_EQ(events_.setTimer(periodic, TimerPeriodic, 10'000), EFI_SUCCESS);  // 1 ms
  EXPECT_EQ(events_.setTimer(notTimer, TimerRelative, 1), EFI_INVALID_PARAMETER);
  // The refused call must leave the armed timer as it was; it still fires at 10 ms below.
  EXPECT_EQ(events_.setTimer(once, static_cast<EFI_TIMER_DELAY>(7), 1), EFI_INVALID_PARAMETER);

  // One microsecond short of 10 ms: the periodic timer has fired at 1 to 9 ms, the relative one
  // not yet.
  events_.stall(9'999);
  EXPECT_EQ(events_.checkEvent(once), EFI_NOT_READY);
  EXPECT_EQ(log_.size(), 9u);
  events_.stall(1);
  EXPECT_EQ(clock_.nowUs(), 10'000u);
  EXPECT_EQ(events_.checkEvent(once), EFI_SUCCESS);
  EXPECT_EQ(log_.size(), 10u);

  ASSERT_EQ(events_.setTimer(periodic, TimerCancel, 0), EFI_SUCCESS);
  events_.stall(1'000'000);
  EXPECT_EQ(log_.size(), 10u);
  EXPECT_EQ(events_.checkEvent(once), EFI_NOT_READY);  // a relative timer fires once
  EXPECT_FALSE(events_.hasArmedTimer());
}

TEST_F(EventServiceTest, TimersQueuedAtARaisedLevelRunWhenItDrops) {
  EFI_EVENT timer = make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "timer");
  ASSERT_EQ(events_.setTimer(timer, TimerRelative, 0), EFI_SUCCESS);  // the next tick
  const EFI_TPL old = events_.raiseTpl(TPL_CALLBACK);
  // The timer expires while the level is 8, so its notification is queued rather than run.
  events_.stall(EventService::kTimerTickUs);
  EXPECT_TRUE(log_.empty());
  events_.restoreTpl(old);
  EXPECT_EQ(log_, (std::vector<std::string>{"timer@8"}));
}

TEST_F(EventServiceTest, WaitAdvancesToTheTimerThatSignals) {
  EFI_EVENT plain = make(0, 0, "plain");
  EFI_EVENT timer = make(EVT_TIMER, 0, "timer");
  ASSERT_EQ(events_.setTimer(timer, TimerRelative, 5'000'000), EFI_SUCCESS);  // 0.5 s
  EFI_EVENT waitFor[] = {plain, timer};
  // 99 is no valid index, so a value left unwritten would show.
  UINTN index = 99;
  // Nothing signals the plain event, so the wait moves the clock to the timer's due time:
  // 5'000'000 units of 100 ns are 500'000 us.
  ASSERT_EQ(events_.waitForEvent(2, waitFor, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(clock_.nowUs(), 500'000u);
}

TEST_F(EventServiceTest, WaitTakesScriptedInputBeforeTime) {
  EFI_EVENT key = make(0, 0, "key");
  EFI_EVENT timeout = make(EVT_TIMER, 0, "timeout");
  ASSERT_EQ(events_.setTimer(timeout, TimerRelative, 10'000'000), EFI_SUCCESS);
  int calls = 0;
  // The wait asks this handler before it lets time pass. True means that input was delivered and
  // the events are worth checking again; false means that there is none, so the clock may advance.
  events_.setIdleHandler([&] {
    ++calls;
    if (calls > 1) return false;
    events_.signalEvent(key);
    return true;
  });
  EFI_EVENT waitFor[] = {timeout, key};
  UINTN index = 99;
  ASSERT_EQ(events_.waitForEvent(2, waitFor, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(clock_.nowUs(), 0u);
  // Input exhausted: the timer still ends the next wait.
  ASSERT_EQ(events_.waitForEvent(2, waitFor, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(clock_.nowUs(), 1'000'000u);
}

TEST_F(EventServiceTest, WaitRefusesBadRequests) {
  EFI_EVENT plain = make(0, 0, "plain");
  EFI_EVENT signalKind = make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "signal");
  EFI_EVENT waitFor[] = {plain, signalKind};
  UINTN index = 99;
  EXPECT_EQ(events_.waitForEvent(0, waitFor, &index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(events_.waitForEvent(1, nullptr, &index), EFI_INVALID_PARAMETER);
  // The plain event at index 0 is merely not ready, so the wait goes on to index 1 and reports
  // that entry as the one it cannot wait for.
  EXPECT_EQ(events_.waitForEvent(2, waitFor, &index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(index, 1u);
  const EFI_TPL old = events_.raiseTpl(TPL_CALLBACK);
  // Waiting is allowed at TPL_APPLICATION only.
  EXPECT_EQ(events_.waitForEvent(1, waitFor, &index), EFI_UNSUPPORTED);
  events_.restoreTpl(old);
}

TEST_F(EventServiceTest, AWaitThatNothingCanEndEndsTheBoot) {
  EFI_EVENT key = make(0, 0, "key");
  EFI_EVENT waitFor[] = {key};
  UINTN index = 0;
  // With no input and no armed timer nothing can signal the key, so the wait must throw instead of
  // looping for ever.
  events_.setIdleHandler([] { return false; });
  try {
    events_.waitForEvent(1, waitFor, &index);
    FAIL() << "the wait returned";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::KeyWait);
  }

  // A periodic timer that never signals the awaited event cannot keep the
  // machine waiting past the idle limit.
  EFI_EVENT blink = make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "blink");
  events_.setTimer(blink, TimerPeriodic, 5'000'000);
  events_.setIdleWaitLimitUs(3'000'000);
  const uint64_t start = clock_.nowUs();
  EXPECT_THROW(events_.waitForEvent(1, waitFor, &index), BootEnd);
  EXPECT_EQ(clock_.nowUs() - start, 3'000'000u);
  // The timer fires every 0.5 s and the limit is 3 s, so it runs at 0.5, 1.0 and so on up to 3.0:
  // six times, the one at the limit included.
  EXPECT_EQ(log_.size(), 6u);
}

}  // namespace
}  // namespace qx::host
