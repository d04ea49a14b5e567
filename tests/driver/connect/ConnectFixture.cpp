/*
 * Builds the simulated machine behind the connection tests. The constructor gives the firmware a
 * scripted connector and a scripted dispatcher; both look up their action in one map, where the
 * null handle stands for the dispatcher. The connector shares the call list and the map with the
 * fixture, so scripts set later in a test take effect at once. Device handles carry real device
 * path bytes made from text, and PCI functions answer configuration reads from a small array.
 */
#include "tests/driver/connect/ConnectFixture.h"

#include <cstring>

#include "driver/core/DriverState.h"
#include "host/core/ControllerConnector.h"
#include "host/devicepath/DevicePathText.h"

namespace qx::test {

namespace {

using Actions = std::map<EFI_HANDLE, std::pair<std::function<void()>, EFI_STATUS>>;

class ScriptedConnector final : public host::ControllerConnector {
 public:
  ScriptedConnector(std::shared_ptr<std::vector<ConnectCall>> calls,
                    std::shared_ptr<Actions> actions)
      : calls_(std::move(calls)), actions_(std::move(actions)) {}

  EFI_STATUS connect(EFI_HANDLE controller, EFI_HANDLE*, EFI_DEVICE_PATH_PROTOCOL* remaining, bool recursive) override {
    std::string text;
    if (remaining != nullptr) text = host::devicePathToText(remaining, 4096);
    // Recorded before the script is consulted, so calls without an action are listed too, and
    // connections made inside an action come after this one.
    calls_->push_back({controller, text, recursive});
    auto action = actions_->find(controller);
    if (action == actions_->end()) return EFI_NOT_FOUND;
    // The function runs in place in the map. It may script other handles, since inserting into a
    // std::map keeps iterators valid, but must not replace its own entry while it runs.
    action->second.first();
    return action->second.second;
  }
  EFI_STATUS disconnect(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) override { return EFI_SUCCESS; }

 private:
  std::shared_ptr<std::vector<ConnectCall>> calls_;
  std::shared_ptr<Actions> actions_;
};

}  // namespace

struct ConnectFixture::PciFunction {
  // Has to stay the first member, because readConfig casts the protocol pointer back to the
  // PciFunction.
  EFI_PCI_IO_PROTOCOL protocol{};
  uint8_t config[256]{};

  static EFI_STATUS EFIAPI readConfig(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset,
                                      UINTN count, VOID* buffer) {
    auto* function = reinterpret_cast<PciFunction*>(self);
    // The low two bits of the width give the unit size: 32-bit width is 2, so 1 << 2 is 4 bytes.
    // Masking gives the FIFO and fill widths the same sizes.
    const size_t unit = size_t{1} << (width & 3);
    if (offset + unit * count > sizeof(function->config)) return EFI_UNSUPPORTED;
    std::memcpy(buffer, function->config + offset, unit * count);
    return EFI_SUCCESS;
  }
};

ConnectFixture::ConnectFixture() {
  firmware().setControllerConnector(std::make_unique<ScriptedConnector>(calls_, actions_));
  firmware().dxeServices().setDispatcher([this] {
    ++*dispatches_;
    auto action = actions_->find(nullptr);
    // The count is already raised here, so the action runs on the first dispatch only.
    if (action == actions_->end() || *dispatches_ > 1) return EFI_STATUS{EFI_NOT_FOUND};
    action->second.first();
    return EFI_STATUS{EFI_SUCCESS};
  });
  InitializeDriverState();
}

ConnectFixture::~ConnectFixture() = default;

std::vector<uint8_t> ConnectFixture::path(const std::string& text) { return host::devicePathFromText(text); }

std::string ConnectFixture::pathText(const void* path, size_t size) {
  return host::devicePathToText(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path), size);
}

std::string ConnectFixture::canonical(const std::string& text) {
  return text.empty() ? text : host::devicePathToText(path(text));
}

EFI_HANDLE ConnectFixture::addDevice(const std::string& text) {
  // The handle database gets a pointer to these bytes, so each path has its own heap vector, which
  // stays put when paths_ grows.
  paths_.push_back(std::make_unique<std::vector<uint8_t>>(path(text)));
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(firmware().handles().installProtocol(&handle, gEfiDevicePathProtocolGuid, paths_.back()->data()),
            EFI_SUCCESS);
  return handle;
}

EFI_HANDLE ConnectFixture::addPciDevice(const std::string& text, uint8_t baseClass, uint8_t subClass,
                                        uint8_t interface) {
  EFI_HANDLE handle = addDevice(text);
  auto function = std::make_unique<PciFunction>();
  function->protocol.Pci.Read = PciFunction::readConfig;
  // Offsets 0x09 to 0x0B hold the class code: programming interface, subclass and base class. The
  // other bytes stay zero.
  function->config[0x09] = interface;
  function->config[0x0A] = subClass;
  function->config[0x0B] = baseClass;
  addProtocol(handle, gEfiPciIoProtocolGuid, &function->protocol);
  pciFunctions_.push_back(std::move(function));
  return handle;
}

void ConnectFixture::addProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  EXPECT_EQ(firmware().handles().installProtocol(&handle, protocol, interface), EFI_SUCCESS);
}

void ConnectFixture::onConnect(EFI_HANDLE controller, std::function<void()> action, EFI_STATUS result) {
  (*actions_)[controller] = {std::move(action), result};
}

void ConnectFixture::onDispatch(std::function<void()> action) { (*actions_)[nullptr] = {std::move(action), EFI_SUCCESS}; }

std::string ConnectFixture::consoleVariable(std::u16string_view name) {
  auto value = variable(name, gEfiGlobalVariableGuid);
  if (!value) return "";
  return host::devicePathToText(*value);
}

void ConnectFixture::setConsoleVariable(std::u16string_view name, const std::string& text) {
  setVariable(name, gEfiGlobalVariableGuid, path(text));
}

}  // namespace qx::test
