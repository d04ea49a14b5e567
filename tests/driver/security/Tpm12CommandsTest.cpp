// The TPM 1.2 command channel: the blocks sent, and answers a TPM should not
// give (short, lying paramSize, wrong tag, failed transport), which end in
// the failure code without reading outside the answer.

#include <gtest/gtest.h>

#include "driver/security/Tpm12Commands.h"
#include "tests/driver/security/ScriptedTcg.h"
#include "tests/support/DriverFixture.h"

namespace qx::test {
namespace {

class Tpm12CommandsTest : public DriverFixture {
 protected:
  ScriptedTcg tcg_;
};

TEST_F(Tpm12CommandsTest, CommandBlocksAreBigEndianWithTheirSizes) {
  // The fallback serves both sends below, so neither needs a scripted answer of its own.
  tcg_.fallback({EFI_SUCCESS, ScriptedTcg::ok()});
  const UINT8 state = 1;
  EXPECT_EQ(SendTpm12Command(tcg_.protocol(), TpmOrdSetOwnerInstall, 1, &state), 0u);
  EXPECT_EQ(SendTscPhysicalPresence(tcg_.protocol(), TpmPhysicalPresencePresent), EFI_SUCCESS);
  ASSERT_EQ(tcg_.commands().size(), 2u);
  // Size 11 is the 10-byte header plus the one state byte; the ordinal 0x71 fills the last four
  // header bytes.
  EXPECT_EQ(tcg_.commands()[0], (std::vector<uint8_t>{0x00, 0xC1, 0, 0, 0, 11, 0, 0, 0, 0x71, 0x01}));
  // Size 12 is the header plus a 16-bit presence value, which is big-endian like the rest.
  EXPECT_EQ(tcg_.commands()[1], (std::vector<uint8_t>{0x00, 0xC1, 0, 0, 0, 12, 0x40, 0, 0, 0x0A, 0x00, 0x08}));
  // Without response data the caller offers room for the header alone, which ok() with no body
  // fills exactly.
  EXPECT_EQ(tcg_.outputSizes()[0], 10u);
}

TEST_F(Tpm12CommandsTest, MalformedAnswersFail) {
  struct Case {
    const char* what;
    ScriptedTcg::Answer answer;
    UINT32 expected;
  };
  // A return code counts only if the transport succeeded, the tag is 0x00C4 and paramSize lies
  // between the header's 10 bytes and the buffer's size. Each row breaks one of these or cuts the
  // block short; the transport row carries a well-formed block, so its status alone must cause the
  // failure.
  const Case cases[] = {
      {"success", {EFI_SUCCESS, ScriptedTcg::ok()}, 0},
      {"a TPM error", {EFI_SUCCESS, ScriptedTcg::ok(0x2D)}, 0x2D},
      {"transport failure", {EFI_DEVICE_ERROR, ScriptedTcg::ok()}, Tpm12CommandFailed},
      {"request tag", {EFI_SUCCESS, ScriptedTcg::response(0x00C1, 10, 0)}, Tpm12CommandFailed},
      {"paramSize below the header", {EFI_SUCCESS, ScriptedTcg::response(0x00C4, 6, 0)}, Tpm12CommandFailed},
      {"paramSize past the buffer", {EFI_SUCCESS, ScriptedTcg::response(0x00C4, 0xFFFFFFFF, 0)}, Tpm12CommandFailed},
      {"nothing written", {EFI_SUCCESS, {}}, Tpm12CommandFailed},
      {"half a header", {EFI_SUCCESS, {0x00, 0xC4, 0x00}}, Tpm12CommandFailed},
  };
  for (const Case& c : cases) {
    // Each send uses up one scripted answer, so exactly one is queued per call; a leftover would
    // shift every later row.
    tcg_.answer(c.answer);
    EXPECT_EQ(SendTpm12Command(tcg_.protocol(), TpmOrdPhysicalEnable, 0, NULL), c.expected) << c.what;
  }
  // The presence call returns an EFI status instead of a TPM code: a TPM error becomes a security
  // violation, a malformed answer a device error, and a transport failure keeps its own status.
  tcg_.answer({EFI_SUCCESS, ScriptedTcg::ok(0x2D)});
  EXPECT_EQ(SendTscPhysicalPresence(tcg_.protocol(), TpmPhysicalPresencePresent), EFI_SECURITY_VIOLATION);
  tcg_.answer({EFI_SUCCESS, ScriptedTcg::response(0x00C1, 10, 0)});
  EXPECT_EQ(SendTscPhysicalPresence(tcg_.protocol(), TpmPhysicalPresencePresent), EFI_DEVICE_ERROR);
  tcg_.answer({EFI_NOT_READY, {}});
  EXPECT_EQ(SendTscPhysicalPresence(tcg_.protocol(), TpmPhysicalPresencePresent), EFI_NOT_READY);
}

// TPM_PERMANENT_FLAGS after respSize: tag, then disable, ownership,
// deactivated, readPubek, disableOwnerClear, allowMaintenance,
// physicalPresenceLifetimeLock, physicalPresenceHWEnable,
// physicalPresenceCMDEnable and the rest.
std::vector<uint8_t> permanentFlags(uint8_t disable, uint8_t deactivated, uint8_t readPubek, uint8_t lock,
                                    uint8_t cmdEnable) {
  // The leading 22 counts what follows it, 2 tag bytes and 20 flags. With the 4 size bytes the
  // body is 26 long, and with the response header the whole answer is 36.
  return {0, 0,         0, 22, 0x00, 0x1F, disable, 1, deactivated, readPubek, 0, 1, lock,
          0, cmdEnable, 0, 0,  0,    0,    0,       0, 0,           0,         0, 0, 0};
}

TEST_F(Tpm12CommandsTest, PermanentFlagsComeOnlyFromAWholeAnswer) {
  // 7 is neither TRUE nor FALSE, so an output that was not written shows up.
  BOOLEAN lock = 7, cmd = 7, disable = 7, owned = 7;
  tcg_.answer({EFI_SUCCESS, ScriptedTcg::ok(0, permanentFlags(0, 0, 0, 1, 0))});
  ASSERT_EQ(GetPermanentFlags(tcg_.protocol(), &lock, &cmd, &disable, &owned), EFI_SUCCESS);
  EXPECT_EQ(lock, TRUE);
  EXPECT_EQ(cmd, FALSE);
  EXPECT_EQ(disable, FALSE);
  EXPECT_EQ(owned, TRUE);
  // 22 bytes: the 10-byte header and three 32-bit words, 4, 4 and 0x108.
  EXPECT_EQ(tcg_.commands().back(),
            (std::vector<uint8_t>{0x00, 0xC1, 0, 0, 0, 22, 0, 0, 0, 0x65, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 1, 0x08}));
  EXPECT_EQ(tcg_.outputSizes().back(), 40u);

  tcg_.answer({EFI_SUCCESS, ScriptedTcg::ok(0, permanentFlags(1, 0, 0, 0, 1))});
  // Outputs the caller does not want may be NULL. The ownership byte is 1 and readPubek 0 in both
  // answers, yet owned changes, so those two bytes alone do not decide it.
  ASSERT_EQ(GetPermanentFlags(tcg_.protocol(), NULL, NULL, &disable, &owned), EFI_SUCCESS);
  EXPECT_EQ(disable, TRUE);
  EXPECT_EQ(owned, FALSE);

  // An error answer, or one cut before the flags, holds no flags: the
  // outputs stay as they were.
  disable = 7;
  // The first is well formed but carries a TPM error. The others hold all 36 bytes and lie about
  // it: 20 ends four flags in (10 header, 4 size, 2 tag, 4 flags), and 41 is one more than the
  // 40-byte buffer.
  for (auto answer : {ScriptedTcg::ok(0x26), ScriptedTcg::response(0x00C4, 20, 0, permanentFlags(1, 1, 1, 1, 1)),
                      ScriptedTcg::response(0x00C4, 41, 0, permanentFlags(1, 1, 1, 1, 1))}) {
    tcg_.answer({EFI_SUCCESS, answer});
    EXPECT_EQ(GetPermanentFlags(tcg_.protocol(), NULL, NULL, &disable, NULL), EFI_DEVICE_ERROR);
    EXPECT_EQ(disable, 7);
  }
  tcg_.answer({EFI_BUFFER_TOO_SMALL, {}});
  EXPECT_EQ(GetPermanentFlags(tcg_.protocol(), NULL, NULL, &disable, NULL), EFI_BUFFER_TOO_SMALL);
}

TEST_F(Tpm12CommandsTest, ReturnCodeReaderStaysInsideTheAnswer) {
  UINT32 code = 0;
  auto block = ScriptedTcg::ok(5);
  EXPECT_TRUE(ReadTpm12ReturnCode(block.data(), block.size(), &code));
  EXPECT_EQ(code, 5u);
  // The block really has 10 bytes; the stated length of 9 must be enough to refuse it.
  EXPECT_FALSE(ReadTpm12ReturnCode(block.data(), 9, &code)) << "shorter than its header";
  EXPECT_FALSE(ReadTpm12ReturnCode(NULL, 10, &code));
}

}  // namespace
}  // namespace qx::test
