// qxbds efivarfs mounted for real: efibootmgr on it behaves as on hardware
// (shrinking writes included), and what the kernel's efivarfs refuses is
// refused through the mount too, leaving the store folder as it was.
// Needs /dev/fuse; where it cannot be opened the tests say so and skip.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/CommandRun.h"
#include "tests/support/ScratchFolder.h"

extern char** environ;

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// What follows the variable's name in an efivarfs file name: a dash and the GUID of the EFI global
// variables.
constexpr char kGlobal[] = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

// Takes a snapshot of a folder, file name to raw bytes, so that two states can be compared with
// ==.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    contents[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(file), {});
  }
  return contents;
}

// Each test gets its own scratch folder, a store filled by a real boot, and a child process that
// serves this store at the mount point. A nonzero server_ means there is a child that still has to
// be waited for.
class EfivarfsMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opening the device, not just looking for it, also catches one that exists but may not be
    // used.
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      GTEST_SKIP() << "NOT TESTED: qxbds efivarfs through a real mount: /dev/fuse cannot be opened ("
                   << std::strerror(errno) << "); the efivarfs semantics are still tested by EfivarfsViewTest";
    }
    ::close(fuse);
    fs::create_directories(mountPoint_);
    // The boot fills the store before the server starts; the tests rely on the entries and the
    // boot order it leaves.
    const CommandResult boot = runCommand({QXBDS_TOOL_PATH, "boot", "--quiet", "--nvram", nvram_.string()});
    ASSERT_EQ(boot.exitStatus, 0) << boot.output;

    // Relative paths, as a user types them: the store is found from where qxbds started.
    std::vector<std::string> arguments = {QXBDS_TOOL_PATH, "efivarfs", "mnt", "--nvram", "nvram"};
    // These pointers lead into the strings of arguments, which must stay unchanged until the
    // process is spawned.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child starts in the scratch folder, where "mnt" and "nvram" name mountPoint_ and nvram_.
    posix_spawn_file_actions_addchdir_np(&actions, scratch_.path().c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added: standard output must already be the log when
    // standard error is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    ASSERT_EQ(posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Mounted once the mount point is on another device than its parent.
    struct stat parent {};
    ASSERT_EQ(::stat(scratch_.path().c_str(), &parent), 0);
    // 200 attempts with 25 ms between them make the 5 s of the message below.
    for (int attempt = 0; attempt < 200; ++attempt) {
      struct stat point {};
      if (::stat(mountPoint_.c_str(), &point) == 0 && point.st_dev != parent.st_dev) return;
      int status = 0;
      // With WNOHANG waitpid gives 0 while the child runs and its pid once it has ended. That also
      // reaps it, so server_ is cleared to keep TearDown from waiting for it again.
      if (::waitpid(server_, &status, WNOHANG) == server_) {
        server_ = 0;
        FAIL() << "qxbds efivarfs ended before mounting: " << logText();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "qxbds efivarfs did not mount within 5 s: " << logText();
  }

  // GoogleTest calls this after a skipped or failed SetUp too; server_ is then 0 if no child was
  // started.
  void TearDown() override {
    if (server_ == 0) return;
    // Unmounting ends the server's FUSE loop, so it normally exits by itself; the signal is for
    // one still running after 5 s.
    runCommand({"fusermount3", "-u", mountPoint_.string()});
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (::waitpid(server_, nullptr, WNOHANG) == server_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }

  std::string logText() const {
    std::ifstream file(log_);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // EFIVARFS_PATH makes the tool work on the mount instead of the machine's own variables.
  CommandResult efibootmgr(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "efibootmgr");
    return runCommand(arguments, {{"EFIVARFS_PATH", mountPoint_.string() + "/"}});
  }
  // The errno of writing `bytes` to a file of the mount (0 when it succeeds).
  int writeThrough(const std::string& name, const std::vector<uint8_t>& bytes) {
    const int fd = ::open((mountPoint_ / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    // Attributes and data go in one call, because each write stands for the whole variable.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // errno is saved before close, which may change it.
    const int error = written < 0 ? errno : 0;
    ::close(fd);
    return error;
  }

  // Must stay the first member: the paths below are built from it, and members are initialized in
  // the order they are declared.
  ScratchFolder scratch_{"qxbds-efivarfs-mount"};
  const fs::path nvram_ = scratch_.path() / "nvram";
  const fs::path mountPoint_ = scratch_.path() / "mnt";
  const fs::path log_ = scratch_.path() / "efivarfs.log";
  pid_t server_ = 0;
};

TEST_F(EfivarfsMountTest, EfibootmgrAndEfivarSeeTheBootAndShrinkingWritesAreExact) {
  const CommandResult listed = efibootmgr({"-v"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.output;
  EXPECT_NE(listed.output.find("BootCurrent: 0001"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("BootOrder: 0001,0002"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Boot0002* QX Recovery"), std::string::npos) << listed.output;

  // Deleting the entry also takes it out of BootOrder, whose file shrinks from 8 bytes (4 of
  // attributes, two 2-byte numbers) to 6.
  const CommandResult removed = efibootmgr({"-b", "0001", "-B"});
  ASSERT_EQ(removed.exitStatus, 0) << removed.output;
  const CommandResult after = efibootmgr({});
  // The newline in the searched text proves that nothing follows 0002.
  EXPECT_NE(after.output.find("BootOrder: 0002\n"), std::string::npos) << after.output;
  EXPECT_EQ(after.output.find("Boot0001"), std::string::npos) << after.output;

  const std::map<std::string, std::string> stored = folderContents(nvram_);
  EXPECT_EQ(stored.count("Boot0001" + std::string(kGlobal)), 0u);
  ASSERT_EQ(stored.count("BootOrder" + std::string(kGlobal)), 1u);
  // Four little-endian attribute bytes come first: 7 is non-volatile (1) + boot service (2) +
  // runtime (4). Then 02 00 is entry 0002. The length is given because the literal holds NULs, the
  // first of which would otherwise end the string.
  EXPECT_EQ(stored.at("BootOrder" + std::string(kGlobal)), std::string("\x07\0\0\0\x02\0", 6));

  // efivar sees the hand-off's volatile variable as on hardware, and writes through the mount.
  const std::map<std::string, std::string> onMount = {{"EFIVARFS_PATH", mountPoint_.string() + "/"}};
  const CommandResult current =
      runCommand({"efivar", "-p", "-n", "8be4df61-93ca-11d2-aa0d-00e098032b8c-BootCurrent"}, onMount);
  EXPECT_NE(current.output.find("Runtime Service Access"), std::string::npos) << current.output;
  EXPECT_EQ(current.output.find("Non-Volatile"), std::string::npos) << current.output;
  std::ofstream(scratch_.path() / "timeout.bin", std::ios::binary) << std::string("\x05\0", 2);
  const CommandResult timeout = runCommand({"efivar", "-n", "8be4df61-93ca-11d2-aa0d-00e098032b8c-Timeout", "-w", "-f",
                                            (scratch_.path() / "timeout.bin").string()},
                                           onMount);
  ASSERT_EQ(timeout.exitStatus, 0) << timeout.output;
  // timeout.bin held the two data bytes only; the stored file has the attributes in front of them.
  EXPECT_EQ(folderContents(nvram_).at("Timeout" + std::string(kGlobal)), std::string("\x07\0\0\0\x05\0", 6));

  const CommandResult next = efibootmgr({"-n", "0002"});
  ASSERT_EQ(next.exitStatus, 0) << next.output;
  EXPECT_EQ(folderContents(nvram_).at("BootNext" + std::string(kGlobal)), std::string("\x07\0\0\0\x02\0", 6));
}

TEST_F(EfivarfsMountTest, WhatEfivarfsRefusesIsRefusedAndTheFolderIsUnchanged) {
  const std::map<std::string, std::string> before = folderContents(nvram_);
  // Attributes 3 are non-volatile and boot service, without the runtime access that efivarfs asks
  // for.
  const std::vector<uint8_t> bootServiceOnly = {3, 0, 0, 0, 1};
  // Four attribute bytes and 65536 of data. The attributes are set to a valid 7, so that the size
  // alone is the reason for the refusal.
  std::vector<uint8_t> huge(4 + 0x10000, 1);
  huge[0] = 7;
  huge[1] = huge[2] = huge[3] = 0;
  // Three bytes are too few even for the attributes.
  EXPECT_EQ(writeThrough("Fresh" + std::string(kGlobal), {7, 0, 0}), EINVAL);
  EXPECT_EQ(writeThrough("NoGuid", {7, 0, 0, 0, 1}), EINVAL);
  EXPECT_EQ(writeThrough("Fresh" + std::string(kGlobal), bootServiceOnly), EINVAL);
  EXPECT_EQ(writeThrough("Fresh" + std::string(kGlobal), huge), ENOSPC);
  // 6 is boot service and runtime without non-volatile, the attributes of a volatile variable, so
  // it is not a wrong attribute value that gets refused here.
  EXPECT_EQ(writeThrough("BootCurrent" + std::string(kGlobal), {6, 0, 0, 0, 2, 0}), EROFS);
  EXPECT_EQ(::unlink((mountPoint_ / ("BootCurrent" + std::string(kGlobal))).c_str()), -1);
  EXPECT_EQ(errno, EROFS);
  // Opening with O_CREAT comes before the refused write, so this also shows that no "Fresh" file
  // stays behind in the store.
  EXPECT_EQ(folderContents(nvram_), before);
}

}  // namespace
}  // namespace qx::test
