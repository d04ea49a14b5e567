/*
 * Builds whole Machine objects and checks what happens before any boot: the variable store is
 * filled on first use, kept on later use and completed after an interruption, and bad input is
 * refused. The store is a folder of efivarfs-style files, so the tests both prepare and inspect it
 * directly on disk. Several tests build one machine after another on the same folder to stand for
 * separate runs.
 */
#include "host/machine/Machine.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/machine/DefaultMachine.h"
#include "host/variables/EfivarfsVariableStore.h"
#include "host/variables/StoreFolderLock.h"

namespace qx::host {
namespace {

// The namespace of the boot variables; the same GUID in lower case ends their file names below.
constexpr EFI_GUID kGlobal{0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// Gives each test a store folder named after it, so that no two tests of this fixture share one.
// The folder is removed but not created, because some tests check whether Machine creates it.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nvram_ = std::filesystem::temp_directory_path() /
             ("qxbds-machine-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that never reached TearDown may have left; old variables would keep the
    // new store from being seeded.
    std::filesystem::remove_all(nvram_);
  }
  void TearDown() override { std::filesystem::remove_all(nvram_); }

  // Without these options a machine gets no store folder, and nothing is written to nvram_.
  MachineOptions inNvram() const {
    MachineOptions options;
    options.nvramDirectory = nvram_;
    return options;
  }

  std::filesystem::path nvram_;
};

TEST_F(MachineTest, ANewStoreGetsTheInitialVariablesAsEfivarfsFiles) {
  Machine machine(defaultMachine(), inNvram());
  EXPECT_TRUE(machine.seededStore());
  EXPECT_EQ(machine.store().variables().size(), defaultMachine().variables.size());
  EXPECT_TRUE(std::filesystem::is_regular_file(nvram_ / "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c"));
  // An efivarfs file holds 4 bytes of attributes and then the data, here two 16-bit option
  // numbers.
  EXPECT_EQ(std::filesystem::file_size(nvram_ / "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c"), 4u + 4u);
}

TEST_F(MachineTest, AStoreThatHoldsVariablesIsNeverOverwritten) {
  {
    // The block destroys the first machine before the second one opens the same folder.
    Machine first(defaultMachine(), inNvram());
    ASSERT_EQ(first.store().write({u"BootOrder", kGlobal, 7, {2, 0}}), EFI_SUCCESS);
    // An erased variable must stay erased: a store that holds variables is left alone as a whole,
    // not topped up with the missing ones.
    ASSERT_EQ(first.store().erase(u"Boot0001", kGlobal), EFI_SUCCESS);
  }
  Machine second(defaultMachine(), inNvram());
  EXPECT_FALSE(second.seededStore());
  ASSERT_NE(second.store().find(u"BootOrder", kGlobal), nullptr);
  EXPECT_EQ(second.store().find(u"BootOrder", kGlobal)->data, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(second.store().find(u"Boot0001", kGlobal), nullptr);
}

TEST_F(MachineTest, InitialVariablesMustBeNonVolatile) {
  // Attributes 6 lack bit 0, the non-volatile bit, which a variable kept across power-offs needs.
  auto description = parseMachineDescription(
      nlohmann::json::parse(R"({"variables": [{"name": "BootNext", "attributes": 6, "uint16": 1}]})"), ".");
  try {
    Machine machine(std::move(description));
    ADD_FAILURE() << "a volatile initial variable was accepted";
  } catch (const DescriptionError& error) {
    EXPECT_EQ(error.path(), "$.variables[0].attributes");
  }
}

TEST_F(MachineTest, KeysOnTheCommandLineReplaceTheScriptAndCmosStartsAsDescribed) {
  // CMOS indexes may be hexadecimal or decimal text, and bytes that are not mentioned read as 0.
  auto description = parseMachineDescription(
      nlohmann::json::parse(R"({"keys": ["F2"], "hardware": {"cmos": {"0x40": "0x5A", "200": 1}}})"), ".");
  MachineOptions options;
  options.keys = std::vector<std::string>{"Esc", "Enter"};
  Machine machine(std::move(description), options);
  EXPECT_EQ(machine.keyScript(), (std::vector<std::string>{"Esc", "Enter"}));
  EXPECT_EQ(machine.cmos()[0x40], 0x5A);
  EXPECT_EQ(machine.cmos()[200], 1);
  EXPECT_EQ(machine.cmos()[0x41], 0);
  // With no store folder given, there is nothing to seed.
  EXPECT_FALSE(machine.seededStore());

  options.keys = std::vector<std::string>{"Enter", "Bogus"};
  try {
    Machine refused(defaultMachine(), options);
    ADD_FAILURE() << "a key that is no key was accepted";
  } catch (const DescriptionError& error) {
    // The bad key came from the option and not from the description, so the error names the option
    // instead of a JSON path.
    EXPECT_EQ(error.path(), "--keys");
  }
}

// A first run killed while it writes the initial variables must not leave a
// store that every later run takes as complete.
TEST_F(MachineTest, AnInterruptedSeedIsCompletedAndABadOneLeavesNothing) {
  std::filesystem::create_directories(nvram_);
  // The mark file says that seeding began and did not finish. Without it, the single variable
  // written below would make the store look complete.
  std::ofstream(nvram_ / EfivarfsVariableStore::kSeedMarkName).flush();
  {
    std::ofstream order(nvram_ / "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c", std::ios::binary);
    // Attributes 7 and the one entry 2. The default order is 1, 2, so this value shows whether the
    // file was kept or overwritten.
    order.write("\x07\0\0\0\x02\0", 6);
  }
  {
    Machine machine(defaultMachine(), inNvram());
    EXPECT_TRUE(machine.seededStore());
    EXPECT_EQ(machine.store().variables().size(), defaultMachine().variables.size());
    // Completing a seed adds what is missing and keeps what is already there.
    EXPECT_EQ(machine.store().find(u"BootOrder", kGlobal)->data, (std::vector<uint8_t>{2, 0}));
    ASSERT_EQ(machine.warnings().size(), 1u);
    EXPECT_NE(machine.warnings()[0].find("interrupted first run were completed"), std::string::npos);
  }
  // The mark has to go once the store is complete, or the next run would again take it for an
  // interrupted one.
  EXPECT_FALSE(std::filesystem::exists(nvram_ / EfivarfsVariableStore::kSeedMarkName));

  std::filesystem::remove_all(nvram_);
  // The first variable is good and the second has a slash, which no file name can hold. The good
  // one must not stay behind when the bad one is refused.
  auto description = parseMachineDescription(nlohmann::json::parse(R"({"variables": [
      {"name": "Timeout", "uint16": 1}, {"name": "a/b", "uint16": 1}]})"),
                                             ".");
  EXPECT_THROW(Machine(std::move(description), inNvram()), std::runtime_error);
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(nvram_)) {
    // The lock file may remain, since it is no variable; anything else counts as left over.
    left += entry.path().filename() != StoreFolderLock::kFileName;
  }
  EXPECT_EQ(left, 0u);
}

// Whatever a power-on would refuse is refused before the store is created.
TEST_F(MachineTest, ABadDescriptionIsRefusedBeforeTheStoreIsTouched) {
  // The files for the cases lie beside the store folder, not in it, because that folder must not
  // exist at the end of each case.
  const std::filesystem::path base = nvram_.string() + "-base";
  std::filesystem::create_directories(base / "folder");
  // Opening a FIFO for reading waits for a writer, so an image that is no regular file has to be
  // refused, not just opened.
  ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0644), 0);
  // Puts the given disk members into a full chain of root bridge, SATA controller and disk, so
  // that the disk itself is the only thing wrong.
  auto disk = [](nlohmann::json disk) {
    disk["type"] = "sata-disk";
    disk["name"] = "d";
    disk["port"] = 0;
    return nlohmann::json::array({{{"type", "pci-root-bridge"},
                                   {"name", "pci0"},
                                   {"uid", 0},
                                   {"children",
                                    {{{"type", "pci"},
                                      {"name", "sata"},
                                      {"device", "0x1F"},
                                      {"function", 2},
                                      {"class", "0x010601"},
                                      {"children", {disk}}}}}}});
  };
  // The blank disk asks for 2^44 MB; times 2^20 bytes that is 2^64, which wraps to 0 in 64 bits
  // and would pass for a tiny disk if the product were not checked.
  const struct {
    const char* what;
    nlohmann::json description;
  } cases[] = {
      {"a FIFO for a disk image", {{"devices", disk({{"image", "fifo"}})}}},
      {"a folder for a disk image", {{"devices", disk({{"image", "folder"}})}}},
      {"a blank disk whose size wraps", {{"devices", disk({{"size_mb", uint64_t{1} << 44}})}}},
      {"dialogs of the wrong type", {{"dialogs", {{"confirmation", 3}}}}},
      {"smm of the wrong type", {{"smm", {{"communication", "yes"}}}}},
      {"a platform policy of the wrong type", {{"platform_policy", 7}}},
      {"a console that is a number", {{"console", 3}}},
  };
  for (const auto& c : cases) {
    nlohmann::json description = c.description;
    // Gives every case something to seed, so a machine that got too far would leave a store folder
    // behind.
    description["variables"] = {{{"name", "Timeout"}, {"uint16", 1}}};
    // Parsing or building the machine may be what refuses the description; either will do, as long
    // as it happens before the folder is created.
    EXPECT_ANY_THROW(Machine(parseMachineDescription(description, base), inNvram())) << c.what;
    EXPECT_FALSE(std::filesystem::exists(nvram_)) << c.what;
  }
  std::filesystem::remove_all(base);
}

TEST_F(MachineTest, ADescriptionNestedTooDeepIsRefusedWithoutRecursion) {
  nlohmann::json deep = 1;
  // Each level is moved into the next, so building does not copy the nest again and again.
  for (int level = 0; level < 100000; ++level) deep = nlohmann::json::array({std::move(deep)});
  try {
    parseMachineDescription({{"comment", std::move(deep)}}, ".");
    ADD_FAILURE() << "a 100,000 deep comment was accepted";
  } catch (const DescriptionError& error) {
    // The message must name the limit of 64, which shows that the depth was noticed and the value
    // not refused for some other reason.
    EXPECT_NE(std::string(error.what()).find("nest more than 64 deep"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace qx::host
