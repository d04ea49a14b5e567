#pragma once
// The text console of one power-on: the screen that ConOut and StdErr write
// (each completed line also recorded as "screen" on the timeline) and the
// keyboard that ConIn and the console-splitter's EFI_SIMPLE_TEXT_INPUT_EX
// read, fed from the machine's key script.
//
// The Firmware constructor builds it; it touches nothing of the firmware
// until installConsoles() (ConsoleInstaller.h) puts it on handles and into the
// system table. The screen is there from the start, so screenText() always
// works.

#include <memory>
#include <string>
#include <vector>

#include <uefi/Base.h>

#include "host/console/ScreenBuffer.h"
#include "host/console/ScreenSnapshot.h"
#include "host/console/TextOutput.h"
#include "host/devices/display/GraphicsOutput.h"

namespace qx::host {

class Firmware;
class KeyboardInput;

class Console {
 public:
  // Paths a description may give the console's handles so that console
  // variables can name them on a machine without those devices: a keyboard
  // behind the LPC bridge and the display output of the integrated graphics.
  static constexpr const char* kDefaultInputDevicePath = "PciRoot(0x0)/Pci(0x1f,0x0)/Keyboard(0x0)";
  static constexpr const char* kDefaultOutputDevicePath = "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)";

  explicit Console(Firmware& firmware);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  struct Settings {
    std::vector<uint8_t> inputDevicePath;   // none when empty
    std::vector<uint8_t> outputDevicePath;  // none when empty
    uint32_t mode = 0;
    std::vector<std::string> keys;
    bool reportsShiftState = true;
    bool keyNotifications = true;
    // The graphics modes of the output handle's graphics output (mode 0
    // first); none: the output handle is text only.
    std::vector<DisplayResolution> graphicsModes;
  };
  // Builds the keyboard, installs the input handle (SimpleTextIn,
  // SimpleTextInEx) and the output handle (SimpleTextOut, and the graphics
  // output when the settings give modes), each with its device path when the
  // settings give one, fills ConIn/ConOut/StdErr and their handles into the
  // system table and feeds the event service's idle handler from the key
  // script. Throws std::invalid_argument for a key that is no key name or a
  // mode the screen lacks, std::runtime_error when a handle cannot be
  // installed.
  void install(const Settings& settings);

  // The last screen as text.
  std::string screenText() const { return screen_.text(); }
  // What --screen FILE.txt holds: the text, then, after a line "attributes:",
  // the attribute layer (docs/console.md).
  std::string screenFileText() const { return screen_.text() + "attributes:\n" + screen_.attributeText(); }

  ScreenBuffer& screen() { return screen_; }
  // What the screen shows now: the text cells and the graphics output's
  // framebuffer (none for a text-only console).
  ScreenSnapshot snapshot() const;
  // From now on, keeps a snapshot of every screen before it is cleared
  // (at most kMaxKeptScreens; later screens are not kept).
  void keepEveryScreen();
  static constexpr size_t kMaxKeptScreens = 1000;
  const std::vector<ScreenSnapshot>& keptScreens() const { return keptScreens_; }

  // The output handle's graphics output, nullptr for a text-only console.
  GraphicsOutput* graphics() { return graphics_.get(); }
  TextOutput& output() { return output_; }
  // nullptr until install().
  KeyboardInput* keyboard() { return keyboard_.get(); }
  EFI_HANDLE inputHandle() const { return inputHandle_; }
  EFI_HANDLE outputHandle() const { return outputHandle_; }

 private:
  Firmware& firmware_;
  ScreenBuffer screen_;
  TextOutput output_;
  std::unique_ptr<KeyboardInput> keyboard_;
  std::unique_ptr<GraphicsOutput> graphics_;
  std::vector<ScreenSnapshot> keptScreens_;
  std::vector<uint8_t> inputDevicePath_;
  std::vector<uint8_t> outputDevicePath_;
  EFI_HANDLE inputHandle_ = nullptr;
  EFI_HANDLE outputHandle_ = nullptr;
};

}  // namespace qx::host
