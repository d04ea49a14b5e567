// Simple text output: the console text interface, colour attributes and the
// drawing characters every console font carries.
#pragma once

#include <uefi/Base.h>

// Writes text to the console and controls its mode, colours and cursor through a firmware function
// table. A caller finds the table by this GUID, calls the functions with the table itself as first
// argument, and reads the current state through the Mode pointer. Colours travel as one packed
// attribute value, built from the constants or by the helper function below them. The drawing
// characters are plain UTF-16 code units that go into the strings being output. This GUID differs
// from the text input one in the last digit of its first field, so comparisons must cover the
// whole value.
inline constexpr EFI_GUID gEfiSimpleTextOutProtocolGuid = {0x387477C2, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

// Snapshot of console state that the firmware keeps current as the protocol functions run. Treat
// it as read-only and change the values through SetMode, SetAttribute, SetCursorPosition and
// EnableCursor, since writing here would not move the real cursor or recolour the screen.
struct SIMPLE_TEXT_OUTPUT_MODE {
  // Counts modes rather than naming the highest: valid mode numbers run from 0 to MaxMode - 1.
  INT32 MaxMode;
  INT32 Mode;
  INT32 Attribute;
  INT32 CursorColumn;
  INT32 CursorRow;
  BOOLEAN CursorVisible;
};
// Five INT32 fields take 20 bytes, the BOOLEAN one more, and three padding bytes round the size up
// to 24.
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24, "SIMPLE_TEXT_OUTPUT_MODE layout");
static_assert(offsetof(SIMPLE_TEXT_OUTPUT_MODE, CursorVisible) == 20, "SIMPLE_TEXT_OUTPUT_MODE layout");

typedef EFI_STATUS(EFIAPI* EFI_TEXT_RESET)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                            IN BOOLEAN ExtendedVerification);
// The string has no length argument and must end with a NUL. A linefeed moves down without
// returning to column 0, so a new line needs carriage return and linefeed together.
typedef EFI_STATUS(EFIAPI* EFI_TEXT_STRING)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, IN CONST CHAR16* String);
// Checks whether the device can render the characters, without printing them; useful before
// relying on the drawing characters below.
typedef EFI_STATUS(EFIAPI* EFI_TEXT_TEST_STRING)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                  IN CONST CHAR16* String);
// A mode number in range can still be unsupported, so check the status before using Columns and
// Rows.
typedef EFI_STATUS(EFIAPI* EFI_TEXT_QUERY_MODE)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, IN UINTN ModeNumber,
                                                 OUT UINTN* Columns, OUT UINTN* Rows);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_SET_MODE)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, IN UINTN ModeNumber);
// Affects text written afterwards and the background used by ClearScreen; characters already on
// screen keep their colours.
typedef EFI_STATUS(EFIAPI* EFI_TEXT_SET_ATTRIBUTE)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, IN UINTN Attribute);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_CLEAR_SCREEN)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This);
// Positions are zero-based, with the column first: an 80 by 25 mode accepts columns 0 to 79 and
// rows 0 to 24.
typedef EFI_STATUS(EFIAPI* EFI_TEXT_SET_CURSOR_POSITION)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, IN UINTN Column,
                                                          IN UINTN Row);
typedef EFI_STATUS(EFIAPI* EFI_TEXT_ENABLE_CURSOR)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, IN BOOLEAN Visible);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_TEXT_RESET Reset;
  EFI_TEXT_STRING OutputString;
  EFI_TEXT_TEST_STRING TestString;
  EFI_TEXT_QUERY_MODE QueryMode;
  EFI_TEXT_SET_MODE SetMode;
  EFI_TEXT_SET_ATTRIBUTE SetAttribute;
  EFI_TEXT_CLEAR_SCREEN ClearScreen;
  EFI_TEXT_SET_CURSOR_POSITION SetCursorPosition;
  EFI_TEXT_ENABLE_CURSOR EnableCursor;
  // A pointer to the state, not a copy, so reading through it again after a call shows the updated
  // values.
  SIMPLE_TEXT_OUTPUT_MODE* Mode;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == 80, "EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, EnableCursor) == 64, "EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode) == 72, "EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL layout");

// Text attributes: foreground in bits 0-3, background in bits 4-6.
inline constexpr UINTN EFI_BLACK = 0x00;
inline constexpr UINTN EFI_BLUE = 0x01;
inline constexpr UINTN EFI_GREEN = 0x02;
inline constexpr UINTN EFI_CYAN = 0x03;
inline constexpr UINTN EFI_RED = 0x04;
inline constexpr UINTN EFI_MAGENTA = 0x05;
inline constexpr UINTN EFI_BROWN = 0x06;
inline constexpr UINTN EFI_LIGHTGRAY = 0x07;
// The intensity bit, equal in value to EFI_DARKGRAY because that colour is bright black. Adding it
// to a dark colour gives the light one: 0x01 | 0x08 = 0x09, EFI_LIGHTBLUE.
inline constexpr UINTN EFI_BRIGHT = 0x08;
inline constexpr UINTN EFI_DARKGRAY = 0x08;
inline constexpr UINTN EFI_LIGHTBLUE = 0x09;
inline constexpr UINTN EFI_LIGHTGREEN = 0x0A;
inline constexpr UINTN EFI_LIGHTCYAN = 0x0B;
inline constexpr UINTN EFI_LIGHTRED = 0x0C;
inline constexpr UINTN EFI_LIGHTMAGENTA = 0x0D;
inline constexpr UINTN EFI_YELLOW = 0x0E;
inline constexpr UINTN EFI_WHITE = 0x0F;

// These values are already shifted into bits 4-6 and are combined with a foreground by a plain OR.
// The background has no intensity bit, which is why the list stops at light gray.
inline constexpr UINTN EFI_BACKGROUND_BLACK = 0x00;
inline constexpr UINTN EFI_BACKGROUND_BLUE = 0x10;
inline constexpr UINTN EFI_BACKGROUND_GREEN = 0x20;
inline constexpr UINTN EFI_BACKGROUND_CYAN = 0x30;
inline constexpr UINTN EFI_BACKGROUND_RED = 0x40;
inline constexpr UINTN EFI_BACKGROUND_MAGENTA = 0x50;
inline constexpr UINTN EFI_BACKGROUND_BROWN = 0x60;
inline constexpr UINTN EFI_BACKGROUND_LIGHTGRAY = 0x70;

// Glyph-width marker used by consoles that render wide characters.
inline constexpr UINTN EFI_WIDE_ATTRIBUTE = 0x80;

// Background is an unshifted colour such as EFI_BLUE, not an EFI_BACKGROUND_ value. White on blue
// gives 0x0F | (0x01 << 4) = 0x1F, whereas passing EFI_BACKGROUND_BLUE would yield 0x10F. Nothing
// is masked, so a background of 0x08 or more spills into bit 7 and beyond.
constexpr UINTN EFI_TEXT_ATTR(UINTN Foreground, UINTN Background) { return Foreground | (Background << 4); }

// Box drawing, block, shape and arrow characters.
inline constexpr CHAR16 BOXDRAW_HORIZONTAL = 0x2500;
inline constexpr CHAR16 BOXDRAW_VERTICAL = 0x2502;
// Corner names tell which way the arms point, not where the corner sits: down and right is the top
// left corner of a box.
inline constexpr CHAR16 BOXDRAW_DOWN_RIGHT = 0x250C;
inline constexpr CHAR16 BOXDRAW_DOWN_LEFT = 0x2510;
inline constexpr CHAR16 BOXDRAW_UP_RIGHT = 0x2514;
inline constexpr CHAR16 BOXDRAW_UP_LEFT = 0x2518;
inline constexpr CHAR16 BOXDRAW_VERTICAL_RIGHT = 0x251C;
inline constexpr CHAR16 BOXDRAW_VERTICAL_LEFT = 0x2524;
inline constexpr CHAR16 BOXDRAW_DOWN_HORIZONTAL = 0x252C;
inline constexpr CHAR16 BOXDRAW_UP_HORIZONTAL = 0x2534;
inline constexpr CHAR16 BOXDRAW_VERTICAL_HORIZONTAL = 0x253C;
inline constexpr CHAR16 BOXDRAW_DOUBLE_HORIZONTAL = 0x2550;
inline constexpr CHAR16 BOXDRAW_DOUBLE_VERTICAL = 0x2551;
// The position of DOUBLE tells which arm is doubled. At the end it applies to the horizontal arm
// (0x2552), in the middle to the vertical arm (0x2553), and at the front to both (0x2554). The
// groups of three below follow this order.
inline constexpr CHAR16 BOXDRAW_DOWN_RIGHT_DOUBLE = 0x2552;
inline constexpr CHAR16 BOXDRAW_DOWN_DOUBLE_RIGHT = 0x2553;
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_RIGHT = 0x2554;
inline constexpr CHAR16 BOXDRAW_DOWN_LEFT_DOUBLE = 0x2555;
inline constexpr CHAR16 BOXDRAW_DOWN_DOUBLE_LEFT = 0x2556;
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_LEFT = 0x2557;
inline constexpr CHAR16 BOXDRAW_UP_RIGHT_DOUBLE = 0x2558;
inline constexpr CHAR16 BOXDRAW_UP_DOUBLE_RIGHT = 0x2559;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_RIGHT = 0x255A;
inline constexpr CHAR16 BOXDRAW_UP_LEFT_DOUBLE = 0x255B;
inline constexpr CHAR16 BOXDRAW_UP_DOUBLE_LEFT = 0x255C;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_LEFT = 0x255D;
inline constexpr CHAR16 BOXDRAW_VERTICAL_RIGHT_DOUBLE = 0x255E;
inline constexpr CHAR16 BOXDRAW_VERTICAL_DOUBLE_RIGHT = 0x255F;
inline constexpr CHAR16 BOXDRAW_DOUBLE_VERTICAL_RIGHT = 0x2560;
inline constexpr CHAR16 BOXDRAW_VERTICAL_LEFT_DOUBLE = 0x2561;
inline constexpr CHAR16 BOXDRAW_VERTICAL_DOUBLE_LEFT = 0x2562;
inline constexpr CHAR16 BOXDRAW_DOUBLE_VERTICAL_LEFT = 0x2563;
inline constexpr CHAR16 BOXDRAW_DOWN_HORIZONTAL_DOUBLE = 0x2564;
inline constexpr CHAR16 BOXDRAW_DOWN_DOUBLE_HORIZONTAL = 0x2565;
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_HORIZONTAL = 0x2566;
inline constexpr CHAR16 BOXDRAW_UP_HORIZONTAL_DOUBLE = 0x2567;
inline constexpr CHAR16 BOXDRAW_UP_DOUBLE_HORIZONTAL = 0x2568;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_HORIZONTAL = 0x2569;
inline constexpr CHAR16 BOXDRAW_VERTICAL_HORIZONTAL_DOUBLE = 0x256A;
inline constexpr CHAR16 BOXDRAW_VERTICAL_DOUBLE_HORIZONTAL = 0x256B;
inline constexpr CHAR16 BOXDRAW_DOUBLE_VERTICAL_HORIZONTAL = 0x256C;

inline constexpr CHAR16 BLOCKELEMENT_FULL_BLOCK = 0x2588;
inline constexpr CHAR16 BLOCKELEMENT_LIGHT_SHADE = 0x2591;

inline constexpr CHAR16 GEOMETRICSHAPE_UP_TRIANGLE = 0x25B2;
// The right and left shapes use the Unicode pointer characters 0x25BA and 0x25C4 rather than the
// triangles 0x25B6 and 0x25C0.
inline constexpr CHAR16 GEOMETRICSHAPE_RIGHT_TRIANGLE = 0x25BA;
inline constexpr CHAR16 GEOMETRICSHAPE_DOWN_TRIANGLE = 0x25BC;
inline constexpr CHAR16 GEOMETRICSHAPE_LEFT_TRIANGLE = 0x25C4;

inline constexpr CHAR16 ARROW_LEFT = 0x2190;
inline constexpr CHAR16 ARROW_UP = 0x2191;
inline constexpr CHAR16 ARROW_RIGHT = 0x2192;
inline constexpr CHAR16 ARROW_DOWN = 0x2193;
