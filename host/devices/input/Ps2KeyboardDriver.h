#pragma once
// The driver of the PS/2 keyboard behind a PCI-to-ISA/LPC bridge: started on
// the bridge's PCI I/O, it makes the keyboard's handle, the bridge's path +
// Acpi(PNP0303,uid), carrying simple text input and simple text input ex of
// the machine's keyboard, the one the key script types on.

#include <functional>

#include "host/console/KeyboardInput.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/HostDriver.h"

namespace qx::host {

class Ps2KeyboardDriver final : public HostDriver {
 public:
  // The machine's keyboard; nullptr when the power-on has none yet.
  using KeyboardSource = std::function<KeyboardInput*()>;

  explicit Ps2KeyboardDriver(KeyboardSource keyboard)
      : HostDriver("PS/2 Keyboard Driver", 0x10), keyboard_(std::move(keyboard)) {}

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

 private:
  DeviceNode* bridgeNode(EFI_HANDLE controller);

  KeyboardSource keyboard_;
};

// The keyboard of the console of the power-on that is running.
KeyboardInput* currentConsoleKeyboard();

}  // namespace qx::host
