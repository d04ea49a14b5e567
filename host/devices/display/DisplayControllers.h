#pragma once
// The display controllers of a machine description: every `pci` device of
// base class 0x03 gets a screen (its GOP modes and framebuffer) and a text
// console on it, and the ACPI _ADR of the output the driver makes for it.

#include <map>
#include <memory>
#include <vector>

#include "host/console/ScreenBuffer.h"
#include "host/console/TextOutput.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/display/GraphicsOutput.h"

namespace qx::host {

// The ACPI _ADR of a VGA output reported by the BIOS-compatible head 0:
// ACPI device-id scheme, detectable, display type VGA.
inline constexpr uint32_t kVgaOutputAdr = 0x80010100;
// Modes of a display whose entry names none; mode 0 is the one it starts in.
inline constexpr DisplayResolution kDefaultDisplayModes[] = {{800, 600}, {640, 480}, {1024, 768}, {1280, 1024}};

struct Display {
  Display(std::vector<DisplayResolution> modes, GraphicsOutput::PoolSource pool)
      : graphics(std::move(modes), std::move(pool)), text(screen) {}

  GraphicsOutput graphics;
  ScreenBuffer screen;
  TextOutput text;
  DevicePathBytes outputNode;  // AcpiAdr(...)
  // The output's handle and path while the driver runs on the controller.
  EFI_HANDLE output = nullptr;
  DevicePathBytes outputPath;
};

class DisplayControllers {
 public:
  explicit DisplayControllers(GraphicsOutput::PoolSource pool) : pool_(std::move(pool)) {}

  static bool isDisplayController(const DeviceNode& node);
  // The node of a display controller's output handle, AcpiAdr(output_adr).
  // Throws DescriptionError for an address above 32 bits.
  static DevicePathBytes outputNodeOf(const DeviceNode& node);

  // Adds a display for every display controller at or below `node`. Throws
  // DescriptionError for a wrong "modes" or "output_adr".
  void addBelow(DeviceNode& node);
  // The display of a controller, nullptr when it has none.
  Display* find(const DeviceNode* node);

 private:
  GraphicsOutput::PoolSource pool_;
  std::map<const DeviceNode*, std::unique_ptr<Display>> displays_;
};

}  // namespace qx::host
