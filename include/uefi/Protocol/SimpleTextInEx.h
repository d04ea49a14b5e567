// Extended simple text input: keys with shift/toggle state and key
// notifications.
#pragma once

#include <uefi/Base.h>
#include <uefi/Protocol/SimpleTextIn.h>

// Extends console key input with modifier keys, lock states and callbacks for chosen keystrokes. A
// read fills a key record that embeds the basic EFI_INPUT_KEY and adds the shift and toggle state.
// The same record type describes the keystroke to watch when a callback is registered.
// Registration hands back an opaque handle, which must be kept because unregistering takes that
// handle and not the key or the function.
inline constexpr EFI_GUID gEfiSimpleTextInputExProtocolGuid = {0xDD9E7534, 0x7762, 0x4698, {0x8C, 0x14, 0xF5, 0x85, 0x17, 0xA6, 0x25, 0xAA}};

typedef UINT8 EFI_KEY_TOGGLE_STATE;

// Three bytes of tail padding follow the one-byte toggle field, which brings 4 + 1 up to the
// asserted 8.
struct EFI_KEY_STATE {
  UINT32 KeyShiftState;
  EFI_KEY_TOGGLE_STATE KeyToggleState;
};
static_assert(sizeof(EFI_KEY_STATE) == 8, "EFI_KEY_STATE layout");

struct EFI_KEY_DATA {
  EFI_INPUT_KEY Key;
  EFI_KEY_STATE KeyState;
};
static_assert(sizeof(EFI_KEY_DATA) == 12, "EFI_KEY_DATA layout");
static_assert(offsetof(EFI_KEY_DATA, KeyState) == 4, "EFI_KEY_DATA layout");

// KeyShiftState bits; the rest are only meaningful with EFI_SHIFT_STATE_VALID.
inline constexpr UINT32 EFI_SHIFT_STATE_VALID = 0x80000000u;
// Left and right keys have separate bits, so a test for either Shift key masks with 0x00000003.
// Left Control alone reads as 0x80000008 once the valid bit is included.
inline constexpr UINT32 EFI_RIGHT_SHIFT_PRESSED = 0x00000001u;
inline constexpr UINT32 EFI_LEFT_SHIFT_PRESSED = 0x00000002u;
inline constexpr UINT32 EFI_RIGHT_CONTROL_PRESSED = 0x00000004u;
inline constexpr UINT32 EFI_LEFT_CONTROL_PRESSED = 0x00000008u;
inline constexpr UINT32 EFI_RIGHT_ALT_PRESSED = 0x00000010u;
inline constexpr UINT32 EFI_LEFT_ALT_PRESSED = 0x00000020u;
inline constexpr UINT32 EFI_RIGHT_LOGO_PRESSED = 0x00000040u;
inline constexpr UINT32 EFI_LEFT_LOGO_PRESSED = 0x00000080u;
inline constexpr UINT32 EFI_MENU_KEY_PRESSED = 0x00000100u;
inline constexpr UINT32 EFI_SYS_REQ_PRESSED = 0x00000200u;

// KeyToggleState bits.
inline constexpr EFI_KEY_TOGGLE_STATE EFI_TOGGLE_STATE_VALID = 0x80;
// Passed to SetState, this asks for partial keystrokes too, so a read can then report a modifier
// or lock change with both key fields zero.
inline constexpr EFI_KEY_TOGGLE_STATE EFI_KEY_STATE_EXPOSED = 0x40;
inline constexpr EFI_KEY_TOGGLE_STATE EFI_SCROLL_LOCK_ACTIVE = 0x01;
inline constexpr EFI_KEY_TOGGLE_STATE EFI_NUM_LOCK_ACTIVE = 0x02;
// With Caps Lock on and the state valid, KeyToggleState contains 0x80 | 0x04 = 0x84.
inline constexpr EFI_KEY_TOGGLE_STATE EFI_CAPS_LOCK_ACTIVE = 0x04;

struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_INPUT_RESET_EX)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This,
                                                IN BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI* EFI_INPUT_READ_KEY_EX)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This,
                                                   OUT EFI_KEY_DATA* KeyData);
// Takes the toggle state by pointer although it is input; include EFI_TOGGLE_STATE_VALID in the
// value.
typedef EFI_STATUS(EFIAPI* EFI_SET_STATE)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This,
                                           IN EFI_KEY_TOGGLE_STATE* KeyToggleState);
// Receives the key data but no context pointer, so a callback has to reach its own state some
// other way.
typedef EFI_STATUS(EFIAPI* EFI_KEY_NOTIFY_FUNCTION)(IN EFI_KEY_DATA* KeyData);
typedef EFI_STATUS(EFIAPI* EFI_REGISTER_KEYSTROKE_NOTIFY)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This,
                                                           IN EFI_KEY_DATA* KeyData,
                                                           IN EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction,
                                                           OUT VOID** NotifyHandle);
typedef EFI_STATUS(EFIAPI* EFI_UNREGISTER_KEYSTROKE_NOTIFY)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This,
                                                             IN VOID* NotificationHandle);

struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL {
  EFI_INPUT_RESET_EX Reset;
  EFI_INPUT_READ_KEY_EX ReadKeyStrokeEx;
  EFI_EVENT WaitForKeyEx;
  EFI_SET_STATE SetState;
  EFI_REGISTER_KEYSTROKE_NOTIFY RegisterKeyNotify;
  EFI_UNREGISTER_KEYSTROKE_NOTIFY UnregisterKeyNotify;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL) == 48, "EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL, RegisterKeyNotify) == 32,
              "EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL layout");
