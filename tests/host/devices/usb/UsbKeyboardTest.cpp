/*
 * Plugs a described USB device into a host controller and checks which devices the keyboard driver
 * takes and how scripted keys arrive. plugIn() registers the device and installs its protocols on
 * a new handle, as a bus driver would. The test then has model_ connect that handle, and the
 * driver adds its text input protocols to it.
 */
#include "host/devices/usb/UsbKeyboardDriver.h"

#include <gtest/gtest.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>

#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/Pool.h"
#include "host/core/VirtualClock.h"
#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/DriverModel.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Timeline.h"

namespace qx::host {
namespace {

// A global because the notification function receives only the key data and no context pointer; a
// test resets it before counting.
int gNotified = 0;
EFI_STATUS EFIAPI countNotification(EFI_KEY_DATA*) {
  ++gNotified;
  return EFI_SUCCESS;
}

// A USB device on a host controller, its handle made as the bus driver
// makes it, with only the keyboard driver installed.
class UsbKeyboard : public ::testing::Test {
 protected:
  // Works on children[0] throughout, so it serves one device per fixture.
  EFI_HANDLE plugIn(const nlohmann::json& spec) {
    controller_.type = "pci";
    controller_.where = "$.devices[0].children[0]";
    controller_.spec = {{"class", "0x0C0330"}};
    auto device = std::make_unique<DeviceNode>();
    device->type = "usb-device";
    device->where = controller_.where + ".children[0]";
    device->spec = spec;
    device->parent = &controller_;
    device->path = devicePathFromText("PciRoot(0x0)/Pci(0x14,0x0)/USB(1,0)");
    controller_.children.push_back(std::move(device));
    // Has to come before the find() below, whose result is dereferenced to reach the USB I/O
    // interface.
    devices_.addBelow(controller_, "/");
    // The unique_ptr has been moved from, so the node is reached through its owner. Its address
    // stays the same, and devices_ looks the device up by that address.
    DeviceNode& node = *controller_.children[0];
    const HandleDatabase::ProtocolInterfacePair protocols[] = {
        {&gEfiDevicePathProtocolGuid, node.path.data()},
        {&gEfiUsbIoProtocolGuid, devices_.find(&node)->usb->protocol()},
        {&kDeviceNodeProtocolGuid, &node},
    };
    EXPECT_EQ(handles_.installMultiple(&node.handle, protocols), EFI_SUCCESS);
    return node.handle;
  }

  // The order of these members matters: events_ is built on clock_, handles_ on events_, and the
  // driver's factory uses events_ and timeline_. Destruction runs the other way, so the model goes
  // before what it uses.
  VirtualClock clock_;
  EventService events_{clock_};
  HandleDatabase handles_{events_};
  Timeline timeline_;
  Pool pool_;
  DeviceNode controller_;
  UsbDevices devices_{[this]() -> Pool& { return pool_; }};
  DriverModel model_{handles_, nullptr};
  HostDriver& driver_ = model_.addDriver(std::make_unique<UsbKeyboardDriver>(
      devices_, [this] { return std::make_unique<KeyboardInput>(events_, timeline_); }));
};

TEST_F(UsbKeyboard, BootKeyboardTypesItsScriptThroughTextInputEx) {
  // Class 3, subclass 1, protocol 1 is a HID boot keyboard in the USB numbering.
  EFI_HANDLE keyboard = plugIn({{"class", 3u}, {"subclass", 1u}, {"protocol", 1u}, {"keys", {"F2", "Ctrl+c"}}});
  EXPECT_FALSE(handles_.hasProtocol(keyboard, gEfiSimpleTextInputExProtocolGuid));
  ASSERT_EQ(model_.connect(keyboard, nullptr, nullptr, false), EFI_SUCCESS);
  EXPECT_EQ(model_.driversOf(keyboard), std::vector<EFI_HANDLE>{driver_.handle()});
  auto* in = static_cast<EFI_SIMPLE_TEXT_INPUT_PROTOCOL*>(handles_.find(keyboard, gEfiSimpleTextInProtocolGuid));
  auto* inEx =
      static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*>(handles_.find(keyboard, gEfiSimpleTextInputExProtocolGuid));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(inEx, nullptr);

  // A notification for Ctrl+C with the shift state it must carry.
  EFI_KEY_DATA ctrlC{};
  // Ctrl+c is matched as a plain c plus the left-control flag, not as a control character.
  ctrlC.Key.UnicodeChar = u'c';
  ctrlC.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  VOID* registration = nullptr;
  ASSERT_EQ(inEx->RegisterKeyNotify(inEx, &ctrlC, countNotification, &registration), EFI_SUCCESS);
  gNotified = 0;

  EFI_INPUT_KEY key{};
  // Both protocols draw on one queue: this read takes F2 through the plain interface, so the
  // extended read below gets Ctrl+c. F2 does not match the registration and leaves the counter at
  // 0.
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);
  EXPECT_EQ(gNotified, 0);
  EFI_KEY_DATA data{};
  ASSERT_EQ(inEx->ReadKeyStrokeEx(inEx, &data), EFI_SUCCESS);
  EXPECT_EQ(data.Key.UnicodeChar, u'c');
  EXPECT_NE(data.KeyState.KeyShiftState & EFI_LEFT_CONTROL_PRESSED, 0u);
  EXPECT_EQ(gNotified, 1);
  // Both scripted keys are used up, and an empty queue answers at once instead of waiting.
  EXPECT_EQ(inEx->ReadKeyStrokeEx(inEx, &data), EFI_NOT_READY);
  EXPECT_EQ(inEx->UnregisterKeyNotify(inEx, registration), EFI_SUCCESS);

  ASSERT_EQ(model_.disconnect(keyboard, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(handles_.hasProtocol(keyboard, gEfiSimpleTextInputExProtocolGuid));
  EXPECT_FALSE(handles_.hasProtocol(keyboard, gEfiSimpleTextInProtocolGuid));
}

TEST_F(UsbKeyboard, OnlyBootKeyboardsAreTaken) {
  // Differs from the boot keyboard only in its protocol, where 2 stands for a mouse.
  EFI_HANDLE mouse = plugIn({{"class", 3u}, {"subclass", 1u}, {"protocol", 2u}});
  EXPECT_EQ(model_.connect(mouse, nullptr, nullptr, false), EFI_NOT_FOUND);
  EXPECT_FALSE(handles_.hasProtocol(mouse, gEfiSimpleTextInputExProtocolGuid));
}

TEST_F(UsbKeyboard, AScriptEntryThatIsNoKeyNamesItsPlace) {
  try {
    // The script is already parsed while the device is plugged in, so the error comes without any
    // connect.
    plugIn({{"class", 3u}, {"subclass", 1u}, {"protocol", 1u}, {"keys", {"F2", "NoSuchKey"}}});
    ADD_FAILURE() << "accepted";
  } catch (const DescriptionError& error) {
    // List positions count from 0: F2 is keys[0] and valid, so the error points at the second
    // entry.
    EXPECT_EQ(error.path(), "$.devices[0].children[0].children[0].keys[1]");
  }
}

}  // namespace
}  // namespace qx::host
