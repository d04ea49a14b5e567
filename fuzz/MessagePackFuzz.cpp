// MessagePack documents: any bytes either give a JSON value or throw
// std::invalid_argument, and a value read writes bytes that read back as
// the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "host/common/MessagePack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json value;
  try {
    value = qx::host::jsonFromMessagePack(std::span(data, size));
  } catch (const std::invalid_argument&) {
    return 0;
  }
  // Compared as bytes: NaN equals no value, itself included.
  const std::vector<uint8_t> written = nlohmann::json::to_msgpack(value);
  if (nlohmann::json::to_msgpack(qx::host::jsonFromMessagePack(written)) != written) std::abort();
  return 0;
}
