/*
 * Walks the description tree, gives each serial port a terminal keyed by its node's address, and
 * passes completed lines with the port's name to the sink.
 */
#include "host/devices/input/SerialTerminals.h"

#include "host/core/Firmware.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Timeline.h"

namespace qx::host {

void SerialTerminals::addBelow(DeviceNode& node) {
  for (auto& child : node.children) {
    if (child->type == "serial-port") {
      if (node.type != "pci") throw DescriptionError(child->where, "a serial port belongs under a PCI-to-ISA bridge");
      auto terminal = std::make_unique<SerialTerminal>();
      // The name is captured by value, but `this` is a plain pointer, so the SerialTerminals
      // object must stay in place while its terminals write.
      terminal->screen.setLineObserver([this, port = child->name](const std::string& line) {
        if (sink_) sink_(port, line);
      });
      // Lookups compare addresses, so nodes must not be moved or recreated afterwards.
      terminals_[child.get()] = std::move(terminal);
    }
    addBelow(*child);
  }
}

SerialTerminal* SerialTerminals::find(const DeviceNode* node) {
  auto found = terminals_.find(node);
  return found != terminals_.end() ? found->second.get() : nullptr;
}

void recordSerialLine(const std::string& port, const std::string& line) {
  Firmware::current().timeline().record("serial", {{"port", port}, {"text", line}}, port + ": " + line);
}

}  // namespace qx::host
