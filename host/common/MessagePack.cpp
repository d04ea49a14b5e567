/*
 * Builds a JSON document by recursive descent over a byte span, in one forward pass with no
 * backtracking. A lead byte decides what follows: readValue reads it and either returns a scalar
 * or hands over to the array and map readers, which call readValue again one level deeper. All of
 * them share one cursor, and each check on the remaining bytes comes before the read it guards.
 * Errors leave as exceptions carrying the cursor's position, so no partial document reaches the
 * caller.
 */
#include "host/common/MessagePack.h"

#include <bit>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace qx::host {
namespace {

// Holds a view, not a copy: the bytes must outlive the reader. The cursor never passes the end,
// which is why the unsigned bytes_.size() - at_ cannot wrap.
class MessagePackReader {
 public:
  explicit MessagePackReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  nlohmann::json document() {
    nlohmann::json value = readValue(0);
    // The cursor must end exactly at the end: the bytes 01 02 hold a complete value 1 and are
    // still refused for the 02.
    if (at_ != bytes_.size()) fail("bytes after the document");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument("MessagePack at byte " + std::to_string(at_) + ": " + what);
  }

  // Most significant byte first: 01 2C with width 2 gives 0x012C, 300. Widths up to 8 fit the
  // result.
  uint64_t bigEndian(size_t width) {
    if (bytes_.size() - at_ < width) fail("truncated");
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[at_++];
    return value;
  }

  std::string text(uint64_t length) {
    // Compared with what is left rather than as at_ + length, so a huge length cannot overflow the
    // sum.
    if (bytes_.size() - at_ < length) fail("a string runs past the end");
    std::string value(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    at_ += length;
    return value;
  }

  // The length of a string whose lead byte is `lead`; nullopt when it leads no string.
  std::optional<uint64_t> stringLength(uint8_t lead) {
    // The short form keeps its length in the low five bits: 0xA5 leads 5 bytes of text. The longer
    // forms move the cursor past their length field, so text() starts at the first character.
    if ((lead & 0xE0) == 0xA0) return lead & 0x1F;
    if (lead == 0xD9) return bigEndian(1);
    if (lead == 0xDA) return bigEndian(2);
    if (lead == 0xDB) return bigEndian(4);
    return std::nullopt;
  }

  nlohmann::json readArray(uint64_t count, unsigned depth) {
    // Every element takes a byte at least: a count beyond that is a lie to
    // reserve memory with.
    if (count > bytes_.size() - at_) fail("an array longer than its bytes");
    nlohmann::json value(nlohmann::json::value_t::array);
    auto& elements = value.get_ref<nlohmann::json::array_t&>();
    elements.reserve(count);
    for (uint64_t i = 0; i < count; ++i) elements.push_back(readValue(depth + 1));
    return value;
  }

  // Needs no check of the count up front, since nothing is reserved: each round consumes bytes or
  // throws, so a false count ends as "truncated".
  nlohmann::json readMap(uint64_t count, unsigned depth) {
    nlohmann::json value(nlohmann::json::value_t::object);
    auto& members = value.get_ref<nlohmann::json::object_t&>();
    for (uint64_t i = 0; i < count; ++i) {
      if (at_ == bytes_.size()) fail("truncated");
      const std::optional<uint64_t> length = stringLength(bytes_[at_++]);
      if (!length) fail("a map key that is no string");
      std::string key = text(*length);
      nlohmann::json value = readValue(depth + 1);
      // Keys come sorted from a JSON object, so a key goes at the end. One
      // out of order, or seen before (its last value counts, as with the
      // text parser), takes the general way.
      if (members.empty() || std::prev(members.end())->first < key) {
        members.emplace_hint(members.end(), std::move(key), std::move(value));
      } else {
        members[std::move(key)] = std::move(value);
      }
    }
    return value;
  }

  nlohmann::json readValue(unsigned depth) {
    // The outermost value has depth 0, so 256 nested arrays pass if the innermost is empty, and an
    // element inside that one is refused.
    if (depth >= kMaxMessagePackDepth) fail("nested too deeply");
    if (at_ == bytes_.size()) fail("truncated");
    const uint8_t lead = bytes_[at_++];
    if (lead <= 0x7F) return static_cast<uint64_t>(lead);
    // The lead byte is itself a negative number: 0xFF is -1 and 0xE0 is -32.
    if (lead >= 0xE0) return static_cast<int64_t>(static_cast<int8_t>(lead));
    if ((lead & 0xF0) == 0x80) return readMap(lead & 0x0F, depth);
    if ((lead & 0xF0) == 0x90) return readArray(lead & 0x0F, depth);
    if (const std::optional<uint64_t> length = stringLength(lead)) return text(*length);
    switch (lead) {
      case 0xC0: return nullptr;
      case 0xC2: return false;
      case 0xC3: return true;
      case 0xCA: return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bigEndian(4))));
      case 0xCB: return std::bit_cast<double>(bigEndian(8));
      case 0xCC: return bigEndian(1);
      case 0xCD: return bigEndian(2);
      case 0xCE: return bigEndian(4);
      case 0xCF: return bigEndian(8);
      // The narrowing cast comes first so that the sign bit is extended: 0x80 becomes -128, not
      // 128. The unsigned forms above keep their value as uint64_t.
      case 0xD0: return static_cast<int64_t>(static_cast<int8_t>(bigEndian(1)));
      case 0xD1: return static_cast<int64_t>(static_cast<int16_t>(bigEndian(2)));
      case 0xD2: return static_cast<int64_t>(static_cast<int32_t>(bigEndian(4)));
      case 0xD3: return static_cast<int64_t>(bigEndian(8));
      case 0xDC: return readArray(bigEndian(2), depth);
      case 0xDD: return readArray(bigEndian(4), depth);
      case 0xDE: return readMap(bigEndian(2), depth);
      case 0xDF: return readMap(bigEndian(4), depth);
      default: fail("a type JSON does not have");
    }
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace

nlohmann::json jsonFromMessagePack(std::span<const uint8_t> bytes) { return MessagePackReader(bytes).document(); }

}  // namespace qx::host
