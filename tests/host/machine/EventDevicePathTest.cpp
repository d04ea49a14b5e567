/*
 * Checks that an EventDevicePath holds on to a device path as it was when the event happened, and
 * that its digest differs between different paths. The tests overwrite the source bytes after the
 * object is built and compare its text with the text taken beforehand.
 */
#include "host/machine/EventDevicePath.h"

#include <gtest/gtest.h>

#include "host/devicepath/DevicePathText.h"

namespace qx::host {
namespace {

// Only a view of the vector's bytes: the pointer is good until the vector is assigned to or
// destroyed.
const EFI_DEVICE_PATH_PROTOCOL* asPath(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

TEST(EventDevicePathTest, TextIsThatOfThePathWhenItWasKept) {
  std::vector<uint8_t> path = devicePathFromText("PciRoot(0x0)/Pci(0x1f,0x2)");
  const std::string before = devicePathToText(asPath(path), path.size());
  const EventDevicePath kept(asPath(path), path.size());
  path = devicePathFromText("PciRoot(0x1)/Pci(0x2,0x0)");  // the handle's path goes away or changes
  EXPECT_EQ(kept.text(), before);

  // A node running past the bytes that may be read: what was readable then.
  std::vector<uint8_t> malformed = devicePathFromText("PciRoot(0x0)/Pci(0x1f,0x2)");
  // The first node, PciRoot, takes 12 bytes, so a limit of 10 ends inside it and the text carries
  // the malformed mark.
  const std::string cut = devicePathToText(asPath(malformed), 10);
  const EventDevicePath keptCut(asPath(malformed), 10);
  // Overwriting the source shows that the text does not depend on the bytes still being there.
  malformed.assign(malformed.size(), 0xFF);
  EXPECT_EQ(keptCut.text(), cut);
  EXPECT_NE(cut.find(kMalformedDevicePathText), std::string::npos) << cut;

  // A null path gives empty text even when a size comes with it.
  EXPECT_EQ(EventDevicePath(nullptr, 64).text(), "");
  EXPECT_EQ(EventDevicePath().text(), "");
}

TEST(EventDevicePathTest, DigestTellsPathsApart) {
  const std::vector<uint8_t> a = devicePathFromText("PciRoot(0x0)/Pci(0x1f,0x2)");
  const std::vector<uint8_t> b = devicePathFromText("PciRoot(0x0)/Pci(0x1f,0x3)");
  auto digestOf = [](const EventDevicePath& path) {
    // mixInto() changes a running value, so each digest starts from the same 0 to be comparable.
    uint64_t digest = 0;
    path.mixInto(digest);
    return digest;
  };
  EXPECT_EQ(digestOf(EventDevicePath(asPath(a), a.size())), digestOf(EventDevicePath(asPath(a), a.size())));
  EXPECT_NE(digestOf(EventDevicePath(asPath(a), a.size())), digestOf(EventDevicePath(asPath(b), b.size())));
  EXPECT_NE(digestOf(EventDevicePath(asPath(a), a.size())), digestOf(EventDevicePath()));
}

}  // namespace
}  // namespace qx::host
