#pragma once
// The UEFI text form of device paths, as `efibootmgr -v` prints them:
// "PciRoot(0x0)/Pci(0x1f,0x2)/Sata(0,65535,0)/HD(1,GPT,<guid>,0x800,0x100000)/File(\EFI\BOOT\BOOTX64.EFI)".
//
// Nodes are separated by "/", instances by ","; a path with no node at all
// is "End". Every node is shown in the form efibootmgr prints (and, where it
// prints none or a broken one, the form of the UEFI specification), but only
// when that text reads back as exactly the same bytes; otherwise, and for
// node kinds without a name, the generic form "HardwarePath(subtype,hex)",
// "AcpiPath", "Msg", "MediaPath", "BbsPath" or "Path(type,subtype,hex)" shows
// the node byte for byte. So devicePathFromText(devicePathToText(p)) == p for
// every well-formed path p.
//
// docs/console.md lists the forms.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <uefi/DevicePath.h>

namespace qx::host {

// Marks where a path stops making sense: a node shorter than its header, a
// node running past the readable bytes, a bad end node, or no end node.
inline constexpr std::string_view kMalformedDevicePathText = "<malformed device path>";

// The text of the path at `path`, reading at most maxSize bytes. Whatever
// could be read is shown, followed by kMalformedDevicePathText when the path
// is malformed; a null path is "<null device path>".
std::string devicePathToText(const EFI_DEVICE_PATH_PROTOCOL* path, size_t maxSize);
std::string devicePathToText(std::span<const uint8_t> path);

// The bytes of a path in text form: any form devicePathToText writes, the
// UEFI specification's forms of the same nodes, and a bare file name
// ("\EFI\BOOT\BOOTX64.EFI") as a file-path node. Node names are matched
// without regard to case; numbers are decimal or 0x-hexadecimal. Throws
// std::invalid_argument naming the node and argument on anything else.
std::vector<uint8_t> devicePathFromText(std::string_view text);

// The nodes of a path in text form without its end node, as a device keeps
// its own nodes. Throws as devicePathFromText.
std::vector<uint8_t> devicePathNodesFromText(std::string_view text);

}  // namespace qx::host
