/*
 * Lets firmware callers drive a ScreenBuffer through the UEFI text output protocol. A call enters
 * a thunk, which recovers the TextOutput from the protocol pointer, notifies the call observer and
 * runs the method of the same purpose. The methods check the arguments, change the screen and then
 * copy its state into the mode structure that callers read directly through protocol.Mode. A
 * method that changes the screen therefore has to end with syncMode, or callers would see a stale
 * cursor, mode or attribute.
 */
#include "host/console/TextOutput.h"

#include <cstddef>
#include <type_traits>

namespace qx::host {

namespace {

// No string a driver prints is longer; a missing terminator stops here.
constexpr size_t kMaxStringChars = 1 << 20;

// Each call finds its owner through This, counts itself and forwards.
template <typename Call>
EFI_STATUS forward(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, Call call) {
  TextOutput* output = TextOutput::of(self);
  // A NULL This pointer is refused before enter, so the observer does not hear of such a call.
  if (output == nullptr) return EFI_INVALID_PARAMETER;
  output->enter();
  return call(*output);
}

// The ExtendedVerification flag is dropped: both values lead to the same reset.
EFI_STATUS EFIAPI resetThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN) {
  return forward(self, [](TextOutput& output) { return output.reset(); });
}

EFI_STATUS EFIAPI outputStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* string) {
  return forward(self, [&](TextOutput& output) { return output.outputString(string); });
}

EFI_STATUS EFIAPI testStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* string) {
  return forward(self, [&](TextOutput& output) { return output.testString(string); });
}

EFI_STATUS EFIAPI queryModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode, UINTN* columns, UINTN* rows) {
  return forward(self, [&](TextOutput& output) { return output.queryMode(mode, columns, rows); });
}

EFI_STATUS EFIAPI setModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode) {
  return forward(self, [&](TextOutput& output) { return output.setMode(mode); });
}

EFI_STATUS EFIAPI setAttributeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
  return forward(self, [&](TextOutput& output) { return output.setAttribute(attribute); });
}

EFI_STATUS EFIAPI clearScreenThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  return forward(self, [](TextOutput& output) { return output.clearScreen(); });
}

EFI_STATUS EFIAPI setCursorPositionThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
  return forward(self, [&](TextOutput& output) { return output.setCursorPosition(column, row); });
}

EFI_STATUS EFIAPI enableCursorThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible) {
  return forward(self, [&](TextOutput& output) { return output.enableCursor(visible != FALSE); });
}

}  // namespace

TextOutput::TextOutput(ScreenBuffer& screen) : screen_(screen) {
  // of casts a protocol pointer straight to Interface. That holds only while protocol is the first
  // member of a standard-layout struct, so this stops the build if the members are reordered.
  static_assert(std::is_standard_layout_v<Interface> && offsetof(Interface, protocol) == 0);
  interface_.owner = this;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol = interface_.protocol;
  protocol.Reset = resetThunk;
  protocol.OutputString = outputStringThunk;
  protocol.TestString = testStringThunk;
  protocol.QueryMode = queryModeThunk;
  protocol.SetMode = setModeThunk;
  protocol.SetAttribute = setAttributeThunk;
  protocol.ClearScreen = clearScreenThunk;
  protocol.SetCursorPosition = setCursorPositionThunk;
  protocol.EnableCursor = enableCursorThunk;
  // Callers keep this pointer and read the fields without a call. It points into this object,
  // which is one reason the class cannot be copied.
  protocol.Mode = &mode_;
  syncMode();
}

TextOutput* TextOutput::of(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<Interface*>(protocol)->owner;
}

bool TextOutput::isShowable(char16_t c) {
  if (c == u'\r' || c == u'\n' || c == u'\b') return true;
  if (c < 0x20 || c == 0x7F) return false;
  // Surrogates are refused one by one, so a character outside plane 0, which UTF-16 writes as two
  // of them, is skipped as a whole.
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFF && c != 0xFFFE;
}

void TextOutput::syncMode() {
  mode_.MaxMode = static_cast<INT32>(screen_.modeCount());
  mode_.Mode = static_cast<INT32>(screen_.mode());
  mode_.Attribute = screen_.attribute();
  mode_.CursorColumn = static_cast<INT32>(screen_.cursorColumn());
  mode_.CursorRow = static_cast<INT32>(screen_.cursorRow());
  mode_.CursorVisible = screen_.cursorVisible() ? TRUE : FALSE;
}

EFI_STATUS TextOutput::reset() {
  // Has to come before clear, which fills the cells with the current attribute: after 0x1F the
  // other order would leave a screen of blanks on blue.
  screen_.setAttribute(ScreenBuffer::kDefaultAttribute);
  screen_.clear();
  screen_.setCursorVisible(true);
  syncMode();
  return EFI_SUCCESS;
}

EFI_STATUS TextOutput::outputString(const CHAR16* string) {
  if (string == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = EFI_SUCCESS;
  for (size_t i = 0; i < kMaxStringChars && string[i] != 0; ++i) {
    if (!isShowable(string[i])) {
      // A character that cannot be shown does not stop the output: "A", U+0001, "B" prints "AB"
      // and returns the warning.
      status = EFI_WARN_UNKNOWN_GLYPH;
      continue;
    }
    screen_.put(string[i]);
  }
  // Done once for the whole string, so the mode structure keeps the old cursor until the last
  // character is out.
  syncMode();
  return status;
}

EFI_STATUS TextOutput::testString(const CHAR16* string) const {
  if (string == nullptr) return EFI_INVALID_PARAMETER;
  for (size_t i = 0; i < kMaxStringChars && string[i] != 0; ++i) {
    if (!isShowable(string[i])) return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS TextOutput::queryMode(UINTN mode, UINTN* columns, UINTN* rows) const {
  if (columns == nullptr || rows == nullptr) return EFI_INVALID_PARAMETER;
  if (mode >= screen_.modeCount()) return EFI_UNSUPPORTED;
  *columns = ScreenBuffer::kModes[mode].columns;
  *rows = ScreenBuffer::kModes[mode].rows;
  return EFI_SUCCESS;
}

EFI_STATUS TextOutput::setMode(UINTN mode) {
  // Compared at the full width of UINTN, before the cast: 0x100000000 would otherwise be cut to 0
  // and select mode 0.
  if (mode >= screen_.modeCount()) return EFI_UNSUPPORTED;
  screen_.setMode(static_cast<uint32_t>(mode));
  syncMode();
  return EFI_SUCCESS;
}

EFI_STATUS TextOutput::setAttribute(UINTN attribute) {
  // Bits 0-3 are the foreground and bits 4-6 the background, so 0x1F is colour 15 on colour 1 and
  // 0x80 is refused. Cells already written keep their attribute.
  if (attribute > 0x7F) return EFI_UNSUPPORTED;
  screen_.setAttribute(static_cast<uint8_t>(attribute));
  syncMode();
  return EFI_SUCCESS;
}

EFI_STATUS TextOutput::clearScreen() {
  screen_.clear();
  syncMode();
  return EFI_SUCCESS;
}

EFI_STATUS TextOutput::setCursorPosition(UINTN column, UINTN row) {
  // As in setMode, the range is checked before the values are narrowed, so setCursor cannot refuse
  // them afterwards.
  if (column >= screen_.columns() || row >= screen_.rows()) return EFI_UNSUPPORTED;
  screen_.setCursor(static_cast<uint32_t>(column), static_cast<uint32_t>(row));
  syncMode();
  return EFI_SUCCESS;
}

EFI_STATUS TextOutput::enableCursor(bool visible) {
  screen_.setCursorVisible(visible);
  syncMode();
  return EFI_SUCCESS;
}

}  // namespace qx::host
