// A small OS loader built as a real x64 EFI application (clang and
// lld-link, at build time) for the whole-boot tests of native images. What
// it does is chosen by its load options, the UCS-2 text of its Boot####
// option's optional data:
//
//   "boot"   reads a file beside it, reads and writes a variable, allocates
//            pages below 4 GiB and at an address it chose, then takes the
//            machine over: GetMemoryMap, ExitBootServices (again with a
//            fresh map key if the first is refused);
//   "exit"   Exit(EFI_LOAD_ERROR) with exit data;
//   "fault"  writes through a bad pointer;  "port"  port I/O;
//   "ud2"    an invalid instruction;        "spin"  loops without calling the firmware;
//   anything else returns EFI_NOT_FOUND.
//
// Not part of the test binary: it is firmware-side code for another target.

#include <uefi/Uefi.h>
#include <uefi/Protocol/LoadedImage.h>
#include <uefi/Protocol/SimpleFileSystem.h>
#include <uefi/Protocol/SimpleTextOut.h>

// What the compiler may call for struct copies and clears.
extern "C" void* memset(void* buffer, int value, UINTN size) {
  auto* bytes = static_cast<volatile UINT8*>(buffer);
  for (UINTN i = 0; i < size; ++i) bytes[i] = static_cast<UINT8>(value);
  return buffer;
}
extern "C" void* memcpy(void* target, const void* source, UINTN size) {
  auto* to = static_cast<volatile UINT8*>(target);
  const auto* from = static_cast<const UINT8*>(source);
  for (UINTN i = 0; i < size; ++i) to[i] = from[i];
  return target;
}

namespace {

constexpr EFI_GUID kLoadedImageGuid = {0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kSimpleFileSystemGuid = {0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID kLoaderVariableGuid = {0x3F0A7B4C, 0x1D2E, 0x4F60, {0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08}};

EFI_SYSTEM_TABLE* gSystem;

// A table of pointers, read through an index the compiler cannot see
// through: only right once the firmware applied the image's base relocations.
const CHAR16* gLines[] = {u"native test loader: started\r\n", u"native test loader: taking over\r\n"};
volatile int gFirstLine = 0;

void Print(const CHAR16* text) { gSystem->ConOut->OutputString(gSystem->ConOut, const_cast<CHAR16*>(text)); }

bool Equal(const CHAR16* a, UINTN aBytes, const CHAR16* b) {
  UINTN i = 0;
  for (; i * 2 + 1 < aBytes && a[i] != 0; ++i) {
    if (b[i] != a[i]) return false;
  }
  return b[i] == 0;
}

EFI_STATUS ReadPayload(EFI_HANDLE device) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume = nullptr;
  EFI_STATUS status = gSystem->BootServices->HandleProtocol(device, const_cast<EFI_GUID*>(&kSimpleFileSystemGuid),
                                                            reinterpret_cast<VOID**>(&volume));
  if (EFI_ERROR(status)) return status;
  EFI_FILE_PROTOCOL* root = nullptr;
  status = volume->OpenVolume(volume, &root);
  if (EFI_ERROR(status)) return status;
  EFI_FILE_PROTOCOL* file = nullptr;
  status = root->Open(root, &file, const_cast<CHAR16*>(u"\\EFI\\BOOT\\payload.txt"), EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(status)) {
    char text[64];
    UINTN size = sizeof text - 1;
    status = file->Read(file, &size, text);
    file->Close(file);
    if (!EFI_ERROR(status)) {
      CHAR16 line[80];
      UINTN at = 0;
      for (const char* prefix = "payload: "; *prefix; ++prefix) line[at++] = static_cast<CHAR16>(*prefix);
      for (UINTN i = 0; i < size && text[i] != '\n'; ++i) line[at++] = static_cast<CHAR16>(text[i]);
      line[at++] = u'\r';
      line[at++] = u'\n';
      line[at] = 0;
      Print(line);
    }
  }
  root->Close(root);
  return status;
}

EFI_STATUS TakeOver(EFI_HANDLE image) {
  EFI_BOOT_SERVICES* services = gSystem->BootServices;
  UINT16 current = 0;
  UINTN size = sizeof current;
  UINT32 attributes = 0;
  EFI_STATUS status = gSystem->RuntimeServices->GetVariable(const_cast<CHAR16*>(u"BootCurrent"),
                                                             const_cast<EFI_GUID*>(&kGlobalVariableGuid), &attributes,
                                                             &size, &current);
  if (EFI_ERROR(status)) return status;
  UINT8 value[2] = {static_cast<UINT8>(current), static_cast<UINT8>(current >> 8)};
  status = gSystem->RuntimeServices->SetVariable(const_cast<CHAR16*>(u"NativeLoaderRan"),
                                                 const_cast<EFI_GUID*>(&kLoaderVariableGuid),
                                                 EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 2, value);
  if (EFI_ERROR(status)) return status;

  // Below 4 GiB, then a page at an address of its own choosing.
  EFI_PHYSICAL_ADDRESS low = 0xFFFFFFFF;
  status = services->AllocatePages(AllocateMaxAddress, EfiLoaderData, 16, &low);
  if (EFI_ERROR(status)) return status;
  if (low + 16 * EFI_PAGE_SIZE - 1 > 0xFFFFFFFF) return EFI_DEVICE_ERROR;
  reinterpret_cast<volatile UINT8*>(low)[16 * EFI_PAGE_SIZE - 1] = 0x5A;
  EFI_PHYSICAL_ADDRESS chosen = low - 64 * EFI_PAGE_SIZE;
  status = services->AllocatePages(AllocateAddress, EfiLoaderData, 1, &chosen);
  if (EFI_ERROR(status)) return status;
  EFI_PHYSICAL_ADDRESS again = chosen;
  if (services->AllocatePages(AllocateAddress, EfiLoaderData, 1, &again) != EFI_NOT_FOUND) return EFI_DEVICE_ERROR;
  Print(gLines[gFirstLine + 1]);

  for (int attempt = 0; attempt < 2; ++attempt) {
    UINTN mapSize = 0;
    UINTN key = 0;
    UINTN descriptorSize = 0;
    UINT32 version = 0;
    status = services->GetMemoryMap(&mapSize, nullptr, &key, &descriptorSize, &version);
    if (status != EFI_BUFFER_TOO_SMALL) return EFI_DEVICE_ERROR;
    mapSize += 4 * descriptorSize;
    EFI_MEMORY_DESCRIPTOR* map = nullptr;
    status = services->AllocatePool(EfiLoaderData, mapSize, reinterpret_cast<VOID**>(&map));
    if (EFI_ERROR(status)) return status;
    status = services->GetMemoryMap(&mapSize, map, &key, &descriptorSize, &version);
    if (EFI_ERROR(status)) return status;
    // The first attempt hands over a stale key; the firmware must refuse it.
    status = services->ExitBootServices(image, attempt == 0 ? key - 1 : key);
    if (status != EFI_INVALID_PARAMETER) return EFI_DEVICE_ERROR;
  }
  return EFI_ABORTED;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  gSystem = system;
  Print(gLines[gFirstLine]);
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  EFI_STATUS status = system->BootServices->HandleProtocol(image, const_cast<EFI_GUID*>(&kLoadedImageGuid),
                                                           reinterpret_cast<VOID**>(&loaded));
  if (EFI_ERROR(status)) return status;
  const auto* options = static_cast<const CHAR16*>(loaded->LoadOptions);
  const UINTN optionsSize = loaded->LoadOptionsSize;
  if (options == nullptr) return EFI_NOT_FOUND;

  if (Equal(options, optionsSize, u"boot")) {
    status = ReadPayload(loaded->DeviceHandle);
    if (EFI_ERROR(status)) return status;
    return TakeOver(image);
  }
  if (Equal(options, optionsSize, u"exit")) {
    const CHAR16 text[] = u"native exit data";
    CHAR16* data = nullptr;
    status = system->BootServices->AllocatePool(EfiBootServicesData, sizeof text, reinterpret_cast<VOID**>(&data));
    if (EFI_ERROR(status)) return status;
    for (UINTN i = 0; i < sizeof text / sizeof text[0]; ++i) data[i] = text[i];
    system->BootServices->Exit(image, EFI_LOAD_ERROR, sizeof text, data);
    return EFI_ABORTED;  // Exit does not return
  }
  if (Equal(options, optionsSize, u"fault")) *reinterpret_cast<volatile UINT32*>(0x10) = 1;
  if (Equal(options, optionsSize, u"port")) asm volatile("outb %%al, $0x64" ::"a"(0));
  if (Equal(options, optionsSize, u"ud2")) asm volatile("ud2");
  if (Equal(options, optionsSize, u"spin")) {
    for (volatile UINTN spins = 0;; spins = spins + 1) {
    }
  }
  return EFI_NOT_FOUND;
}
