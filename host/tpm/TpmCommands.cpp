/*
 * Builds TPM command blocks by appending fields in wire order, and reads big-endian fields back
 * out of blocks. A CommandBlock starts with a 10-byte header whose size is still 0; the appending
 * calls return the block itself so that they chain, and bytes() returns a copy with the size
 * filled in. The free functions that build commands are fixed recipes on top of it: they only
 * return bytes, and sending them is up to the caller.
 */
#include "host/tpm/TpmCommands.h"

namespace qx::host::tpm {

namespace {

constexpr size_t kHeaderSize = 10;
constexpr uint32_t kTpm2PasswordSession = 0x40000009;  // TPM_RS_PW
constexpr uint16_t kTpm12StartupClear = 0x0001;
constexpr uint16_t kTpm2StartupClear = 0x0000;
constexpr uint32_t kTpm12CapFlag = 4;
constexpr uint32_t kTpm12CapFlagPermanent = 0x108;
constexpr uint32_t kTpm2CapTpmProperties = 6;

}  // namespace

CommandBlock::CommandBlock(uint16_t tag, uint32_t code) {
  u16(tag);
  // Holds the place of the size, at offsets 2 to 5, until bytes() writes it.
  u32(0);
  u32(code);
}

CommandBlock& CommandBlock::u8(uint8_t value) {
  block_.push_back(value);
  return *this;
}

CommandBlock& CommandBlock::u16(uint16_t value) {
  block_.push_back(static_cast<uint8_t>(value >> 8));
  block_.push_back(static_cast<uint8_t>(value));
  return *this;
}

CommandBlock& CommandBlock::u32(uint32_t value) {
  // The high half goes first: 0x12345678 is appended as 12 34 56 78.
  u16(static_cast<uint16_t>(value >> 16));
  return u16(static_cast<uint16_t>(value));
}

CommandBlock& CommandBlock::raw(std::span<const uint8_t> bytes) {
  block_.insert(block_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Belongs after the handles and before the parameters. The size counts what follows it, 4 + 2 + 1
// + 2 = 9 bytes, and not its own four.
CommandBlock& CommandBlock::emptyPasswordSession() {
  u32(9);  // authorizationSize: handle, empty nonce, attributes, empty password
  u32(kTpm2PasswordSession);
  u16(0);
  u8(0);
  return u16(0);
}

std::vector<uint8_t> CommandBlock::bytes() const {
  std::vector<uint8_t> block = block_;
  const auto size = static_cast<uint32_t>(block.size());
  // Writes the highest byte first, so a 12-byte startup command gets 00 00 00 0C. Only the copy is
  // changed, so more fields can be appended and bytes() called again.
  for (int index = 0; index < 4; ++index) block[2 + index] = static_cast<uint8_t>(size >> (24 - 8 * index));
  return block;
}

std::vector<uint8_t> tpm12Startup() {
  return CommandBlock(kTpm12TagCommand, kTpm12OrdStartup).u16(kTpm12StartupClear).bytes();
}

std::vector<uint8_t> tscPhysicalPresence(uint16_t value) {
  return CommandBlock(kTpm12TagCommand, kTscOrdPhysicalPresence).u16(value).bytes();
}

std::vector<uint8_t> tpm12PhysicalEnable() { return CommandBlock(kTpm12TagCommand, kTpm12OrdPhysicalEnable).bytes(); }

std::vector<uint8_t> tpm12PhysicalDisable() { return CommandBlock(kTpm12TagCommand, kTpm12OrdPhysicalDisable).bytes(); }

std::vector<uint8_t> tpm12PhysicalSetDeactivated(bool deactivated) {
  return CommandBlock(kTpm12TagCommand, kTpm12OrdPhysicalSetDeactivated).u8(deactivated ? 1 : 0).bytes();
}

std::vector<uint8_t> tpm12GetPermanentFlags() {
  return CommandBlock(kTpm12TagCommand, kTpm12OrdGetCapability)
      .u32(kTpm12CapFlag)
      .u32(4)
      .u32(kTpm12CapFlagPermanent)
      .bytes();
}

std::vector<uint8_t> tpm2Startup() {
  return CommandBlock(kTpm2TagNoSessions, kTpm2CcStartup).u16(kTpm2StartupClear).bytes();
}

// Authorised by an empty password, so it works only while the hierarchy has no other authorisation
// value. The new value follows a 16-bit length and must fit it.
std::vector<uint8_t> tpm2HierarchyChangeAuth(uint32_t hierarchy, std::span<const uint8_t> newAuth) {
  return CommandBlock(kTpm2TagSessions, kTpm2CcHierarchyChangeAuth)
      .u32(hierarchy)
      .emptyPasswordSession()
      .u16(static_cast<uint16_t>(newAuth.size()))
      .raw(newAuth)
      .bytes();
}

// Two handles are involved: the platform authorises the command, and `hierarchy`, the one
// switched, follows the session as a parameter.
std::vector<uint8_t> tpm2HierarchyControl(uint32_t hierarchy, bool enable) {
  return CommandBlock(kTpm2TagSessions, kTpm2CcHierarchyControl)
      .u32(kTpm2RhPlatform)
      .emptyPasswordSession()
      .u32(hierarchy)
      .u8(enable ? 1 : 0)
      .bytes();
}

std::vector<uint8_t> tpm2ClearControl(bool disable) {
  return CommandBlock(kTpm2TagSessions, kTpm2CcClearControl)
      .u32(kTpm2RhPlatform)
      .emptyPasswordSession()
      .u8(disable ? 1 : 0)
      .bytes();
}

std::vector<uint8_t> tpm2Clear() {
  return CommandBlock(kTpm2TagSessions, kTpm2CcClear).u32(kTpm2RhPlatform).emptyPasswordSession().bytes();
}

// Asks for one property, starting at `property`. A TPM that lacks it may answer with the next one
// it has, so the caller has to compare the property in the answer.
std::vector<uint8_t> tpm2GetProperty(uint32_t property) {
  return CommandBlock(kTpm2TagNoSessions, kTpm2CcGetCapability).u32(kTpm2CapTpmProperties).u32(property).u32(1).bytes();
}

// Does not check bounds: the caller makes sure that offset + 4 bytes are there. The bytes are
// widened to 32 bits before the shift, so a top byte of 0x80 or more does not overflow an int.
uint32_t readBe32(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 | uint32_t{bytes[offset + 2]} << 8 |
         bytes[offset + 3];
}

std::optional<BlockHeader> readHeader(std::span<const uint8_t> block) {
  if (block.size() < kHeaderSize) return std::nullopt;
  return BlockHeader{static_cast<uint16_t>(block[0] << 8 | block[1]), readBe32(block, 2), readBe32(block, 6)};
}

}  // namespace qx::host::tpm
