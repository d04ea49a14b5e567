/*
 * Checks how LoadDriverOptions treats a list of driver options: which ones it loads, starts and
 * leaves resident. Each added entry gets its own simulated device holding a PE image with a chosen
 * subsystem and return status. The results are read from the entry's status, the device's call
 * count and the number of loaded images.
 */
#include "driver/boot/DriverOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/boot/BootLoadOption.h"
#include "driver/core/DriverState.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "host/images/PeBuilder.h"
#include "tests/driver/boot/TestBootDevices.h"
#include "tests/support/DriverFixture.h"

namespace {

using qx::test::Bytes;

// Preset in each entry, so an entry that was never started can be told from one that ran.
constexpr EFI_STATUS kNotStarted = EFI_NOT_STARTED;

class DriverOptionsTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override { InitializeDriverState(); }
  void TearDown() override {
    FreeLoadOptionExitData(entries_.data(), entries_.size());
    for (BDS_LOAD_OPTION& entry : entries_) FreeLoadOption(&entry);
  }

  void add(UINT32 attributes, uint16_t subsystem, const char* status) {
    // Taken before the entry is added: the first entry gets node 1 but option number 0.
    uint8_t id = static_cast<uint8_t>(entries_.size() + 1);
    Bytes path = qx::test::join({qx::test::testDeviceNode(id), qx::test::endOfPath()});
    // Held by pointer, so a device keeps its address when the vector grows.
    devices_.push_back(std::make_unique<qx::test::LoadFileDevice>(
        path, qx::host::PeBuilder().subsystem(subsystem).behaviour({{"status", status}}).build()));
    entries_.emplace_back();
    ASSERT_EQ(InitializeLoadOption(&entries_.back(), entries_.size() - 1, LoadOptionTypeDriver, attributes, u"Driver",
                                   qx::test::asPath(path), nullptr, 0, nullptr),
              EFI_SUCCESS);
    entries_.back().Status = kNotStarted;
  }

  size_t loadedImages() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // A failed lookup, including one that finds no handle, counts as zero; on success the caller
    // owns the buffer and frees it.
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &count, &handles))) {
      return 0;
    }
    FreePool(handles);
    return count;
  }

  std::vector<BDS_LOAD_OPTION> entries_;
  std::vector<std::unique_ptr<qx::test::LoadFileDevice>> devices_;
};

TEST_F(DriverOptionsTest, StartsActiveDriversAndUnloadsApplicationsUnstarted) {
  add(LOAD_OPTION_ACTIVE, qx::host::pe::kSubsystemEfiBootServiceDriver, "EFI_SUCCESS");
  add(LOAD_OPTION_ACTIVE, qx::host::pe::kSubsystemEfiApplication, "EFI_SUCCESS");
  add(0, qx::host::pe::kSubsystemEfiBootServiceDriver, "EFI_SUCCESS");
  add(LOAD_OPTION_ACTIVE, qx::host::pe::kSubsystemEfiRuntimeDriver, "EFI_DEVICE_ERROR");
  // Taken as a baseline, since images may be loaded before the call. Of the four entries just the
  // first adds one: the second is unloaded, the third never loaded, and the fourth returns an
  // error.
  size_t before = loadedImages();

  LoadDriverOptions(entries_.data(), entries_.size());

  EXPECT_EQ(entries_[0].Status, EFI_SUCCESS);
  EXPECT_EQ(entries_[1].Status, kNotStarted);
  EXPECT_EQ(entries_[2].Status, kNotStarted);
  EXPECT_EQ(entries_[3].Status, EFI_DEVICE_ERROR);
  EXPECT_EQ(devices_[2]->calls(), 0);
  // The driver that succeeded stays resident; the application is gone.
  EXPECT_EQ(loadedImages(), before + 1);
  // Drivers are loaded with the boot policy FALSE, whereas a boot option asks with TRUE.
  EXPECT_FALSE(devices_[0]->lastBootPolicy());
  EXPECT_FALSE(firmware().watchdog().armed());
}

}  // namespace
