/*
 * Matches candidate languages, in the order given, against a list of supported tags and returns a
 * copy of the supported tag, not of the candidate. Each candidate is shortened at its hyphens
 * until some tag begins with what is left, so a shortened match for an early candidate wins over
 * an exact match for a later one.
 */
#include "driver/ui/LanguageSelection.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"

// The first supported tag of at least Length characters that starts with the
// first Length characters of Candidate; *TagLength receives its length.
static const CHAR8 *FindTagWithPrefix(const CHAR8 *Supported, const CHAR8 *Candidate, UINTN Length, UINTN *TagLength) {
  const CHAR8 *Cursor = Supported;
  for (;;) {
    while (*Cursor == ';') {
      Cursor++;
    }
    if (*Cursor == '\0') {
      return NULL;
    }
    const CHAR8 *Tag = Cursor;
    while (*Cursor != '\0' && *Cursor != ';') {
      Cursor++;
    }
    UINTN Found = static_cast<UINTN>(Cursor - Tag);
    if (Found >= Length && CompareMem(Tag, Candidate, Length) == 0) {
      *TagLength = Found;
      return Tag;
    }
  }
}

static UINTN FirstTagLength(const CHAR8 *Candidate) {
  UINTN Length = 0;
  while (Candidate[Length] != '\0' && Candidate[Length] != ';') {
    Length++;
  }
  return Length;
}

static UINTN LastHyphenBefore(const CHAR8 *Candidate, UINTN Length) {
  while (Length > 0) {
    Length--;
    if (Candidate[Length] == '-') {
      return Length;
    }
  }
  return 0;
}

CHAR8 *SelectBestLanguage(const CHAR8 *SupportedLanguages, ...) {
  if (SupportedLanguages == NULL) {
    return NULL;
  }
  __builtin_va_list Candidates;
  __builtin_va_start(Candidates, SupportedLanguages);
  CHAR8 *Best = NULL;
  for (const CHAR8 *Candidate = __builtin_va_arg(Candidates, const CHAR8 *); Candidate != NULL;
       Candidate = __builtin_va_arg(Candidates, const CHAR8 *)) {
    const CHAR8 *Tag = NULL;
    UINTN TagLength = 0;
    // With "en-US;fr-FR" supported, "fr-CA" is compared over 5 characters without a match, then
    // over 2, where "fr-FR" matches and is returned whole. Length 0 ends the loop, which is also
    // how an empty candidate is passed over.
    for (UINTN Length = FirstTagLength(Candidate); Length > 0 && Tag == NULL;
         Length = LastHyphenBefore(Candidate, Length)) {
      Tag = FindTagWithPrefix(SupportedLanguages, Candidate, Length, &TagLength);
    }
    if (Tag != NULL) {
      Best = static_cast<CHAR8 *>(AllocateZeroPool(TagLength + 1));
      if (Best != NULL) {
        CopyMem(Best, Tag, TagLength);
      }
      // A failed allocation ends the search too; later candidates are not tried in its place.
      break;
    }
  }
  __builtin_va_end(Candidates);
  return Best;
}
