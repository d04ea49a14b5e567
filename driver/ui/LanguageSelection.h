// Choosing a language among those a string package list supports.
#pragma once

#include <uefi/Uefi.h>

// RFC 4646 prefix matching over SupportedLanguages, an ASCII string of tags
// separated by ';'. The candidates follow as a NULL-terminated argument list
// of const CHAR8 * and are tried in order; each is judged by the characters
// before its first ';' (an empty one is passed over). For a candidate whose
// first L characters are compared, the first supported tag at least L long
// that begins with those L characters is chosen; when none does, L shrinks to
// the candidate's last '-' before it ("fr-CA" tries "fr-CA", then "fr"), and
// the next candidate is tried once L reaches 0. The comparison is exact
// (case matters).
// Returns a new zero-filled copy of the whole chosen tag, or NULL when
// SupportedLanguages is NULL, nothing matches or the copy cannot be
// allocated. Caller frees with FreePool.
CHAR8 *SelectBestLanguage(const CHAR8 *SupportedLanguages, ...);
