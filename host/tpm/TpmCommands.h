#pragma once
// TPM command blocks the host itself sends (the platform's earlier phases,
// the TPM SMM handler, reading the TPM's state back), and the fields of a
// response. Every multi-byte field of a TPM block is big-endian.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qx::host::tpm {

// --- TPM 1.2 -------------------------------------------------------------------
inline constexpr uint16_t kTpm12TagCommand = 0x00C1;
inline constexpr uint16_t kTpm12TagAuth1Command = 0x00C2;
inline constexpr uint16_t kTpm12TagResponse = 0x00C4;
inline constexpr uint32_t kTpm12OrdStartup = 0x99;
inline constexpr uint32_t kTpm12OrdPhysicalEnable = 0x6F;
inline constexpr uint32_t kTpm12OrdPhysicalDisable = 0x70;
inline constexpr uint32_t kTpm12OrdPhysicalSetDeactivated = 0x72;
inline constexpr uint32_t kTpm12OrdGetCapability = 0x65;
inline constexpr uint32_t kTscOrdPhysicalPresence = 0x4000000A;
inline constexpr uint16_t kTpm12PresenceCmdEnable = 0x0020;
inline constexpr uint16_t kTpm12PresencePresent = 0x0008;

// --- TPM 2.0 ---------------------------------------------------------------------
inline constexpr uint16_t kTpm2TagNoSessions = 0x8001;
inline constexpr uint16_t kTpm2TagSessions = 0x8002;
inline constexpr uint32_t kTpm2CcStartup = 0x144;
inline constexpr uint32_t kTpm2CcClear = 0x126;
inline constexpr uint32_t kTpm2CcClearControl = 0x127;
inline constexpr uint32_t kTpm2CcHierarchyControl = 0x121;
inline constexpr uint32_t kTpm2CcHierarchyChangeAuth = 0x129;
inline constexpr uint32_t kTpm2CcGetCapability = 0x17A;
inline constexpr uint32_t kTpm2RhOwner = 0x40000001;
inline constexpr uint32_t kTpm2RhEndorsement = 0x4000000B;
inline constexpr uint32_t kTpm2RhPlatform = 0x4000000C;

// A command block: header (tag, size filled in by bytes(), code), then fields.
class CommandBlock {
 public:
  CommandBlock(uint16_t tag, uint32_t code);
  CommandBlock& u8(uint8_t value);
  CommandBlock& u16(uint16_t value);
  CommandBlock& u32(uint32_t value);
  CommandBlock& raw(std::span<const uint8_t> bytes);
  // A TPM 2.0 password session with an empty password (the platform's and a
  // fresh owner's authorisation).
  CommandBlock& emptyPasswordSession();
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<uint8_t> block_;
};

std::vector<uint8_t> tpm12Startup();
std::vector<uint8_t> tscPhysicalPresence(uint16_t value);
std::vector<uint8_t> tpm12PhysicalEnable();
std::vector<uint8_t> tpm12PhysicalDisable();
std::vector<uint8_t> tpm12PhysicalSetDeactivated(bool deactivated);
std::vector<uint8_t> tpm12GetPermanentFlags();

std::vector<uint8_t> tpm2Startup();
std::vector<uint8_t> tpm2HierarchyChangeAuth(uint32_t hierarchy, std::span<const uint8_t> newAuth);
std::vector<uint8_t> tpm2HierarchyControl(uint32_t hierarchy, bool enable);
std::vector<uint8_t> tpm2ClearControl(bool disable);
std::vector<uint8_t> tpm2Clear();
std::vector<uint8_t> tpm2GetProperty(uint32_t property);

// Header fields of a block (command or response); nullopt for a block too
// short for its header.
struct BlockHeader {
  uint16_t tag;
  uint32_t size;
  uint32_t code;  // ordinal or command code of a command, return code of a response
};
std::optional<BlockHeader> readHeader(std::span<const uint8_t> block);

uint32_t readBe32(std::span<const uint8_t> bytes, size_t offset);

}  // namespace qx::host::tpm
