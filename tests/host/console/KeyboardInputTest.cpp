/*
 * Drives a scripted keyboard through its two UEFI input protocols on a virtual clock. A script key
 * can be pressed by a read, a wait, a new notification or the passing of virtual time. A press is
 * recorded on the timeline, runs the matching notifications and leaves the key in a buffer that
 * both protocols read. The event service's idle handler calls pressNextKey, which links waiting to
 * the script, and a wait with no key to come throws BootEnd.
 */
#include "host/console/KeyboardInput.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/BootEnd.h"
#include "host/core/EventService.h"
#include "host/core/VirtualClock.h"
#include "host/machine/Timeline.h"

namespace qx::host {
namespace {

// Copies of the keys given to the recording callbacks, in call order. It is global because a
// notify function gets the key and no context pointer; the fixture's constructor empties it for
// each test.
std::vector<EFI_KEY_DATA> gNotified;

EFI_STATUS EFIAPI recordNotify(EFI_KEY_DATA* key) {
  gNotified.push_back(*key);
  return EFI_SUCCESS;
}

// Records nothing; its different address is what makes it a second registration for the same key.
EFI_STATUS EFIAPI otherNotify(EFI_KEY_DATA*) { return EFI_SUCCESS; }

class KeyboardInputTest : public ::testing::Test {
 protected:
  KeyboardInputTest() {
    gNotified.clear();
    events_.setIdleHandler([this] { return keyboard_.pressNextKey(); });
  }

  // Lists the presses from the timeline, where a key appears under its canonical name even before
  // it is read. Tests use it to tell a press from a read.
  std::vector<std::string> keyEvents() const {
    std::vector<std::string> keys;
    for (const TimelineEvent& event : timeline_.events(0)) {
      if (event.kind == "key") keys.push_back(event.fields()["key"]);
    }
    return keys;
  }

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in() { return keyboard_.simpleTextIn(); }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* inEx() { return keyboard_.simpleTextInEx(); }

  // The declaration order matters: events_ is built on clock_, and keyboard_ on events_ and
  // timeline_. Destruction runs the other way, so what a member was built on outlives it.
  VirtualClock clock_;
  EventService events_{clock_};
  Timeline timeline_;
  KeyboardInput keyboard_{events_, timeline_};
};

TEST_F(KeyboardInputTest, ScriptedKeysAreReadInOrderThenNone) {
  keyboard_.setScript(std::vector<std::string>{"F2", "y", "Enter"});
  EFI_INPUT_KEY key{};
  // The reads switch between the two protocols and still get the keys in script order, so neither
  // keeps a queue of its own. An exhausted script gives EFI_NOT_READY, but a null key pointer is
  // refused as a parameter error even then.
  ASSERT_EQ(in()->ReadKeyStroke(in(), &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);
  EFI_KEY_DATA data{};
  ASSERT_EQ(inEx()->ReadKeyStrokeEx(inEx(), &data), EFI_SUCCESS);
  EXPECT_EQ(data.Key.UnicodeChar, u'y');
  EXPECT_EQ(data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID);
  EXPECT_EQ(data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID);
  ASSERT_EQ(in()->ReadKeyStroke(in(), &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(in()->ReadKeyStroke(in(), &key), EFI_NOT_READY);
  EXPECT_EQ(in()->ReadKeyStroke(in(), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(keyEvents(), (std::vector<std::string>{"F2", "y", "Enter"}));
}

TEST_F(KeyboardInputTest, WaitForKeyIsSignalledWhileKeysRemainThenTheWaitEndsTheBoot) {
  keyboard_.setScript(std::vector<std::string>{"Esc"});
  EFI_EVENT wait = in()->WaitForKey;
  EXPECT_EQ(events_.checkEvent(wait), EFI_SUCCESS);
  // The key stays until read, so the event is signalled again.
  EXPECT_EQ(events_.checkEvent(inEx()->WaitForKeyEx), EFI_SUCCESS);
  // A single event can only give index 0, so 99 shows whether the wait wrote its result.
  UINTN index = 99;
  EXPECT_EQ(events_.waitForEvent(1, &wait, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EFI_INPUT_KEY key{};
  ASSERT_EQ(in()->ReadKeyStroke(in(), &key), EFI_SUCCESS);
  // The only key has been read. A check can report that and return, whereas the wait below could
  // never finish and so ends the boot.
  EXPECT_EQ(events_.checkEvent(wait), EFI_NOT_READY);
  try {
    events_.waitForEvent(1, &wait, &index);
    FAIL() << "a wait with no key left returned";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::KeyWait);
  }
}

TEST_F(KeyboardInputTest, KeyNotifyMatchesAsRegistered) {
  keyboard_.setScript(std::vector<std::string>{"F2", "Ctrl+F2", "F12", "Esc"});
  auto make = [](UINT16 scan, UINT32 shift, EFI_KEY_TOGGLE_STATE toggle = 0) {
    EFI_KEY_DATA key{};
    key.Key.ScanCode = scan;
    key.KeyState.KeyShiftState = shift;
    key.KeyState.KeyToggleState = toggle;
    return key;
  };
  // Any shift state, only no shift, and a toggle state that never holds.
  EFI_KEY_DATA anyF2 = make(SCAN_F2, 0);
  // The valid bit turns the comparison on. Without it a zero shift state matches F2 and Ctrl+F2
  // alike; with it the state must be equal, so Ctrl+F12 would not match here.
  EFI_KEY_DATA plainF12 = make(SCAN_F12, EFI_SHIFT_STATE_VALID);
  EFI_KEY_DATA capsEsc = make(SCAN_ESC, 0, EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE);
  VOID* handles[3] = {};
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &anyF2, recordNotify, &handles[0]), EFI_SUCCESS);
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &plainF12, recordNotify, &handles[1]), EFI_SUCCESS);
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &capsEsc, recordNotify, &handles[2]), EFI_SUCCESS);
  VOID* again = nullptr;
  // The same key with the same function is not registered twice: the call succeeds and returns the
  // first handle, so one F2 is recorded once. Another function for that key gets its own handle.
  EXPECT_EQ(inEx()->RegisterKeyNotify(inEx(), &anyF2, recordNotify, &again), EFI_SUCCESS);
  EXPECT_EQ(again, handles[0]);
  EXPECT_EQ(inEx()->RegisterKeyNotify(inEx(), &anyF2, otherNotify, &again), EFI_SUCCESS);
  EXPECT_NE(again, handles[0]);
  EXPECT_EQ(inEx()->RegisterKeyNotify(inEx(), &anyF2, nullptr, &again), EFI_INVALID_PARAMETER);

  EFI_KEY_DATA key{};
  // Reading drives the script here: untimed keys are pressed as reads ask for them, and their
  // notifications run at the press.
  while (inEx()->ReadKeyStrokeEx(inEx(), &key) == EFI_SUCCESS) {
  }
  ASSERT_EQ(gNotified.size(), 3u);  // F2, Ctrl+F2, F12; Esc without caps lock
  EXPECT_EQ(gNotified[1].KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
  EXPECT_EQ(gNotified[2].Key.ScanCode, SCAN_F12);

  EXPECT_EQ(inEx()->UnregisterKeyNotify(inEx(), handles[0]), EFI_SUCCESS);
  // A handle can be removed once. The address of a local key was never handed out by a
  // registration and is refused too.
  EXPECT_EQ(inEx()->UnregisterKeyNotify(inEx(), handles[0]), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx()->UnregisterKeyNotify(inEx(), &key), EFI_INVALID_PARAMETER);
  // otherNotify is still registered for F2 but records nothing, so an empty list shows that
  // recordNotify no longer runs.
  keyboard_.setScript(std::vector<std::string>{"F2"});
  gNotified.clear();
  inEx()->ReadKeyStrokeEx(inEx(), &key);
  EXPECT_TRUE(gNotified.empty());
}

// One letter for each callback run, so a single string shows both the order and the number of
// calls. The fixture does not clear it; the test does.
std::string gOrder;

EFI_STATUS EFIAPI notifyA(EFI_KEY_DATA*) {
  gOrder += 'A';
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI notifyB(EFI_KEY_DATA*) {
  gOrder += 'B';
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI notifyC(EFI_KEY_DATA*) {
  gOrder += 'C';
  return EFI_SUCCESS;
}

// Notifications of one press run in the order they were registered; one
// dropped and made again goes last, with a new handle, and a key held down
// is not pressed again for it.
TEST_F(KeyboardInputTest, NotificationsRunInRegistrationOrderAcrossDrops) {
  gOrder.clear();
  EFI_KEY_DATA anyF2{};
  anyF2.Key.ScanCode = SCAN_F2;
  EFI_KEY_DATA plainF2 = anyF2;
  // The valid bit with no modifier makes this registration ignore Ctrl+F2, which is why B appears
  // once in the final string.
  plainF2.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID;
  EFI_KEY_DATA anyF3{};
  anyF3.Key.ScanCode = SCAN_F3;
  VOID* first = nullptr;
  VOID* handle = nullptr;
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &anyF2, notifyA, &first), EFI_SUCCESS);
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &plainF2, notifyB, &handle), EFI_SUCCESS);
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &anyF2, notifyC, &handle), EFI_SUCCESS);
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &anyF3, notifyA, &handle), EFI_SUCCESS);
  // Only the F2 registration of notifyA goes. Its F3 registration has a handle of its own and
  // gives the last A.
  ASSERT_EQ(inEx()->UnregisterKeyNotify(inEx(), first), EFI_SUCCESS);

  keyboard_.setScript(std::vector<std::string>{"F2", "Ctrl+F2", "F3"});
  VOID* again = nullptr;
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &anyF2, notifyA, &again), EFI_SUCCESS);
  EXPECT_NE(again, first);
  // The scripted F2 is first in line and untimed, yet registering for it again does not press it;
  // it stays for the reads below.
  EXPECT_TRUE(keyEvents().empty());
  EXPECT_EQ(inEx()->UnregisterKeyNotify(inEx(), first), EFI_INVALID_PARAMETER);

  EFI_KEY_DATA key{};
  while (inEx()->ReadKeyStrokeEx(inEx(), &key) == EFI_SUCCESS) {
  }
  EXPECT_EQ(gOrder, "BCACAA");  // F2: B, C, A; Ctrl+F2: C, A; F3: A
}

TEST_F(KeyboardInputTest, ToggleStateAndReset) {
  EFI_KEY_TOGGLE_STATE state = EFI_TOGGLE_STATE_VALID | EFI_NUM_LOCK_ACTIVE;
  EXPECT_EQ(inEx()->SetState(inEx(), &state), EFI_SUCCESS);
  EFI_KEY_TOGGLE_STATE invalid = EFI_NUM_LOCK_ACTIVE;
  // Without the valid bit the state is refused and the earlier one stays, as the toggle state of
  // the key read below shows.
  EXPECT_EQ(inEx()->SetState(inEx(), &invalid), EFI_UNSUPPORTED);
  EXPECT_EQ(inEx()->SetState(inEx(), nullptr), EFI_INVALID_PARAMETER);
  keyboard_.setScript(std::vector<std::string>{"a", "b", "c"});
  EFI_KEY_DATA key{};
  ASSERT_EQ(inEx()->ReadKeyStrokeEx(inEx(), &key), EFI_SUCCESS);
  EXPECT_EQ(key.KeyState.KeyToggleState, state);
  // Reset drops what is waiting in the buffer, not keys still to be typed.
  ASSERT_TRUE(keyboard_.pressNextKey());
  // b was pressed into the buffer and is lost with the reset; c is still in the script, so the
  // next read presses and returns it.
  EXPECT_EQ(in()->Reset(in(), FALSE), EFI_SUCCESS);
  EXPECT_EQ(keyboard_.bufferedKeys(), 0u);
  ASSERT_EQ(inEx()->ReadKeyStrokeEx(inEx(), &key), EFI_SUCCESS);
  EXPECT_EQ(key.Key.UnicodeChar, u'c');
}

// Starts at a level other than TPL_CALLBACK, so a callback that never ran cannot pass the check.
EFI_TPL gNotifiedTpl = TPL_APPLICATION;
// Borrowed from the running fixture, and must be set before recordNotifyTpl can be called.
EventService* gEvents = nullptr;

EFI_STATUS EFIAPI recordNotifyTpl(EFI_KEY_DATA* key) {
  gNotified.push_back(*key);
  gNotifiedTpl = gEvents->currentTpl();
  return EFI_SUCCESS;
}

// Keys placed in time wait for it, whoever reads; their notifications run at
// TPL_CALLBACK.
TEST_F(KeyboardInputTest, TimedKeysArePressedWhenVirtualTimeGetsThere) {
  gEvents = &events_;
  EFI_KEY_DATA f2{};
  f2.Key.ScanCode = SCAN_F2;
  VOID* handle = nullptr;
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &f2, recordNotifyTpl, &handle), EFI_SUCCESS);
  keyboard_.setScript(std::vector<std::string>{"F2@5ms", "y"});
  events_.stall(4000);
  EXPECT_TRUE(gNotified.empty());
  // A read in vain lets time run to the next tick, or to the key when it
  // comes first.
  EFI_INPUT_KEY key{};
  // The read moves the clock from 4000 to 5000 us, where F2 is pressed, but still returns
  // EFI_NOT_READY. The key is in the buffer by then and comes with the next read.
  EXPECT_EQ(in()->ReadKeyStroke(in(), &key), EFI_NOT_READY);
  EXPECT_EQ(events_.clock().nowUs(), 5000u);
  ASSERT_EQ(gNotified.size(), 1u);
  EXPECT_EQ(gNotifiedTpl, TPL_CALLBACK);
  EXPECT_EQ(keyEvents(), std::vector<std::string>{"F2"});
  // The untimed key after it is typed when wanted.
  ASSERT_EQ(in()->ReadKeyStroke(in(), &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);
  ASSERT_EQ(in()->ReadKeyStroke(in(), &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'y');
}

TEST_F(KeyboardInputTest, AKeyWaitGoesOnUntilTheTimedKey) {
  keyboard_.setScript(std::vector<std::string>{"Enter@2000ms"});
  UINTN index = 0;
  EFI_EVENT wait = in()->WaitForKey;
  // The wait does not end the boot, because a timed key is still to come. The clock moves to 2000
  // ms, which is 2000000 us, and Enter signals the event there.
  ASSERT_EQ(events_.waitForEvent(1, &wait, &index), EFI_SUCCESS);
  EXPECT_EQ(clock_.nowUs(), 2000000u);
}

TEST_F(KeyboardInputTest, ScreenTextKeyIsPressedAtTheNextTick) {
  keyboard_.setScript(std::vector<std::string>{"Esc@screen=Startup Menu", "F9@screen=Startup Menu"});
  keyboard_.screenLine("Press the ESC key for Boot Options");
  events_.stall(10);
  EXPECT_TRUE(keyEvents().empty());
  // A matching line only makes the key due; it is pressed when virtual time next moves, here by
  // the stall of 1 us.
  keyboard_.screenLine("Press the ESC key for Startup Menu");
  EXPECT_TRUE(keyEvents().empty());  // not from inside the screen output
  events_.stall(1);
  EXPECT_EQ(keyEvents(), std::vector<std::string>{"Esc"});
  events_.stall(1000);
  EXPECT_EQ(keyEvents(), std::vector<std::string>{"Esc"});  // the second waits for a line of its own
}

// Someone holding a key during POST: the first registration it matches
// presses it, on a keyboard that may not report the shift state.
TEST_F(KeyboardInputTest, AnUntimedKeyIsPressedWhenANotificationWantsIt) {
  keyboard_.setReportsShiftState(false);
  keyboard_.setScript(std::vector<std::string>{"Ctrl+F2", "Esc"});
  EFI_KEY_DATA esc{};
  esc.Key.ScanCode = SCAN_ESC;
  VOID* handle = nullptr;
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &esc, recordNotify, &handle), EFI_SUCCESS);
  EXPECT_TRUE(keyEvents().empty());  // Esc waits behind Ctrl+F2
  EFI_KEY_DATA f2{};
  f2.Key.ScanCode = SCAN_F2;
  // Script order holds for notifications too: Esc could not overtake Ctrl+F2. This registration
  // matches the front key and presses it at once, without a read, and the call does not go on to
  // press Esc.
  ASSERT_EQ(inEx()->RegisterKeyNotify(inEx(), &f2, recordNotify, &handle), EFI_SUCCESS);
  EXPECT_EQ(keyEvents(), (std::vector<std::string>{"Ctrl+F2"}));
  ASSERT_EQ(gNotified.size(), 1u);
  // With reporting off the callback sees no shift bits, not even the valid bit, while the timeline
  // still names Ctrl+F2.
  EXPECT_EQ(gNotified[0].KeyState.KeyShiftState, 0u);
}

TEST_F(KeyboardInputTest, ABadScriptNamesTheEntry) {
  try {
    keyboard_.setScript(std::vector<std::string>{"F2", "Fnord"});
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("Fnord"), std::string::npos);
  }
}

}  // namespace
}  // namespace qx::host
