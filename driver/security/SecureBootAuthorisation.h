// Secure-boot configuration changes confirmed at the keyboard, and the
// notice shown when a boot image fails authentication.
//
// A pending change waits in the platform's secure-boot configuration
// service as a request byte:
//   0, 2, 3, 4, 6  applied once the person types the number shown;
//   1              needs no authorisation and applies nothing;
//   5              no request;
//   7 and above    refused.
#pragma once

#include <uefi/Uefi.h>

// The secure-boot step of the security stage: fetches the pending request,
// has it authorised and applied, tells the service it was processed and,
// unless SmcInProgress or request 6, cold-resets the machine (a refused
// request too). Nothing happens when the machine was woken by the network,
// the service is missing, its request call fails or there is no request.
VOID ProcessSecureBootRequest(VOID);

// Whether Request may be applied: TRUE for 1 and while SmcInProgress, FALSE
// for requests other than 0, 2, 3, 4 and 6, otherwise the answer of the
// number dialog (string list 5, registered for the dialog only).
BOOLEAN AuthoriseSecureBootChange(UINT8 Request);

// Makes the calls of the configuration service that apply Request (none for
// 1, 5 and unknown requests, or when the service was not located).
VOID ApplySecureBootRequest(UINT8 Request);

// Tells the person at the machine that a boot image failed secure-boot
// authentication and waits for Enter. Shown only while the SecureBoot
// variable's first byte is 1, outside manufacturing program mode, with the
// prompt service present.
VOID ShowSecureBootViolation(VOID);
