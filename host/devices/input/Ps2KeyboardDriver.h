#pragma once
// The driver of the PS/2 keyboard behind a PCI-to-ISA/LPC bridge: it makes
// the keyboard's handle, the bridge's path + Acpi(PNP0303,uid), carrying
// simple text input and simple text input ex of the machine's keyboard, the
// one the key script types on.

#include <functional>

#include "host/console/KeyboardInput.h"
#include "host/devices/input/IsaDeviceDriver.h"

namespace qx::host {

class Ps2KeyboardDriver final : public IsaDeviceDriver {
 public:
  // The machine's keyboard; nullptr when the power-on has none yet.
  using KeyboardSource = std::function<KeyboardInput*()>;

  explicit Ps2KeyboardDriver(KeyboardSource keyboard)
      : IsaDeviceDriver("PS/2 Keyboard Driver", "ps2-keyboard"), keyboard_(std::move(keyboard)) {}

 private:
  bool ready() override { return keyboard_ && keyboard_() != nullptr; }
  std::vector<HandleDatabase::ProtocolInterfacePair> protocolsOf(DeviceNode& child) override;

  KeyboardSource keyboard_;
};

// The keyboard of the console of the power-on that is running.
KeyboardInput* currentConsoleKeyboard();

}  // namespace qx::host
