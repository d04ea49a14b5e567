// Small questions about the machine that several stages ask: a system
// management configuration run in progress, a wake by the network, and the
// factory code that marks machines whose secure boot must be on.
#pragma once

#include <uefi/Uefi.h>

// TRUE when "SmcInProgress" (maker namespace) reads as exactly one non-zero
// byte. Absent, larger or unreadable: FALSE.
BOOLEAN IsSmcInProgress(VOID);

// TRUE when the first SMBIOS System Information record (type 1) says the
// machine was woken by the LAN (Wake-up Type 5). The record is looked up once
// per boot; a failed search is tried again at the next call. FALSE without
// SMBIOS, without such a record, or with a record too short for the field.
BOOLEAN IsLanRemoteWake(VOID);

// TRUE when "FactoryConfig" is exactly FactoryConfigSize (500) bytes, its
// first two characters are not NUL, and one of the character pairs at
// elements 0-1, 2-3, ... 244-245 is "cq".
BOOLEAN HasFactoryTag(VOID);

// Forgets the SMBIOS record kept for the boot.
VOID ResetPlatformQueryCache(VOID);
