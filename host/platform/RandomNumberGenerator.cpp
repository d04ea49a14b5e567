/*
 * Serves EFI_RNG_PROTOCOL from an object that firmware callers reach through plain function
 * pointers. Each pointer takes the protocol address back to its owning object, then hands over to
 * the member function that checks arguments and fills the caller's buffer. Whether a seed was
 * given at construction decides the byte source for the object's whole life. Installation gives
 * the object to the firmware before publishing its address.
 */
#include "host/platform/RandomNumberGenerator.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/core/Firmware.h"
#include "host/core/HandleDatabase.h"

namespace qx::host {

RandomNumberGenerator::RandomNumberGenerator(std::optional<uint64_t> seed) : state_(seed) {
  interface_.owner = this;
  interface_.protocol.GetInfo = [](EFI_RNG_PROTOCOL* self, UINTN* listSize, EFI_RNG_ALGORITHM* list)
                                    EFIAPI -> EFI_STATUS {
    RandomNumberGenerator* rng = of(self);
    Firmware::enter("Rng.GetInfo");
    return rng == nullptr ? EFI_INVALID_PARAMETER : rng->getInfo(listSize, list);
  };
  interface_.protocol.GetRNG = [](EFI_RNG_PROTOCOL* self, EFI_RNG_ALGORITHM* algorithm, UINTN length, UINT8* value)
                                   EFIAPI -> EFI_STATUS {
    RandomNumberGenerator* rng = of(self);
    Firmware::enter("Rng.GetRNG");
    return rng == nullptr ? EFI_INVALID_PARAMETER : rng->getRng(algorithm, length, value);
  };
}

RandomNumberGenerator* RandomNumberGenerator::of(EFI_RNG_PROTOCOL* protocol) {
  // The cast works because the protocol is the first member of Interface, so both share one
  // address. It holds only for a protocol embedded in such an Interface.
  return protocol == nullptr ? nullptr : reinterpret_cast<Interface*>(protocol)->owner;
}

EFI_STATUS RandomNumberGenerator::getInfo(UINTN* listSize, EFI_RNG_ALGORITHM* list) const {
  if (listSize == nullptr) return EFI_INVALID_PARAMETER;
  const UINTN needed = sizeof(EFI_RNG_ALGORITHM);
  if (list == nullptr || *listSize < needed) {
    *listSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(list, &gEfiRngAlgorithmRaw, sizeof gEfiRngAlgorithmRaw);
  *listSize = needed;
  return EFI_SUCCESS;
}

// SplitMix64: every output of the stream from one 64-bit state.
uint64_t RandomNumberGenerator::nextSeeded() {
  uint64_t z = (*state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

EFI_STATUS RandomNumberGenerator::getRng(const EFI_RNG_ALGORITHM* algorithm, UINTN length, UINT8* value) {
  if (value == nullptr || length == 0) return EFI_INVALID_PARAMETER;
  if (algorithm != nullptr && !(*algorithm == gEfiRngAlgorithmRaw)) return EFI_UNSUPPORTED;
  if (state_) {
    for (UINTN at = 0; at < length; at += sizeof(uint64_t)) {
      const uint64_t word = nextSeeded();
      // The last word may be cut: a length of 12 draws two words and drops 4 bytes of the second.
      // The stream therefore depends on how requests are split, since two requests of 4 bytes use
      // two words and one of 8 uses one.
      std::memcpy(value + at, &word, std::min<UINTN>(sizeof word, length - at));
    }
    return EFI_SUCCESS;
  }
  for (UINTN at = 0; at < length;) {
    // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes after the bytes already written.
    const ssize_t got = getrandom(value + at, length - at, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return EFI_DEVICE_ERROR;
    at += static_cast<UINTN>(got);
  }
  return EFI_SUCCESS;
}

void installRandomNumberGenerator(Firmware& firmware, std::optional<uint64_t> seed) {
  auto& rng = firmware.keep(std::make_unique<RandomNumberGenerator>(seed));
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(firmware.handles().installProtocol(&handle, gEfiRngProtocolGuid, rng.protocol()))) {
    throw std::runtime_error("cannot install the random number generator");
  }
}

}  // namespace qx::host
