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
EFI_STATUS forward(Protocol* self, Call call) {
  KeyboardInput* input = KeyboardInput::of(self);
  if (input == nullptr) return EFI_INVALID_PARAMETER;
  input->enter();
  return call(*input);
}

EFI_STATUS EFIAPI resetThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN) {
  return forward(self, [](KeyboardInput& input) { return input.reset(); });
}

EFI_STATUS EFIAPI readKeyStrokeThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
  return forward(self, [&](KeyboardInput& input) { return input.readKeyStroke(key); });
}

EFI_STATUS EFIAPI resetExThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, BOOLEAN) {
  return forward(self, [](KeyboardInput& input) { return input.reset(); });
}

EFI_STATUS EFIAPI readKeyStrokeExThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* key) {
  return forward(self, [&](KeyboardInput& input) { return input.readKeyStrokeEx(key); });
}

EFI_STATUS EFIAPI setStateThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_TOGGLE_STATE* state) {
  return forward(self, [&](KeyboardInput& input) { return input.setState(state); });
}

EFI_STATUS EFIAPI registerKeyNotifyThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* key,
                                         EFI_KEY_NOTIFY_FUNCTION function, VOID** handle) {
  return forward(self, [&](KeyboardInput& input) { return input.registerKeyNotify(key, function, handle); });
}

EFI_STATUS EFIAPI unregisterKeyNotifyThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, VOID* handle) {
  return forward(self, [&](KeyboardInput& input) { return input.unregisterKeyNotify(handle); });
}

bool sameKey(const EFI_KEY_DATA& a, const EFI_KEY_DATA& b) {
  return a.Key.ScanCode == b.Key.ScanCode && a.Key.UnicodeChar == b.Key.UnicodeChar &&
         a.KeyState.KeyShiftState == b.KeyState.KeyShiftState &&
         a.KeyState.KeyToggleState == b.KeyState.KeyToggleState;
}

VOID EFIAPI waitForKeyNotify(EFI_EVENT event, VOID* context) {
  static_cast<KeyboardInput*>(context)->checkForKey(event);
}

}  // namespace

KeyboardInput::KeyboardInput(EventService& events, Timeline& timeline) : events_(events), timeline_(timeline) {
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
}

KeyboardInput::~KeyboardInput() {
  events_.closeEvent(in_.protocol.WaitForKey);
  events_.closeEvent(inEx_.protocol.WaitForKeyEx);
}

KeyboardInput* KeyboardInput::of(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<InInterface*>(protocol)->owner;
}

KeyboardInput* KeyboardInput::of(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<InExInterface*>(protocol)->owner;
}

void KeyboardInput::setScript(const std::vector<std::string>& keyNames) {
  std::vector<EFI_KEY_DATA> keys;
  for (const std::string& name : keyNames) {
    std::optional<EFI_KEY_DATA> key = parseKeyName(name);
    if (!key) throw std::invalid_argument("\"" + name + "\" is no key name (see docs/console.md)");
    keys.push_back(*key);
  }
  setScript(std::move(keys));
}

void KeyboardInput::setScript(std::vector<EFI_KEY_DATA> keys) { script_.assign(keys.begin(), keys.end()); }

bool KeyboardInput::pressNextKey() {
  if (script_.empty() || buffer_.size() >= kBufferKeys) return false;
  EFI_KEY_DATA key = script_.front();
  script_.pop_front();
  press(key);
  return true;
}

void KeyboardInput::press(const EFI_KEY_DATA& scripted) {
  EFI_KEY_DATA key = scripted;
  key.KeyState.KeyToggleState = toggleState_;
  buffer_.push_back(key);
  const std::string name = keyName(scripted);
  timeline_.record("key", {{"key", name}}, name);
  // A notification function may register or unregister others; walk a copy.
  std::vector<EFI_KEY_NOTIFY_FUNCTION> functions;
  for (const auto& registration : registrations_) {
    if (registration->function != nullptr && matches(registration->key, key)) {
      functions.push_back(registration->function);
    }
  }
  for (EFI_KEY_NOTIFY_FUNCTION function : functions) {
    EFI_KEY_DATA copy = key;
    function(&copy);
  }
}

bool KeyboardInput::keyAvailable() { return !buffer_.empty() || pressNextKey(); }

void KeyboardInput::checkForKey(EFI_EVENT event) {
  if (keyAvailable()) events_.signalEvent(event);
}

EFI_STATUS KeyboardInput::reset() {
  buffer_.clear();
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardInput::readKeyStroke(EFI_INPUT_KEY* key) {
  if (key == nullptr) return EFI_INVALID_PARAMETER;
  if (!keyAvailable()) return EFI_NOT_READY;
  *key = buffer_.front().Key;
  buffer_.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardInput::readKeyStrokeEx(EFI_KEY_DATA* key) {
  if (key == nullptr) return EFI_INVALID_PARAMETER;
  if (!keyAvailable()) return EFI_NOT_READY;
  *key = buffer_.front();
  buffer_.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardInput::setState(const EFI_KEY_TOGGLE_STATE* state) {
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  if ((*state & EFI_TOGGLE_STATE_VALID) == 0 || (*state & ~(EFI_TOGGLE_STATE_VALID | kKnownToggles)) != 0) {
    return EFI_UNSUPPORTED;
  }
  toggleState_ = *state;
  return EFI_SUCCESS;
}

bool KeyboardInput::matches(const EFI_KEY_DATA& registered, const EFI_KEY_DATA& pressed) {
  if (registered.Key.ScanCode != pressed.Key.ScanCode || registered.Key.UnicodeChar != pressed.Key.UnicodeChar) {
    return false;
  }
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

EFI_STATUS KeyboardInput::registerKeyNotify(const EFI_KEY_DATA* key, EFI_KEY_NOTIFY_FUNCTION function,
                                            VOID** handle) {
  if (key == nullptr || function == nullptr || handle == nullptr) return EFI_INVALID_PARAMETER;
  for (const auto& registration : registrations_) {
    if (registration->function == function && sameKey(registration->key, *key)) {
      *handle = registration.get();
      return EFI_SUCCESS;
    }
  }
  registrations_.push_back(std::make_unique<Registration>(Registration{*key, function}));
  *handle = registrations_.back().get();
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardInput::unregisterKeyNotify(VOID* handle) {
  for (const auto& registration : registrations_) {
    // A removed registration keeps its address, so a stale handle never
    // names a newer one.
    if (registration.get() == handle && registration->function != nullptr) {
      registration->function = nullptr;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace qx::host
