#pragma once
// A machine for connection tests: handles with device paths and PCI
// functions, and a driver model whose connections are scripted per handle
// and recorded in order.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <uefi/Protocol/PciIo.h>
#include <uefi/Uefi.h>

#include "tests/support/DriverFixture.h"

namespace qx::test {

// One ConnectController call that reached the driver model.
struct ConnectCall {
  EFI_HANDLE controller;
  std::string remaining;  // text of the remaining path, "" for none
  bool recursive;
};

class ConnectFixture : public DriverFixture {
 protected:
  ConnectFixture();
  ~ConnectFixture() override;

  // A new handle carrying the device path of `text`.
  EFI_HANDLE addDevice(const std::string& text);
  // A new handle with the device path and a PCI function of the class code.
  EFI_HANDLE addPciDevice(const std::string& text, uint8_t baseClass, uint8_t subClass, uint8_t interface);
  // Installs a protocol (any interface) on a handle.
  void addProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface = nullptr);

  // What connecting `controller` does (run on every connection of it), and
  // what the connection returns.
  void onConnect(EFI_HANDLE controller, std::function<void()> action, EFI_STATUS result = EFI_SUCCESS);
  // What the DXE dispatcher does when it runs; it then answers EFI_SUCCESS
  // the first time and EFI_NOT_FOUND later.
  void onDispatch(std::function<void()> action);

  const std::vector<ConnectCall>& connections() const { return *calls_; }
  int dispatches() const { return *dispatches_; }

  std::vector<uint8_t> path(const std::string& text);
  std::string pathText(const void* path, size_t size);
  // The text the firmware prints for the path of `text`.
  std::string canonical(const std::string& text);
  // The value of a console variable in text form, "" when absent.
  std::string consoleVariable(std::u16string_view name);
  void setConsoleVariable(std::u16string_view name, const std::string& text);

 private:
  struct PciFunction;
  std::vector<std::unique_ptr<PciFunction>> pciFunctions_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> paths_;
  std::shared_ptr<std::vector<ConnectCall>> calls_ = std::make_shared<std::vector<ConnectCall>>();
  std::shared_ptr<std::map<EFI_HANDLE, std::pair<std::function<void()>, EFI_STATUS>>> actions_ =
      std::make_shared<std::map<EFI_HANDLE, std::pair<std::function<void()>, EFI_STATUS>>>();
  std::shared_ptr<int> dispatches_ = std::make_shared<int>(0);
};

}  // namespace qx::test
