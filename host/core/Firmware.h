// One power-on of a Machine: the boot-services memory, handle database,
// events, images, volatile variables and consoles, and the system, boot- and
// runtime-services tables the driver is handed. Everything here dies with the
// power-on; the Machine around it persists.
//
// The EFIAPI thunks in the tables find the running power-on through
// Firmware::current().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <uefi/SystemTable.h>

#include "host/core/ControllerConnector.h"
#include "host/core/DxeServicesTable.h"
#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/Pool.h"
#include "host/core/VirtualClock.h"
#include "host/core/Watchdog.h"
#include "host/machine/EventDevicePath.h"

namespace qx::host {

class BootServicesTable;
class Console;
class ImageService;
class Machine;
class RuntimeServicesTable;
class Timeline;
class VariableService;

class Firmware {
 public:
  // Builds the services and tables and makes this the current firmware.
  explicit Firmware(Machine& machine);
  ~Firmware();
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  // The firmware whose power-on is running. Throws std::logic_error when none is.
  static Firmware& current();
  // The same, or nullptr when none is (devices tested on their own).
  static Firmware* running();
  // current() for a thunk: also counts the service call (see
  // setServiceCallObserver), and for the report of a native image running
  // it, by the name of the calling function.
  static Firmware& enter(const char* service = __builtin_FUNCTION());

  Machine& machine() { return machine_; }
  Timeline& timeline();
  VirtualClock& clock() { return clock_; }
  Pool& pool() { return pool_; }
  HandleDatabase& handles() { return handles_; }
  EventService& events() { return events_; }
  ImageService& images() { return *images_; }
  VariableService& variables() { return *variables_; }
  Console& console() { return *console_; }
  DxeServicesTable& dxeServices() { return dxe_; }
  Watchdog& watchdog() { return watchdog_; }

  EFI_SYSTEM_TABLE* systemTable() { return &systemTable_; }
  EFI_BOOT_SERVICES* bootServices();
  EFI_RUNTIME_SERVICES* runtimeServices();

  // Adds, replaces or (table == nullptr) removes a configuration table.
  void installConfigurationTable(const EFI_GUID& guid, void* table);
  // InstallConfigurationTable: EFI_INVALID_PARAMETER for a NULL GUID,
  // EFI_NOT_FOUND when removing a table that is not there. A change signals
  // the event group of the table's GUID.
  EFI_STATUS setConfigurationTable(const EFI_GUID* guid, void* table);
  // nullptr when no such table is installed.
  void* configurationTable(const EFI_GUID& guid) const;
  // Recomputes the system table's CRC32 after host code changed a field.
  void sealSystemTable();

  // Called at the start of every boot service call; the runner's guard may
  // end the boot by throwing from it.
  void setServiceCallObserver(std::function<void()> observer) { serviceCallObserver_ = std::move(observer); }

  // The handle's device path as an event keeps it (no path: none).
  EventDevicePath devicePathOf(EFI_HANDLE handle) const;
  // The driver model behind ConnectController/DisconnectController; by
  // default a machine without drivers.
  void setControllerConnector(std::unique_ptr<ControllerConnector> connector);

  // ConnectController: EFI_INVALID_PARAMETER for a controller that is not a
  // handle, otherwise the connector's status. Recorded as "connect".
  EFI_STATUS connectController(EFI_HANDLE controller, EFI_HANDLE* driverImages,
                               EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, bool recursive);
  // DisconnectController: EFI_INVALID_PARAMETER for a controller that is not
  // a handle or a driver image or child given that is not one; otherwise the
  // connector's status. Recorded as "disconnect".
  EFI_STATUS disconnectController(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child);

  // ExitBootServices: EFI_INVALID_PARAMETER when mapKey is not the current
  // memory map's key. Otherwise signals the before-exit and exit-boot-services
  // groups, records "exit-boot-services" and ends the boot
  // (BootEnd{OsLoader}); it does not return.
  EFI_STATUS exitBootServices(EFI_HANDLE image, UINTN mapKey);

  // GetNextMonotonicCount.
  uint64_t nextMonotonicCount() { return ++monotonicCount_; }

  // Names an event group for the timeline's "event-group" events; the UEFI
  // and PI groups are named already.
  void nameEventGroup(const EFI_GUID& group, std::string name);

  // Keeps a host object (a protocol's backing object, a device) alive for
  // exactly this power-on; objects kept later are destroyed first, and all of
  // them before the services they were installed into.
  template <typename T>
  T& keep(std::unique_ptr<T> object) {
    T& kept = *object;
    kept_.push_back(Kept{std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object))});
    return kept;
  }
  // The newest object of exactly type T that keep() holds, or nullptr: how
  // host code finds a service another installer set up (the MMIO windows,
  // the HOB list). A newer one stands in for an older one, so a test can
  // replace a service the platform installed.
  template <typename T>
  T* kept() const {
    for (auto entry = kept_.rbegin(); entry != kept_.rend(); ++entry) {
      if (entry->type == std::type_index(typeid(T))) return static_cast<T*>(entry->object.get());
    }
    return nullptr;
  }

 private:
  // Makes the firmware current for exactly its lifetime, members included.
  struct CurrentScope {
    explicit CurrentScope(Firmware* firmware);
    ~CurrentScope();
    Firmware* previous;
  };

  void recordEventGroup(const EFI_GUID& group);
  void watchdogExpired(const Watchdog::Expiry& expiry);

  Machine& machine_;
  VirtualClock clock_;
  CurrentScope scope_;
  Pool pool_;
  EventService events_;
  HandleDatabase handles_;
  Watchdog watchdog_;
  DxeServicesTable dxe_;
  std::unique_ptr<ControllerConnector> connector_;
  std::unique_ptr<BootServicesTable> bootServices_;
  std::unique_ptr<RuntimeServicesTable> runtimeServices_;
  std::vector<EFI_CONFIGURATION_TABLE> configurationTables_;
  std::u16string firmwareVendor_;
  EFI_SYSTEM_TABLE systemTable_{};
  std::map<std::string, std::string> groupNames_;  // by GUID text
  std::function<void()> serviceCallObserver_;
  uint64_t monotonicCount_ = 0;
  std::unique_ptr<VariableService> variables_;
  std::unique_ptr<ImageService> images_;
  std::unique_ptr<Console> console_;
  struct Kept {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  std::vector<Kept> kept_;  // see keep()
};

}  // namespace qx::host
