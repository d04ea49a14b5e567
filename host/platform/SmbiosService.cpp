/*
 * Turns the SMBIOS records of a machine description into byte images and serves them through
 * EFI_SMBIOS_PROTOCOL. Parsing assigns handles and writes them into the record headers; the
 * service then pads the records, sorts them and answers the protocol's calls from that one list.
 * The calls rely on the list staying in handle order with unique handles, and on padding behind
 * each record. GetNext hands out pointers into the stored bytes, so changing or removing a record
 * ends the life of pointers to it.
 */
#include "host/platform/SmbiosService.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "host/common/GuidText.h"
#include "host/core/Firmware.h"
#include "host/core/HandleDatabase.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/DescriptionValues.h"

namespace qx::host {
namespace {

// Bounds the scan of a record passed to add(), which comes without a size: if no double NUL turns
// up within this many bytes, the record is refused.
constexpr size_t kMaxRecordSize = 0x10000;
constexpr uint8_t kType1Size = 27;

// Mirrors the private SmbiosService::Interface so that the free function below can reach the
// owner. Both must change together; the constructor asserts that the owner offsets agree.
struct InterfaceView {
  EFI_SMBIOS_PROTOCOL protocol;
  SmbiosService* owner;
};

// The protocol is followed by a pointer to its service (SmbiosService::Interface).
SmbiosService& ownerOf(const EFI_SMBIOS_PROTOCOL* protocol) {
  return *reinterpret_cast<const InterfaceView*>(protocol)->owner;
}

// The size of a well-formed record: its formatted area and its string set up
// to and including the double NUL; 0 when there is none within `limit`.
size_t wellFormedSize(const uint8_t* record, size_t limit) {
  // The smallest record is a 4-byte header and two NULs, 6 bytes. The check also keeps the read of
  // the Length byte inside the limit.
  if (limit < sizeof(SMBIOS_STRUCTURE) + 2) return 0;
  const size_t length = record[1];
  if (length < sizeof(SMBIOS_STRUCTURE) || length + 2 > limit) return 0;
  // The search starts at Length because the formatted area may itself hold zero pairs. With Length
  // 4 and the string "A", bytes 4 to 6 are 41 00 00, the pair is found at 5 and the size is 7.
  for (size_t at = length; at + 1 < limit; ++at) {
    if (record[at] == 0 && record[at + 1] == 0) return at + 2;
  }
  return 0;
}

void appendStrings(std::vector<uint8_t>& bytes, const DescriptionNode& entry) {
  size_t count = 0;
  if (auto strings = entry.find("strings")) {
    for (const DescriptionNode& text : strings->items()) {
      const std::string value = text.asString();
      // An empty string would look like the end of the set, and an inner NUL would split one
      // string in two and shift the numbers of those after it.
      if (value.empty() || value.find('\0') != std::string::npos)
        text.fail("an SMBIOS string is not empty and has no NUL");
      bytes.insert(bytes.end(), value.begin(), value.end());
      bytes.push_back(0);
      ++count;
    }
  }
  // A set without strings is still two NULs. "A" and "B" give 41 00 42 00 00, while no strings
  // give 00 00.
  if (count == 0) bytes.push_back(0);
  bytes.push_back(0);
}

}  // namespace

// Builds each record from raw bytes, from a wake-up type or from a formatted area, then stamps its
// handle. A missing "smbios" gives an empty list. The result keeps the description's order; the
// service sorts it later.
std::vector<SmbiosRecord> smbiosRecordsFromDescription(const DescriptionNode& machine) {
  std::vector<SmbiosRecord> records;
  std::optional<DescriptionNode> smbios = machine.find("smbios");
  if (!smbios) return records;
  std::set<uint16_t> handles;
  uint16_t next = 0;
  for (const DescriptionNode& entry : smbios->items()) {
    if (!entry.isObject()) entry.fail("an SMBIOS record is an object");
    entry.allowOnly({"type", "wake_up_type", "formatted", "strings", "raw", "handle"});
    SmbiosRecord record;
    // The default is one more than the previous entry's handle, not the lowest free one. Entries
    // with handle 5 and then none get 5 and 6; entries with 2, 1 and then none fail, because the
    // third also gets 2.
    record.handle = next;
    if (auto handle = entry.find("handle")) record.handle = static_cast<uint16_t>(handle->asUnsigned(0xFEFF));
    if (auto raw = entry.find("raw")) {
      if (entry.find("type") || entry.find("formatted") || entry.find("strings") || entry.find("wake_up_type")) {
        raw->fail("a raw record gives its bytes alone");
      }
      record.bytes = readHexBytes(*raw);
      // The header must be present because the handle is written to bytes 2 and 3 below and the
      // service's constructor reads the Length in byte 1.
      if (record.bytes.size() < sizeof(SMBIOS_STRUCTURE)) raw->fail("shorter than an SMBIOS header");
    } else {
      const uint8_t type = static_cast<uint8_t>(entry.at("type").asUnsigned(0xFF));
      std::vector<uint8_t> formatted;
      if (auto wake = entry.find("wake_up_type")) {
        if (type != SMBIOS_TYPE_SYSTEM_INFORMATION || entry.find("formatted")) {
          wake->fail("wake_up_type builds a type 1 record without \"formatted\"");
        }
        formatted.assign(kType1Size - sizeof(SMBIOS_STRUCTURE), 0);
        for (uint8_t i = 0; i < 4; ++i) formatted[i] = i + 1;  // the first four strings
        // Offsets in the record count from its header, while this vector starts after it, so 0x18
        // becomes index 20 of 23. The bytes not set here stay zero.
        formatted[0x18 - sizeof(SMBIOS_STRUCTURE)] = static_cast<uint8_t>(wake->asUnsigned(0xFF));
      } else if (auto bytes = entry.find("formatted")) {
        formatted = readHexBytes(*bytes);
      }
      // Length is a single byte that counts the header too, so 251 + 4 = 255 is the most it can
      // express.
      if (formatted.size() + sizeof(SMBIOS_STRUCTURE) > 0xFF) entry.fail("the formatted area is longer than 251 bytes");
      record.bytes = {type, static_cast<uint8_t>(formatted.size() + sizeof(SMBIOS_STRUCTURE)), 0, 0};
      record.bytes.insert(record.bytes.end(), formatted.begin(), formatted.end());
      appendStrings(record.bytes, entry);
    }
    // The handle is stored low byte first, and this also replaces the handle bytes of a raw
    // record. The header then agrees with record.handle, by which the service looks records up.
    record.bytes[2] = static_cast<uint8_t>(record.handle);
    record.bytes[3] = static_cast<uint8_t>(record.handle >> 8);
    if (!handles.insert(record.handle).second) entry.fail("a second SMBIOS record with this handle");
    next = static_cast<uint16_t>(record.handle + 1);
    records.push_back(std::move(record));
  }
  return records;
}

SmbiosService::SmbiosService(Firmware& firmware, std::vector<SmbiosRecord> records) : firmware_(firmware) {
  // ownerOf() reads the owner through InterfaceView, so a different offset there would yield a
  // wrong pointer.
  static_assert(offsetof(Interface, owner) == offsetof(InterfaceView, owner));
  // A raw record of 4 bytes that claims a Length of 32 grows to max(4, 34) + 2 = 36 bytes. Every
  // record passed in must hold at least 2 bytes, since its Length is read here.
  for (SmbiosRecord& record : records) {
    // Room behind the record, so that reading to its Length and one string
    // set past it stays inside what was handed out.
    record.bytes.resize(std::max<size_t>(record.bytes.size(), size_t{record.bytes[1]} + 2) + 2, 0);
    entries_.push_back({std::move(record), nullptr});
  }
  // The description may list handles in any order. add() finds its insertion point and getNext()
  // its successor by relying on this order.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.record.handle < b.record.handle; });
  interface_.owner = this;
  EFI_SMBIOS_PROTOCOL& p = interface_.protocol;
  p.MajorVersion = 3;
  p.MinorVersion = 2;
  p.Add = [](const EFI_SMBIOS_PROTOCOL* self, EFI_HANDLE producer, EFI_SMBIOS_HANDLE* handle,
             EFI_SMBIOS_TABLE_HEADER* record) EFIAPI -> EFI_STATUS {
    Firmware::enter();
    return ownerOf(self).add(producer, handle, record);
  };
  p.UpdateString = [](const EFI_SMBIOS_PROTOCOL* self, EFI_SMBIOS_HANDLE* handle, UINTN* number, CHAR8* text)
                       EFIAPI -> EFI_STATUS {
    Firmware::enter();
    return ownerOf(self).updateString(handle, number, text);
  };
  p.Remove = [](const EFI_SMBIOS_PROTOCOL* self, EFI_SMBIOS_HANDLE handle) EFIAPI -> EFI_STATUS {
    Firmware::enter();
    return ownerOf(self).remove(handle);
  };
  p.GetNext = [](const EFI_SMBIOS_PROTOCOL* self, EFI_SMBIOS_HANDLE* handle, EFI_SMBIOS_TYPE* type,
                 EFI_SMBIOS_TABLE_HEADER** record, EFI_HANDLE* producer) EFIAPI -> EFI_STATUS {
    Firmware::enter();
    return ownerOf(self).getNext(handle, type, record, producer);
  };
}

void SmbiosService::install() {
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(firmware_.handles().installProtocol(&handle, gEfiSmbiosProtocolGuid, &interface_.protocol))) {
    throw std::runtime_error("cannot install the SMBIOS protocol");
  }
}

// Stores a private copy of the record, so the caller's memory is not needed afterwards. The handle
// is read as a request and written back only on success.
EFI_STATUS SmbiosService::add(EFI_HANDLE producer, EFI_SMBIOS_HANDLE* handle, const EFI_SMBIOS_TABLE_HEADER* record) {
  if (handle == nullptr || record == nullptr) return EFI_INVALID_PARAMETER;
  const size_t size = wellFormedSize(reinterpret_cast<const uint8_t*>(record), kMaxRecordSize);
  if (size == 0) return EFI_INVALID_PARAMETER;
  auto taken = [this](uint16_t value) {
    return std::any_of(entries_.begin(), entries_.end(), [value](const Entry& e) { return e.record.handle == value; });
  };
  uint16_t chosen = *handle;
  if (chosen == SMBIOS_HANDLE_PI_RESERVED) {
    // The reserved value asks the service to choose: it takes the lowest free handle, so with 0, 1
    // and 3 in use the new record gets 2.
    chosen = 0;
    while (chosen < SMBIOS_HANDLE_PI_RESERVED && taken(chosen)) ++chosen;
    if (chosen >= SMBIOS_HANDLE_PI_RESERVED) return EFI_OUT_OF_RESOURCES;
  } else if (chosen > 0xFEFF || taken(chosen)) {
    return EFI_ALREADY_STARTED;
  }
  SmbiosRecord added{chosen, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(record),
                                                  reinterpret_cast<const uint8_t*>(record) + size)};
  // The copy still carries the caller's header, so the chosen handle is written over it; 0x0123
  // becomes 23 01.
  added.bytes[2] = static_cast<uint8_t>(chosen);
  added.bytes[3] = static_cast<uint8_t>(chosen >> 8);
  added.bytes.resize(size + 2, 0);
  auto at =
      std::find_if(entries_.begin(), entries_.end(), [chosen](const Entry& e) { return e.record.handle > chosen; });
  // Inserting before the first larger handle keeps the list sorted. Entries that shift keep their
  // byte buffers, so pointers getNext() gave out for them stay valid.
  entries_.insert(at, Entry{std::move(added), producer});
  *handle = chosen;
  return EFI_SUCCESS;
}

// Replaces one existing string by rebuilding the whole record, since a new length moves everything
// behind it. It cannot add a string: a number past the last one gives EFI_NOT_FOUND. Pointers from
// getNext() to this record are invalid afterwards.
EFI_STATUS SmbiosService::updateString(const EFI_SMBIOS_HANDLE* handle, const UINTN* stringNumber, const CHAR8* text) {
  if (handle == nullptr || stringNumber == nullptr || text == nullptr || *stringNumber == 0)
    return EFI_INVALID_PARAMETER;
  // Looking one character past the maximum tells a text of exactly the maximum length from a
  // longer one without reading further.
  const size_t length = strnlen(reinterpret_cast<const char*>(text), SMBIOS_STRING_MAX_LENGTH + 1);
  if (length == 0) return EFI_INVALID_PARAMETER;  // an empty string would end the string set
  if (length > SMBIOS_STRING_MAX_LENGTH) return EFI_UNSUPPORTED;
  auto entry =
      std::find_if(entries_.begin(), entries_.end(), [h = *handle](const Entry& e) { return e.record.handle == h; });
  if (entry == entries_.end()) return EFI_NOT_FOUND;
  std::vector<uint8_t>& bytes = entry->record.bytes;
  const size_t size = wellFormedSize(bytes.data(), bytes.size());
  // Padding guarantees a double NUL behind each stored record, so this is reached only when the
  // Length byte is smaller than the header.
  if (size == 0) return EFI_NOT_FOUND;
  // Strings are numbered from 1 in the order of the string set.
  std::vector<std::string> strings;
  // The bound leaves out the final NUL of the set. For Length 4 with "A" and "B" the size is 9:
  // the walk reads at 4 and 6, then stops at 8.
  for (size_t at = bytes[1]; at < size - 1 && bytes[at] != 0;) {
    const char* start = reinterpret_cast<const char*>(&bytes[at]);
    strings.emplace_back(start);
    at += strings.back().size() + 1;
  }
  if (*stringNumber > strings.size()) return EFI_NOT_FOUND;
  strings[*stringNumber - 1].assign(reinterpret_cast<const char*>(text), length);
  std::vector<uint8_t> rebuilt(bytes.begin(), bytes.begin() + bytes[1]);
  for (const std::string& s : strings) {
    rebuilt.insert(rebuilt.end(), s.begin(), s.end());
    rebuilt.push_back(0);
  }
  // At least one string exists here, so a single NUL after the last one completes the terminator;
  // the next line restores the padding.
  rebuilt.push_back(0);
  rebuilt.resize(rebuilt.size() + 2, 0);
  bytes = std::move(rebuilt);
  return EFI_SUCCESS;
}

EFI_STATUS SmbiosService::remove(EFI_SMBIOS_HANDLE handle) {
  auto entry =
      std::find_if(entries_.begin(), entries_.end(), [handle](const Entry& e) { return e.record.handle == handle; });
  if (entry == entries_.end()) return EFI_INVALID_PARAMETER;
  entries_.erase(entry);
  return EFI_SUCCESS;
}

// Steps to the first matching record after the given handle, or from the start for the reserved
// value. The given handle must still exist, so a caller that removes the current record cannot
// continue from it. At the end the handle is reset to the reserved value, and the next call starts
// over.
EFI_STATUS SmbiosService::getNext(EFI_SMBIOS_HANDLE* handle, const EFI_SMBIOS_TYPE* type,
                                  EFI_SMBIOS_TABLE_HEADER** record, EFI_HANDLE* producer) {
  if (handle == nullptr || record == nullptr) return EFI_INVALID_PARAMETER;
  auto at = entries_.begin();
  if (*handle != SMBIOS_HANDLE_PI_RESERVED) {
    at = std::find_if(entries_.begin(), entries_.end(), [h = *handle](const Entry& e) { return e.record.handle == h; });
    if (at == entries_.end()) return EFI_NOT_FOUND;
    ++at;
  }
  for (; at != entries_.end(); ++at) {
    // Filtering happens after the starting point is found, so the given handle may belong to a
    // record of another type.
    if (type != nullptr && at->record.bytes[0] != *type) continue;
    *handle = at->record.handle;
    *record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(at->record.bytes.data());
    if (producer != nullptr) *producer = at->producer;
    return EFI_SUCCESS;
  }
  *handle = SMBIOS_HANDLE_PI_RESERVED;
  return EFI_NOT_FOUND;
}

void installSmbios(Firmware& firmware, const DescriptionNode& machine) {
  if (!machine.find("smbios")) return;
  // The records are parsed before the service is created, so a malformed description publishes
  // nothing. An empty "smbios" array still installs the protocol, with no records.
  firmware.keep(std::make_unique<SmbiosService>(firmware, smbiosRecordsFromDescription(machine))).install();
}

}  // namespace qx::host
