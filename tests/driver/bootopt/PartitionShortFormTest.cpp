/*
 * Exercises how a short-form boot path, one that begins at a partition node, is matched against
 * full device paths and expanded into one. The table-driven part checks the node comparison alone.
 * The HDDP tests seed that variable, a list of full partition paths used as a cache, add partition
 * handles, and look at the expanded path, the recorded connections and the rewritten cache. A
 * cache hit needs one connection, while a miss leads to a full connect, which shows up in the
 * dispatch count.
 */
#include "driver/bootopt/PartitionShortForm.h"

#include <uefi/Protocol/BlockIo.h>

#include "driver/lib/PoolMemory.h"
#include "tests/driver/connect/ConnectFixture.h"

namespace qx::test {
namespace {

constexpr char kGuidA[] = "0A1B2C3D-1111-2222-3333-444455556666";
constexpr char kGuidB[] = "0A1B2C3D-1111-2222-3333-777788889999";

// Start and size are the same in each node built here, so only the number and the GUID tell two
// partitions apart.
std::string gptPartition(int number, const char* guid) {
  return "HD(" + std::to_string(number) + ",GPT," + guid + ",0x800,0x100000)";
}

struct MatchCase {
  const char* name;
  std::string path;
  std::string node;
  bool matches;
};

class MatchPartitionNodeTest : public ConnectFixture, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchPartitionNodeTest, ComparesTypesAndSignatureOnly) {
  std::vector<uint8_t> full = path(GetParam().path);
  std::vector<uint8_t> node = path(GetParam().node);
  EXPECT_EQ(MatchPartitionNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(full.data()),
                               reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(node.data())),
            GetParam().matches);
}

// The matching rows differ in partition number, and the MBR row in start and size too: number 1 at
// 0x800 still matches number 3 at 0x1000, because both carry the signature 0x12345678.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchPartitionNodeTest,
    ::testing::Values(
        MatchCase{"GptSameSignatureOtherNumber",
                  "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)/" + gptPartition(2, kGuidA), gptPartition(1, kGuidA),
                  true},
        MatchCase{"GptOtherSignature", "PciRoot(0x0)/" + gptPartition(1, kGuidB), gptPartition(1, kGuidA), false},
        MatchCase{"MbrSameSignature", "PciRoot(0x0)/HD(1,MBR,0x12345678,0x800,0x1000)",
                  "HD(3,MBR,0x12345678,0x1000,0x2000)", true},
        MatchCase{"MbrAgainstGpt", "PciRoot(0x0)/HD(1,MBR,0x12345678,0x800,0x1000)", gptPartition(1, kGuidA), false},
        MatchCase{"NoPartitionNode", "PciRoot(0x0)/Pci(0x17,0x0)", gptPartition(1, kGuidA), false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

class HddpTest : public ConnectFixture {
 protected:
  std::string disk(int port) { return "PciRoot(0x0)/Pci(0x17,0x0)/Sata(" + std::to_string(port) + ",0xFFFF,0x0)"; }

  EFI_HANDLE addPartition(const std::string& text) {
    EFI_HANDLE handle = addDevice(text);
    // The Block I/O interface is null: the protocol can be found on the handle, but nothing may be
    // called through it.
    addProtocol(handle, gEfiBlockIoProtocolGuid);
    return handle;
  }

  // Expands the short form of the partition with `guid` followed by the file.
  std::string expand(const char* guid) {
    std::vector<uint8_t> shortForm = path(gptPartition(1, guid) + "/\\EFI\\BOOT\\BOOTX64.EFI");
    // The path goes in by address and comes back replaced or null, so it is handed over as pool
    // memory and the result is released with FreePool.
    auto* copy = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateCopyPool(shortForm.size(), shortForm.data()));
    ExpandPartitionShortFormPath(&copy);
    if (copy == nullptr) return "";
    std::string text = pathText(copy, 4096);
    FreePool(copy);
    return text;
  }

  std::string hddp() {
    auto value = variable(u"HDDP", HdBootDevicePathVariableGuid);
    return value ? pathText(value->data(), value->size()) : "";
  }
};

TEST_F(HddpTest, SecondCachedPartitionIsUsedWithoutConnectingAllAndMovesFirst) {
  const std::string a = disk(0) + "/" + gptPartition(1, kGuidA);
  const std::string b = disk(1) + "/" + gptPartition(1, kGuidB);
  addPartition(a);
  addPartition(b);
  setVariable(u"HDDP", HdBootDevicePathVariableGuid, path(a + "," + b));

  EXPECT_EQ(expand(kGuidB), canonical(b + "/\\EFI\\BOOT\\BOOTX64.EFI"));
  // A full connect ends with a run of the dispatcher, so a count of zero shows that the cache was
  // enough.
  EXPECT_EQ(dispatches(), 0) << "no full connect";
  EXPECT_EQ(connections().size(), 1u) << "only the cached partition was connected";
  // The partition that was hit moves to the front: a,b becomes b,a.
  EXPECT_EQ(hddp(), canonical(b + "," + a));
}

TEST_F(HddpTest, UncachedPartitionIsSearchedAndAddedFirstKeepingTwelve) {
  std::string cached;
  // Fills the cache with twelve partitions whose GUIDs end in 00 to 11. None of them has a handle,
  // and the target on port 20 is not among them, so it can be found only by searching.
  for (int port = 0; port < 12; ++port) {
    char guid[40];
    std::snprintf(guid, sizeof guid, "0A1B2C3D-1111-2222-3333-0000000000%02d", port);
    cached += (port ? "," : "") + disk(port) + "/" + gptPartition(1, guid);
  }
  setVariable(u"HDDP", HdBootDevicePathVariableGuid, path(cached));
  const std::string target = disk(20) + "/" + gptPartition(4, kGuidA);
  addPartition(target);

  EXPECT_EQ(expand(kGuidA), canonical(target + "/\\EFI\\BOOT\\BOOTX64.EFI"));
  EXPECT_EQ(dispatches(), 1) << "every controller was connected once";
  std::string now = hddp();
  EXPECT_EQ(now.rfind(canonical(target), 0), 0u) << now;
  size_t partitions = 0;
  // Each cached path has one HD node, so counting them counts partitions. Twelve old ones and the
  // target make thirteen, so one old entry has to go.
  for (size_t at = now.find("HD("); at != std::string::npos; at = now.find("HD(", at + 1)) ++partitions;
  EXPECT_EQ(partitions, 12u) << "at most twelve partitions are kept";
  EXPECT_EQ(variableAttributes(u"HDDP", HdBootDevicePathVariableGuid), 0x7u);
}

TEST_F(HddpTest, NothingMatchesGivesNull) {
  addPartition(disk(0) + "/" + gptPartition(1, kGuidB));
  EXPECT_EQ(expand(kGuidA), "");
  EXPECT_EQ(hddp(), "");
}

TEST_F(HddpTest, InvalidCacheIsDeleted) {
  // Three bytes cannot hold even one device path node header, which takes four.
  const uint8_t garbage[] = {0x04, 0x01, 0x2A};
  setVariable(u"HDDP", HdBootDevicePathVariableGuid, garbage);
  const std::string target = disk(0) + "/" + gptPartition(1, kGuidA);
  addPartition(target);
  EXPECT_EQ(expand(kGuidA), canonical(target + "/\\EFI\\BOOT\\BOOTX64.EFI"));
  EXPECT_EQ(hddp(), canonical(target));
}

TEST_F(HddpTest, CacheOnlyExpansionChangesAndConnectsNothing) {
  const std::string a = disk(0) + "/" + gptPartition(1, kGuidA);
  const std::string b = disk(1) + "/" + gptPartition(1, kGuidB);
  // No handles are added in this test, so the expanded path can come only from the variable.
  setVariable(u"HDDP", HdBootDevicePathVariableGuid, path(a + "," + b));
  std::vector<uint8_t> shortForm = path(gptPartition(1, kGuidB) + "/\\EFI\\BOOT\\BOOTX64.EFI");
  auto* copy = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateCopyPool(shortForm.size(), shortForm.data()));
  ExpandFromHddpCache(&copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(pathText(copy, 4096), canonical(b + "/\\EFI\\BOOT\\BOOTX64.EFI"));
  FreePool(copy);
  EXPECT_TRUE(connections().empty());
  // The order stays a,b although b was the hit, unlike in the full expansion.
  EXPECT_EQ(hddp(), canonical(a + "," + b));
}

}  // namespace
}  // namespace qx::test
