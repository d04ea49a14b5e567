// The platform's setup-access service. Members are called without an
// interface pointer and take nothing.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID SetupAccessProtocolGuid = {0xA930F125, 0xC24E, 0x4E80, {0xAB, 0x2A, 0x10, 0x9C, 0x7F, 0x9C, 0x19, 0x53}};

typedef EFI_STATUS(EFIAPI* SETUP_ACCESS_CALL)(VOID);

struct SETUP_ACCESS_PROTOCOL {
  SETUP_ACCESS_CALL CheckAccess;  // member 0: success allows entering the firmware menu
  SETUP_ACCESS_CALL Member1;
  SETUP_ACCESS_CALL Member2;      // called at the hot-key stage
  SETUP_ACCESS_CALL Member3;      // called by the security stage
};
static_assert(sizeof(SETUP_ACCESS_PROTOCOL) == 32, "SETUP_ACCESS_PROTOCOL layout");
