#include "host/devices/DriverModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/VirtualClock.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kControllerProtocol = {0xD1D1D1D1, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

// A binding that takes every controller and counts its starts, which end
// with `result`.
struct CountingBinding {
  EFI_DRIVER_BINDING_PROTOCOL protocol{supported, start, stop, 0x10, nullptr, nullptr};
  int starts = 0;
  EFI_STATUS result = EFI_SUCCESS;

  static EFI_STATUS EFIAPI supported(EFI_DRIVER_BINDING_PROTOCOL*, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*) {
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI start(EFI_DRIVER_BINDING_PROTOCOL* self, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*) {
    auto* binding = reinterpret_cast<CountingBinding*>(self);
    ++binding->starts;
    return binding->result;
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

constexpr EFI_GUID kMadeProtocol = {0xD1D1D1D1, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// A host driver that takes controllers carrying `needs` and records the
// controllers its supported() was asked about. With `makes`, its start puts
// that protocol on the controller.
class RecordingDriver final : public HostDriver {
 public:
  RecordingDriver(uint32_t version, const EFI_GUID* needs, const EFI_GUID* makes = nullptr)
      : HostDriver("Recording Driver", version, needs), makes_(makes) {}

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) override {
    asked.push_back(controller);
    return started.empty() || started.back() != controller ? EFI_SUCCESS : EFI_ALREADY_STARTED;
  }
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) override {
    started.push_back(controller);
    if (makes_ == nullptr) return EFI_SUCCESS;
    return handles().installProtocol(&controller, *makes_, &made_);
  }
  EFI_STATUS stop(EFI_HANDLE, std::span<const EFI_HANDLE>) override { return EFI_SUCCESS; }

  std::vector<EFI_HANDLE> asked, started;

 private:
  const EFI_GUID* makes_;
  int made_ = 0;
};

// A driver that names its controller protocol is not asked about controllers
// without it, and is asked as soon as a driver started before it in the same
// connect has put the protocol there.
TEST_F(DriverModelTest, DriversAreAskedOnlyAboutControllersWithTheirProtocol) {
  int other = 0;
  EFI_HANDLE bare = nullptr;
  ASSERT_EQ(handles_.installProtocol(&bare, kMadeProtocol, &other), EFI_SUCCESS);
  auto& maker = static_cast<RecordingDriver&>(
      model_.addDriver(std::make_unique<RecordingDriver>(0x20, &kControllerProtocol, &kMadeProtocol)));
  auto& user = static_cast<RecordingDriver&>(model_.addDriver(std::make_unique<RecordingDriver>(0x10, &kMadeProtocol)));

  ASSERT_EQ(connect(), EFI_SUCCESS);
  EXPECT_EQ(maker.started, std::vector<EFI_HANDLE>{controller_});
  EXPECT_EQ(user.started, std::vector<EFI_HANDLE>{controller_}) << "the protocol made by the first start counts";

  ASSERT_EQ(model_.connect(bare, nullptr, nullptr, false), EFI_SUCCESS);
  EXPECT_EQ(std::count(maker.asked.begin(), maker.asked.end(), bare), 0);
  EXPECT_EQ(user.started, (std::vector<EFI_HANDLE>{controller_, bare}));
}

// Past the 64 bindings the pre-check index holds, every binding is still
// tried in order, and the pre-check still holds.
TEST_F(DriverModelTest, AMachineWithManyDriversTriesThemAll) {
  std::vector<CountingBinding> refusing(70);
  for (CountingBinding& binding : refusing) {
    binding.result = EFI_UNSUPPORTED;
    EFI_HANDLE driver = nullptr;
    ASSERT_EQ(handles_.installProtocol(&driver, gEfiDriverBindingProtocolGuid, &binding.protocol), EFI_SUCCESS);
  }
  auto& other =
      static_cast<RecordingDriver&>(model_.addDriver(std::make_unique<RecordingDriver>(0x01, &kMadeProtocol)));
  auto& taker =
      static_cast<RecordingDriver&>(model_.addDriver(std::make_unique<RecordingDriver>(0x01, &kControllerProtocol)));
  EXPECT_EQ(connect(), EFI_SUCCESS);
  EXPECT_TRUE(std::all_of(refusing.begin(), refusing.end(), [](const CountingBinding& b) { return b.starts == 1; }));
  EXPECT_TRUE(other.asked.empty());
  EXPECT_EQ(taker.started, std::vector<EFI_HANDLE>{controller_});
}

// A start that fails for want of memory or with a device error says the
// controller is there; any other failure is no driver for it.
TEST_F(DriverModelTest, AFailedStartIsReportedWhenItMeansTheDeviceIsThere) {
  const std::pair<EFI_STATUS, EFI_STATUS> cases[] = {
      {EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES},
      {EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
      {EFI_UNSUPPORTED, EFI_NOT_FOUND},
      {EFI_ALREADY_STARTED, EFI_NOT_FOUND},
  };
  for (const auto& [start, connected] : cases) {
    CountingBinding failing, working;
    failing.result = start;
    EFI_HANDLE driver = nullptr;
    ASSERT_EQ(handles_.installProtocol(&driver, gEfiDriverBindingProtocolGuid, &failing.protocol), EFI_SUCCESS);
    EXPECT_EQ(connect(), connected) << start;
    EFI_HANDLE second = nullptr;
    ASSERT_EQ(handles_.installProtocol(&second, gEfiDriverBindingProtocolGuid, &working.protocol), EFI_SUCCESS);
    EXPECT_EQ(connect(), EFI_SUCCESS) << "another driver that starts wins";
    ASSERT_EQ(handles_.uninstallProtocol(driver, gEfiDriverBindingProtocolGuid, &failing.protocol), EFI_SUCCESS);
    ASSERT_EQ(handles_.uninstallProtocol(second, gEfiDriverBindingProtocolGuid, &working.protocol), EFI_SUCCESS);
  }
}

// A host driver that takes a controller when it can open its protocol by
// driver, counting how often it was asked.
class ProbingDriver final : public HostDriver {
 public:
  ProbingDriver() : HostDriver("Probing Driver", 0x10, &kControllerProtocol) {}
  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) override {
    ++asked;
    return probeByDriver(controller, kControllerProtocol);
  }
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) override {
    ++starts;
    return openByDriver(controller, kControllerProtocol);
  }
  EFI_STATUS stop(EFI_HANDLE, std::span<const EFI_HANDLE>) override { return EFI_SUCCESS; }

  int asked = 0, starts = 0;
};

// A connect-all comes back to a controller once per ancestor and pass: while
// nothing a driver's Supported reads has changed, the drivers that refused it
// are not asked again; a new interface anywhere, or a driver open on the
// controller let go, has them asked again.
TEST_F(DriverModelTest, DriversThatRefusedAControllerAreAskedAgainOnlyOnceSomethingChanged) {
  auto& driver = static_cast<ProbingDriver&>(model_.addDriver(std::make_unique<ProbingDriver>()));
  EFI_HANDLE holder = nullptr;
  int holderInterface = 0;
  ASSERT_EQ(handles_.installProtocol(&holder, kMadeProtocol, &holderInterface), EFI_SUCCESS);
  void* interface = nullptr;
  ASSERT_EQ(handles_.openProtocol(controller_, &kControllerProtocol, &interface, holder, nullptr,
                                  EFI_OPEN_PROTOCOL_EXCLUSIVE),
            EFI_SUCCESS);

  EXPECT_EQ(connect(), EFI_NOT_FOUND);
  EXPECT_EQ(connect(), EFI_NOT_FOUND);
  EXPECT_EQ(driver.asked, 1);
  EXPECT_EQ(model_.connect(controller_, nullptr, nullptr, true), EFI_NOT_FOUND);
  EXPECT_EQ(driver.asked, 1) << "a recursive connect is the same question";

  EFI_HANDLE unrelated = nullptr;
  ASSERT_EQ(handles_.installProtocol(&unrelated, kMadeProtocol, &holderInterface), EFI_SUCCESS);
  EXPECT_EQ(connect(), EFI_NOT_FOUND);
  EXPECT_EQ(driver.asked, 2);

  ASSERT_EQ(handles_.closeProtocol(controller_, &kControllerProtocol, holder, nullptr), EFI_SUCCESS);
  EXPECT_EQ(connect(), EFI_SUCCESS);
  EXPECT_EQ(driver.asked, 3);
  EXPECT_EQ(driver.starts, 1);
}

}  // namespace
}  // namespace qx::host
