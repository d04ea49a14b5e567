/*
 * Takes a TPM 1.2 from having no owner to having one, over the channel the caller passes in. The
 * public endorsement key comes first, since both secrets are encrypted to it; then an OIAP session
 * is opened, whose even nonce goes into the HMAC that proves knowledge of the owner secret. The
 * parameters are laid out once in a scratch block, which is hashed and then copied into the
 * command that is sent. A refusal or a failed crypto call throws std::runtime_error, and what the
 * TPM has done by then stays done.
 */
#include "host/tpm/Tpm12Ownership.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "host/tpm/TpmCommands.h"

namespace qx::host::tpm {

namespace {

constexpr uint32_t kOrdCreateEndorsementKeyPair = 0x78;
constexpr uint32_t kOrdReadPubek = 0x7C;
constexpr uint32_t kOrdOiap = 0x0A;
constexpr uint32_t kOrdTakeOwnership = 0x0D;
constexpr uint32_t kTpmNoEndorsement = 0x23;
constexpr uint16_t kPidOwner = 0x0005;
constexpr size_t kDigestSize = 20;
constexpr size_t kKeyBytes = 256;
// TPM_PUBKEY in an answer, after the 10-byte header: TPM_KEY_PARMS of an RSA
// key (24 bytes), then TPM_STORE_PUBKEY: UINT32 keyLength and the modulus.
constexpr size_t kPubkeyModulusLengthOffset = 10 + 24;
constexpr size_t kPubkeyModulusOffset = kPubkeyModulusLengthOffset + 4;

// The owner's and the storage root key's secrets of a TPM made owned.
constexpr std::array<uint8_t, kDigestSize> kOwnerSecret{'q', 'x', '-', 'o', 'w', 'n', 'e', 'r'};
constexpr std::array<uint8_t, kDigestSize> kSrkSecret{};

using Digest = std::array<uint8_t, kDigestSize>;

// TPM_KEY_PARMS of a 2048-bit RSA key with OAEP encryption and no signature scheme.
CommandBlock& rsaKeyParms(CommandBlock& block) { return block.u32(1).u16(3).u16(1).u32(12).u32(2048).u32(2).u32(0); }

// Lets only a successful answer through: return code 0 and a header size equal to the number of
// bytes received, so a cut-off answer counts as a refusal too. The return code joins the message
// only when there is a header to read it from.
std::vector<uint8_t> expect(const Tpm12Channel& send, const std::vector<uint8_t>& command, const char* step) {
  std::vector<uint8_t> answer = send(command);
  auto header = readHeader(answer);
  if (!header || header->code != 0 || header->size != answer.size()) {
    throw std::runtime_error(std::string("the TPM refused ") + step +
                             (header ? " (return code " + std::to_string(header->code) + ")" : ""));
  }
  return answer;
}

Digest sha1(std::span<const uint8_t> data) {
  Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("SHA-1 failed");
  }
  return digest;
}

// Builds a public key from the bare modulus and encrypts the secret with OAEP. The exponent is
// 65537, the default that an exponent size of 0 in the TPM's key parameters stands for. OAEP
// padding is random, so the same secret encrypts differently on each call.
std::vector<uint8_t> oaepEncrypt(std::span<const uint8_t> modulus, std::span<const uint8_t> secret) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr),
                                                BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), BN_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!n || !e || !build || BN_set_word(e.get(), 65537) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    throw std::runtime_error("cannot hold the endorsement key");
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> fromData(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  // EVP_PKEY_fromdata() hands the key out through a raw pointer, so `key` takes ownership right
  // after it succeeds.
  EVP_PKEY* rawKey = nullptr;
  if (!params || !fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
      EVP_PKEY_fromdata(fromData.get(), &rawKey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    throw std::runtime_error("cannot hold the endorsement key");
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(rawKey, EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> encrypt(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                      EVP_PKEY_CTX_free);
  // The label is handed over to the context, which frees it.
  auto* label = static_cast<unsigned char*>(OPENSSL_malloc(4));
  // Four characters are copied without a terminating zero. The TPM decrypts with exactly this
  // label, and any other bytes would make it refuse the secret.
  if (label) std::copy_n("TCPA", 4, label);
  // The order of the chain matters. The padding mode comes before the OAEP settings, which OpenSSL
  // accepts only in that mode, and the label comes last: if an earlier call fails, the label still
  // belongs to this function and is freed below.
  if (!encrypt || !label || EVP_PKEY_encrypt_init(encrypt.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(encrypt.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(encrypt.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(encrypt.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_CTX_set0_rsa_oaep_label(encrypt.get(), label, 4) != 1) {
    OPENSSL_free(label);
    throw std::runtime_error("cannot encrypt to the endorsement key");
  }
  std::vector<uint8_t> out(kKeyBytes);
  // Goes in as the room available and comes back as the bytes written, which is 256 for a 256-byte
  // modulus.
  size_t size = out.size();
  if (EVP_PKEY_encrypt(encrypt.get(), out.data(), &size, secret.data(), secret.size()) != 1) {
    throw std::runtime_error("cannot encrypt to the endorsement key");
  }
  out.resize(size);
  return out;
}

}  // namespace

void takeTpm12Ownership(const Tpm12Channel& send) {
  Digest nonce{};
  nonce.fill(0x5A);
  // Sent without expect(), because return code 0x23 is a normal answer here: the TPM has no
  // endorsement key yet and is told to make one. Both commands answer with the public key in the
  // same layout, so the offsets below serve either.
  std::vector<uint8_t> pubek = send(CommandBlock(kTpm12TagCommand, kOrdReadPubek).raw(nonce).bytes());
  if (auto header = readHeader(pubek); header && header->code == kTpmNoEndorsement) {
    CommandBlock create(kTpm12TagCommand, kOrdCreateEndorsementKeyPair);
    create.raw(nonce);
    pubek = expect(send, rsaKeyParms(create).bytes(), "TPM_CreateEndorsementKeyPair");
  } else if (!header || header->code != 0) {
    throw std::runtime_error("the TPM gives no endorsement key");
  }
  // The modulus starts at 10 + 24 + 4 = 38, so the answer needs at least 38 + 256 = 294 bytes. The
  // size test must come first, as readBe32() does not check bounds.
  if (pubek.size() < kPubkeyModulusOffset + kKeyBytes || readBe32(pubek, kPubkeyModulusLengthOffset) != kKeyBytes) {
    throw std::runtime_error("the endorsement key is no 2048-bit RSA key");
  }
  std::span<const uint8_t> modulus(pubek.data() + kPubkeyModulusOffset, kKeyBytes);
  // All 20 bytes are encrypted: the 8 characters of the text and the 12 zero bytes after them. The
  // HMAC below is keyed with the same 20 bytes.
  std::vector<uint8_t> encOwner = oaepEncrypt(modulus, kOwnerSecret);
  std::vector<uint8_t> encSrk = oaepEncrypt(modulus, kSrkSecret);

  std::vector<uint8_t> session = expect(send, CommandBlock(kTpm12TagCommand, kOrdOiap).bytes(), "TPM_OIAP");
  // The answer holds the header (10 bytes), the session handle at 10 and the even nonce at 14, 34
  // bytes in all. nonceEven is a view into `session`, which must therefore outlive it.
  if (session.size() < 10 + 4 + kDigestSize) throw std::runtime_error("the TPM's OIAP answer is short");
  const uint32_t authHandle = readBe32(session, 10);
  std::span<const uint8_t> nonceEven(session.data() + 14, kDigestSize);
  Digest nonceOdd{};
  nonceOdd.fill(0xA5);

  // The parameters after the ordinal, as the authorisation digest covers them.
  CommandBlock parameters(0, kOrdTakeOwnership);
  // This block is a layout only and is not sent itself, so its tag of 0 does not matter. Dropping
  // the first 6 bytes (tag and size) gives what is hashed; dropping 10 gives the parameters for
  // the real command.
  parameters.u16(kPidOwner).u32(static_cast<uint32_t>(encOwner.size())).raw(encOwner);
  parameters.u32(static_cast<uint32_t>(encSrk.size())).raw(encSrk);
  // TPM_KEY of the storage root key: version 1.1, storage usage, no flags,
  // authorisation always, RSA parameters, no PCRs, no key yet.
  parameters.u8(1).u8(1).u8(0).u8(0).u16(0x0011).u32(0).u8(1);
  // The three zeros are the lengths of the PCR information, the public key and the encrypted part.
  rsaKeyParms(parameters).u32(0).u32(0).u32(0);
  std::vector<uint8_t> block = parameters.bytes();
  std::vector<uint8_t> covered(block.begin() + 6, block.end());  // ordinal and parameters
  Digest paramDigest = sha1(covered);

  // The digest, both nonces and continueAuthSession (0).
  std::array<uint8_t, 3 * kDigestSize + 1> hmacInput{};
  // The parts lie at 0, 20 and 40; the byte at 60 keeps its initial 0 and is the
  // continueAuthSession flag.
  std::copy(paramDigest.begin(), paramDigest.end(), hmacInput.begin());
  std::copy(nonceEven.begin(), nonceEven.end(), hmacInput.begin() + kDigestSize);
  std::copy(nonceOdd.begin(), nonceOdd.end(), hmacInput.begin() + 2 * kDigestSize);
  Digest ownerAuth{};
  unsigned int authSize = 0;
  if (!HMAC(EVP_sha1(), kOwnerSecret.data(), kOwnerSecret.size(), hmacInput.data(), hmacInput.size(), ownerAuth.data(),
            &authSize)) {
    throw std::runtime_error("HMAC-SHA-1 failed");
  }
  CommandBlock take(kTpm12TagAuth1Command, kOrdTakeOwnership);
  take.raw(std::span<const uint8_t>(block.data() + 10, block.size() - 10));
  // The odd nonce and the flag must equal those in the HMAC input, or the TPM's own calculation
  // gives another value and it refuses the command. The flag 0 also ends the session, so the
  // handle is of no use afterwards.
  take.u32(authHandle).raw(nonceOdd).u8(0).raw(ownerAuth);
  expect(send, take.bytes(), "TPM_TakeOwnership");
}

}  // namespace qx::host::tpm
