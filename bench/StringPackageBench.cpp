// The host HII database's cost for the driver's largest string package list
// (TPM 1.2 confirmation, 14 languages, 46 ids): checking and indexing each of
// its packages as a first registration in a process does, and a registration
// of the whole list followed by every string fetched in English, as each
// further power-on of a process does (its packages then come from the
// process's cache).

#include <benchmark/benchmark.h>

#include <vector>

#include "driver/ui/StringPackages.h"
#include "host/common/LittleEndian.h"
#include "host/hii/HiiDatabase.h"
#include "host/hii/HiiPackageBuilder.h"
#include "host/hii/StringPackage.h"

namespace {

using namespace qx::host;

// The packages of a StringPackageArray, each as its own bytes.
std::vector<std::vector<uint8_t>> packagesOf(const UINT8* array) {
  std::vector<std::vector<uint8_t>> packages;
  const uint32_t arrayLength = readLe32(array);
  for (uint32_t at = 4; at < arrayLength;) {
    const uint32_t length = readLe32(array + at) & 0xFFFFFF;
    packages.emplace_back(array + at, array + at + length);
    at += length;
  }
  return packages;
}

void BM_IndexTpmStringPackages(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> packages = packagesOf(TpmPpStrings);
  size_t bytes = 0;
  for (const auto& package : packages) bytes += package.size();
  for (auto _ : state) {
    for (const auto& package : packages) {
      hii::StringPackage parsed;
      if (EFI_ERROR(hii::parseStringPackage(package, parsed))) {
        state.SkipWithError("a package of the list was refused");
        return;
      }
      benchmark::DoNotOptimize(parsed.entries.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_IndexTpmStringPackages)->Unit(benchmark::kMicrosecond);

void BM_RegisterTpmListAndFetchEnglish(benchmark::State& state) {
  const std::vector<uint8_t> list = hii::packageList(TpmPpStringsGuid, packagesOf(TpmPpStrings));
  for (auto _ : state) {
    hii::HiiDatabase database;
    hii::HiiHandle handle = nullptr;
    if (EFI_ERROR(database.newPackageList(list, nullptr, std::nullopt, &handle))) {
      state.SkipWithError("the list was refused");
      return;
    }
    for (uint16_t id = 1; id <= 46; ++id) {
      CHAR16 text[512];
      UINTN size = sizeof text;
      benchmark::DoNotOptimize(database.getString("en-US", handle, id, text, &size));
    }
  }
}
BENCHMARK(BM_RegisterTpmListAndFetchEnglish)->Unit(benchmark::kMicrosecond);

}  // namespace
