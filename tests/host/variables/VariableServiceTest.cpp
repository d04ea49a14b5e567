/*
 * Checks the rules for setting, reading, listing and measuring UEFI variables, with a small
 * in-memory store behind the service. Non-volatile variables go to the store and outlive a
 * service; volatile ones live in the service and end with it. The tests enter either through set
 * and find or through the pointer-based calls that mirror the UEFI functions, where null and
 * unterminated arguments matter. Attempts to write or delete are also recorded on a timeline,
 * which some tests read back after starting a boot on it.
 */
#include "host/variables/VariableService.h"

#include <optional>

#include <gtest/gtest.h>

#include "host/machine/Timeline.h"
#include "host/variables/MemoryVariableStore.h"
#include "tests/support/TimelineEvents.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kGuid = {0xA1B2C3D4, 0x0102, 0x0304, {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}};
// Small enough that two variables of 100 data bytes do not fit together, which the full-store test
// relies on.
constexpr size_t kStoreCapacity = 256;

using Bytes = std::vector<uint8_t>;

// A store with "Existing" (NV+BS+RT) and "Signed" (a time-authenticated
// variable, as a real machine's db is), and a power-on that has set the
// volatile "Current".
class VariableServiceTest : public ::testing::Test {
 protected:
  VariableServiceTest()
      : store_(kStoreCapacity, {{u"Existing", kGuid, 7, {1, 2}}, {u"Signed", kGuid, 0x27, {0xDB}}}),
        service_(store_, timeline_, {.maxVariableSize = 128, .volatileCapacityBytes = 128}) {
    EXPECT_EQ(service_.set(u"Current", kGuid, 6, Bytes{1, 0}), EFI_SUCCESS);
  }

  // Gives a copy of the data, or nullopt when there is no such variable, so an absent variable and
  // an empty one stay distinct.
  std::optional<Bytes> data(const std::u16string& name) {
    const StoredVariable* variable = service_.find(name, kGuid);
    return variable ? std::optional<Bytes>(variable->data) : std::nullopt;
  }

  // The service works on this timeline and store throughout its life, so both must be declared
  // before it: they are then built first and destroyed last.
  Timeline timeline_;
  MemoryVariableStore store_;
  VariableService service_;
};

TEST_F(VariableServiceTest, SetVariableFollowsTheUefiRules) {
  struct Case {
    const char* what;
    std::u16string name;
    uint32_t attributes;
    Bytes data;
    EFI_STATUS status;
    std::optional<Bytes> after;  // the variable's data afterwards; nullopt: absent
  };
  // Unsupported authentication bits give EFI_UNSUPPORTED, but an undefined bit gives
  // EFI_INVALID_PARAMETER. Without any access attribute a set deletes even if it carries data,
  // while size 0 deletes only with the stored attributes, and an empty append deletes nothing.
  // With a limit of 128, Big may have 120 data bytes, which leaves 8 for its three characters and
  // terminator in UTF-16. Existing takes 18 for its name, so appending 110 bytes fits by itself
  // (128) but not with the 2 already there (130).
  const Case cases[] = {
      {"new non-volatile", u"New", 7, {9}, EFI_SUCCESS, Bytes{9}},
      {"new volatile", u"New", 6, {9}, EFI_SUCCESS, Bytes{9}},
      {"boot-service access only", u"New", 2, {9}, EFI_SUCCESS, Bytes{9}},
      {"NV and boot-service access", u"New", 3, {9}, EFI_SUCCESS, Bytes{9}},
      {"runtime without boot-service access", u"New", 4, {9}, EFI_INVALID_PARAMETER, std::nullopt},
      {"NV runtime without boot-service access", u"New", 5, {9}, EFI_INVALID_PARAMETER, std::nullopt},
      {"time-based authenticated write", u"New", 0x27, {9}, EFI_UNSUPPORTED, std::nullopt},
      {"deprecated authenticated write", u"New", 0x17, {9}, EFI_UNSUPPORTED, std::nullopt},
      {"enhanced authenticated access", u"New", 0x87, {9}, EFI_UNSUPPORTED, std::nullopt},
      {"undefined attribute bit", u"New", 0x107, {9}, EFI_INVALID_PARAMETER, std::nullopt},
      {"overwrite", u"Existing", 7, {3}, EFI_SUCCESS, Bytes{3}},
      {"other attributes than the existing", u"Existing", 3, {3}, EFI_INVALID_PARAMETER, Bytes{1, 2}},
      {"volatile one rewritten as NV", u"Current", 7, {3}, EFI_INVALID_PARAMETER, Bytes{1, 0}},
      {"size 0 deletes", u"Existing", 7, {}, EFI_SUCCESS, std::nullopt},
      {"no access attributes delete", u"Existing", 0, {5}, EFI_SUCCESS, std::nullopt},
      {"NV alone deletes", u"Existing", 1, {}, EFI_SUCCESS, std::nullopt},
      {"size 0 with other attributes", u"Existing", 3, {}, EFI_INVALID_PARAMETER, Bytes{1, 2}},
      {"volatile delete", u"Current", 0, {}, EFI_SUCCESS, std::nullopt},
      {"delete of nothing", u"Missing", 7, {}, EFI_NOT_FOUND, std::nullopt},
      {"append", u"Existing", 0x47, {3}, EFI_SUCCESS, Bytes{1, 2, 3}},
      {"append creates", u"Missing", 0x47, {3}, EFI_SUCCESS, Bytes{3}},
      {"append of nothing is no delete", u"Existing", 0x47, {}, EFI_SUCCESS, Bytes{1, 2}},
      {"append with other attributes", u"Existing", 0x43, {3}, EFI_INVALID_PARAMETER, Bytes{1, 2}},
      {"authenticated variable rewritten", u"Signed", 7, {0}, EFI_SECURITY_VIOLATION, Bytes{0xDB}},
      {"authenticated variable deleted", u"Signed", 0, {}, EFI_SECURITY_VIOLATION, Bytes{0xDB}},
      {"hardware error record", u"HwErrRec0001", 0xF, {1}, EFI_SUCCESS, Bytes{1}},
      {"hardware error record without RT", u"HwErrRec0001", 0xB, {1}, EFI_INVALID_PARAMETER, std::nullopt},
      {"hardware error record misnamed", u"HwErrRecord", 0xF, {1}, EFI_INVALID_PARAMETER, std::nullopt},
      {"above the maximum variable size", u"Big", 7, Bytes(121, 1), EFI_INVALID_PARAMETER, std::nullopt},
      {"at the maximum variable size", u"Big", 7, Bytes(120, 1), EFI_SUCCESS, Bytes(120, 1)},
      {"append beyond the maximum size", u"Existing", 0x47, Bytes(110, 1), EFI_OUT_OF_RESOURCES, Bytes{1, 2}},
      {"volatile storage full", u"Big", 6, Bytes(100, 1), EFI_OUT_OF_RESOURCES, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case gets a new store and service, so no case sees what an earlier one wrote. The
    // timeline can be shared because this test does not read it.
    MemoryVariableStore store(kStoreCapacity, {{u"Existing", kGuid, 7, {1, 2}}, {u"Signed", kGuid, 0x27, {0xDB}}});
    VariableService service(store, timeline_, {.maxVariableSize = 128, .volatileCapacityBytes = 128});
    ASSERT_EQ(service.set(u"Current", kGuid, 6, Bytes{1, 0}), EFI_SUCCESS);
    EXPECT_EQ(service.set(c.name, kGuid, c.attributes, c.data), c.status) << c.what;
    const StoredVariable* after = service.find(c.name, kGuid);
    EXPECT_EQ(after ? std::optional<Bytes>(after->data) : std::nullopt, c.after) << c.what;
    // Skips deleted variables, which have nothing to compare, and refused writes, where the
    // variable keeps its old attributes rather than those of the case.
    if (after != nullptr && c.status == EFI_SUCCESS) {
      // Append is a request, not a property of the variable: a write with 0x47 leaves 7.
      EXPECT_EQ(after->attributes, c.attributes & ~EFI_VARIABLE_APPEND_WRITE) << c.what;
      // Finding the variable in the service does not tell where it lives, so the store is asked
      // too: it must hold the variable exactly when the non-volatile bit is set.
      EXPECT_EQ(store.find(c.name, kGuid) != nullptr, (c.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) << c.what;
    }
  }
}

TEST_F(VariableServiceTest, MalformedArgumentsAreInvalidParameters) {
  const CHAR16 name[] = u"Name";
  const CHAR16 empty[] = u"";
  const uint8_t byte = 1;
  EXPECT_EQ(service_.setVariable(nullptr, &kGuid, 7, 1, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service_.setVariable(empty, &kGuid, 7, 1, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service_.setVariable(name, nullptr, 7, 1, &byte), EFI_INVALID_PARAMETER);
  // Null data is refused because the size is 1. With size 0 it is accepted, as the deletes in the
  // timeline test show.
  EXPECT_EQ(service_.setVariable(name, &kGuid, 7, 1, nullptr), EFI_INVALID_PARAMETER);
  // A name with no terminator within the largest possible variable.
  std::u16string endless(200, u'x');
  // 200 characters take 400 bytes, well past the 128-byte maximum, so the search for a terminator
  // has to give up.
  EXPECT_EQ(service_.setVariable(endless.data(), &kGuid, 7, 1, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service_.find(u"Name", kGuid), nullptr);
}

TEST_F(VariableServiceTest, AFullStoreAndAFailingStoreLeaveTheOldValue) {
  // Starts a boot after the fixture has set Current, so the events read at the end come from this
  // test alone.
  timeline_.beginBoot();
  EXPECT_EQ(service_.set(u"Existing", kGuid, 7, Bytes(100, 1)), EFI_SUCCESS);
  // Existing now holds 100 bytes and Signed is there too, so another 100 do not fit in 256.
  EXPECT_EQ(service_.set(u"Other", kGuid, 7, Bytes(100, 1)), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(data(u"Other"), std::nullopt);
  store_.failWrite(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(service_.set(u"Existing", kGuid, 7, Bytes{4}), EFI_DEVICE_ERROR);
  EXPECT_EQ(data(u"Existing"), Bytes(100, 1));
  // An armed failure is used up by one operation, so it is armed again for the delete, which
  // counts as a write to the store. The last set succeeds because nothing is armed any more.
  store_.failWrite(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(service_.set(u"Existing", kGuid, 0, {}), EFI_DEVICE_ERROR);
  EXPECT_EQ(data(u"Existing"), Bytes(100, 1));
  EXPECT_EQ(service_.set(u"Existing", kGuid, 7, Bytes{4}), EFI_SUCCESS);

  // Each refusal of the store follows its write on the timeline, with why.
  const std::vector<nlohmann::json> refused = test::lastBootEvents(timeline_, "store-error");
  // One for the full store and one for each armed failure, in the order of the calls.
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_EQ(refused[0]["name"], "Other");
  EXPECT_EQ(refused[0]["status"], "EFI_OUT_OF_RESOURCES");
  EXPECT_NE(refused[0]["reason"].get<std::string>().find("the store is full"), std::string::npos);
  EXPECT_EQ(refused[1]["operation"], "write");
  EXPECT_EQ(refused[2]["operation"], "delete");
  EXPECT_EQ(refused[2]["status"], "EFI_DEVICE_ERROR");
}

TEST_F(VariableServiceTest, VolatileVariablesEndWithThePowerOn) {
  ASSERT_EQ(service_.set(u"Kept", kGuid, 7, Bytes{1}), EFI_SUCCESS);
  // A second service over the same store stands for the next power-on: it finds what the store
  // kept and starts with no volatile variables.
  VariableService nextPowerOn(store_, timeline_);
  EXPECT_NE(nextPowerOn.find(u"Kept", kGuid), nullptr);
  EXPECT_EQ(nextPowerOn.find(u"Current", kGuid), nullptr);
}

TEST_F(VariableServiceTest, EveryWriteAndDeleteIsOnTheTimeline) {
  timeline_.beginBoot();
  const uint8_t value[] = {1, 0};
  ASSERT_EQ(service_.setVariable(u"BootCurrent", &kGuid, 6, sizeof value, value), EFI_SUCCESS);
  ASSERT_EQ(service_.setVariable(u"Bad", &kGuid, 4, sizeof value, value), EFI_INVALID_PARAMETER);
  ASSERT_EQ(service_.setVariable(u"BootCurrent", &kGuid, 0, 0, nullptr), EFI_SUCCESS);
  // The event kind follows what was asked, not how it ended: this is recorded as a delete with
  // EFI_NOT_FOUND, and the refused Bad above as a write with its error.
  ASSERT_EQ(service_.setVariable(u"BootNext", &kGuid, 0, 0, nullptr), EFI_NOT_FOUND);

  // Boots are indexed from 0, so the latest one is bootCount() - 1.
  const auto& events = timeline_.events(timeline_.bootCount() - 1);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, "variable-write");
  EXPECT_EQ(events[0].fields()["name"], "BootCurrent");
  // The first three fields print as numbers and the last eight bytes in array order, all in upper
  // case.
  EXPECT_EQ(events[0].fields()["guid"], "A1B2C3D4-0102-0304-0506-0708090A0B0C");
  EXPECT_EQ(events[0].fields()["attributes"], 6);
  EXPECT_EQ(events[0].fields()["size"], 2);
  EXPECT_EQ(events[0].fields()["status"], "EFI_SUCCESS");
  EXPECT_EQ(events[1].kind, "variable-write");
  EXPECT_EQ(events[1].fields()["status"], "EFI_INVALID_PARAMETER");
  EXPECT_EQ(events[2].kind, "variable-delete");
  EXPECT_EQ(events[2].fields()["name"], "BootCurrent");
  EXPECT_EQ(events[3].kind, "variable-delete");
  EXPECT_EQ(events[3].fields()["status"], "EFI_NOT_FOUND");
}

TEST_F(VariableServiceTest, GetVariableReportsTheSizeNeeded) {
  UINT32 attributes = 0;
  UINTN size = 1;
  uint8_t buffer[4] = {};
  // Existing has 2 bytes and the buffer is said to hold 1. The call reports the size needed and
  // the attributes, but copies no part of the data.
  EXPECT_EQ(service_.getVariable(u"Existing", &kGuid, &attributes, &size, buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(attributes, 7u);
  EXPECT_EQ(buffer[0], 0);
  size = 2;
  // The size is enough this time, so the missing buffer is the error.
  EXPECT_EQ(service_.getVariable(u"Existing", &kGuid, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  size = sizeof buffer;
  EXPECT_EQ(service_.getVariable(u"Existing", &kGuid, nullptr, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(buffer[1], 2);
  // size is still 2 from the call before, just enough for the two bytes of Current.
  EXPECT_EQ(service_.getVariable(u"Current", &kGuid, &attributes, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(attributes, 6u);

  EXPECT_EQ(service_.getVariable(u"Missing", &kGuid, nullptr, &size, buffer), EFI_NOT_FOUND);
  // An empty name is only a name that matches nothing, whereas a null one is an invalid argument.
  EXPECT_EQ(service_.getVariable(u"", &kGuid, nullptr, &size, buffer), EFI_NOT_FOUND);
  constexpr EFI_GUID kOtherGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // The GUID is part of a variable's identity, so the right name under another GUID is not found.
  EXPECT_EQ(service_.getVariable(u"Existing", &kOtherGuid, nullptr, &size, buffer), EFI_NOT_FOUND);
  EXPECT_EQ(service_.getVariable(nullptr, &kGuid, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service_.getVariable(u"Existing", nullptr, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service_.getVariable(u"Existing", &kGuid, nullptr, nullptr, buffer), EFI_INVALID_PARAMETER);
}

TEST_F(VariableServiceTest, GetNextVariableNameWalksEveryVariableOnce) {
  std::vector<std::u16string> seen;
  // An empty name asks for the first variable; after that, each result is passed back in to get
  // the next.
  CHAR16 name[64] = u"";
  EFI_GUID guid{};
  size_t tooSmall = 0;
  for (;;) {
    // The smallest buffer the current name fits: the walk must grow it
    // whenever the next name is longer.
    const UINTN current = (std::u16string_view(name).size() + 1) * 2;
    UINTN size = current;
    EFI_STATUS status = service_.getNextVariableName(&size, name, &guid);
    if (status == EFI_NOT_FOUND) break;
    if (status == EFI_BUFFER_TOO_SMALL) {
      ++tooSmall;
      ASSERT_GT(size, current);
      // The size asked for must fit the real array, 64 characters or 128 bytes, because the retry
      // lets the service write that much.
      ASSERT_LE(size, sizeof name);
      // The retry passes name and guid as they stand, so it works only if the call that failed
      // left both alone.
      status = service_.getNextVariableName(&size, name, &guid);
    }
    ASSERT_EQ(status, EFI_SUCCESS);
    // On success the size becomes that of the name returned. Going from Existing to Signed, 18
    // bytes go in and 14 come out.
    EXPECT_EQ(size, (std::u16string_view(name).size() + 1) * 2);
    seen.emplace_back(name);
    // Ends the test if the walk goes round in circles instead of reaching EFI_NOT_FOUND.
    ASSERT_LT(seen.size(), 10u);
  }
  // The store's variables come first, then the volatile ones.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"Existing", u"Signed", u"Current"}));
  EXPECT_EQ(tooSmall, 2u);  // "" -> Existing, Signed -> Current
}

TEST_F(VariableServiceTest, GetNextVariableNameRefusesBadInput) {
  EFI_GUID guid = kGuid;
  // Four characters fill the array and leave no terminator within the 8 bytes given.
  CHAR16 unterminated[4] = {u'E', u'x', u'i', u's'};
  UINTN size = sizeof unterminated;
  EXPECT_EQ(service_.getNextVariableName(&size, unterminated, &guid), EFI_INVALID_PARAMETER);
  CHAR16 unknown[16] = u"Nobody";
  size = sizeof unknown;
  // A name that is no variable gives the walk no place to continue from. This differs from
  // EFI_NOT_FOUND, which marks the end of the list.
  EXPECT_EQ(service_.getNextVariableName(&size, unknown, &guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service_.getNextVariableName(nullptr, unknown, &guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service_.getNextVariableName(&size, nullptr, &guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(service_.getNextVariableName(&size, unknown, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VariableServiceTest, QueryVariableInfoReportsTheStorageTheAttributesSelect) {
  UINT64 maximum = 0, remaining = 0, largest = 0;
  ASSERT_EQ(service_.queryVariableInfo(7, &maximum, &remaining, &largest), EFI_SUCCESS);
  EXPECT_EQ(maximum, kStoreCapacity);
  EXPECT_EQ(remaining, store_.remainingBytes());
  EXPECT_EQ(largest, 128u);
  ASSERT_EQ(service_.set(u"More", kGuid, 7, Bytes(10, 0)), EFI_SUCCESS);
  UINT64 after = 0;
  // Attributes 3 select the same non-volatile storage as 7, so the two remaining sizes can be
  // compared.
  ASSERT_EQ(service_.queryVariableInfo(3, &maximum, &after, &largest), EFI_SUCCESS);
  // The cost is taken from the name's length without terminator, 4 for More, and the 10 data
  // bytes.
  EXPECT_EQ(remaining - after, variableCost(4, 10));

  ASSERT_EQ(service_.queryVariableInfo(6, &maximum, &remaining, &largest), EFI_SUCCESS);
  EXPECT_EQ(maximum, 128u);
  // Only Current, with 7 characters and 2 bytes, counts against the volatile storage.
  EXPECT_EQ(remaining, 128u - variableCost(7, 2));

  struct Case {
    uint32_t attributes;
    EFI_STATUS status;
  };
  // 0, 1 and 5 lack boot-service access, 0xB is a hardware error record without runtime access,
  // and 0x207 has an undefined bit. 0x27 is well formed but asks for authentication, hence the
  // different status.
  for (Case c : {Case{0, EFI_INVALID_PARAMETER}, Case{1, EFI_INVALID_PARAMETER}, Case{5, EFI_INVALID_PARAMETER},
                 Case{0x27, EFI_UNSUPPORTED}, Case{0xB, EFI_INVALID_PARAMETER}, Case{0xF, EFI_SUCCESS},
                 Case{0x207, EFI_INVALID_PARAMETER}}) {
    EXPECT_EQ(service_.queryVariableInfo(c.attributes, &maximum, &remaining, &largest), c.status) << c.attributes;
  }
  EXPECT_EQ(service_.queryVariableInfo(7, nullptr, &remaining, &largest), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qx::host
