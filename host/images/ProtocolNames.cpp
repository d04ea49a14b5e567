/*
 * Turns a protocol GUID into its UEFI interface name by walking a constant table from top to
 * bottom. Part of the table takes its GUIDs from constants in the UEFI headers, the rest spells
 * them out field by field. Nothing here is modified after compilation, so lookups need no lock and
 * no set-up call. A GUID the table lacks is an ordinary outcome and gives an empty string, not an
 * error.
 */
#include "host/images/ProtocolNames.h"

#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/DiskIo.h>
#include <uefi/Protocol/GraphicsOutput.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/LoadedImage.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/Rng.h>
#include <uefi/Protocol/SimpleFileSystem.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>
#include <uefi/Protocol/SimpleTextOut.h>
#include <uefi/Protocol/Tcg2.h>

namespace qx::host {
namespace {

// One table row. The table is constexpr, so both members must be constant expressions: a GUID
// known at compile time and a string literal, which lives as long as the program and needs no
// owner.
struct NamedProtocol {
  EFI_GUID guid;
  const char* name;
};

// Those the host has, and those loaders are known to look for.
constexpr NamedProtocol kProtocols[] = {
    {gEfiBlockIoProtocolGuid, "EFI_BLOCK_IO_PROTOCOL"},
    {gEfiDiskIoProtocolGuid, "EFI_DISK_IO_PROTOCOL"},
    {gEfiGraphicsOutputProtocolGuid, "EFI_GRAPHICS_OUTPUT_PROTOCOL"},
    {gEfiLoadFileProtocolGuid, "EFI_LOAD_FILE_PROTOCOL"},
    {gEfiLoadFile2ProtocolGuid, "EFI_LOAD_FILE2_PROTOCOL"},
    {gEfiLoadedImageProtocolGuid, "EFI_LOADED_IMAGE_PROTOCOL"},
    {gEfiLoadedImageDevicePathProtocolGuid, "EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL"},
    {gEfiPciIoProtocolGuid, "EFI_PCI_IO_PROTOCOL"},
    {gEfiSimpleFileSystemProtocolGuid, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL"},
    {gEfiSimpleTextInProtocolGuid, "EFI_SIMPLE_TEXT_INPUT_PROTOCOL"},
    {gEfiSimpleTextInputExProtocolGuid, "EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL"},
    {gEfiSimpleTextOutProtocolGuid, "EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL"},
    {gEfiTcg2ProtocolGuid, "EFI_TCG2_PROTOCOL"},
    {gEfiRngProtocolGuid, "EFI_RNG_PROTOCOL"},
    {{0xF4560CF6, 0x40EC, 0x4B4A, {0xA1, 0x92, 0xBF, 0x1D, 0x57, 0xD0, 0xB1, 0x89}}, "EFI_MEMORY_ATTRIBUTE_PROTOCOL"},
    {{0x96751A3D, 0x72F4, 0x41A6, {0xA7, 0x94, 0xED, 0x5D, 0x0E, 0x67, 0xAE, 0x6B}}, "EFI_CC_MEASUREMENT_PROTOCOL"},
    {{0x8B843E20, 0x8132, 0x4852, {0x90, 0xCC, 0x55, 0x1A, 0x4E, 0x4A, 0x7F, 0x1C}},
     "EFI_DEVICE_PATH_TO_TEXT_PROTOCOL"},
    {{0x05C99A21, 0xC70F, 0x4AD2, {0x8A, 0x5F, 0x35, 0xDF, 0x33, 0x43, 0xF5, 0x1E}},
     "EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL"},
    {{0x0379BE4E, 0xD706, 0x437D, {0xB0, 0x37, 0xED, 0xB8, 0x2F, 0xB7, 0x72, 0xA4}},
     "EFI_DEVICE_PATH_UTILITIES_PROTOCOL"},
    {{0xBB25CF6F, 0xF1D4, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD}}, "EFI_SERIAL_IO_PROTOCOL"},
    {{0xA19832B9, 0xAC25, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}, "EFI_SIMPLE_NETWORK_PROTOCOL"},
    {{0xBD8C1056, 0x9F36, 0x44EC, {0x92, 0xA8, 0xA6, 0x33, 0x7F, 0x81, 0x79, 0x86}}, "EFI_EDID_ACTIVE_PROTOCOL"},
    {{0x1C0C34F6, 0xD380, 0x41FA, {0xA0, 0x49, 0x8A, 0xD0, 0x6C, 0x1A, 0x66, 0xAA}}, "EFI_EDID_DISCOVERED_PROTOCOL"},
    {{0x982C298B, 0xF4FA, 0x41CB, {0xB8, 0x38, 0x77, 0xAA, 0x68, 0x8F, 0xB8, 0x39}}, "EFI_UGA_DRAW_PROTOCOL"},
    {{0x31878C87, 0x0B75, 0x11D5, {0x9A, 0x4F, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}, "EFI_SIMPLE_POINTER_PROTOCOL"},
    {{0x8D59D32B, 0xC655, 0x4AE9, {0x9B, 0x15, 0xF2, 0x59, 0x04, 0x99, 0x2A, 0x43}}, "EFI_ABSOLUTE_POINTER_PROTOCOL"},
    {{0xA77B2472, 0xE282, 0x4E9F, {0xA2, 0x45, 0xC2, 0xC0, 0xE2, 0x7B, 0xBC, 0xC1}}, "EFI_BLOCK_IO2_PROTOCOL"},
    {{0x151C8EAE, 0x7F2C, 0x472C, {0x9E, 0x54, 0x98, 0x28, 0x19, 0x4F, 0x6A, 0x88}}, "EFI_DISK_IO2_PROTOCOL"},
    {{0xC88B0B6D, 0x0DFC, 0x49A7, {0x9C, 0xB4, 0x49, 0x07, 0x4B, 0x4C, 0x3A, 0x78}},
     "EFI_STORAGE_SECURITY_COMMAND_PROTOCOL"},
    {{0xAFBFDE41, 0x2E6E, 0x4262, {0xBA, 0x65, 0x62, 0xB9, 0x23, 0x6E, 0x54, 0x95}}, "EFI_TIMESTAMP_PROTOCOL"},
};

}  // namespace

// Compares whole GUIDs in table order and returns at the first match, so a second row with the
// same GUID would never be reached. Rows need no sorting, and the loop takes in added ones by
// itself. For example, gEfiRngProtocolGuid fails against thirteen rows and matches the fourteenth,
// giving "EFI_RNG_PROTOCOL". The caller gets its own string, not a pointer into the table.
std::string protocolName(const EFI_GUID& protocol) {
  for (const NamedProtocol& known : kProtocols) {
    if (known.guid == protocol) return known.name;
  }
  // Empty is unambiguous as "unknown", because no row has an empty name.
  return {};
}

}  // namespace qx::host
