#pragma once
// The serial terminals of a machine description: a `serial-port` below a
// PCI-to-ISA/LPC bridge is a 16550 UART with a PC-ANSI terminal on it. What
// the firmware writes to the terminal is kept in a screen of cells, and
// every line it completes goes to the line sink (the timeline's "serial").

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/console/ScreenBuffer.h"
#include "host/console/TextOutput.h"
#include "host/devices/DeviceNode.h"

namespace qx::host {

struct SerialTerminal {
  SerialTerminal() : text(screen) {}
  ScreenBuffer screen;
  TextOutput text;
};

class SerialTerminals {
 public:
  // Told of every line a terminal completes: the port's name and the line.
  using LineSink = std::function<void(const std::string& port, const std::string& line)>;

  explicit SerialTerminals(LineSink sink) : sink_(std::move(sink)) {}

  // Adds a terminal for every serial port at or below `node`. Throws
  // DescriptionError for a serial port that is not below a `pci` bridge.
  void addBelow(DeviceNode& node);
  SerialTerminal* find(const DeviceNode* node);

 private:
  LineSink sink_;
  std::map<const DeviceNode*, std::unique_ptr<SerialTerminal>> terminals_;
};

// The sink of a running power-on: records "serial" {port, text} on its timeline.
void recordSerialLine(const std::string& port, const std::string& line);

}  // namespace qx::host
