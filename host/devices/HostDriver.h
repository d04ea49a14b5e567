#pragma once
// A simulated UEFI driver-model driver: a handle carrying its
// EFI_DRIVER_BINDING_PROTOCOL (Supported, Start, Stop) and its component
// names, so that ConnectController finds it, and the open-protocol
// information of the controllers it manages shows it as the agent.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <uefi/Protocol/ComponentName.h>
#include <uefi/Protocol/DriverBinding.h>

namespace qx::host {

class DriverModel;
class HandleDatabase;

class HostDriver {
 public:
  // `controllerProtocol`: a protocol that every controller supported() can
  // accept carries (its test fails at once without it), or nullptr. The
  // driver model skips the call for a controller without it, as a platform
  // skips drivers that cannot match a device.
  HostDriver(std::string name, uint32_t version, const EFI_GUID* controllerProtocol = nullptr);
  virtual ~HostDriver() = default;
  HostDriver(const HostDriver&) = delete;
  HostDriver& operator=(const HostDriver&) = delete;

  const std::string& name() const { return name_; }
  // The driver's image and binding handle (one handle, as for a driver
  // built into the firmware); nullptr until it is installed.
  EFI_HANDLE handle() const { return handle_; }
  const EFI_DRIVER_BINDING_PROTOCOL* binding() const { return &binding_.protocol; }
  const EFI_GUID* controllerProtocol() const { return controllerProtocol_; }

  // Installs the binding and component-name protocols on a new handle.
  EFI_STATUS install(DriverModel& model);

  // The three binding services, with the statuses the UEFI driver model gives.
  virtual EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) = 0;
  virtual EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) = 0;
  virtual EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) = 0;

  // Why a failed start() refused the controller, in words, for a driver
  // that makes volumes (a user must see why a disk gave no boot device);
  // empty when the status says enough or the driver makes none.
  virtual std::string refusalReason(EFI_STATUS startStatus) const {
    (void)startStatus;
    return {};
  }

  // The name this driver gives a controller it manages (child nullptr) or a
  // child it made; nullopt when it has none.
  virtual std::optional<std::u16string> controllerName(EFI_HANDLE controller, EFI_HANDLE child) {
    (void)controller, (void)child;
    return std::nullopt;
  }

 protected:
  // Narrows the pre-check once the driver knows what it may take (before
  // it is installed: the driver model reads it with the binding).
  void setControllerProtocol(const EFI_GUID* protocol) { controllerProtocol_ = protocol; }
  DriverModel& model() { return *model_; }
  HandleDatabase& handles();

  // Opens the controller's `protocol` BY_DRIVER for this driver; the open's status.
  EFI_STATUS openByDriver(EFI_HANDLE controller, const EFI_GUID& protocol);
  EFI_STATUS closeByDriver(EFI_HANDLE controller, const EFI_GUID& protocol);
  // Supported's test: whether the open would succeed now (the protocol is
  // given back at once); the open's error otherwise.
  EFI_STATUS probeByDriver(EFI_HANDLE controller, const EFI_GUID& protocol);

 private:
  struct Binding {
    EFI_DRIVER_BINDING_PROTOCOL protocol;
    HostDriver* owner;
  };
  struct Names2 {
    EFI_COMPONENT_NAME2_PROTOCOL protocol;
    HostDriver* owner;
  };
  struct Names1 {
    EFI_COMPONENT_NAME_PROTOCOL protocol;
    HostDriver* owner;
  };

  static EFI_STATUS EFIAPI supportedThunk(EFI_DRIVER_BINDING_PROTOCOL*, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*);
  static EFI_STATUS EFIAPI startThunk(EFI_DRIVER_BINDING_PROTOCOL*, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*);
  static EFI_STATUS EFIAPI stopThunk(EFI_DRIVER_BINDING_PROTOCOL*, EFI_HANDLE, UINTN, EFI_HANDLE*);
  static EFI_STATUS EFIAPI driverName2(EFI_COMPONENT_NAME2_PROTOCOL*, const CHAR8*, CHAR16**);
  static EFI_STATUS EFIAPI controllerName2(EFI_COMPONENT_NAME2_PROTOCOL*, EFI_HANDLE, EFI_HANDLE, const CHAR8*,
                                           CHAR16**);
  static EFI_STATUS EFIAPI driverName1(EFI_COMPONENT_NAME_PROTOCOL*, const CHAR8*, CHAR16**);
  static EFI_STATUS EFIAPI controllerName1(EFI_COMPONENT_NAME_PROTOCOL*, EFI_HANDLE, EFI_HANDLE, const CHAR8*,
                                           CHAR16**);
  // GetDriverName and GetControllerName of either protocol (Names1 or
  // Names2), which differ only in the language code they take.
  template <typename Names>
  static EFI_STATUS driverNameIn(Names* self, const char* supportedLanguage, const CHAR8* language, CHAR16** name);
  template <typename Names>
  static EFI_STATUS controllerNameIn(Names* self, const char* supportedLanguage, EFI_HANDLE controller,
                                     EFI_HANDLE child, const CHAR8* language, CHAR16** name);

  std::string name_;
  std::u16string wideName_;
  const EFI_GUID* controllerProtocol_;  // see the constructor
  DriverModel* model_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  Binding binding_{};
  Names2 names2_{};
  Names1 names1_{};
  // Names handed out stay valid for the power-on, as the protocol promises.
  std::map<std::pair<EFI_HANDLE, EFI_HANDLE>, std::u16string> givenNames_;
};

}  // namespace qx::host
