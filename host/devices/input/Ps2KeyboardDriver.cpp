/*
 * Puts the running machine's keyboard on its ISA handle as the two text input protocols. The first
 * start builds the protocol list in installed_, and detach uninstalls from that same list, so
 * GUIDs and interface pointers match what was installed.
 */
#include "host/devices/input/Ps2KeyboardDriver.h"

#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>

#include "host/console/Console.h"
#include "host/core/Firmware.h"

namespace qx::host {

KeyboardInput* currentConsoleKeyboard() { return Firmware::current().console().keyboard(); }

EFI_STATUS Ps2KeyboardDriver::attach(EFI_HANDLE controller, IsaIo&, const EFI_DEVICE_PATH_PROTOCOL*, bool first) {
  if (!first) return EFI_SUCCESS;
  // Not null here: start calls ready before attach.
  KeyboardInput* keyboard = keyboard_();
  installed_ = {{&gEfiSimpleTextInProtocolGuid, keyboard->simpleTextIn()},
                {&gEfiSimpleTextInputExProtocolGuid, keyboard->simpleTextInEx()}};
  EFI_HANDLE handle = controller;
  return handles().installMultiple(&handle, installed_);
}

EFI_STATUS Ps2KeyboardDriver::detach(EFI_HANDLE controller, IsaIo&, std::span<const EFI_HANDLE>) {
  EFI_STATUS status = handles().uninstallMultiple(controller, installed_);
  // An error makes stop return before it closes the ISA I/O, so the controller stays bound.
  return EFI_ERROR(status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

}  // namespace qx::host
