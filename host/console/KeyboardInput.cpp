/*
 * Serves two UEFI text input protocols from one key buffer that a script fills. A scripted key is
 * pressed through pressScripted, whether a look for input, the timer or a matching registration
 * sets it off; press then buffers it, records it and queues the notification functions it matches,
 * which a separate event runs later. After each press armForNext sets the timer for the new head
 * of the script. Both protocols share the buffer, the toggle state and the count of looks, so a
 * key read through one is gone for the other.
 */
#include "host/console/KeyboardInput.h"

#include <cstddef>
#include <stdexcept>
#include <type_traits>

#include "host/console/KeyName.h"
#include "host/core/EventService.h"
#include "host/machine/Timeline.h"

namespace qx::host {

namespace {

constexpr EFI_KEY_TOGGLE_STATE kKnownToggles =
    EFI_SCROLL_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE | EFI_CAPS_LOCK_ACTIVE | EFI_KEY_STATE_EXPOSED;

// Each call finds its owner through This, counts itself and forwards.
template <typename Protocol, typename Call>
EFI_STATUS forward(const char* service, Protocol* self, Call call) {
  KeyboardInput* input = KeyboardInput::of(self);
  if (input == nullptr) return EFI_INVALID_PARAMETER;
  // Reported before the arguments are checked, so a call refused for a null key is counted too;
  // one with a null This has no owner to report to.
  input->enter(service);
  return call(*input);
}

EFI_STATUS EFIAPI resetThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN) {
  return forward("SimpleTextInput.Reset", self, [](KeyboardInput& input) { return input.reset(); });
}

EFI_STATUS EFIAPI readKeyStrokeThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
  return forward("SimpleTextInput.ReadKeyStroke", self, [&](KeyboardInput& input) { return input.readKeyStroke(key); });
}

EFI_STATUS EFIAPI resetExThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, BOOLEAN) {
  return forward("SimpleTextInputEx.Reset", self, [](KeyboardInput& input) { return input.reset(); });
}

EFI_STATUS EFIAPI readKeyStrokeExThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* key) {
  return forward("SimpleTextInputEx.ReadKeyStrokeEx", self,
                 [&](KeyboardInput& input) { return input.readKeyStrokeEx(key); });
}

EFI_STATUS EFIAPI setStateThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_TOGGLE_STATE* state) {
  return forward("SimpleTextInputEx.SetState", self, [&](KeyboardInput& input) { return input.setState(state); });
}

EFI_STATUS EFIAPI registerKeyNotifyThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* key,
                                         EFI_KEY_NOTIFY_FUNCTION function, VOID** handle) {
  return forward("SimpleTextInputEx.RegisterKeyNotify", self,
                 [&](KeyboardInput& input) { return input.registerKeyNotify(key, function, handle); });
}

EFI_STATUS EFIAPI unregisterKeyNotifyThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, VOID* handle) {
  return forward("SimpleTextInputEx.UnregisterKeyNotify", self,
                 [&](KeyboardInput& input) { return input.unregisterKeyNotify(handle); });
}

// Identity of a registration: all four fields must be equal, VALID bits or not. This is stricter
// than matches(), which decides whether a press concerns a registration.
bool sameKey(const EFI_KEY_DATA& a, const EFI_KEY_DATA& b) {
  return a.Key.ScanCode == b.Key.ScanCode && a.Key.UnicodeChar == b.Key.UnicodeChar &&
         a.KeyState.KeyShiftState == b.KeyState.KeyShiftState && a.KeyState.KeyToggleState == b.KeyState.KeyToggleState;
}

// The part of a key that a press must match exactly.
uint32_t scanAndCharacter(const EFI_KEY_DATA& key) {
  // Scan code 0x000C without a character gives 0x000C0000; a plain character fills only the low 16
  // bits.
  return static_cast<uint32_t>(key.Key.ScanCode) << 16 | key.Key.UnicodeChar;
}

VOID EFIAPI waitForKeyNotify(EFI_EVENT event, VOID* context) {
  static_cast<KeyboardInput*>(context)->checkForKey(event);
}

// 100 ns units of the timer services.
constexpr UINT64 kTimerUnitsPerUs = 10;

}  // namespace

KeyboardInput::KeyboardInput(EventService& events, Timeline& timeline) : events_(events), timeline_(timeline) {
  // of() casts a protocol pointer back to the struct around it, which holds only while `protocol`
  // is the first member of a standard-layout type.
  static_assert(std::is_standard_layout_v<InInterface> && offsetof(InInterface, protocol) == 0);
  static_assert(std::is_standard_layout_v<InExInterface> && offsetof(InExInterface, protocol) == 0);
  in_.owner = this;
  in_.protocol.Reset = resetThunk;
  in_.protocol.ReadKeyStroke = readKeyStrokeThunk;
  inEx_.owner = this;
  inEx_.protocol.Reset = resetExThunk;
  inEx_.protocol.ReadKeyStrokeEx = readKeyStrokeExThunk;
  inEx_.protocol.SetState = setStateThunk;
  inEx_.protocol.RegisterKeyNotify = registerKeyNotifyThunk;
  inEx_.protocol.UnregisterKeyNotify = unregisterKeyNotifyThunk;
  if (EFI_ERROR(events_.createEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, waitForKeyNotify, this, nullptr,
                                    &in_.protocol.WaitForKey)) ||
      EFI_ERROR(events_.createEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, waitForKeyNotify, this, nullptr,
                                    &inEx_.protocol.WaitForKeyEx))) {
    throw std::runtime_error("cannot create the keyboard's WaitForKey events");
  }
  if (EFI_ERROR(events_.createEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, pressTimerNotify, this, nullptr,
                                    &pressTimer_)) ||
      EFI_ERROR(
          events_.createEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, notificationsNotify, this, nullptr, &notifyEvent_))) {
    throw std::runtime_error("cannot create the keyboard's key-press events");
  }
}

KeyboardInput::~KeyboardInput() {
  // The events carry `this` as their context, so they must not outlive the object.
  events_.closeEvent(in_.protocol.WaitForKey);
  events_.closeEvent(inEx_.protocol.WaitForKeyEx);
  events_.closeEvent(pressTimer_);
  events_.closeEvent(notifyEvent_);
}

bool KeyboardInput::RegisteredKey::operator==(const RegisteredKey& other) const {
  return function == other.function && sameKey(key, other.key);
}

size_t KeyboardInput::RegisteredKeyHash::operator()(const RegisteredKey& registered) const {
  // Takes in every field that operator== compares, so equal registrations hash alike. The shift
  // state's upper bits overlap the character's lower ones in the mix below; a collision from that
  // is settled by operator==.
  const uint64_t state =
      static_cast<uint64_t>(registered.key.KeyState.KeyShiftState) << 8 | registered.key.KeyState.KeyToggleState;
  return std::hash<uint64_t>{}(static_cast<uint64_t>(scanAndCharacter(registered.key)) << 32 ^ state) ^
         std::hash<const void*>{}(reinterpret_cast<const void*>(registered.function));
}

// The cast is unchecked: a non-null pointer must be the one simpleTextIn() hands out.
KeyboardInput* KeyboardInput::of(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<InInterface*>(protocol)->owner;
}

KeyboardInput* KeyboardInput::of(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<InExInterface*>(protocol)->owner;
}

VOID EFIAPI KeyboardInput::pressTimerNotify(EFI_EVENT, VOID* context) {
  static_cast<KeyboardInput*>(context)->pressScripted();
}

VOID EFIAPI KeyboardInput::notificationsNotify(EFI_EVENT, VOID* context) {
  static_cast<KeyboardInput*>(context)->runPendingNotifications();
}

// The whole script is parsed before anything is replaced, so a wrong entry leaves the old script
// in force.
void KeyboardInput::setScript(const std::vector<std::string>& entries) { setScript(parseKeyScript(entries)); }

void KeyboardInput::setScript(std::vector<ScriptedKey> keys) {
  script_.assign(keys.begin(), keys.end());
  // A text seen for the old head must not release the new one.
  screenTextSeen_ = false;
  armForNext();
}

bool KeyboardInput::pressNextKey() {
  // With a full buffer the key stays in the script, where press() would drop it from the buffer.
  // Timed keys do not come this way and can be dropped.
  if (script_.empty() || buffer_.size() >= kBufferKeys) return false;
  if (script_.front().trigger != ScriptedKey::Trigger::WhenWanted) return false;
  pressScripted();
  return true;
}

void KeyboardInput::pressScripted() {
  if (script_.empty()) return;
  const ScriptedKey& next = script_.front();
  // The timer also fires for a key that is not due (a text not yet seen).
  if ((next.trigger == ScriptedKey::Trigger::AtTime && next.atUs > events_.clock().nowUs()) ||
      (next.trigger == ScriptedKey::Trigger::OnScreenText && !screenTextSeen_)) {
    return;
  }
  // Copied because pop_front ends the life of `next`. The head is removed before press(), since a
  // notification function may register another key and so come back here; it must then find the
  // following entry.
  EFI_KEY_DATA key = next.key;
  script_.pop_front();
  screenTextSeen_ = false;
  press(key);
  // Presses further keys that are already due: with "F2@150ms" and "Esc@150ms" one timer run
  // presses both, through armForNext calling back here. The chain ends at an empty script, a head
  // without a time or a time still to come.
  armForNext();
}

void KeyboardInput::armForNext() {
  // Cancelled first because pressScripted presses a head without a placement untested; a timer
  // left from an earlier head would press it before it is wanted.
  events_.setTimer(pressTimer_, TimerCancel, 0);
  if (script_.empty() || script_.front().trigger != ScriptedKey::Trigger::AtTime) return;
  const uint64_t now = events_.clock().nowUs();
  if (script_.front().atUs <= now) {
    pressScripted();
    return;
  }
  // At 50000 us a key placed at 150ms is 100000 us away, which is 1000000 timer units.
  events_.setTimer(pressTimer_, TimerRelative, (script_.front().atUs - now) * kTimerUnitsPerUs);
}

void KeyboardInput::screenLine(const std::string& line) {
  // Only the head of the script listens: a text shown while an earlier entry still waits is not
  // remembered for later.
  if (script_.empty() || screenTextSeen_) return;
  const ScriptedKey& next = script_.front();
  if (next.trigger != ScriptedKey::Trigger::OnScreenText || line.find(next.screenText) == std::string::npos) return;
  screenTextSeen_ = true;
  // Pressed once the screen output is done, not from inside it.
  events_.setTimer(pressTimer_, TimerRelative, 1);
}

void KeyboardInput::press(const EFI_KEY_DATA& scripted) {
  EFI_KEY_DATA key = scripted;
  key.KeyState.KeyToggleState = toggleState_;
  // Done before the matching below, so on such a keyboard a registration that asks for a shift
  // state is not notified.
  if (!reportsShiftState_) key.KeyState.KeyShiftState = 0;
  // A full buffer loses the key for reads only; it is still recorded and its notifications still
  // run.
  if (buffer_.size() < kBufferKeys) buffer_.push_back(key);
  // Named from the scripted key, so the timeline shows the modifiers even where the keyboard does
  // not report them.
  const std::string name = keyName(scripted);
  timeline_.record("key", {{"key", name}}, name);
  if (auto live = liveByKey_.find(scanAndCharacter(key)); live != liveByKey_.end()) {
    // The map is ordered by sequence, so functions are queued in the order they were registered.
    for (const auto& [sequence, registration] : live->second) {
      if (matches(registration->key, key)) pendingNotifications_.emplace_back(registration->function, key);
    }
  }
  // Signalled, not called from here: a press can come from a WaitForKey check, which runs at
  // TPL_NOTIFY, while the functions are to run at TPL_CALLBACK.
  if (!pendingNotifications_.empty()) events_.signalEvent(notifyEvent_);
}

void KeyboardInput::runPendingNotifications() {
  // A notification function may register, unregister or press others.
  while (!pendingNotifications_.empty()) {
    // Copied and removed before the call, since the function may add to the queue. It gets a
    // pointer to this local copy, so writing to the key reaches neither the buffer nor the next
    // function.
    auto [function, key] = pendingNotifications_.front();
    pendingNotifications_.pop_front();
    function(&key);
  }
}

EFI_STATUS KeyboardInput::nothingRead() {
  // Lets a polling loop reach the time of a timed key. A key pressed during this tick is not
  // returned by the current read; the next one finds it.
  events_.idleUntilNextTick();
  return EFI_NOT_READY;
}

bool KeyboardInput::keyAvailable() {
  ++inputLooks_;
  if (firstLookObserver_) {
    // Cleared before the call: connecting a keyboard may look for input again.
    auto observer = std::move(firstLookObserver_);
    // A moved-from std::function may still hold something, so it is emptied explicitly; a nested
    // look then passes by the observer.
    firstLookObserver_ = nullptr;
    if (!observer()) firstLookObserver_ = std::move(observer);
  }
  // Waiting keys go first, so keys without a placement come one per read: with "Up" and "Enter"
  // the first read presses and takes Up, the second Enter.
  return !buffer_.empty() || pressNextKey();
}

void KeyboardInput::checkForKey(EFI_EVENT event) {
  // The key stays in the buffer for the read that follows; without one the event stays unsignalled
  // and the wait goes on.
  if (keyAvailable()) events_.signalEvent(event);
}

EFI_STATUS KeyboardInput::reset() {
  // Toggle state, registrations and notifications already queued are kept.
  buffer_.clear();
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardInput::readKeyStroke(EFI_INPUT_KEY* key) {
  // Refused before keyAvailable, so a bad call neither counts as a look nor presses a scripted
  // key.
  if (key == nullptr) return EFI_INVALID_PARAMETER;
  if (!keyAvailable()) return nothingRead();
  *key = buffer_.front().Key;
  // The whole entry goes, and with it the shift and toggle state that this call does not return.
  buffer_.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardInput::readKeyStrokeEx(EFI_KEY_DATA* key) {
  if (key == nullptr) return EFI_INVALID_PARAMETER;
  if (!keyAvailable()) return nothingRead();
  *key = buffer_.front();
  buffer_.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardInput::setState(const EFI_KEY_TOGGLE_STATE* state) {
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  // With the UEFI values, 0x84 (valid, caps lock) is accepted, 0x04 lacks the valid bit, and 0x88
  // has a bit outside kKnownToggles.
  if ((*state & EFI_TOGGLE_STATE_VALID) == 0 || (*state & ~(EFI_TOGGLE_STATE_VALID | kKnownToggles)) != 0) {
    return EFI_UNSUPPORTED;
  }
  // Applies to later presses; keys already buffered keep the state they were pressed with.
  toggleState_ = *state;
  return EFI_SUCCESS;
}

bool KeyboardInput::matches(const EFI_KEY_DATA& registered, const EFI_KEY_DATA& pressed) {
  if (registered.Key.ScanCode != pressed.Key.ScanCode || registered.Key.UnicodeChar != pressed.Key.UnicodeChar) {
    return false;
  }
  // Without the VALID bit the registration takes any shift state: F2 registered with 0 also
  // matches Ctrl+F2. With the bit the whole value must agree, so EFI_SHIFT_STATE_VALID alone
  // matches only F2 without modifiers.
  if ((registered.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) != 0 &&
      registered.KeyState.KeyShiftState != pressed.KeyState.KeyShiftState) {
    return false;
  }
  if ((registered.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) != 0 &&
      registered.KeyState.KeyToggleState != pressed.KeyState.KeyToggleState) {
    return false;
  }
  return true;
}

EFI_STATUS KeyboardInput::registerKeyNotify(const EFI_KEY_DATA* key, EFI_KEY_NOTIFY_FUNCTION function, VOID** handle) {
  if (key == nullptr || function == nullptr || handle == nullptr) return EFI_INVALID_PARAMETER;
  if (!keyNotifications_) return EFI_UNSUPPORTED;
  // An entry already there is left as it is, which gives three cases: new (null, firstTime true),
  // live (not null) and dropped earlier (null, firstTime false). The last gets a new registration
  // but presses nothing.
  auto [known, firstTime] = byKeyAndFunction_.try_emplace(RegisteredKey{*key, function}, nullptr);
  if (known->second != nullptr) {
    *handle = known->second;
    return EFI_SUCCESS;
  }
  auto registration = std::make_unique<Registration>(Registration{*key, function, nextSequence_++});
  // Taken before the move below. The object stays at this heap address when the map grows, so the
  // address can serve as the handle.
  Registration* made = registration.get();
  registrations_.emplace(made, std::move(registration));
  known->second = made;
  liveByKey_[scanAndCharacter(*key)].emplace(made->sequence, made);
  *handle = made;
  // Someone holding the next key down: it is pressed as soon as it counts,
  // once (a registration made again after it was dropped is no new interest).
  if (firstTime && !script_.empty() && script_.front().trigger == ScriptedKey::Trigger::WhenWanted) {
    // Shaped as press() will shape it, so this test and the one made there agree. By now the
    // registration is live and the press notifies it.
    EFI_KEY_DATA next = script_.front().key;
    next.KeyState.KeyToggleState = toggleState_;
    if (!reportsShiftState_) next.KeyState.KeyShiftState = 0;
    if (matches(*key, next)) pressScripted();
  }
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardInput::unregisterKeyNotify(VOID* handle) {
  // The handle is only looked up, never dereferenced, so null or a foreign pointer is refused like
  // a handle already dropped.
  auto found = registrations_.find(handle);
  if (found == registrations_.end() || found->second->function == nullptr) return EFI_INVALID_PARAMETER;
  Registration& registration = *found->second;
  // Must come before `function` is cleared, as it is part of the lookup key. The entry is there
  // because registering made it and entries are not erased.
  byKeyAndFunction_.find(RegisteredKey{registration.key, registration.function})->second = nullptr;
  auto live = liveByKey_.find(scanAndCharacter(registration.key));
  live->second.erase(registration.sequence);
  // Keeps liveByKey_ to keys with at least one live registration.
  if (live->second.empty()) liveByKey_.erase(live);
  registration.function = nullptr;
  return EFI_SUCCESS;
}

}  // namespace qx::host
