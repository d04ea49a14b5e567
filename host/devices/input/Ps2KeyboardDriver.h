#pragma once
// The driver of the PS/2 keyboard: it binds the keyboard's ISA handle,
// the bridge's path + Acpi(PNP0303,uid), and installs on it simple text
// input and simple text input ex of the machine's keyboard, the one the key
// script types on.

#include <functional>

#include "host/console/KeyboardInput.h"
#include "host/core/HandleDatabase.h"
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
  EFI_STATUS attach(EFI_HANDLE controller, IsaIo& io, const EFI_DEVICE_PATH_PROTOCOL* remaining, bool first) override;
  EFI_STATUS detach(EFI_HANDLE controller, IsaIo& io, std::span<const EFI_HANDLE> children) override;

  // What attach installed, for detach to take away.
  std::vector<HandleDatabase::ProtocolInterfacePair> installed_;

  KeyboardSource keyboard_;
};

// The keyboard of the console of the power-on that is running.
KeyboardInput* currentConsoleKeyboard();

}  // namespace qx::host
