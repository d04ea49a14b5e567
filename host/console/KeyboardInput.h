#pragma once
// The keyboard of the machine: EFI_SIMPLE_TEXT_INPUT_PROTOCOL and
// EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL over one key buffer, fed from the key
// script of the machine description or the command line.
//
// A scripted key without a placement (KeyScript.h) is pressed when the
// firmware looks for input and none is waiting: a ReadKeyStroke(Ex) or a
// check of WaitForKey(Ex) with an empty buffer, or a WaitForEvent that
// nothing else ends (the event service's idle handler); or as soon as a key
// notification that it matches is registered. A key placed at a time is
// pressed by a timer when virtual time gets there, one placed on a screen
// text at the next tick of virtual time after that text was written.
// Pressing a key records "key" on the timeline and runs the notification
// functions registered for it at TPL_CALLBACK. With the script used up, a
// wait for a key that nothing else can end ends the boot (BootEnd{KeyWait},
// thrown by the event service).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>

#include "host/console/KeyScript.h"

namespace qx::host {

class EventService;
class Timeline;

class KeyboardInput {
 public:
  // Keys left unread once this many are waiting are dropped, as a real
  // keyboard buffer does.
  static constexpr size_t kBufferKeys = 32;

  // Creates the WaitForKey and WaitForKeyEx events in `events`. Throws
  // std::runtime_error when they cannot be created.
  KeyboardInput(EventService& events, Timeline& timeline);
  ~KeyboardInput();
  KeyboardInput(const KeyboardInput&) = delete;
  KeyboardInput& operator=(const KeyboardInput&) = delete;

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* simpleTextIn() { return &in_.protocol; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* simpleTextInEx() { return &inEx_.protocol; }
  // Called at the start of every protocol call with its name
  // ("SimpleTextInputEx.ReadKeyStrokeEx"; the runner counts them).
  void setCallObserver(std::function<void(const char* service)> observer) { callObserver_ = std::move(observer); }

  // Replaces the keys still to come; a key placed at a time already past
  // (power-on) is pressed at once. Throws std::invalid_argument naming the
  // first entry that is wrong (see KeyScript.h).
  void setScript(const std::vector<std::string>& entries);
  void setScript(std::vector<ScriptedKey> keys);
  size_t scriptedKeysLeft() const { return script_.size(); }
  // How often the firmware has looked for a key (read one or checked for one).
  uint64_t inputLooks() const { return inputLooks_; }
  size_t bufferedKeys() const { return buffer_.size(); }

  // A keyboard that does not report the shift state delivers every key with
  // a KeyShiftState of 0 (EFI_SHIFT_STATE_VALID clear).
  void setReportsShiftState(bool reports) { reportsShiftState_ = reports; }
  // A keyboard whose driver has no key notifications refuses every
  // RegisterKeyNotify with EFI_UNSUPPORTED; its keys still reach the buffer.
  void setKeyNotifications(bool supported) { keyNotifications_ = supported; }

  // Called when the firmware first looks for input (a read or a check of
  // WaitForKey): the console asks for its keyboards to be connected then,
  // as an on-demand platform does. Returns whether it asked; until it has,
  // every look calls it again.
  void setFirstLookObserver(std::function<bool()> observer) { firstLookObserver_ = std::move(observer); }

  // Presses the next scripted key when it has no placement; false when the
  // script is used up, its next key waits for a time or a text, or the
  // buffer is full. The console plugs this into the event service as its
  // idle handler.
  bool pressNextKey();

  // A line the screen has just shown: the next key, when it waits for a
  // text this line holds, is pressed at the next tick of virtual time.
  void screenLine(const std::string& line);

  // Reset: empties the buffer (the script stays).
  EFI_STATUS reset();
  // ReadKeyStroke: EFI_INVALID_PARAMETER for NULL, EFI_NOT_READY when no key
  // is waiting and the script has none to press now; such a poll in vain
  // lets virtual time run to the next timer tick (EventService::idleUntilNextTick).
  EFI_STATUS readKeyStroke(EFI_INPUT_KEY* key);
  // ReadKeyStrokeEx: the same, with the shift and toggle state.
  EFI_STATUS readKeyStrokeEx(EFI_KEY_DATA* key);
  // SetState: EFI_INVALID_PARAMETER for NULL, EFI_UNSUPPORTED without
  // EFI_TOGGLE_STATE_VALID or with bits the keyboard has no lock for.
  EFI_STATUS setState(const EFI_KEY_TOGGLE_STATE* state);
  // RegisterKeyNotify: EFI_INVALID_PARAMETER for NULL arguments,
  // EFI_UNSUPPORTED without key notifications (*handle untouched). A key
  // matches when its scan code and character are those given and, where the
  // given shift or toggle state carries its VALID bit, that state as well.
  // Registering the same key and function again hands back the first handle.
  EFI_STATUS registerKeyNotify(const EFI_KEY_DATA* key, EFI_KEY_NOTIFY_FUNCTION function, VOID** handle);
  // UnregisterKeyNotify: EFI_INVALID_PARAMETER for a handle that is not one.
  EFI_STATUS unregisterKeyNotify(VOID* handle);

  static KeyboardInput* of(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* protocol);
  static KeyboardInput* of(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* protocol);
  void enter(const char* service) const {
    if (callObserver_) callObserver_(service);
  }
  // The WaitForKey(Ex) check: signals `event` when a key is (or, pressed
  // now, becomes) available.
  void checkForKey(EFI_EVENT event);

 private:
  struct InInterface {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL protocol;
    KeyboardInput* owner;
  };
  struct InExInterface {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL protocol;
    KeyboardInput* owner;
  };
  struct Registration {
    EFI_KEY_DATA key;
    EFI_KEY_NOTIFY_FUNCTION function;  // nullptr once unregistered
    uint64_t sequence;                 // registration order, the order notifications run in
  };
  // A key and function as registered: the identity of a registration.
  struct RegisteredKey {
    EFI_KEY_DATA key;
    EFI_KEY_NOTIFY_FUNCTION function;
    bool operator==(const RegisteredKey& other) const;
  };
  struct RegisteredKeyHash {
    size_t operator()(const RegisteredKey& registered) const;
  };

  // The next key into the buffer, pressing a scripted one when it is empty.
  bool keyAvailable();
  // EFI_NOT_READY for a read that found no key, once time ran to the next tick.
  EFI_STATUS nothingRead();
  void press(const EFI_KEY_DATA& key);
  // Presses the head of the script and arms the timer for the next one.
  void pressScripted();
  // Arms the timer for the head of the script when it waits for a time.
  void armForNext();
  void runPendingNotifications();
  static VOID EFIAPI pressTimerNotify(EFI_EVENT event, VOID* context);
  static VOID EFIAPI notificationsNotify(EFI_EVENT event, VOID* context);
  static bool matches(const EFI_KEY_DATA& registered, const EFI_KEY_DATA& pressed);

  EventService& events_;
  Timeline& timeline_;
  InInterface in_{};
  InExInterface inEx_{};
  std::deque<ScriptedKey> script_;
  EFI_EVENT pressTimer_ = nullptr;   // presses timed keys, at TPL_CALLBACK
  EFI_EVENT notifyEvent_ = nullptr;  // runs key notifications, at TPL_CALLBACK
  std::deque<std::pair<EFI_KEY_NOTIFY_FUNCTION, EFI_KEY_DATA>> pendingNotifications_;
  bool reportsShiftState_ = true;
  bool keyNotifications_ = true;
  uint64_t inputLooks_ = 0;
  bool screenTextSeen_ = false;  // the head's screen text was written
  std::deque<EFI_KEY_DATA> buffer_;
  EFI_KEY_TOGGLE_STATE toggleState_ = EFI_TOGGLE_STATE_VALID;
  // Every registration ever made, by its address: the handle the caller
  // holds. One dropped keeps its address, so a stale handle never names a
  // newer registration.
  std::unordered_map<const void*, std::unique_ptr<Registration>> registrations_;
  // Each key and function ever registered, with its live registration
  // (nullptr once dropped).
  std::unordered_map<RegisteredKey, Registration*, RegisteredKeyHash> byKeyAndFunction_;
  // The live registrations by scan code and character (all a press must
  // match exactly), in registration order.
  std::unordered_map<uint32_t, std::map<uint64_t, Registration*>> liveByKey_;
  uint64_t nextSequence_ = 0;
  std::function<void(const char* service)> callObserver_;
  std::function<bool()> firstLookObserver_;  // reset once it has answered true
};

}  // namespace qx::host
