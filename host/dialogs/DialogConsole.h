#pragma once
// What the maker's dialog services do on screen: draw a framed box with a
// title, lines and a footer (keys or buttons) through the system table's
// ConOut, centred on the screen, and read keys through ConIn. The dialogs
// thereby show up as "screen" lines on the timeline like any other output,
// and their keys come from the key script.

#include <optional>
#include <string>
#include <vector>

#include <uefi/Protocol/SimpleTextIn.h>

namespace qx::host {

class Firmware;

namespace dialogs {

struct DialogText {
  std::u16string title;
  std::vector<std::u16string> lines;
  std::u16string footer;
};

class DialogConsole {
 public:
  explicit DialogConsole(Firmware& firmware) : firmware_(firmware) {}

  // Draws the box; false when there is no ConOut. Lines wider than the
  // screen are wrapped; CR and LF inside a text end its line.
  bool draw(const DialogText& text);

  // The next key: from the keyboard buffer or the key script, waiting on
  // ConIn's WaitForKey when none is there (which ends the boot once the
  // script is used up). nullopt when there is no ConIn.
  std::optional<EFI_INPUT_KEY> readKey();

 private:
  Firmware& firmware_;
};

// The rows a text occupies at the given width: split at CR/LF, then cut into
// pieces of at most `width` characters (an empty text is one empty row).
std::vector<std::u16string> wrapText(const std::u16string& text, size_t width);

}  // namespace dialogs
}  // namespace qx::host
