/*
 * Checks how a device path is turned into the bytes of a file, either through a file system or
 * through a load-file device. The fixture's read() makes the call, checks its outputs, copies the
 * bytes and frees the buffer. The pool count taken before each test must match the count after it,
 * so failing paths are checked for leaks too.
 */
#include "driver/bootopt/FileBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/lib/PoolMemory.h"
#include "tests/driver/boot/TestBootDevices.h"
#include "tests/support/DriverFixture.h"

namespace {

using qx::test::Bytes;
using qx::test::endOfPath;
using qx::test::fileNode;
using qx::test::join;
using qx::test::testDeviceNode;

class FileBufferTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override { baseline_ = poolBuffersInUse(); }
  void TearDown() override { EXPECT_EQ(poolBuffersInUse(), baseline_) << "a buffer leaked"; }

  // The file the path names, or nullopt when none is read.
  std::optional<Bytes> read(const Bytes& path) {
    // The odd start values prove that both outputs are written: authentication becomes 0 either
    // way, and size becomes 0 when no buffer comes back.
    UINTN size = 0xDEAD;
    UINT32 authentication = 0xDEAD;
    VOID* buffer = GetFileBufferByFilePath(qx::test::asPath(path), &size, &authentication);
    EXPECT_EQ(authentication, 0u);
    if (buffer == nullptr) {
      EXPECT_EQ(size, 0u);
      return std::nullopt;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // The bytes must be copied out before the pool buffer is freed.
    Bytes file(bytes, bytes + size);
    FreePool(buffer);
    return file;
  }

  size_t baseline_ = 0;
};

const Bytes kLoader = {'M', 'Z', 1, 2, 3, 4, 5};

TEST_F(FileBufferTest, ReadsAFileOfAFileSystemNodeByNode) {
  qx::test::MemoryFileSystem volume(join({testDeviceNode(1), endOfPath()}), {{u"\\EFI\\BOOT\\BOOTX64.EFI", kLoader}});
  EXPECT_EQ(read(join({testDeviceNode(1), fileNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), endOfPath()})), kLoader);
  // The same file named by two nodes: "\EFI" and "BOOT\bootx64.efi" are joined with a separator,
  // and the lower-case letters still match.
  EXPECT_EQ(read(join({testDeviceNode(1), fileNode(u"\\EFI"), fileNode(u"BOOT\\bootx64.efi"), endOfPath()})), kLoader);
  EXPECT_EQ(volume.openFiles(), 0);
}

TEST_F(FileBufferTest, FindsNothingThatIsNotAWholeFile) {
  qx::test::MemoryFileSystem volume(join({testDeviceNode(1), endOfPath()}),
                                    {{u"\\EFI\\BOOT\\BOOTX64.EFI", kLoader}, {u"\\EMPTY.EFI", {}}});
  const Bytes paths[] = {
      join({testDeviceNode(1), fileNode(u"\\EFI\\BOOT"), endOfPath()}),  // a directory
      join({testDeviceNode(1), fileNode(u"\\EFI\\BOOT\\MISSING.EFI"), endOfPath()}),
      join({testDeviceNode(1), fileNode(u"\\EMPTY.EFI"), endOfPath()}),
      join({testDeviceNode(1), endOfPath()}),                                         // the volume alone
      join({testDeviceNode(1), qx::test::usbNode(1), endOfPath()}),                   // not a file-path node
      join({testDeviceNode(2), fileNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), endOfPath()}),  // no such device
  };
  for (const Bytes& path : paths) {
    SCOPED_TRACE(testing::Message() << "path of " << path.size() << " bytes");
    EXPECT_EQ(read(path), std::nullopt);
  }
  // Handles opened on the way to a failure must be closed as well.
  EXPECT_EQ(volume.openFiles(), 0);
}

// A stored path may carry a name without its terminating NUL; the name ends
// with the node all the same.
TEST_F(FileBufferTest, ANameWithoutItsTerminatorEndsWithItsNode) {
  qx::test::MemoryFileSystem volume(join({testDeviceNode(1), endOfPath()}), {{u"\\A.EFI", kLoader}});
  // Six UTF-16 characters in 12 bytes with no NUL. Reading on would take the end node's bytes as
  // part of the name.
  Bytes name = {'\\', 0, 'A', 0, '.', 0, 'E', 0, 'F', 0, 'I', 0};
  Bytes path = join({testDeviceNode(1), qx::test::node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, name), endOfPath()});
  EXPECT_EQ(read(path), kLoader);
}

// Here the path ends at the device itself, with no file node, and the device supplies the data.
TEST_F(FileBufferTest, AsksALoadFileDeviceWithTheBootPolicy) {
  qx::test::LoadFileDevice device(join({testDeviceNode(3), endOfPath()}), kLoader);
  EXPECT_EQ(read(join({testDeviceNode(3), endOfPath()})), kLoader);
  EXPECT_EQ(device.calls(), 2);  // the size first, then the file
  EXPECT_TRUE(device.lastBootPolicy());
}

TEST_F(FileBufferTest, FailsCleanlyForBadArgumentsAndExhaustedPool) {
  UINTN size = 7;
  EXPECT_EQ(GetFileBufferByFilePath(nullptr, &size, nullptr), nullptr);
  EXPECT_EQ(size, 0u);
  qx::test::LoadFileDevice device(join({testDeviceNode(3), endOfPath()}), kLoader);
  Bytes path = join({testDeviceNode(3), endOfPath()});
  // Without a place for the size the call is refused, although the device could deliver the file.
  EXPECT_EQ(GetFileBufferByFilePath(qx::test::asPath(path), nullptr, nullptr), nullptr);
  // The first allocation after this point fails, and read() then expects no buffer and a size of
  // 0.
  failNthAllocation(1);
  EXPECT_EQ(read(path), std::nullopt);
}

}  // namespace
