/*
 * Ties a screen, a keyboard and an optional graphics output to the firmware's handles, events,
 * timeline and system table. Text written through the output protocol lands in the screen buffer,
 * whose completed lines go to the timeline and then to the keyboard. The event service's idle
 * handler in turn presses the next scripted key. Installation goes from the objects to their
 * handles and last to the system table, because each step uses pointers made by the one before.
 */
#include "host/console/Console.h"

#include <stdexcept>

#include <qx/ConnectConIn.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>

#include "host/console/KeyboardInput.h"
#include "host/core/Firmware.h"
#include "host/machine/Timeline.h"

namespace qx::host {

// output_ keeps working on screen_, so screen_ has to stay declared before it in the class.
Console::Console(Firmware& firmware) : firmware_(firmware), output_(screen_) {}

// Defined here, where KeyboardInput is a complete type, as its unique_ptr needs for deletion.
Console::~Console() = default;

void Console::install(const Settings& settings) {
  // Tried before any handle exists, so an unknown mode throws with nothing installed.
  if (EFI_ERROR(output_.setMode(settings.mode))) {
    throw std::invalid_argument("the console has no text mode " + std::to_string(settings.mode));
  }
  Timeline& timeline = firmware_.timeline();
  auto countCall = [] { Firmware::enter(); };
  output_.setCallObserver(countCall);

  keyboard_ = std::make_unique<KeyboardInput>(firmware_.events(), timeline);
  keyboard_->setReportsShiftState(settings.reportsShiftState);
  keyboard_->setKeyNotifications(settings.keyNotifications);
  // The raw keyboard pointer captured here and in the idle handler stays valid as long as
  // keyboard_ is not replaced. The line is recorded before the keyboard sees it, so the timeline
  // has the text ahead of whatever the keyboard does in answer.
  screen_.setLineObserver([&timeline, keyboard = keyboard_.get()](const std::string& line) {
    timeline.record("screen", {{"text", line}}, line);
    keyboard->screenLine(line);
  });
  keyboard_->setScript(settings.keys);
  keyboard_->setCallObserver([](const char* service) { Firmware::enter(service); });
  firmware_.events().setIdleHandler([keyboard = keyboard_.get()] { return keyboard->pressNextKey(); });
  // With input consoles connected on demand, the boot manager waits in this
  // group for someone who needs a key; the first look for one is that.
  keyboard_->setFirstLookObserver([events = &firmware_.events()] {
    if (events->groupMemberCount(ConnectConInEventGroupGuid) == 0) return false;
    events->signalGroup(ConnectConInEventGroupGuid);
    return true;
  });

  // The console's handles are the console splitter's: they stand for every
  // keyboard and screen at once and so carry no device path of their own,
  // unless the description places them at one.
  inputDevicePath_ = settings.inputDevicePath;
  // The handles receive pointers into these member vectors, not copies. Changing or resizing them
  // after the installation would leave the handle database with dangling device paths.
  outputDevicePath_ = settings.outputDevicePath;
  std::vector<HandleDatabase::ProtocolInterfacePair> input = {
      {&gEfiSimpleTextInProtocolGuid, keyboard_->simpleTextIn()},
      {&gEfiSimpleTextInputExProtocolGuid, keyboard_->simpleTextInEx()},
  };
  std::vector<HandleDatabase::ProtocolInterfacePair> output = {
      {&gEfiSimpleTextOutProtocolGuid, output_.protocol()},
  };
  if (!inputDevicePath_.empty()) input.push_back({&gEfiDevicePathProtocolGuid, inputDevicePath_.data()});
  if (!outputDevicePath_.empty()) output.push_back({&gEfiDevicePathProtocolGuid, outputDevicePath_.data()});
  if (EFI_ERROR(firmware_.handles().installMultiple(&inputHandle_, input)) ||
      EFI_ERROR(firmware_.handles().installMultiple(&outputHandle_, output))) {
    throw std::runtime_error("cannot install the console handles");
  }
  // Has to follow the installation above: the graphics output is added to the output handle that
  // step created. The pool is looked up through the firmware at each request instead of being
  // bound here.
  if (!settings.graphicsModes.empty()) {
    graphics_ = std::make_unique<GraphicsOutput>(settings.graphicsModes,
                                                 [firmware = &firmware_]() -> Pool& { return firmware->pool(); });
    if (EFI_ERROR(firmware_.handles().installProtocol(&outputHandle_, gEfiGraphicsOutputProtocolGuid,
                                                      graphics_->protocol()))) {
      throw std::runtime_error("cannot install the console's graphics output");
    }
  }

  EFI_SYSTEM_TABLE* table = firmware_.systemTable();
  table->ConsoleInHandle = inputHandle_;
  table->ConIn = keyboard_->simpleTextIn();
  table->ConsoleOutHandle = outputHandle_;
  table->ConOut = output_.protocol();
  // Standard error shares the handle and protocol of ConOut, so both write to the same screen.
  table->StandardErrorHandle = outputHandle_;
  table->StdErr = output_.protocol();
  // Comes after the last write to the table, so that the console's fields are in place when it is
  // sealed.
  firmware_.sealSystemTable();
}

// Cells are stored row by row: the one at (column, row) has index row * columns + column. Pixels
// follow the same order with four bytes each, so an 800x600 mode takes 1,920,000 bytes. Without a
// graphics output the pixel part keeps its defaults.
ScreenSnapshot Console::snapshot() const {
  ScreenSnapshot shot;
  shot.columns = screen_.columns();
  shot.rows = screen_.rows();
  for (uint32_t row = 0; row < shot.rows; ++row) {
    for (uint32_t column = 0; column < shot.columns; ++column) {
      shot.characters.push_back(screen_.charAt(column, row));
      shot.attributes.push_back(screen_.attributeAt(column, row));
    }
  }
  if (graphics_) {
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *graphics_->mode().Info;
    shot.width = info.HorizontalResolution;
    shot.height = info.VerticalResolution;
    shot.pixels.reserve(static_cast<size_t>(shot.width) * shot.height * 4);
    for (uint32_t y = 0; y < shot.height; ++y) {
      for (uint32_t x = 0; x < shot.width; ++x) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = graphics_->pixel(x, y);
        shot.pixels.insert(shot.pixels.end(), {pixel.Blue, pixel.Green, pixel.Red, pixel.Reserved});
      }
    }
  }
  return shot;
}

void Console::keepEveryScreen() {
  // Captures this, which holds because a Console can be neither copied nor assigned.
  screen_.setClearObserver([this] {
    if (keptScreens_.size() < kMaxKeptScreens) keptScreens_.push_back(snapshot());
  });
}

}  // namespace qx::host
