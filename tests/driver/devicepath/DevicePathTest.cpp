/*
 * Exercises validation, sizing, copying, appending and querying of whole device paths, built as
 * byte vectors and compared byte for byte. Validity comes first because the other operations
 * depend on it: an invalid path has size 0, can't be copied or appended, and yields no query
 * matches. Functions that build a path return a pool buffer the test must free, and the tests that
 * watch for leaks compare the pool count before and after. Tables of named cases cover validation,
 * appending and queries; single tests cover allocation failures and handles.
 */
#include "driver/devicepath/DevicePath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "tests/support/DevicePathBytes.h"
#include "tests/support/DriverFixture.h"

namespace {

using namespace qx::test;

struct ValidityCase {
  const char* name;
  Bytes path;
  // Zero means no limit; other values are the number of bytes the path may occupy, end node
  // included.
  UINTN maxSize;
  bool valid;
};

class DevicePathValidityTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(DevicePathValidityTest, JudgesThePathWithinItsBuffer) {
  const ValidityCase& c = GetParam();
  // A buffer of exactly the path's bytes: reading one byte more trips ASan.
  Bytes exact = c.path;
  EXPECT_EQ(IsDevicePathValid(asPath(exact), c.maxSize), c.valid ? TRUE : FALSE);
}

// A limit of 1 to 3 can't hold the 4-byte end node. A PCI node of 6 bytes plus the end node needs
// 10, so 9 fails and 10 passes. An end-of-path node must be exactly 4 bytes long, while an
// end-of-instance node of 6 bytes is simply stepped over. A file name must finish with a 16-bit
// zero: 'a', 'b' without one fails, and so does a file node with no name at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePathValidityTest,
    ::testing::Values(
        ValidityCase{"EmptyPathInFourBytes", endOfPath(), 4, true},
        ValidityCase{"EmptyPathWithoutLimit", endOfPath(), 0, true},
        ValidityCase{"LimitOfThreeFitsNothing", endOfPath(), 3, false},
        ValidityCase{"LimitOfOneFitsNothing", endOfPath(), 1, false},
        ValidityCase{"NodeOfLengthTwo", join({rawNode(1, 1, 2, {0, 0}), endOfPath()}), 0, false},
        ValidityCase{"EndNodeOfLengthEight", rawNode(0x7F, 0xFF, 8, {0, 0, 0, 0}), 0, false},
        ValidityCase{"FileNameWithoutNul", join({node(4, 4, {'a', 0, 'b', 0}), endOfPath()}), 0, false},
        ValidityCase{"FileNodeWithoutName", join({rawNode(4, 4, 4), endOfPath()}), 0, false},
        ValidityCase{"FileNameWithNul", join({fileNode(u"\\a"), endOfPath()}), 0, true},
        ValidityCase{"PathLongerThanLimit", join({pciNode(0, 2), endOfPath()}), 9, false},
        ValidityCase{"PathExactlyAtLimit", join({pciNode(0, 2), endOfPath()}), 10, true},
        ValidityCase{"NodeRunsPastLimitWithoutEnd", pciNode(0, 2), 6, false},
        ValidityCase{"HugeNodeLengthPastLimit", join({rawNode(1, 1, 0xFFFF), endOfPath()}), 8, false},
        ValidityCase{"TwoInstances", join({pciNode(0, 1), endOfInstance(), pciNode(0, 2), endOfPath()}), 0, true},
        ValidityCase{"OddEndOfInstanceIsWalkedOver", join({rawNode(0x7F, 0x01, 6, {0, 0}), endOfPath()}), 10, true}),
    [](const ::testing::TestParamInfo<ValidityCase>& info) { return std::string(info.param.name); });

TEST(DevicePathTest, NullPathIsInvalidAndHasNoSize) {
  EXPECT_FALSE(IsDevicePathValid(nullptr, 0));
  EXPECT_EQ(GetDevicePathSize(nullptr), 0u);
}

TEST(DevicePathTest, SizeCountsTheEndNodeAndIsZeroForInvalidPaths) {
  EXPECT_EQ(GetDevicePathSize(asPath(endOfPath())), 4u);
  Bytes twoInstances = join({pciNode(0, 1), endOfInstance(), usbNode(3), endOfPath()});
  // The end-of-instance node doesn't stop the count: 6 + 4 + 6 + 4 gives 20 bytes.
  EXPECT_EQ(GetDevicePathSize(asPath(twoInstances)), twoInstances.size());
  Bytes shortNode = join({rawNode(1, 1, 2, {0, 0}), endOfPath()});
  EXPECT_EQ(GetDevicePathSize(asPath(shortNode)), 0u);
  Bytes unterminatedName = join({node(4, 4, {'a', 0}), endOfPath()});
  EXPECT_EQ(GetDevicePathSize(asPath(unterminatedName)), 0u);
}

using DevicePathPoolTest = DriverFixture;

TEST_F(DevicePathPoolTest, DuplicateCopiesValidPathsOnly) {
  Bytes path = join({pciNode(0, 0x1F), sataNode(0, 0xFFFF), endOfPath()});
  EFI_DEVICE_PATH_PROTOCOL* copy = DuplicateDevicePath(asPath(path));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(bytesOf(copy, path.size()), path);
  FreePool(copy);

  Bytes unterminatedName = join({node(4, 4, {'a', 0}), endOfPath()});
  EXPECT_EQ(DuplicateDevicePath(asPath(unterminatedName)), nullptr);
  EXPECT_EQ(DuplicateDevicePath(nullptr), nullptr);
  // The same path was copied successfully above, so only the failed allocation can make this null.
  failNthAllocation(1);
  EXPECT_EQ(DuplicateDevicePath(asPath(path)), nullptr);
}

struct AppendCase {
  const char* name;
  // An absent input is passed to AppendDevicePath as a null pointer, which differs from a present
  // but empty path holding only an end node.
  std::optional<Bytes> first;
  std::optional<Bytes> second;
  std::optional<Bytes> expected;  // nullopt: NULL
};

// The node claims 2 bytes, less than its own 4-byte header, which makes the whole path invalid.
const Bytes kBadPath = join({rawNode(1, 1, 2, {0, 0}), endOfPath()});

// DriverFixture already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second copy of that base.
class AppendDevicePathTest : public DriverFixture, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendDevicePathTest, JoinsTwoPaths) {
  const AppendCase& c = GetParam();
  size_t before = poolBuffersInUse();
  const EFI_DEVICE_PATH_PROTOCOL* first = c.first ? asPath(*c.first) : nullptr;
  const EFI_DEVICE_PATH_PROTOCOL* second = c.second ? asPath(*c.second) : nullptr;
  EFI_DEVICE_PATH_PROTOCOL* result = AppendDevicePath(first, second);
  if (!c.expected) {
    EXPECT_EQ(result, nullptr);
  } else {
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(bytesOf(result, c.expected->size()), *c.expected);
    EXPECT_EQ(GetDevicePathSize(result), c.expected->size());
  }
  // This is also reached with a null result in the cases that expect failure. Freeing has to come
  // before the count, which would otherwise include the result itself.
  FreePool(result);
  EXPECT_EQ(poolBuffersInUse(), before);
}

// The first path loses its end node and the second keeps its own, so two 10-byte paths give 10 - 4
// + 10 = 16 bytes. With several instances in the first path, the second extends the last one and
// adds no separator. A null input counts as nothing to add, and two nulls still give a new 4-byte
// path. An invalid input gives null even when the other one is null.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendDevicePathTest,
    ::testing::Values(AppendCase{"BothNullGiveANewEmptyPath", std::nullopt, std::nullopt, endOfPath()},
                      AppendCase{"NullFirstCopiesSecond", std::nullopt, join({usbNode(1), endOfPath()}),
                                 join({usbNode(1), endOfPath()})},
                      AppendCase{"NullSecondCopiesFirst", join({pciNode(0, 1), endOfPath()}), std::nullopt,
                                 join({pciNode(0, 1), endOfPath()})},
                      AppendCase{"SecondReplacesTheEndNode", join({pciNode(0, 1), endOfPath()}),
                                 join({usbNode(2), endOfPath()}), join({pciNode(0, 1), usbNode(2), endOfPath()})},
                      AppendCase{"SecondJoinsTheLastInstance",
                                 join({pciNode(0, 1), endOfInstance(), pciNode(0, 2), endOfPath()}),
                                 join({usbNode(2), endOfPath()}),
                                 join({pciNode(0, 1), endOfInstance(), pciNode(0, 2), usbNode(2), endOfPath()})},
                      AppendCase{"EmptySecondAddsNothing", join({pciNode(0, 1), endOfPath()}), endOfPath(),
                                 join({pciNode(0, 1), endOfPath()})},
                      AppendCase{"InvalidFirst", kBadPath, join({usbNode(2), endOfPath()}), std::nullopt},
                      AppendCase{"InvalidSecond", join({pciNode(0, 1), endOfPath()}), kBadPath, std::nullopt},
                      AppendCase{"NullFirstInvalidSecond", std::nullopt, kBadPath, std::nullopt}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

TEST_F(DevicePathPoolTest, AppendFailsCleanlyWhenThePoolIsExhausted) {
  Bytes first = join({pciNode(0, 1), endOfPath()});
  Bytes second = join({usbNode(2), endOfPath()});
  size_t before = poolBuffersInUse();
  failNthAllocation(1);
  EXPECT_EQ(AppendDevicePath(asPath(first), asPath(second)), nullptr);
  EXPECT_EQ(poolBuffersInUse(), before);
}

// The node is passed without an end node behind it, so its own length field decides how much is
// copied.
TEST_F(DevicePathPoolTest, AppendNodeAddsOneNodeBeforeTheEnd) {
  Bytes path = join({pciNode(0, 1), endOfPath()});
  Bytes usb = usbNode(4);
  size_t before = poolBuffersInUse();

  EFI_DEVICE_PATH_PROTOCOL* result = AppendDevicePathNode(asPath(path), asPath(usb));
  ASSERT_NE(result, nullptr);
  // The expected length is 6 for the PCI node, 6 for the USB node and 4 for the end node.
  EXPECT_EQ(bytesOf(result, 16), join({pciNode(0, 1), usbNode(4), endOfPath()}));
  FreePool(result);

  result = AppendDevicePathNode(nullptr, asPath(usb));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(bytesOf(result, 10), join({usbNode(4), endOfPath()}));
  FreePool(result);

  // Two nulls still produce an allocated path holding just the end node, which must be freed like
  // the others.
  result = AppendDevicePathNode(nullptr, nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(bytesOf(result, 4), endOfPath());
  FreePool(result);

  result = AppendDevicePathNode(asPath(path), nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(bytesOf(result, path.size()), path);
  FreePool(result);

  // No result for a node too short for its own header (the end node behind
  // its two bytes would read as a huge Length) or one that is not valid.
  for (const Bytes& bad :
       {rawNode(1, 1, 2, {0, 0}), rawNode(1, 1, 0), node(4, 4, {'a', 0}), rawNode(0x7F, 0xFF, 6, {0, 0})}) {
    // The four nodes have length 2, length 0, a name without a terminator, and an end node of
    // length 6 instead of 4. The count after the loop shows that none of the refusals kept a
    // buffer.
    EXPECT_EQ(AppendDevicePathNode(asPath(path), asPath(bad)), nullptr);
  }
  EXPECT_EQ(poolBuffersInUse(), before);
}

constexpr EFI_GUID kOtherProtocolGuid = {0x6A1EE763, 0xD47A, 0x43B4, {0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFC}};

class FileDevicePathTest : public DriverFixture {
 protected:
  // Passing a null handle makes the firmware create a new one that carries just this protocol. The
  // interface is stored by pointer, so it must stay alive while the handle is in use.
  EFI_HANDLE handleWith(const EFI_GUID& protocol, void* interface) {
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE, interface), EFI_SUCCESS);
    return handle;
  }
  const Bytes bootFile_ = join({fileNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), endOfPath()});
};

TEST_F(FileDevicePathTest, DeviceWithoutDevicePathGivesTheBareFilePath) {
  static int marker = 0;
  EFI_HANDLE handle = handleWith(kOtherProtocolGuid, &marker);
  EXPECT_EQ(DevicePathFromHandle(handle), nullptr);
  EFI_DEVICE_PATH_PROTOCOL* path = FileDevicePath(handle, u"\\EFI\\BOOT\\BOOTX64.EFI");
  ASSERT_NE(path, nullptr);
  // The name has 21 characters and a terminator, 44 bytes in UTF-16. With the 4-byte node header
  // and the 4-byte end node that makes 52, or 0x34.
  EXPECT_EQ(GetDevicePathSize(path), 0x34u);
  EXPECT_EQ(bytesOf(path, 0x34), bootFile_);
  FreePool(path);

  // A null handle gives the same bare file path as a handle without a device path.
  path = FileDevicePath(nullptr, u"\\EFI\\BOOT\\BOOTX64.EFI");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(bytesOf(path, 0x34), bootFile_);
  FreePool(path);
}

TEST_F(FileDevicePathTest, DevicePathComesFirst) {
  Bytes device = join({pciNode(0, 0x17), sataNode(1, 0xFFFF), endOfPath()});
  EFI_HANDLE handle = handleWith(gEfiDevicePathProtocolGuid, device.data());
  // The installed pointer itself comes back, not a copy, so it must not be freed. The path built
  // below is a new buffer and must be.
  EXPECT_EQ(DevicePathFromHandle(handle), asPath(device));

  EFI_DEVICE_PATH_PROTOCOL* path = FileDevicePath(handle, u"\\EFI\\BOOT\\BOOTX64.EFI");
  ASSERT_NE(path, nullptr);
  Bytes expected = join({pciNode(0, 0x17), sataNode(1, 0xFFFF), fileNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), endOfPath()});
  EXPECT_EQ(GetDevicePathSize(path), expected.size());
  EXPECT_EQ(bytesOf(path, expected.size()), expected);
  FreePool(path);
}

TEST_F(FileDevicePathTest, FailuresGiveNullAndLeakNothing) {
  size_t before = poolBuffersInUse();
  EXPECT_EQ(FileDevicePath(nullptr, nullptr), nullptr);
  failNthAllocation(1);
  EXPECT_EQ(FileDevicePath(nullptr, u"\\a"), nullptr);
  // Building the path takes more than one allocation. Here the first succeeds and the second
  // fails, so the first buffer has to be released before null is returned.
  failNthAllocation(2);
  EXPECT_EQ(FileDevicePath(nullptr, u"\\a"), nullptr);
  EXPECT_EQ(poolBuffersInUse(), before);
  EXPECT_EQ(DevicePathFromHandle(nullptr), nullptr);
}

const Bytes kWiFi = node(MESSAGING_DEVICE_PATH, MSG_WIFI_DP, Bytes(32, 'w'));

struct PathQueryCase {
  const char* name;
  Bytes path;
  bool usb;
  bool wifi;
  bool portMultiplier;
};

class DevicePathQueryTest : public ::testing::TestWithParam<PathQueryCase> {};

TEST_P(DevicePathQueryTest, LooksAtNodesBeforeTheEnd) {
  const PathQueryCase& c = GetParam();
  // The copy holds just the path's bytes, so the queries have no spare bytes behind the end node
  // to read.
  Bytes exact = c.path;
  EXPECT_EQ(HasUsbNode(asPath(exact)), c.usb ? TRUE : FALSE);
  EXPECT_EQ(HasWiFiNode(asPath(exact)), c.wifi ? TRUE : FALSE);
  EXPECT_EQ(IsSataPortMultiplierPath(asPath(exact)), c.portMultiplier ? TRUE : FALSE);
}

// The USB search goes on past an end-of-instance node but finds nothing in a path with an invalid
// node. The second argument of sataNode is the multiplier port: 0xFFFF means directly attached, 2
// means behind a multiplier. The first SATA node decides, so a later one with port 0 changes
// nothing. The short SATA node has 3 payload bytes, while the port field needs bytes 2 and 3, so
// it is not read.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePathQueryTest,
    ::testing::Values(
        PathQueryCase{"PlainPci", join({pciNode(0, 1), endOfPath()}), false, false, false},
        PathQueryCase{"UsbStick", join({pciNode(0, 0x14), usbNode(3), endOfPath()}), true, false, false},
        PathQueryCase{"UsbInSecondInstance", join({pciNode(0, 1), endOfInstance(), usbNode(1), endOfPath()}), true,
                      false, false},
        PathQueryCase{"WiFi", join({pciNode(0, 0x1C), kWiFi, endOfPath()}), false, true, false},
        PathQueryCase{"SataDirect", join({pciNode(0, 0x17), sataNode(0, 0xFFFF), endOfPath()}), false, false, false},
        PathQueryCase{"SataBehindMultiplier", join({pciNode(0, 0x17), sataNode(0, 2), endOfPath()}), false, false,
                      true},
        PathQueryCase{"OnlyFirstSataCounts", join({sataNode(0, 0xFFFF), sataNode(1, 0), endOfPath()}), false, false,
                      false},
        PathQueryCase{"SataTooShortForTheField",
                      join({node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, {0, 0, 1}), endOfPath()}), false, false, false},
        PathQueryCase{"UsbBehindInvalidNode", join({rawNode(1, 1, 2, {0, 0}), usbNode(1), endOfPath()}), false, false,
                      false},
        PathQueryCase{"EmptyPath", endOfPath(), false, false, false}),
    [](const ::testing::TestParamInfo<PathQueryCase>& info) { return std::string(info.param.name); });

TEST(DevicePathQueryTest, NullPathHasNoNodes) {
  EXPECT_FALSE(HasUsbNode(nullptr));
  EXPECT_FALSE(HasWiFiNode(nullptr));
  EXPECT_FALSE(IsSataPortMultiplierPath(nullptr));
}

}  // namespace
