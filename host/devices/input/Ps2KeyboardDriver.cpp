#include "host/devices/input/Ps2KeyboardDriver.h"

#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>

#include "host/console/Console.h"
#include "host/core/Firmware.h"

namespace qx::host {

KeyboardInput* currentConsoleKeyboard() { return Firmware::current().console().keyboard(); }

std::vector<HandleDatabase::ProtocolInterfacePair> Ps2KeyboardDriver::protocolsOf(DeviceNode&) {
  KeyboardInput* keyboard = keyboard_();
  return {{&gEfiSimpleTextInProtocolGuid, keyboard->simpleTextIn()},
          {&gEfiSimpleTextInputExProtocolGuid, keyboard->simpleTextInEx()}};
}

}  // namespace qx::host
