#include "host/variables/EfivarfsVariableStore.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>
#include <uefi/GlobalVariable.h>
#include <uefi/RuntimeServices.h>

#include "host/core/BootEnd.h"
#include "host/machine/Timeline.h"
#include "host/variables/EfivarfsFormat.h"
#include "host/variables/StoreFolderLock.h"
#include "host/variables/VariableService.h"
#include "tests/support/LoadOptionBytes.h"

namespace qx::host {
namespace {

namespace fs = std::filesystem;

constexpr char kGlobalText[] = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

class EfivarfsVariableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qxbds-nvram-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::vector<uint8_t> readFile(const std::string& name) {
    std::ifstream file(dir_ / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
  }
  std::string fileName(const char* name) { return std::string(name) + "-" + kGlobalText; }
  // What the folder holds besides the lock file, which stays for good.
  std::vector<fs::path> files() {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != StoreFolderLock::kFileName) names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(EfivarfsVariableStoreTest, VariablesSurviveReopeningInTheEfivarfsLayout) {
  {
    EfivarfsVariableStore store(dir_);
    ASSERT_EQ(store.write({u"BootOrder", gEfiGlobalVariableGuid, 7, {0x01, 0x00, 0x02, 0x00}}), EFI_SUCCESS);
    ASSERT_EQ(store.write({u"Gone", gEfiGlobalVariableGuid, 7, {0x01}}), EFI_SUCCESS);
    ASSERT_EQ(store.erase(u"Gone", gEfiGlobalVariableGuid), EFI_SUCCESS);
  }
  EXPECT_EQ(files(), std::vector<fs::path>{fileName("BootOrder")});
  EXPECT_EQ(readFile(fileName("BootOrder")), (std::vector<uint8_t>{7, 0, 0, 0, 1, 0, 2, 0}));
  EfivarfsVariableStore reopened(dir_);
  EXPECT_TRUE(reopened.warnings().empty());
  ASSERT_NE(reopened.find(u"BootOrder", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(reopened.find(u"BootOrder", gEfiGlobalVariableGuid)->data, (std::vector<uint8_t>{1, 0, 2, 0}));
  EXPECT_EQ(reopened.find(u"BootOrder", gEfiGlobalVariableGuid)->attributes, 7u);
}

TEST_F(EfivarfsVariableStoreTest, FilesThatAreNoVariableAreSkippedWithAWarningAndLeftAlone) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> junk = {
      {"README", {'h', 'i'}},
      {fileName("Short"), {7, 0, 0}},
      {fileName("Empty"), {7, 0, 0, 0}},
      {fileName("BootOnly"), {2, 0, 0, 0, 1, 0}},  // volatile and hidden from an OS
      {fileName("NoAccess"), {1, 0, 0, 0, 1}},
      {"Dup-8BE4DF61-93CA-11D2-AA0D-00E098032B8C", {7, 0, 0, 0, 2}},
  };
  for (const auto& [name, bytes] : junk) writeFile(name, bytes);
  writeFile(fileName("Dup"), {7, 0, 0, 0, 1});
  fs::create_directory(dir_ / fileName("Directory"));

  EfivarfsVariableStore store(dir_);
  EXPECT_EQ(store.variables().size(), 1u);
  EXPECT_EQ(store.warnings().size(), junk.size() + 1);  // the directory too; the upper-case Dup loads
  for (const std::string& warning : store.warnings()) EXPECT_NE(warning.find("skipped"), std::string::npos);
  // Writing and erasing around them touches none of them.
  ASSERT_EQ(store.write({u"Fresh", gEfiGlobalVariableGuid, 7, {9, 9}}), EFI_SUCCESS);
  ASSERT_EQ(store.erase(u"Fresh", gEfiGlobalVariableGuid), EFI_SUCCESS);
  EXPECT_EQ(store.erase(u"BootOnly", gEfiGlobalVariableGuid), EFI_NOT_FOUND);
  for (const auto& [name, bytes] : junk) EXPECT_EQ(readFile(name), bytes) << name;
  EXPECT_EQ(readFile(fileName("Dup")), (std::vector<uint8_t>{7, 0, 0, 0, 1}));
  EXPECT_TRUE(fs::is_directory(dir_ / fileName("Directory")));
}

// A dump of a real machine's efivars holds the volatile variables of the boot
// it was taken after; they are what an OS saw, not part of the store, and go
// at the next power-on, as the files the last hand-off wrote do.
TEST_F(EfivarfsVariableStoreTest, VolatileFilesAreTheLastHandOffAndGoWhenItIsDropped) {
  writeFile(fileName("BootCurrent"), {6, 0, 0, 0, 3, 0});
  writeFile(fileName("BootOrder"), {7, 0, 0, 0, 3, 0});
  EfivarfsVariableStore store(dir_);
  EXPECT_TRUE(store.warnings().empty());
  EXPECT_EQ(store.find(u"BootCurrent", gEfiGlobalVariableGuid), nullptr);
  ASSERT_NE(store.handOffVariables().find(u"BootCurrent", gEfiGlobalVariableGuid), nullptr);
  store.dropHandOff();
  EXPECT_EQ(files(), std::vector<fs::path>{fileName("BootOrder")});

  VariableTable volatileVariables;
  volatileVariables.put({u"BootCurrent", gEfiGlobalVariableGuid, 6, {1, 0}});
  volatileVariables.put({u"Hidden", gEfiGlobalVariableGuid, 2, {1}});        // boot services only
  volatileVariables.put({u"BootOrder", gEfiGlobalVariableGuid, 6, {9, 0}});  // a non-volatile one has the name
  store.publishHandOff(volatileVariables);
  EXPECT_EQ(files(), (std::vector<fs::path>{fileName("BootCurrent"), fileName("BootOrder")}));
  EXPECT_EQ(readFile(fileName("BootCurrent")), (std::vector<uint8_t>{6, 0, 0, 0, 1, 0}));
  EXPECT_EQ(readFile(fileName("BootOrder")), (std::vector<uint8_t>{7, 0, 0, 0, 3, 0}));
  EXPECT_EQ(store.usedBytes(), VariableTable::cost({u"BootOrder", gEfiGlobalVariableGuid, 7, {3, 0}}));
  EfivarfsVariableStore reopened(dir_);
  reopened.dropHandOff();
  EXPECT_EQ(files(), std::vector<fs::path>{fileName("BootOrder")});
}

TEST_F(EfivarfsVariableStoreTest, AVariableReadUnderAnUpperCaseGuidIsRewrittenInItsOwnFile) {
  const std::string upper = "Lang-8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
  writeFile(upper, {7, 0, 0, 0, 'e', 'n'});
  EfivarfsVariableStore store(dir_);
  ASSERT_EQ(store.write({u"Lang", gEfiGlobalVariableGuid, 7, {'f', 'r'}}), EFI_SUCCESS);
  EXPECT_EQ(files(), std::vector<fs::path>{upper});
  EXPECT_EQ(readFile(upper), (std::vector<uint8_t>{7, 0, 0, 0, 'f', 'r'}));
}

// The new contents arrive by rename: the variable's file is a new inode, so a
// reader (or a crash) sees the old file or the new one, never a mix.
TEST_F(EfivarfsVariableStoreTest, WritesReplaceTheFileWholeAndLeaveNoTemporaryFile) {
  EfivarfsVariableStore store(dir_);
  ASSERT_EQ(store.write({u"Timeout", gEfiGlobalVariableGuid, 7, {5, 0}}), EFI_SUCCESS);
  struct stat before {};
  ASSERT_EQ(::stat((dir_ / fileName("Timeout")).c_str(), &before), 0);
  ASSERT_EQ(store.write({u"Timeout", gEfiGlobalVariableGuid, 7, {1}}), EFI_SUCCESS);
  struct stat after {};
  ASSERT_EQ(::stat((dir_ / fileName("Timeout")).c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(readFile(fileName("Timeout")), (std::vector<uint8_t>{7, 0, 0, 0, 1}));
  EXPECT_EQ(files(), std::vector<fs::path>{fileName("Timeout")});
}

TEST_F(EfivarfsVariableStoreTest, AFailedWriteChangesNothingAndLeavesNoTemporaryFile) {
  fs::create_directory(dir_ / fileName("Blocked"));  // the rename onto it fails
  EfivarfsVariableStore store(dir_);
  EXPECT_EQ(store.write({u"Blocked", gEfiGlobalVariableGuid, 7, {1}}), EFI_DEVICE_ERROR);
  EXPECT_EQ(store.find(u"Blocked", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(files(), std::vector<fs::path>{fileName("Blocked")});
  EXPECT_EQ(store.write({u"a/b", gEfiGlobalVariableGuid, 7, {1}}), EFI_INVALID_PARAMETER);
  EXPECT_EQ(files(), std::vector<fs::path>{fileName("Blocked")});
}

// An option whose file cannot be read now must not be taken for one that is
// gone: the firmware would drop its number from the boot order for good.
TEST_F(EfivarfsVariableStoreTest, AFileThatCannotBeReadIsKeptAsAnUnreadableVariable) {
  const std::vector<uint8_t> huge(600, 7);
  writeFile(fileName("Boot0003"), huge);
  writeFile(fileName("Small"), {7, 0, 0, 0, 1});
  {
    EfivarfsVariableStore store(dir_, 512);
    ASSERT_EQ(store.warnings().size(), 1u);
    EXPECT_NE(store.warnings()[0].find("cannot be read (larger than the store's capacity)"), std::string::npos)
        << store.warnings()[0];
    const StoredVariable* kept = store.find(u"Boot0003", gEfiGlobalVariableGuid);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->unreadable);

    Timeline timeline;
    VariableService service(store, timeline);
    UINTN size = 0;
    EXPECT_EQ(service.getVariable(u"Boot0003", &gEfiGlobalVariableGuid, nullptr, &size, nullptr), EFI_DEVICE_ERROR);
    EXPECT_EQ(service.set(u"Boot0003", gEfiGlobalVariableGuid, 7, std::vector<uint8_t>{1}), EFI_DEVICE_ERROR);
    EXPECT_EQ(service.set(u"Boot0003", gEfiGlobalVariableGuid, 7, {}), EFI_DEVICE_ERROR);
    // It is still listed, as it is still there.
    CHAR16 name[32] = {};
    EFI_GUID guid{};
    UINTN nameSize = sizeof name;
    ASSERT_EQ(service.getNextVariableName(&nameSize, name, &guid), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Boot0003");
  }
  EXPECT_EQ(readFile(fileName("Boot0003")), huge);
}

TEST_F(EfivarfsVariableStoreTest, AStoreLargerThanItsCapacityIsRefusedWhenOpened) {
  for (const char* name : {"One", "Two", "Three"}) writeFile(fileName(name), std::vector<uint8_t>(200, 7));
  try {
    EfivarfsVariableStore store(dir_, 512);
    ADD_FAILURE() << "a store beyond its capacity was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("more than the 512 bytes it can hold"), std::string::npos) << error.what();
  }
  EXPECT_EQ(files().size(), 3u);
}

// The lock is between processes: a child opening the folder stands for a
// second run, and tells by its exit status whether it was refused.
TEST_F(EfivarfsVariableStoreTest, OneProcessAtATimeHoldsTheFolder) {
  auto secondRun = [this] {
    pid_t child = ::fork();
    if (child == 0) {
      try {
        EfivarfsVariableStore store(dir_);
        ::_exit(0);
      } catch (const std::runtime_error& error) {
        ::_exit(std::string(error.what()).find("is in use by another qxbds run") != std::string::npos ? 3 : 4);
      }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    EfivarfsVariableStore first(dir_);
    EXPECT_EQ(secondRun(), 3);
    // Within the process the folder is shared, as a reopened store needs.
    EXPECT_NO_THROW(EfivarfsVariableStore{dir_});
  }
  EXPECT_EQ(secondRun(), 0);
}

TEST_F(EfivarfsVariableStoreTest, TemporaryFilesOfAnInterruptedWriteGoAtTheNextOpening) {
  writeFile(".qxbds-write-AbC123", {7, 0, 0, 0, 1});
  writeFile(".hidden", {1});
  writeFile(fileName("Timeout"), {7, 0, 0, 0, 5, 0});
  EfivarfsVariableStore store(dir_);
  EXPECT_EQ(files(), (std::vector<fs::path>{".hidden", fileName("Timeout")}));
  ASSERT_EQ(store.warnings().size(), 1u);  // only the file that is not the store's own
  EXPECT_NE(store.warnings()[0].find(".hidden: skipped"), std::string::npos);
}

// The power fails inside one change: with the new contents durable in the
// temporary file but not yet renamed, or renamed (or removed) before the
// directory is synced. The next power-on finds the old or the new value,
// never a mix, no temporary file and nothing to warn about.
TEST_F(EfivarfsVariableStoreTest, PowerLostInsideAChangeLeavesTheOldOrTheNewValueAndNoLeftovers) {
  using PowerLoss = VariableStore::PowerLoss;
  const std::vector<uint8_t> oldValue{5, 0}, newValue{9, 0};
  struct Case {
    const char* what;
    PowerLoss point;
    bool erase;
    bool existed;
    std::optional<std::vector<uint8_t>> found;
  } cases[] = {
      {"replace, before the rename", PowerLoss::TemporaryFileWritten, false, true, oldValue},
      {"replace, before the directory sync", PowerLoss::FileReplaced, false, true, newValue},
      {"new variable, before the rename", PowerLoss::TemporaryFileWritten, false, false, std::nullopt},
      {"new variable, before the directory sync", PowerLoss::FileReplaced, false, false, newValue},
      {"erase, before the directory sync", PowerLoss::FileReplaced, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    {
      EfivarfsVariableStore store(dir_);
      if (c.existed) {
        ASSERT_EQ(store.write({u"Timeout", gEfiGlobalVariableGuid, 7, oldValue}), EFI_SUCCESS);
      }
      store.losePowerAt(1, c.point);
      EXPECT_THROW(
          {
            if (c.erase) {
              (void)store.erase(u"Timeout", gEfiGlobalVariableGuid);
            } else {
              (void)store.write({u"Timeout", gEfiGlobalVariableGuid, 7, newValue});
            }
          },
          BootEnd);
    }
    EfivarfsVariableStore next(dir_);
    EXPECT_TRUE(next.warnings().empty()) << next.warnings().front();
    const StoredVariable* found = next.find(u"Timeout", gEfiGlobalVariableGuid);
    EXPECT_EQ(found ? std::optional(found->data) : std::nullopt, c.found);
    EXPECT_EQ(files(), found ? std::vector<fs::path>{fileName("Timeout")} : std::vector<fs::path>{});
  }
}

TEST_F(EfivarfsVariableStoreTest, ASeedIsWrittenWholeOrNotAtAllAndAnInterruptedOneIsRecognised) {
  {
    EfivarfsVariableStore store(dir_);
    EXPECT_FALSE(store.interruptedSeed());
    // The second name cannot be a file: the first is taken back.
    EXPECT_EQ(store.seed({{u"Timeout", gEfiGlobalVariableGuid, 7, {5, 0}}, {u"a/b", gEfiGlobalVariableGuid, 7, {1}}}),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.variables().size(), 0u);
    EXPECT_EQ(files(), std::vector<fs::path>{});
    EXPECT_EQ(store.seed({{u"Timeout", gEfiGlobalVariableGuid, 7, {5, 0}}}), EFI_SUCCESS);
    EXPECT_EQ(files(), std::vector<fs::path>{fileName("Timeout")});
  }
  // What a run killed halfway through its seed leaves behind.
  writeFile(EfivarfsVariableStore::kSeedMarkName, {});
  EfivarfsVariableStore store(dir_);
  EXPECT_TRUE(store.interruptedSeed());
  EXPECT_TRUE(store.warnings().empty());
  EXPECT_EQ(store.seed({{u"Lang", gEfiGlobalVariableGuid, 7, {'e', 'n'}}}), EFI_SUCCESS);
  EXPECT_FALSE(store.interruptedSeed());
  EXPECT_EQ(files(), (std::vector<fs::path>{fileName("Lang"), fileName("Timeout")}));
}

// efibootmgr and this store share the directory through EFIVARFS_PATH.
class EfibootmgrTest : public EfivarfsVariableStoreTest {
 protected:
  void SetUp() override {
    if (std::system("command -v efibootmgr >/dev/null 2>&1") != 0) GTEST_SKIP() << "efibootmgr is not installed";
    EfivarfsVariableStoreTest::SetUp();
  }

  // Runs efibootmgr on the store; returns its exit status, output in `output`.
  int efibootmgr(const std::string& arguments, std::string& output) {
    const fs::path log = dir_.string() + ".log";
    const std::string command =
        "EFIVARFS_PATH='" + dir_.string() + "/' efibootmgr " + arguments + " >'" + log.string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream file(log);
    output.assign((std::istreambuf_iterator<char>(file)), {});
    fs::remove(log);
    return status;
  }

  // An active EFI_LOAD_OPTION whose path is a file-path node and the end node.
  static std::vector<uint8_t> loadOption(const std::u16string& description, const std::u16string& file) {
    return test::loadOptionBytes(LOAD_OPTION_ACTIVE, description,
                                 test::join({test::fileNode(file), test::endOfPath()}));
  }
};

TEST_F(EfibootmgrTest, ListsTheOptionsTheStoreHolds) {
  {
    EfivarfsVariableStore store(dir_);
    ASSERT_EQ(store.write({u"Boot0001", gEfiGlobalVariableGuid, 7, loadOption(u"QX OS", u"\\EFI\\qx\\qxloader.efi")}),
              EFI_SUCCESS);
    ASSERT_EQ(
        store.write({u"Boot0002", gEfiGlobalVariableGuid, 7, loadOption(u"QX Recovery", u"\\EFI\\qx\\recovery.efi")}),
        EFI_SUCCESS);
    ASSERT_EQ(store.write({u"BootOrder", gEfiGlobalVariableGuid, 7, {0x01, 0x00, 0x02, 0x00}}), EFI_SUCCESS);
  }
  std::string output;
  ASSERT_EQ(efibootmgr("-v", output), 0) << output;
  EXPECT_NE(output.find("BootOrder: 0001,0002"), std::string::npos) << output;
  EXPECT_NE(output.find("Boot0001* QX OS"), std::string::npos) << output;
  EXPECT_NE(output.find("File(\\EFI\\qx\\recovery.efi)"), std::string::npos) << output;
}

TEST_F(EfibootmgrTest, BootNextWrittenByEfibootmgrIsReadAndItsDeletionSeen) {
  {
    EfivarfsVariableStore store(dir_);
    ASSERT_EQ(store.write({u"Boot0002", gEfiGlobalVariableGuid, 7, loadOption(u"Two", u"\\two.efi")}), EFI_SUCCESS);
  }
  std::string output;
  ASSERT_EQ(efibootmgr("-n 0002", output), 0) << output;
  {
    EfivarfsVariableStore store(dir_);
    EXPECT_TRUE(store.warnings().empty());
    const StoredVariable* bootNext = store.find(u"BootNext", gEfiGlobalVariableGuid);
    ASSERT_NE(bootNext, nullptr) << output;
    EXPECT_EQ(bootNext->attributes, 7u);
    EXPECT_EQ(bootNext->data, (std::vector<uint8_t>{0x02, 0x00}));
    ASSERT_EQ(store.erase(u"BootNext", gEfiGlobalVariableGuid), EFI_SUCCESS);
  }
  ASSERT_EQ(efibootmgr("-v", output), 0) << output;
  EXPECT_EQ(output.find("BootNext"), std::string::npos) << output;
}

}  // namespace
}  // namespace qx::host
