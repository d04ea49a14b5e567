#pragma once
// The machine's random number generator as EFI_RNG_PROTOCOL on a handle of
// its own: the raw algorithm, which is also the default. Its bytes come
// from the host's getrandom(), or, when the description gives
// "hardware": {"rng": {"seed": N}}, from a stream fixed by the seed, so a
// boot whose loader randomises its layout can be repeated exactly (not for
// secrets: the stream is predictable by design).

#include <cstdint>
#include <optional>

#include <uefi/Protocol/Rng.h>

namespace qx::host {

class Firmware;

class RandomNumberGenerator {
 public:
  explicit RandomNumberGenerator(std::optional<uint64_t> seed);
  RandomNumberGenerator(const RandomNumberGenerator&) = delete;
  RandomNumberGenerator& operator=(const RandomNumberGenerator&) = delete;

  EFI_RNG_PROTOCOL* protocol() { return &interface_.protocol; }

  // GetInfo: EFI_INVALID_PARAMETER for a NULL size, EFI_BUFFER_TOO_SMALL
  // (with the size needed) for a NULL or short list; the raw algorithm.
  EFI_STATUS getInfo(UINTN* listSize, EFI_RNG_ALGORITHM* list) const;
  // GetRNG: EFI_INVALID_PARAMETER for a NULL value or a length of 0,
  // EFI_UNSUPPORTED for an algorithm other than raw (NULL is the default,
  // raw), EFI_DEVICE_ERROR when the host's source fails.
  EFI_STATUS getRng(const EFI_RNG_ALGORITHM* algorithm, UINTN length, UINT8* value);

  static RandomNumberGenerator* of(EFI_RNG_PROTOCOL* protocol);

 private:
  struct Interface {
    EFI_RNG_PROTOCOL protocol;
    RandomNumberGenerator* owner;
  };
  uint64_t nextSeeded();

  Interface interface_{};
  std::optional<uint64_t> state_;  // the seeded stream's state; none for getrandom()
};

// Installs the generator of the description on a new handle.
void installRandomNumberGenerator(Firmware& firmware, std::optional<uint64_t> seed);

}  // namespace qx::host
