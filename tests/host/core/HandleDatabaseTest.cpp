/*
 * Checks the handle database: which interfaces sit on which handle, who has them open, and how
 * they are found by protocol, by registration or by device path. Interfaces are mostly addresses
 * of the fixture's integers, compared but never read. Opens decide whether an interface may be
 * removed, and the driver model hooks are the way to get a driver to let go. New interfaces signal
 * events of the shared EventService, so notify functions run inside the install that caused them.
 * A second fixture adds device paths for the longest-prefix search.
 */
#include "host/core/HandleDatabase.h"

#include <array>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/EventService.h"
#include "host/devicepath/DevicePath.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kProtocolA = {0xA0A0A0A0, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kProtocolB = {0xB0B0B0B0, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kProtocolC = {0xC0C0C0C0, 0x0003, 0x0003, {1, 2, 3, 4, 5, 6, 7, 8}};

class HandleDatabaseTest : public ::testing::Test {
 protected:
  // Drains the registration's new handles whenever its event is signalled.
  struct Listener {
    HandleDatabaseTest* test;
    // Filled in by registerProtocolNotify; it is the key under which locateHandle keeps the list
    // of new handles for this listener.
    void* registration = nullptr;
    std::vector<EFI_HANDLE> seen{};
    // Records whether kProtocolB was already on the handle at the time of the notification, which
    // shows if a multiple install was complete by then.
    std::vector<bool> sawSecondProtocol{};

    // Each successful call hands out one new handle and moves the registration past it. The loop
    // runs until nothing is left, because several installs may have merged into one signal.
    static VOID EFIAPI notify(EFI_EVENT, VOID* context) {
      auto* self = static_cast<Listener*>(context);
      for (;;) {
        EFI_HANDLE handle = nullptr;
        // Set again on each turn because locateHandle writes to it; a search that finds nothing
        // leaves 0.
        UINTN size = sizeof handle;
        if (self->test->handles_.locateHandle(ByRegisterNotify, nullptr, self->registration, &size, &handle) !=
            EFI_SUCCESS) {
          break;
        }
        self->seen.push_back(handle);
        self->sawSecondProtocol.push_back(self->test->handles_.hasProtocol(handle, kProtocolB));
      }
    }
  };

  // With a null handle this creates a new one; otherwise it adds the protocol to the given handle.
  // The parameter is a copy, so the caller must take the handle from the return value.
  EFI_HANDLE install(const EFI_GUID& protocol, void* interface, EFI_HANDLE handle = nullptr) {
    EXPECT_EQ(handles_.installProtocol(&handle, protocol, interface), EFI_SUCCESS);
    return handle;
  }

  // A handle that only stands for a driver image or a controller.
  EFI_HANDLE agent() { return install(kProtocolC, &markers_[agents_++ % markers_.size()]); }

  // The three services are built in this order because each takes the one before it.
  VirtualClock clock_;
  EventService events_{clock_};
  HandleDatabase handles_{events_};
  // Only the addresses matter: they are distinct non-null interface pointers.
  int a1_ = 0, a2_ = 0, b1_ = 0;
  // Interfaces for agent(), which starts again at the first after eight handles. Sharing one is
  // harmless, since each agent is a handle of its own.
  std::array<int, 8> markers_{};
  size_t agents_ = 0;
};

TEST_F(HandleDatabaseTest, InstallUninstallAndReinstall) {
  EFI_HANDLE first = install(kProtocolA, &a1_);
  EFI_HANDLE second = install(kProtocolA, &a2_);
  install(kProtocolB, &b1_, first);
  install(kProtocolB, nullptr, second);  // a marker protocol has no interface

  // Handles are listed in the order they were created, not in the order of their latest install.
  EXPECT_EQ(handles_.allHandles(), (std::vector<EFI_HANDLE>{first, second}));
  EXPECT_EQ(handles_.handlesWith(kProtocolA), (std::vector<EFI_HANDLE>{first, second}));
  EXPECT_EQ(handles_.find(first, kProtocolB), &b1_);
  // find gives null for a marker protocol as well as for a missing one, so hasProtocol is needed
  // to tell them apart.
  EXPECT_EQ(handles_.find(second, kProtocolB), nullptr);
  EXPECT_TRUE(handles_.hasProtocol(second, kProtocolB));
  EXPECT_FALSE(handles_.hasProtocol(second, kProtocolC));

  // An address that was never handed out as a handle.
  EFI_HANDLE bogus = &a1_;
  EFI_HANDLE taken = first;
  // A handle carries a protocol once, so a second kProtocolA is refused even with a different
  // interface.
  EXPECT_EQ(handles_.installProtocol(&taken, kProtocolA, &a2_), EFI_INVALID_PARAMETER);
  EXPECT_EQ(handles_.installProtocol(&bogus, kProtocolA, &a2_), EFI_INVALID_PARAMETER);
  EXPECT_EQ(handles_.installProtocol(nullptr, kProtocolA, &a2_), EFI_INVALID_PARAMETER);

  // The caller must name the interface now installed. The first handle holds a1_, so naming a2_
  // finds nothing.
  EXPECT_EQ(handles_.reinstallProtocol(first, kProtocolA, &a2_, &b1_), EFI_NOT_FOUND);
  EXPECT_EQ(handles_.reinstallProtocol(bogus, kProtocolA, &a1_, &b1_), EFI_INVALID_PARAMETER);
  ASSERT_EQ(handles_.reinstallProtocol(first, kProtocolA, &a1_, &b1_), EFI_SUCCESS);
  EXPECT_EQ(handles_.find(first, kProtocolA), &b1_);

  // The reinstall replaced a1_ with b1_, so the old pointer no longer names an installed
  // interface.
  EXPECT_EQ(handles_.uninstallProtocol(first, kProtocolA, &a1_), EFI_NOT_FOUND);
  EXPECT_EQ(handles_.uninstallProtocol(first, kProtocolC, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(handles_.uninstallProtocol(bogus, kProtocolA, &a1_), EFI_INVALID_PARAMETER);
  ASSERT_EQ(handles_.uninstallProtocol(first, kProtocolA, &b1_), EFI_SUCCESS);
  ASSERT_EQ(handles_.uninstallProtocol(first, kProtocolB, &b1_), EFI_SUCCESS);
  // The handle went with its last protocol and is never valid again.
  EXPECT_FALSE(handles_.isHandle(first));
  EXPECT_EQ(handles_.allHandles(), (std::vector<EFI_HANDLE>{second}));
  EXPECT_NE(install(kProtocolA, &a1_), first);
}

TEST_F(HandleDatabaseTest, ProtocolsPerHandleListsInstallOrder) {
  EFI_HANDLE handle = install(kProtocolB, &b1_);
  install(kProtocolA, &a1_, handle);
  std::vector<EFI_GUID*> protocols;
  // The list holds pointers to GUIDs, so the checks below compare what they point to rather than
  // the addresses.
  ASSERT_EQ(handles_.protocolsPerHandle(handle, protocols), EFI_SUCCESS);
  ASSERT_EQ(protocols.size(), 2u);
  EXPECT_TRUE(*protocols[0] == kProtocolB);
  EXPECT_TRUE(*protocols[1] == kProtocolA);
  EXPECT_EQ(handles_.protocolsPerHandle(&a1_, protocols), EFI_INVALID_PARAMETER);
}

TEST_F(HandleDatabaseTest, InstallMultipleIsAllOrNothing) {
  // The duplicate comes last, so the refusal must also cover the two pairs in front of it that are
  // fine by themselves.
  const std::array<HandleDatabase::ProtocolInterfacePair, 3> duplicated{
      {{&kProtocolA, &a1_}, {&kProtocolB, &b1_}, {&kProtocolA, &a2_}}};
  EFI_HANDLE handle = nullptr;
  // No handle may be left behind either: the output stays null and the database empty.
  EXPECT_EQ(handles_.installMultiple(&handle, duplicated), EFI_INVALID_PARAMETER);
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(handles_.allHandles().empty());

  EFI_HANDLE existing = install(kProtocolC, &markers_[0]);
  EFI_HANDLE target = existing;
  // On a handle that already exists, the failure must drop the new protocols but keep kProtocolC,
  // which was there before.
  EXPECT_EQ(handles_.installMultiple(&target, duplicated), EFI_INVALID_PARAMETER);
  EXPECT_EQ(target, existing);
  EXPECT_FALSE(handles_.hasProtocol(existing, kProtocolA));
  EXPECT_TRUE(handles_.hasProtocol(existing, kProtocolC));

  const std::array<HandleDatabase::ProtocolInterfacePair, 2> good{{{&kProtocolA, &a1_}, {&kProtocolB, &b1_}}};
  // The handle is still null from the refused call, so this one creates a new handle.
  ASSERT_EQ(handles_.installMultiple(&handle, good), EFI_SUCCESS);
  EXPECT_EQ(handles_.find(handle, kProtocolB), &b1_);

  // The first pair is right and the second names a2_ where b1_ is installed. kProtocolA must still
  // be there after the failure.
  const std::array<HandleDatabase::ProtocolInterfacePair, 2> wrong{{{&kProtocolA, &a1_}, {&kProtocolB, &a2_}}};
  EXPECT_EQ(handles_.uninstallMultiple(handle, wrong), EFI_INVALID_PARAMETER);
  EXPECT_EQ(handles_.find(handle, kProtocolA), &a1_);
  // These two were its only protocols, so the handle goes with them.
  ASSERT_EQ(handles_.uninstallMultiple(handle, good), EFI_SUCCESS);
  EXPECT_FALSE(handles_.isHandle(handle));
}

TEST_F(HandleDatabaseTest, OpenProtocolFollowsTheAttributeRules) {
  struct Case {
    const char* what;
    UINT32 held;        // attributes of an open by the first driver; 0 for none
    bool sameAgent;     // whether the second open is by the same driver
    UINT32 attributes;  // of the second open
    EFI_STATUS status;
  };
  constexpr UINT32 kByDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
  constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;
  // An agent that repeats its own driver or exclusive open gets EFI_ALREADY_STARTED; another agent
  // gets EFI_ACCESS_DENIED. An exclusive open could succeed if the holding driver were stopped,
  // but no driver model hooks are set here, so the driver stays. The value 0x40 is the bit above
  // EFI_OPEN_PROTOCOL_EXCLUSIVE (0x20) and names no attribute.
  const Case cases[] = {
      {"get", 0, false, EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_SUCCESS},
      {"driver on free", 0, false, kByDriver, EFI_SUCCESS},
      {"driver again", kByDriver, true, kByDriver, EFI_ALREADY_STARTED},
      {"second driver", kByDriver, false, kByDriver, EFI_ACCESS_DENIED},
      {"exclusive over a driver that stays", kByDriver, false, kByDriver | kExclusive, EFI_ACCESS_DENIED},
      {"driver over exclusive", kByDriver | kExclusive, false, kByDriver, EFI_ACCESS_DENIED},
      {"exclusive again", kByDriver | kExclusive, true, kByDriver | kExclusive, EFI_ALREADY_STARTED},
      {"exclusive over exclusive", kExclusive, false, kExclusive, EFI_ACCESS_DENIED},
      {"get beside a driver", kByDriver, false, EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_SUCCESS},
      {"unknown attributes", 0, false, 0x40, EFI_INVALID_PARAMETER},
      {"two kinds at once", 0, false, EFI_OPEN_PROTOCOL_GET_PROTOCOL | kByDriver, EFI_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Each row gets its own database, so an open left by one row cannot decide the outcome of the
    // next.
    VirtualClock clock;
    EventService events(clock);
    HandleDatabase handles(events);
    auto handleFor = [&](void* interface) {
      EFI_HANDLE handle = nullptr;
      handles.installProtocol(&handle, kProtocolC, interface);
      return handle;
    };
    EFI_HANDLE controller = nullptr;
    handles.installProtocol(&controller, kProtocolA, &a1_);
    EFI_HANDLE firstDriver = handleFor(&markers_[0]);
    EFI_HANDLE secondDriver = handleFor(&markers_[1]);
    void* interface = nullptr;
    if (c.held != 0) {
      ASSERT_EQ(handles.openProtocol(controller, &kProtocolA, &interface, firstDriver, controller, c.held), EFI_SUCCESS)
          << c.what;
    }
    // The held open has already written the interface, so it is cleared to show what the second
    // open hands out.
    interface = nullptr;
    EFI_HANDLE second = c.sameAgent ? firstDriver : secondDriver;
    EXPECT_EQ(handles.openProtocol(controller, &kProtocolA, &interface, second, controller, c.attributes), c.status)
        << c.what;
    // EFI_ALREADY_STARTED still delivers the interface, though it is not a success; each refusal
    // must leave null.
    const bool handsOut = c.status == EFI_SUCCESS || c.status == EFI_ALREADY_STARTED;
    EXPECT_EQ(interface, handsOut ? &a1_ : nullptr) << c.what;
  }
}

TEST_F(HandleDatabaseTest, OpenProtocolChecksItsHandles) {
  EFI_HANDLE controller = install(kProtocolA, &a1_);
  EFI_HANDLE driver = agent();
  void* interface = nullptr;
  // A valid handle without the protocol gives EFI_UNSUPPORTED, whereas the invalid handle in the
  // next call gives EFI_INVALID_PARAMETER.
  EXPECT_EQ(
      handles_.openProtocol(controller, &kProtocolB, &interface, driver, controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
      EFI_UNSUPPORTED);
  EXPECT_EQ(handles_.openProtocol(&a1_, &kProtocolA, &interface, driver, controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(handles_.openProtocol(controller, nullptr, &interface, driver, controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_INVALID_PARAMETER);
  // A null output is refused here but accepted by the next call, since a test open has no
  // interface to return.
  EXPECT_EQ(handles_.openProtocol(controller, &kProtocolA, nullptr, driver, controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      handles_.openProtocol(controller, &kProtocolA, nullptr, driver, controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
      EFI_SUCCESS);
  // The agent is the address of an integer and no handle, which an open by a driver does not
  // allow.
  EXPECT_EQ(handles_.openProtocol(controller, &kProtocolA, &interface, &b1_, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(handles_.openProtocol(controller, &kProtocolA, &interface, driver, controller,
                                  EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_INVALID_PARAMETER);  // a child cannot be its own controller
}

TEST_F(HandleDatabaseTest, OpenInformationCountsAndCloseRemoves) {
  EFI_HANDLE controller = install(kProtocolA, &a1_);
  EFI_HANDLE driver = agent();
  EFI_HANDLE child = agent();
  void* interface = nullptr;
  // Two opens with the same agent, controller and attributes share one entry, whose count goes to
  // 2.
  for (int repeat = 0; repeat < 2; ++repeat) {
    ASSERT_EQ(
        handles_.openProtocol(controller, &kProtocolA, &interface, driver, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
        EFI_SUCCESS);
  }
  // Differs from the opens above in controller and attributes, so it gets an entry of its own.
  ASSERT_EQ(
      handles_.openProtocol(controller, &kProtocolA, &interface, driver, child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
      EFI_SUCCESS);
  ASSERT_EQ(handles_.openProtocol(controller, &kProtocolA, nullptr, driver, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_SUCCESS);

  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> entries;
  ASSERT_EQ(handles_.openProtocolInformation(controller, &kProtocolA, entries), EFI_SUCCESS);
  ASSERT_EQ(entries.size(), 2u);  // a test open leaves no trace
  EXPECT_EQ(entries[0].AgentHandle, driver);
  EXPECT_EQ(entries[0].Attributes, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  EXPECT_EQ(entries[0].OpenCount, 2u);
  EXPECT_EQ(entries[1].ControllerHandle, child);
  EXPECT_EQ(handles_.openProtocolInformation(controller, &kProtocolB, entries), EFI_NOT_FOUND);

  // An open is matched by agent and controller together. The child is a valid handle, but it
  // appears as a controller and never as the agent.
  EXPECT_EQ(handles_.closeProtocol(controller, &kProtocolA, child, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(handles_.closeProtocol(controller, &kProtocolA, &b1_, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(handles_.closeProtocol(controller, &kProtocolB, driver, nullptr), EFI_NOT_FOUND);
  // Removes the child's entry alone; the entry of the two opens without a controller stays.
  ASSERT_EQ(handles_.closeProtocol(controller, &kProtocolA, driver, child), EFI_SUCCESS);
  ASSERT_EQ(handles_.openProtocolInformation(controller, &kProtocolA, entries), EFI_SUCCESS);
  EXPECT_EQ(entries.size(), 1u);
}

TEST_F(HandleDatabaseTest, InterfacesInUseByADriverAreNotTakenAway) {
  EFI_HANDLE controller = install(kProtocolA, &a1_);
  EFI_HANDLE driver = agent();
  void* interface = nullptr;
  ASSERT_EQ(handles_.openProtocol(controller, &kProtocolA, &interface, driver, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  // Without hooks nothing can make the driver release the interface, so removal and replacement
  // are both refused and a1_ stays.
  EXPECT_EQ(handles_.uninstallProtocol(controller, kProtocolA, &a1_), EFI_ACCESS_DENIED);
  EXPECT_EQ(handles_.reinstallProtocol(controller, kProtocolA, &a1_, &a2_), EFI_ACCESS_DENIED);
  EXPECT_EQ(handles_.find(controller, kProtocolA), &a1_);

  // Once the driver model stops the driver, both succeed, and a reinstall
  // connects the controller again.
  std::vector<EFI_HANDLE> disconnected, connected;
  // The first hook stands in for stopping a driver: it notes the image and closes that driver's
  // open, and its status tells the database how the stop went. The second only notes which
  // controller was to be connected again.
  handles_.setDriverModelHooks({[&](EFI_HANDLE handle, EFI_HANDLE image) {
                                  disconnected.push_back(image);
                                  return handles_.closeProtocol(handle, &kProtocolA, image, handle);
                                },
                                [&](EFI_HANDLE handle) { connected.push_back(handle); }});
  // The driver is disconnected, a1_ gives way to a2_, and then the controller is connected again.
  ASSERT_EQ(handles_.reinstallProtocol(controller, kProtocolA, &a1_, &a2_), EFI_SUCCESS);
  EXPECT_EQ(disconnected, std::vector<EFI_HANDLE>{driver});
  EXPECT_EQ(connected, std::vector<EFI_HANDLE>{controller});
  // The connect hook opens nothing, so the driver's hold is restored by hand before the uninstall
  // is tried.
  ASSERT_EQ(handles_.openProtocol(controller, &kProtocolA, &interface, driver, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  // The new interface a2_ has to be named. It was the last protocol, so the controller handle ends
  // with it.
  ASSERT_EQ(handles_.uninstallProtocol(controller, kProtocolA, &a2_), EFI_SUCCESS);
  EXPECT_EQ(disconnected, (std::vector<EFI_HANDLE>{driver, driver}));
  EXPECT_FALSE(handles_.isHandle(controller));
}

// A driver whose Stop does not let go keeps the interface, and the controller
// is connected again.
TEST_F(HandleDatabaseTest, AFailedRemovalReconnectsTheController) {
  EFI_HANDLE controller = install(kProtocolA, &a1_);
  EFI_HANDLE driver = agent();
  void* interface = nullptr;
  ASSERT_EQ(handles_.openProtocol(controller, &kProtocolA, &interface, driver, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  int reconnects = 0;
  // The disconnect hook reports an error and closes nothing, so the driver's open remains and
  // blocks the removal.
  handles_.setDriverModelHooks(
      {[](EFI_HANDLE, EFI_HANDLE) { return EFI_DEVICE_ERROR; }, [&](EFI_HANDLE) { ++reconnects; }});
  EXPECT_EQ(handles_.uninstallProtocol(controller, kProtocolA, &a1_), EFI_ACCESS_DENIED);
  // Connected exactly once, although the uninstall itself failed.
  EXPECT_EQ(reconnects, 1);
  EXPECT_EQ(handles_.find(controller, kProtocolA), &a1_);
}

TEST_F(HandleDatabaseTest, HandleOpensAreClosedWithTheInterface) {
  EFI_HANDLE controller = install(kProtocolA, &a1_);
  void* interface = nullptr;
  // This kind of open has no agent and holds nothing: the uninstall below succeeds without a close
  // and without hooks.
  ASSERT_EQ(handles_.openProtocol(controller, &kProtocolA, &interface, nullptr, nullptr,
                                  EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL),
            EFI_SUCCESS);
  EXPECT_EQ(handles_.uninstallProtocol(controller, kProtocolA, &a1_), EFI_SUCCESS);
}

TEST_F(HandleDatabaseTest, LocateHandleSizesAndSearches) {
  EFI_HANDLE first = install(kProtocolA, &a1_);
  EFI_HANDLE second = install(kProtocolB, &b1_);
  install(kProtocolA, &a2_, second);

  // The usual two-step use: a size of 0 returns the bytes needed, two handles here, and the second
  // call passes that size with a buffer.
  UINTN size = 0;
  EXPECT_EQ(handles_.locateHandle(ByProtocol, &kProtocolA, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
  std::array<EFI_HANDLE, 2> buffer{};
  ASSERT_EQ(handles_.locateHandle(ByProtocol, &kProtocolA, nullptr, &size, buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(buffer, (std::array<EFI_HANDLE, 2>{first, second}));
  // The size left by the last call is sufficient, so the null buffer is now the error instead of a
  // size that is too small.
  EXPECT_EQ(handles_.locateHandle(ByProtocol, &kProtocolA, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);

  size = sizeof buffer;
  EXPECT_EQ(handles_.locateHandle(AllHandles, nullptr, nullptr, &size, buffer.data()), EFI_SUCCESS);
  // A search without a match also sets the size to 0.
  EXPECT_EQ(handles_.locateHandle(ByProtocol, &kProtocolC, nullptr, &size, buffer.data()), EFI_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(handles_.locateHandle(ByProtocol, nullptr, nullptr, &size, buffer.data()), EFI_INVALID_PARAMETER);
  // The address given is not a key from registerProtocolNotify.
  EXPECT_EQ(handles_.locateHandle(ByRegisterNotify, nullptr, &a1_, &size, buffer.data()), EFI_INVALID_PARAMETER);
  // The search types end at ByProtocol, which is 2, so 3 is the first value outside.
  EXPECT_EQ(handles_.locateHandle(static_cast<EFI_LOCATE_SEARCH_TYPE>(3), nullptr, nullptr, &size, buffer.data()),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(handles_.locateHandle(AllHandles, nullptr, nullptr, nullptr, buffer.data()), EFI_INVALID_PARAMETER);

  void* interface = nullptr;
  // Two handles carry kProtocolA; the interface of the one created first is returned.
  ASSERT_EQ(handles_.locateProtocol(&kProtocolA, nullptr, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface, &a1_);
  // A failed search clears the output, so the pointer from the call before does not linger.
  EXPECT_EQ(handles_.locateProtocol(&kProtocolC, nullptr, &interface), EFI_NOT_FOUND);
  EXPECT_EQ(interface, nullptr);
}

// A registered notify function sees each new interface once, after the
// install it reports is complete.
TEST_F(HandleDatabaseTest, ProtocolNotificationsReportEachNewInterfaceOnce) {
  Listener listener{this};
  // Installed ahead of the registration, so it is not reported as new until its interface is
  // reinstalled below.
  EFI_HANDLE before = install(kProtocolA, &a1_);
  EFI_EVENT event = nullptr;
  // The test runs at TPL_APPLICATION, below the event's TPL_CALLBACK, so the listener runs before
  // the install call returns.
  ASSERT_EQ(events_.createEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Listener::notify, &listener, nullptr, &event),
            EFI_SUCCESS);
  ASSERT_EQ(handles_.registerProtocolNotify(&kProtocolA, event, &listener.registration), EFI_SUCCESS);

  // A new handle with kProtocolA alone, hence the first false in sawSecondProtocol.
  EFI_HANDLE first = install(kProtocolA, &a2_);
  const std::array<HandleDatabase::ProtocolInterfacePair, 2> pair{{{&kProtocolA, &a1_}, {&kProtocolB, &b1_}}};
  EFI_HANDLE second = nullptr;
  // The notification must wait until both pairs are in place. If it ran after the first pair, the
  // listener would not find kProtocolB and the second entry would be false.
  ASSERT_EQ(handles_.installMultiple(&second, pair), EFI_SUCCESS);
  // A replaced interface counts as new, so the older handle is reported now, third in the list.
  ASSERT_EQ(handles_.reinstallProtocol(before, kProtocolA, &a1_, &b1_), EFI_SUCCESS);
  EXPECT_EQ(listener.seen, (std::vector<EFI_HANDLE>{first, second, before}));
  EXPECT_EQ(listener.sawSecondProtocol, (std::vector<bool>{false, true, false}));

  // LocateProtocol with the registration walks the same list on its own.
  void* secondKey = nullptr;
  // The same event may serve several registrations; each has its own key and its own position.
  ASSERT_EQ(handles_.registerProtocolNotify(&kProtocolB, event, &secondKey), EFI_SUCCESS);
  void* interface = nullptr;
  // The kProtocolB interface already present was installed before this registration, so it is not
  // listed.
  EXPECT_EQ(handles_.locateProtocol(&kProtocolB, secondKey, &interface), EFI_NOT_FOUND);
  // Also signals the shared event, but the listener drains its own kProtocolA registration, which
  // has nothing new, so its list stays at three handles.
  install(kProtocolB, &a2_, first);
  EXPECT_EQ(handles_.locateProtocol(&kProtocolB, secondKey, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface, &a2_);
  // The call before took the one new interface, so the registration is drained.
  EXPECT_EQ(handles_.locateProtocol(&kProtocolB, secondKey, &interface), EFI_NOT_FOUND);

  // Closing the event ends its registrations.
  ASSERT_EQ(events_.closeEvent(event), EFI_SUCCESS);
  install(kProtocolA, &a1_);
  EXPECT_EQ(listener.seen.size(), 3u);
  UINTN size = sizeof(EFI_HANDLE);
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(handles_.locateHandle(ByRegisterNotify, nullptr, listener.registration, &size, &handle),
            EFI_INVALID_PARAMETER);
  // The event is closed, so it cannot be registered again.
  EXPECT_EQ(handles_.registerProtocolNotify(&kProtocolA, event, &secondKey), EFI_INVALID_PARAMETER);
}

// Adds handles with device paths to the database fixture. The tests build paths from the nodes
// below, install them with withPath and search with locate, which reports how much of the search
// path was matched.
class LocateDevicePathTest : public HandleDatabaseTest {
 protected:
  static DevicePathBytes node(uint8_t type, uint8_t subType, std::vector<uint8_t> data) {
    return makeDevicePathNode(type, subType, data);
  }
  // Starts from a lone end node and adds the nodes in front of the end, so the result is a
  // terminated path.
  static DevicePathBytes path(std::initializer_list<DevicePathBytes> nodes) {
    DevicePathBytes result = endOfDevicePath();
    for (const auto& each : nodes) result = appendDevicePathNode(result, each);
    return result;
  }
  EFI_HANDLE withPath(const DevicePathBytes& bytes, bool withProtocol = true) {
    // The database gets a raw pointer to the bytes, so the copy lives on the heap until the
    // fixture goes. Its index in paths_ follows the order of the withPath calls, and tests use it
    // to name the interface again.
    paths_.push_back(std::make_unique<DevicePathBytes>(bytes));
    EFI_HANDLE handle = install(gEfiDevicePathProtocolGuid, paths_.back()->data());
    // Searches ask for kProtocolA. Without it a handle has a path but cannot be a result.
    if (withProtocol) install(kProtocolA, &a1_, handle);
    return handle;
  }
  // Offset of the remaining path in `search`, or -1 when no handle matched.
  std::pair<EFI_STATUS, EFI_HANDLE> locate(DevicePathBytes& search, ptrdiff_t& remainingOffset) {
    // locateDevicePath moves this pointer, not the search bytes, so the same path can be searched
    // again.
    auto* cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(search.data());
    EFI_HANDLE device = nullptr;
    const EFI_STATUS status = handles_.locateDevicePath(&kProtocolA, &cursor, &device);
    // The pointer is left on the first node that was not matched, so the difference is the number
    // of bytes consumed.
    remainingOffset = reinterpret_cast<uint8_t*>(cursor) - search.data();
    return {status, device};
  }

  const DevicePathBytes root_ = node(ACPI_DEVICE_PATH, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
  // This node and the next differ in one data byte, so telling them apart takes a comparison
  // beyond type and length.
  const DevicePathBytes pci1_ = node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0, 1});
  const DevicePathBytes pci2_ = node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0, 2});
  const DevicePathBytes sata_ = node(MESSAGING_DEVICE_PATH, 0x12, {0, 0, 0xFF, 0xFF, 0, 0});
  const DevicePathBytes file_ = makeFilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI");
  std::vector<std::unique_ptr<DevicePathBytes>> paths_;
};

TEST_F(LocateDevicePathTest, FindsTheLongestNodeForNodePrefix) {
  EFI_HANDLE bridge = withPath(path({root_, pci1_}));
  EFI_HANDLE disk = withPath(path({root_, pci1_, sata_}));
  withPath(path({root_, pci2_}));
  withPath(path({root_, pci1_, sata_, file_}), false);  // longest, but lacks the protocol

  struct Case {
    const char* what;
    DevicePathBytes search;
    EFI_STATUS status;
    EFI_HANDLE device;
    size_t consumed;
  };
  // A node is a 4-byte header plus its data, so the bridge path takes 12 + 6 = 18 bytes and the
  // disk path, with its 10-byte node, 28. End nodes are not counted as consumed.
  const size_t bridgeSize = root_.size() + pci1_.size();
  // The prefix is compared in whole nodes. For the file behind the bridge, the disk's third node
  // does not match, so the bridge wins with 18 bytes. A search path shorter than every installed
  // path matches nothing, and a failed search leaves the pointer at its start, which gives 0.
  std::vector<Case> cases = {
      {"file on the disk", path({root_, pci1_, sata_, file_}), EFI_SUCCESS, disk, bridgeSize + sata_.size()},
      {"the disk itself", path({root_, pci1_, sata_}), EFI_SUCCESS, disk, bridgeSize + sata_.size()},
      {"another device behind the bridge", path({root_, pci1_, file_}), EFI_SUCCESS, bridge, bridgeSize},
      {"a node that differs in its data", path({root_, node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {1, 1})}), EFI_NOT_FOUND,
       nullptr, 0},
      {"shorter than every handle", path({root_}), EFI_NOT_FOUND, nullptr, 0},
  };
  // Only the first instance of a multi-instance path is matched.
  cases.push_back({"first of two instances",
                   appendDevicePathInstance(path({root_, pci1_}), path({root_, pci1_, sata_})), EFI_SUCCESS, bridge,
                   bridgeSize});

  for (Case& c : cases) {
    ptrdiff_t offset = -1;
    auto [status, device] = locate(c.search, offset);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(device, c.device) << c.what;
    EXPECT_EQ(offset, static_cast<ptrdiff_t>(c.consumed)) << c.what;
  }
}

TEST_F(LocateDevicePathTest, AnEmptyPathMatchesEverythingLeastWell) {
  // A path of no nodes is a prefix of every search path, so this handle matches with 0 bytes
  // consumed.
  EFI_HANDLE everything = withPath(endOfDevicePath());
  DevicePathBytes search = path({root_, pci1_});
  ptrdiff_t offset = -1;
  EXPECT_EQ(locate(search, offset), std::make_pair(EFI_SUCCESS, everything));
  EXPECT_EQ(offset, 0);
  // Matches two nodes where the empty path matches none, so it takes over the same search.
  EFI_HANDLE bridge = withPath(path({root_, pci1_}));
  EXPECT_EQ(locate(search, offset), std::make_pair(EFI_SUCCESS, bridge));
}

TEST_F(LocateDevicePathTest, MalformedPathsMatchNothingAndCrashNothing) {
  withPath(path({root_, pci1_}));
  // The installed path ends in a node that claims 2 bytes, less than its own 4-byte header, and no
  // end node follows. The walk has to stop there, or it would run past the buffer.
  DevicePathBytes noEndNode(root_.begin(), root_.end());  // installed without its end node
  noEndNode.insert(noEndNode.end(), {0x01, 0x01, 0x02, 0x00});
  withPath(noEndNode);

  // The search path's second node claims 2 bytes.
  DevicePathBytes search = root_;
  // The end node behind the bad one must not rescue the path: a step of 2 bytes would land inside
  // a header.
  search.insert(search.end(), {0x01, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00});
  ptrdiff_t offset = -1;
  EXPECT_EQ(locate(search, offset).first, EFI_NOT_FOUND);

  auto* start = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(search.data());
  EFI_HANDLE device = nullptr;
  EXPECT_EQ(handles_.locateDevicePath(nullptr, &start, &device), EFI_INVALID_PARAMETER);
  EXPECT_EQ(handles_.locateDevicePath(&kProtocolA, nullptr, &device), EFI_INVALID_PARAMETER);
  // A valid pointer to a null path is refused just like a null pointer.
  EFI_DEVICE_PATH_PROTOCOL* none = nullptr;
  EXPECT_EQ(handles_.locateDevicePath(&kProtocolA, &none, &device), EFI_INVALID_PARAMETER);
  // This path would match the first handle, so the null output is the one reason for the refusal.
  DevicePathBytes good = path({root_, pci1_});
  auto* cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(good.data());
  EXPECT_EQ(handles_.locateDevicePath(&kProtocolA, &cursor, nullptr), EFI_INVALID_PARAMETER);
}

// What is found follows the paths installed now: a reinstalled path, an
// uninstalled one, a path installed late on a handle made early.
TEST_F(LocateDevicePathTest, PathsAreFoundAsTheyAreInstalledNow) {
  // These buffers are installed directly, so they have to outlive their use in the database, and
  // the same pointer must be given to remove them.
  DevicePathBytes bridgePath = path({root_, pci1_});
  DevicePathBytes otherPath = path({root_, pci2_});
  // Created before the others but without a path, so searches pass it over until one is installed.
  EFI_HANDLE early = install(kProtocolA, &a1_);
  EFI_HANDLE bridge = withPath(bridgePath);
  EFI_HANDLE disk = withPath(path({root_, pci1_, sata_}));
  DevicePathBytes search = path({root_, pci1_, sata_, file_});
  ptrdiff_t offset = -1;
  EXPECT_EQ(locate(search, offset), std::make_pair(EFI_SUCCESS, disk));

  // The disk moves to the second PCI node. The search now matches its root node only in part of
  // the disk's path, which is no match, so the bridge is the longest left.
  ASSERT_EQ(handles_.reinstallProtocol(disk, gEfiDevicePathProtocolGuid, paths_[1]->data(), otherPath.data()),
            EFI_SUCCESS);
  EXPECT_EQ(locate(search, offset), std::make_pair(EFI_SUCCESS, bridge)) << "the disk moved away";

  // Now two handles match the same 18 bytes. The order in which the handles were created decides,
  // not the order in which the paths were installed.
  install(gEfiDevicePathProtocolGuid, bridgePath.data(), early);
  EXPECT_EQ(locate(search, offset), std::make_pair(EFI_SUCCESS, early)) << "the first handle made keeps a tie";

  ASSERT_EQ(handles_.uninstallProtocol(early, gEfiDevicePathProtocolGuid, bridgePath.data()), EFI_SUCCESS);
  // With both of these paths gone, the disk's path is the last one, and it lies behind the other
  // PCI node.
  ASSERT_EQ(handles_.uninstallProtocol(bridge, gEfiDevicePathProtocolGuid, paths_[0]->data()), EFI_SUCCESS);
  EXPECT_EQ(locate(search, offset).first, EFI_NOT_FOUND);
  DevicePathBytes other = path({root_, pci2_, file_});
  // The disk is found at the place to which it was moved, so the search does not rely on its first
  // path.
  EXPECT_EQ(locate(other, offset), std::make_pair(EFI_SUCCESS, disk));
}

TEST_F(LocateDevicePathTest, InstallMultipleRefusesADevicePathAlreadyPresent) {
  withPath(path({root_, pci1_}));
  // Equal bytes in a different buffer: the duplicate must be recognised by content, not by
  // address.
  DevicePathBytes same = path({root_, pci1_});
  DevicePathBytes longer = path({root_, pci1_, sata_});
  EFI_HANDLE handle = nullptr;
  // The path comes second, so the refusal must also keep kProtocolB from staying installed.
  const std::array<HandleDatabase::ProtocolInterfacePair, 2> duplicate{
      {{&kProtocolB, &b1_}, {&gEfiDevicePathProtocolGuid, same.data()}}};
  EXPECT_EQ(handles_.installMultiple(&handle, duplicate), EFI_ALREADY_STARTED);
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(handles_.handlesWith(kProtocolB).empty());
  // Sharing a prefix with an installed path is allowed; only an equal path counts as already
  // present.
  const std::array<HandleDatabase::ProtocolInterfacePair, 1> child{{{&gEfiDevicePathProtocolGuid, longer.data()}}};
  EXPECT_EQ(handles_.installMultiple(&handle, child), EFI_SUCCESS);
}

}  // namespace
}  // namespace qx::host
