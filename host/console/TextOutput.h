#pragma once
// EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL over a ScreenBuffer. The protocol structure
// is followed by a pointer to its owner, so the EFIAPI thunks find the object
// from the This pointer the caller passes.

#include <functional>

#include <uefi/Protocol/SimpleTextOut.h>

#include "host/console/ScreenBuffer.h"

namespace qx::host {

class TextOutput {
 public:
  explicit TextOutput(ScreenBuffer& screen);
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol() { return &interface_.protocol; }
  // Called at the start of every protocol call (the runner counts them).
  void setCallObserver(std::function<void()> observer) { callObserver_ = std::move(observer); }

  // Reset: default attribute, screen cleared, cursor at (0, 0), mode kept.
  EFI_STATUS reset();
  // OutputString: EFI_INVALID_PARAMETER for NULL; characters that cannot be
  // shown (other control characters, surrogates, U+FFFF) are skipped and the
  // call returns EFI_WARN_UNKNOWN_GLYPH.
  EFI_STATUS outputString(const CHAR16* string);
  // TestString: EFI_UNSUPPORTED when outputString would skip a character.
  EFI_STATUS testString(const CHAR16* string) const;
  // QueryMode: EFI_INVALID_PARAMETER for NULL outputs, EFI_UNSUPPORTED for a
  // mode that does not exist.
  EFI_STATUS queryMode(UINTN mode, UINTN* columns, UINTN* rows) const;
  // SetMode: EFI_UNSUPPORTED for a mode that does not exist.
  EFI_STATUS setMode(UINTN mode);
  // SetAttribute: EFI_UNSUPPORTED above 0x7F (a background beyond light grey).
  EFI_STATUS setAttribute(UINTN attribute);
  EFI_STATUS clearScreen();
  // SetCursorPosition: EFI_UNSUPPORTED outside the current mode.
  EFI_STATUS setCursorPosition(UINTN column, UINTN row);
  EFI_STATUS enableCursor(bool visible);

  // The owner of an interface this class handed out; nullptr for NULL.
  static TextOutput* of(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol);
  void enter() const {
    if (callObserver_) callObserver_();
  }

 private:
  static bool isShowable(char16_t c);
  void syncMode();

  struct Interface {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol;
    TextOutput* owner;
  };

  Interface interface_{};
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  ScreenBuffer& screen_;
  std::function<void()> callObserver_;
};

}  // namespace qx::host
