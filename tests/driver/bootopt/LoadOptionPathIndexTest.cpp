/*
 * Compares the path index with a plain walk over the same array of load options: each lookup is
 * answered both ways and the answers must match, so few expected values are written out. A test
 * collects records with add(), then build() turns them into the array and indexes it. Records
 * point into the fixture's own vectors, so adding more after build() could leave them pointing at
 * moved strings. The last test checks when an index stops counting as current for its array.
 */
#include "driver/bootopt/LoadOptionPathIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "tests/support/DevicePathBytes.h"
#include "tests/support/DriverFixture.h"

namespace qx::test {
namespace {

// Records over paths of these nodes; the index must answer exactly as a walk
// of the array from its start does.
class LoadOptionPathIndexTest : public DriverFixture {
 protected:
  // Stores the parts but takes no pointers yet: a growing vector moves its strings, and a short
  // string may hold its characters inside itself, so a pointer taken here could go stale.
  void add(std::u16string description, Bytes path, UINT32 attributes = LOAD_OPTION_ACTIVE) {
    descriptions_.push_back(std::move(description));
    paths_.push_back(std::move(path));
    attributes_.push_back(attributes);
  }
  void build() {
    // Zero-fills every record, so fields not set below are zero.
    records_.assign(paths_.size(), BDS_LOAD_OPTION{});
    for (size_t index = 0; index < paths_.size(); ++index) {
      records_[index].OptionType = LoadOptionTypeBoot;
      records_[index].Attributes = attributes_[index];
      records_[index].Description = reinterpret_cast<CHAR16*>(descriptions_[index].data());
      records_[index].FilePath = asPath(paths_[index]);
    }
    // A failing ASSERT in a helper leaves only the helper, so the calling test would still go on.
    ASSERT_EQ(BuildLoadOptionPathIndex(&index_, records_.data(), records_.size()), EFI_SUCCESS);
  }
  // Also runs after a test that has freed the index itself and ended on a failed build.
  void TearDown() override { FreeLoadOptionPathIndex(&index_); }

  // Parallel vectors: element n of each one describes record n.
  std::vector<std::u16string> descriptions_;
  std::vector<Bytes> paths_;
  std::vector<UINT32> attributes_;
  std::vector<BDS_LOAD_OPTION> records_;
  LOAD_OPTION_PATH_INDEX index_{};
};

BOOLEAN AcceptAll(const BDS_LOAD_OPTION*, VOID*) { return TRUE; }
// Leaves out a record whose path equals the context path, so only records lying inside a different
// path can match.
BOOLEAN NotThePath(const BDS_LOAD_OPTION* record, VOID* path) {
  return IsSameDevicePath(record->FilePath, static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)) ? FALSE : TRUE;
}

TEST_F(LoadOptionPathIndexTest, FindsWhatAWalkFinds) {
  const Bytes disk0 = join({pciNode(0, 0x17), sataNode(0, 0xFFFF), endOfPath()});
  const Bytes disk1 = join({pciNode(0, 0x17), sataNode(1, 0xFFFF), endOfPath()});
  // Inactive, so that records 0 and 3 differ in their attributes alone.
  add(u"Disk", disk0, 0);
  add(u"Disk", disk1);
  add(u"Other", disk0);
  add(u"Disk", disk0);  // the same as record 0 but active
  add(u"Pci", join({pciNode(0, 0x17), endOfPath()}));
  add(u"Empty", endOfPath());
  build();

  struct Query {
    std::u16string description;
    Bytes path;
    UINT32 attributes;
  };
  // "Other" with disk1 pairs a description and a path that both occur, but in different records.
  const std::vector<Query> queries = {
      {u"Disk", disk0, LOAD_OPTION_ACTIVE},
      {u"Disk", disk0, 0},
      {u"Disk", disk1, LOAD_OPTION_ACTIVE},
      {u"Other", disk1, 0},
      {u"Nothing", disk0, 0},
      {u"Empty", endOfPath(), LOAD_OPTION_ACTIVE},
  };
  for (const Query& query : queries) {
    // The query is const while the option needs non-const pointers, hence the copies.
    Bytes path = query.path;
    std::u16string description = query.description;
    BDS_LOAD_OPTION option{};
    option.OptionType = LoadOptionTypeBoot;
    option.Attributes = query.attributes;
    option.Description = reinterpret_cast<CHAR16*>(description.data());
    option.FilePath = asPath(path);
    for (BOOLEAN attributes : {FALSE, TRUE}) {
      EXPECT_EQ(FindLoadOptionInIndex(&index_, &option, attributes),
                FindLoadOption(&option, records_.data(), records_.size(), attributes));
    }
  }
}

TEST_F(LoadOptionPathIndexTest, FindsTheFirstDeviceInsideAPath) {
  // Port 1 and Port 0 both begin with Controller's only node, while Inner run begins with Port 0's
  // second node, so matches may start at different places in a path.
  add(u"Port 1", join({pciNode(0, 0x17), sataNode(1, 0xFFFF), endOfPath()}));
  add(u"Controller", join({pciNode(0, 0x17), endOfPath()}));
  add(u"Port 0", join({pciNode(0, 0x17), sataNode(0, 0xFFFF), endOfPath()}));
  add(u"Inner run", join({sataNode(0, 0xFFFF), fileNode(u"\\boot.efi"), endOfPath()}));
  build();

  // The third path has another PCI node, the fourth shares no node with the records, and the fifth
  // has Port 1's two nodes split by an end of instance.
  const std::vector<Bytes> outers = {
      join({pciNode(0, 0x17), sataNode(0, 0xFFFF), fileNode(u"\\boot.efi"), endOfPath()}),
      join({pciNode(0, 0x17), sataNode(0, 0xFFFF), endOfPath()}),
      join({pciNode(0, 0x18), sataNode(0, 0xFFFF), fileNode(u"\\boot.efi"), endOfPath()}),
      join({usbNode(3), endOfPath()}),
      join({pciNode(0, 0x17), endOfInstance(), sataNode(1, 0xFFFF), endOfPath()}),
  };
  for (const Bytes& outer : outers) {
    Bytes path = outer;
    for (auto accept : {AcceptAll, NotThePath}) {
      // The record count stands for "none found"; the loop ends at the first hit, which gives the
      // lowest matching record.
      UINTN walked = records_.size();
      for (UINTN record = 0; record < records_.size() && walked == records_.size(); ++record) {
        if (accept(&records_[record], asPath(path)) && IsDevicePathContained(records_[record].FilePath, asPath(path))) {
          walked = record;
        }
      }
      EXPECT_EQ(FindContainedPathInIndex(&index_, asPath(path), accept, asPath(path)), walked);
    }
  }
}

TEST_F(LoadOptionPathIndexTest, KnowsWhenItNoLongerDescribesTheArray) {
  add(u"Disk", join({pciNode(0, 0x17), endOfPath()}));
  add(u"Disk", join({pciNode(0, 0x18), endOfPath()}));
  build();
  EXPECT_TRUE(LoadOptionPathIndexIsCurrent(&index_, records_.data(), 2));
  // The same array with another count is no longer the array that was indexed.
  EXPECT_FALSE(LoadOptionPathIndexIsCurrent(&index_, records_.data(), 1));
  FreeLoadOptionPathIndex(&index_);
  EXPECT_FALSE(LoadOptionPathIndexIsCurrent(&index_, records_.data(), 2));

  // A failed build must leave the index as unusable as a freed one.
  failNthAllocation(1);
  EXPECT_EQ(BuildLoadOptionPathIndex(&index_, records_.data(), records_.size()), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(LoadOptionPathIndexIsCurrent(&index_, records_.data(), 2));
}

}  // namespace
}  // namespace qx::test
