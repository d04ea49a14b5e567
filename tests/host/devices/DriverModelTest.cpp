#include "host/devices/DriverModel.h"

#include <gtest/gtest.h>

#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/VirtualClock.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kControllerProtocol = {0xD1D1D1D1, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

// A binding that takes every controller and counts its starts.
struct CountingBinding {
  EFI_DRIVER_BINDING_PROTOCOL protocol{supported, start, stop, 0x10, nullptr, nullptr};
  int starts = 0;

  static EFI_STATUS EFIAPI supported(EFI_DRIVER_BINDING_PROTOCOL*, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*) {
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI start(EFI_DRIVER_BINDING_PROTOCOL* self, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*) {
    ++reinterpret_cast<CountingBinding*>(self)->starts;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI stop(EFI_DRIVER_BINDING_PROTOCOL*, EFI_HANDLE, UINTN, EFI_HANDLE*) { return EFI_SUCCESS; }
};

class DriverModelTest : public ::testing::Test {
 protected:
  EFI_STATUS connect() { return model_.connect(controller_, nullptr, nullptr, false); }

  VirtualClock clock_;
  EventService events_{clock_};
  HandleDatabase handles_{events_};
  DriverModel model_{handles_, nullptr};
  int controllerInterface_ = 0;
  EFI_HANDLE controller_ = [this] {
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(handles_.installProtocol(&handle, kControllerProtocol, &controllerInterface_), EFI_SUCCESS);
    return handle;
  }();
};

// The bindings a connect tries are those installed when it runs, however
// often the same set was tried before.
TEST_F(DriverModelTest, ConnectTriesTheBindingsInstalledNow) {
  EXPECT_EQ(connect(), EFI_NOT_FOUND);

  CountingBinding first, second;
  EFI_HANDLE driver = nullptr;
  ASSERT_EQ(handles_.installProtocol(&driver, gEfiDriverBindingProtocolGuid, &first.protocol), EFI_SUCCESS);
  EXPECT_EQ(connect(), EFI_SUCCESS);
  EXPECT_EQ(connect(), EFI_SUCCESS);
  EXPECT_EQ(first.starts, 2);

  ASSERT_EQ(handles_.reinstallProtocol(driver, gEfiDriverBindingProtocolGuid, &first.protocol, &second.protocol),
            EFI_SUCCESS);
  EXPECT_EQ(connect(), EFI_SUCCESS);
  EXPECT_EQ(first.starts, 2) << "a replaced binding is not called again";
  EXPECT_EQ(second.starts, 1);

  ASSERT_EQ(handles_.uninstallProtocol(driver, gEfiDriverBindingProtocolGuid, &second.protocol), EFI_SUCCESS);
  EXPECT_EQ(connect(), EFI_NOT_FOUND);
  EXPECT_EQ(second.starts, 1);
}

}  // namespace
}  // namespace qx::host
