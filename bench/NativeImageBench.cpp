// Mapping native images: parse, map into physical memory, relocate and
// protect, as LoadImage does before any image code runs. The driver's own
// PE32+ image (about 250 KiB, loaded at every power-on), memtest86+ (a
// position-independent image with no fixups) and the Debian kernel's EFI
// stub (about 8 MiB) as the packages install them.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/PhysicalMemory.h"
#include "host/images/NativeImage.h"
#include "host/images/PeImage.h"
#include "host/machine/DriverForm.h"

namespace {

using namespace qx::host;

std::filesystem::path newestKernel() {
  std::filesystem::path newest;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/boot", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vmlinuz-", 0) == 0 && entry.path() > newest) newest = entry.path();
  }
  return newest;
}

void mapImage(benchmark::State& state, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (file.empty()) {
    state.SkipWithError(("no image at " + path.string()).c_str());
    return;
  }
  PhysicalMemory memory;
  for (auto _ : state) {
    PeParseResult parsed = PeImage::parse(file);
    NativeImageLoad load = NativeImage::map(*parsed.image, memory, EfiLoaderCode);
    if (load.status != EFI_SUCCESS) {
      state.SkipWithError(load.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(load.image->entryPoint());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_MapDriverImage(benchmark::State& state) { mapImage(state, defaultDriverImagePath()); }
BENCHMARK(BM_MapDriverImage)->Unit(benchmark::kMicrosecond);

void BM_MapMemtest(benchmark::State& state) { mapImage(state, "/boot/memtest86+x64.efi"); }
BENCHMARK(BM_MapMemtest)->Unit(benchmark::kMicrosecond);

void BM_MapKernelStub(benchmark::State& state) { mapImage(state, newestKernel()); }
BENCHMARK(BM_MapKernelStub)->Unit(benchmark::kMicrosecond);

}  // namespace
