/*
 * Checks that UEFI variables shown as files behave like Linux's efivarfs: files are named by
 * variable name and GUID, their contents begin with four attribute bytes, and failures come back
 * as negative errno values. The tests drive the view and then look at the store behind it, so both
 * the answer and its effect are checked. The fixture builds that store inside the function it
 * hands to the view and keeps only a raw pointer, as ownership moves out with the return value.
 */
#include "host/variables/EfivarfsView.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <uefi/RuntimeServices.h>

#include "host/variables/MemoryVariableStore.h"

namespace qx::host {
namespace {

// The leading dash belongs to the suffix, so a variable name and this string join directly into a
// file name.
constexpr char kGlobal[] = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

std::string fileName(const char* name) { return name + std::string(kGlobal); }

// Builds a file's bytes: the attributes as four bytes, lowest first, then the data. contents(7,
// {2, 0}) gives 7, 0, 0, 0, 2, 0.
std::vector<uint8_t> contents(uint32_t attributes, std::vector<uint8_t> data) {
  data.insert(data.begin(),
              {uint8_t(attributes), uint8_t(attributes >> 8), uint8_t(attributes >> 16), uint8_t(attributes >> 24)});
  return data;
}

// A view over a store of its own: BootOrder and a boot-service-only variable,
// and BootCurrent from the last hand-off.
class EfivarfsViewTest : public ::testing::Test {
 protected:
  EfivarfsViewTest()
      : view_([this] {
          auto store = std::make_unique<MemoryVariableStore>();
          store->write({u"BootOrder", gEfiGlobalVariableGuid, 7, {1, 0, 2, 0}});
          store->write({u"Hidden", gEfiGlobalVariableGuid, 3, {1}});
          VariableTable handOff;
          handOff.put({u"BootCurrent", gEfiGlobalVariableGuid, 6, {1, 0}});
          store->publishHandOff(handOff);
          store_ = store.get();
          return store;
        }) {}

  std::vector<uint8_t> read(const std::string& name) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(view_.read(name, bytes), 0) << name;
    return bytes;
  }
  // Everything an OS could see or not: the store's contents as a list.
  std::vector<std::tuple<std::u16string, uint32_t, std::vector<uint8_t>>> snapshot() const {
    std::vector<std::tuple<std::u16string, uint32_t, std::vector<uint8_t>>> all;
    // The GUID is left out, which loses nothing here because the tests in this file use the global
    // GUID throughout.
    for (const auto& [id, variable] : store_->variables().entries())
      all.emplace_back(id.name, variable.attributes, variable.data);
    return all;
  }

  // Must stay declared before view_. Members are initialized in declaration order, so nullptr is
  // set first and the function run while view_ is constructed then replaces it; the other way
  // round, nullptr would overwrite the pointer.
  VariableStore* store_ = nullptr;
  EfivarfsView view_;
};

TEST_F(EfivarfsViewTest, ShowsTheRuntimeVariablesAndTheLastHandOff) {
  EXPECT_EQ(view_.fileNames(), (std::vector<std::string>{fileName("BootCurrent"), fileName("BootOrder")}));
  EXPECT_EQ(read(fileName("BootOrder")), contents(7, {1, 0, 2, 0}));
  EXPECT_EQ(read(fileName("BootCurrent")), contents(6, {1, 0}));
  std::vector<uint8_t> ignored;
  // Hidden has attributes 3, without the runtime bit, so the view answers as if it did not exist.
  EXPECT_EQ(view_.read(fileName("Hidden"), ignored), -ENOENT);
  // The GUID in either case names the same file.
  EXPECT_EQ(read("BootOrder-8BE4DF61-93CA-11D2-AA0D-00E098032B8C"), contents(7, {1, 0, 2, 0}));
}

// efivar writes over a file without truncating it; every write is the whole
// variable, so a shorter one leaves no tail.
TEST_F(EfivarfsViewTest, EachWriteIsOneSetVariable) {
  const std::string order = fileName("BootOrder");
  ASSERT_EQ(view_.write(order, contents(7, {2, 0})), 6);
  EXPECT_EQ(read(order), contents(7, {2, 0}));
  // The append bit steers this one write and is not stored: the attributes read back as 7. The
  // result counts the bytes passed in, 4 + 2 = 6, not the new length of the variable.
  ASSERT_EQ(view_.write(order, contents(7 | EFI_VARIABLE_APPEND_WRITE, {3, 0})), 6);
  EXPECT_EQ(read(order), contents(7, {2, 0, 3, 0}));

  const std::string next = fileName("BootNext");
  ASSERT_EQ(view_.create(next), 0);
  // A created file is wholly empty until its first write, without even the four attribute bytes.
  EXPECT_EQ(read(next), std::vector<uint8_t>{});
  EXPECT_EQ(view_.create(next), -EEXIST);
  ASSERT_EQ(view_.write(next, contents(7, {2, 0})), 6);
  EXPECT_EQ(store_->find(u"BootNext", gEfiGlobalVariableGuid)->data, (std::vector<uint8_t>{2, 0}));
  // Attributes alone delete the variable, and its file goes with it.
  ASSERT_EQ(view_.write(next, contents(7, {})), 4);
  EXPECT_EQ(store_->find(u"BootNext", gEfiGlobalVariableGuid), nullptr);
  std::vector<uint8_t> ignored;
  EXPECT_EQ(view_.read(next, ignored), -ENOENT);

  ASSERT_EQ(view_.unlink(order), 0);
  EXPECT_EQ(store_->find(u"BootOrder", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(view_.unlink(order), -ENOENT);
}

TEST_F(EfivarfsViewTest, RefusedCallsAnswerAsEfivarfsAndChangeNothing) {
  // Both files must exist before the loop, or the cases that use them would stop at -ENOENT and
  // never reach the check they name.
  ASSERT_EQ(view_.create(fileName("Fresh")), 0);
  ASSERT_EQ(view_.create(fileName("BootNext")), 0);
  const auto before = snapshot();
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint8_t> bytes;
    int expected;
  };
  const std::vector<Case> cases = {
      {"shorter than the attributes", fileName("BootOrder"), {7, 0, 0}, -EINVAL},
      {"an attribute bit efivarfs does not pass", fileName("BootOrder"), contents(7 | 0x80, {1, 0}), -EINVAL},
      {"an undefined attribute bit", fileName("Fresh"), contents(7 | 0x1000, {1}), -EINVAL},
      {"boot-service only", fileName("Fresh"), contents(3, {1}), -EINVAL},
      {"authenticated write", fileName("Fresh"), contents(7 | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, {1}),
       -EINVAL},
      {"runtime without boot-service access", fileName("BootOrder"), contents(5, {1, 0}), -EINVAL},
      {"a hardware error record of another name", fileName("BootOrder"), contents(0xF, {1, 0}), -EINVAL},
      {"a BootOrder of odd size", fileName("BootOrder"), contents(7, {1, 0, 2}), -EINVAL},
      {"a BootNext that is no option number", fileName("BootNext"), contents(7, {1}), -EINVAL},
      {"above the largest variable", fileName("Fresh"), contents(7, std::vector<uint8_t>(0x10000, 1)), -ENOSPC},
      {"a volatile variable", fileName("Fresh"), contents(6, {1}), -EROFS},
      {"the hand-off's volatile variable", fileName("BootCurrent"), contents(6, {2, 0}), -EROFS},
      {"deleting what does not exist", fileName("Fresh"), contents(7, {}), -EIO},
      {"no such file", fileName("Missing"), contents(7, {1}), -ENOENT},
      {"a hidden variable's file", fileName("Hidden"), contents(3, {2}), -ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view_.write(c.file, c.bytes), c.expected) << c.what;
    // Compared after each case, so an unwanted change is reported under the case that caused it.
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  EXPECT_EQ(view_.create("BootOrder"), -EINVAL);
  // The GUID here is one digit short, 35 characters instead of 36; the next call has a whole GUID
  // but no name before it.
  EXPECT_EQ(view_.create("BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8"), -EINVAL);
  EXPECT_EQ(view_.create("-8be4df61-93ca-11d2-aa0d-00e098032b8c"), -EINVAL);
  EXPECT_EQ(view_.unlink(fileName("BootCurrent")), -EROFS);
  EXPECT_EQ(view_.unlink(fileName("Hidden")), -ENOENT);
  // Creating a hidden variable's file does not reveal it; its first write fails.
  ASSERT_EQ(view_.create(fileName("Hidden")), 0);
  // Attributes 7 are fine for a new variable, but the stored Hidden has 3 and keeps them.
  EXPECT_EQ(view_.write(fileName("Hidden"), contents(7, {2})), -EINVAL);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(read(fileName("BootCurrent")), contents(6, {1, 0}));
}

TEST_F(EfivarfsViewTest, AFullStoreAnswersNoSpace) {
  // Leaves 8 bytes free, so the 64 data bytes below cannot fit whatever the name costs.
  store_->setCapacityBytes(store_->usedBytes() + 8);
  ASSERT_EQ(view_.create(fileName("Big")), 0);
  EXPECT_EQ(view_.write(fileName("Big"), contents(7, std::vector<uint8_t>(64, 1))), -ENOSPC);
  EXPECT_EQ(store_->find(u"Big", gEfiGlobalVariableGuid), nullptr);
}

}  // namespace
}  // namespace qx::host
