// A stand-in for the BDS driver built as a real x64 boot-service driver
// (clang and lld-link, at build time): its entry point publishes the BDS
// architectural protocol, whose Entry then writes through a bad pointer.
// For the whole-boot test of a fault in the driver's own code after its
// entry point has returned.
//
// Not part of the test binary: it is firmware-side code for another target.

#include <uefi/Uefi.h>
#include <uefi/Protocol/BdsArch.h>

namespace {

void EFIAPI FaultingEntry(EFI_BDS_ARCH_PROTOCOL*) {
  *reinterpret_cast<volatile UINT64*>(0x10) = 1;
}

EFI_BDS_ARCH_PROTOCOL gBds = {FaultingEntry};

}  // namespace

extern "C" EFI_STATUS EFIAPI DriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* systemTable) {
  EFI_HANDLE handle = nullptr;
  return systemTable->BootServices->InstallProtocolInterface(
      &handle, const_cast<EFI_GUID*>(&gEfiBdsArchProtocolGuid), EFI_NATIVE_INTERFACE, &gBds);
}
