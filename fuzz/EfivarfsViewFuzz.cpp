// The efivarfs view takes writes, creates and unlinks from any process.
// The input is a list of calls: an operation byte, a file-name byte (one of
// a few names: plain, hidden, volatile, malformed) and a length byte, then
// that many bytes to write. A refused call must leave the store as it was,
// and every file listed must be readable.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <uefi/RuntimeServices.h>

#include "fuzz/FuzzSupport.h"
#include "host/variables/EfivarfsView.h"
#include "host/variables/MemoryVariableStore.h"

namespace {

using namespace qx::host;

constexpr const char* kFileNames[] = {
    "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c",
    "BootNext-8be4df61-93ca-11d2-aa0d-00e098032b8c",
    "Hidden-8be4df61-93ca-11d2-aa0d-00e098032b8c",
    "BootCurrent-8BE4DF61-93CA-11D2-AA0D-00E098032B8C",
    "Lang-8be4df61-93ca-11d2-aa0d-00e098032b8c",
    "Own-01234567-89ab-cdef-0123-456789abcdef",
    "NoGuid",
    "-8be4df61-93ca-11d2-aa0d-00e098032b8c",
};

std::vector<std::tuple<std::u16string, uint32_t, std::vector<uint8_t>>> contentsOf(const VariableStore& store) {
  std::vector<std::tuple<std::u16string, uint32_t, std::vector<uint8_t>>> all;
  for (const auto& [id, variable] : store.variables().entries())
    all.emplace_back(id.name, variable.attributes, variable.data);
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VariableStore* store = nullptr;
  EfivarfsView view([&store] {
    auto opened = std::make_unique<MemoryVariableStore>(4096);
    opened->write({u"BootOrder", gEfiGlobalVariableGuid, 7, {1, 0}});
    opened->write({u"Hidden", gEfiGlobalVariableGuid, 3, {1}});
    VariableTable handOff;
    handOff.put({u"BootCurrent", gEfiGlobalVariableGuid, 6, {1, 0}});
    opened->publishHandOff(handOff);
    store = opened.get();
    return opened;
  });

  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t operation = data[at] % 4;
    const std::string fileName = kFileNames[data[at + 1] % std::size(kFileNames)];
    const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
    const std::span<const uint8_t> bytes(data + at + 3, length);
    at += 3 + length;

    const auto before = contentsOf(*store);
    int result = 0;
    switch (operation) {
      case 0: result = view.create(fileName); break;
      case 1: result = view.write(fileName, bytes); break;
      case 2: result = view.unlink(fileName); break;
      default: {
        std::vector<uint8_t> contents;
        result = view.read(fileName, contents);
        qx::fuzz::check(result != 0 || contents.empty() || contents.size() >= 4);
        break;
      }
    }
    if (result < 0) qx::fuzz::check(contentsOf(*store) == before);
    if (operation == 1 && result >= 0) qx::fuzz::check(static_cast<size_t>(result) == bytes.size());
  }
  for (const std::string& listed : view.fileNames()) {
    std::vector<uint8_t> contents;
    qx::fuzz::check(view.read(listed, contents) == 0);
  }
  return 0;
}
