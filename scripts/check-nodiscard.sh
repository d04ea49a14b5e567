#!/usr/bin/env bash
# Every driver routine that returns EFI_STATUS is declared BDS_NODISCARD
# (driver/lib/BdsCompiler.h), so that no caller drops a status unseen. Names
# each declaration without it: in a header, or in a .cpp for a routine no
# header declares.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
pattern='^(static )?EFI_STATUS( EFIAPI)? [A-Za-z_][A-Za-z0-9_]*\('
declared=$(grep -rhoE '^BDS_NODISCARD (static )?EFI_STATUS( EFIAPI)? [A-Za-z_][A-Za-z0-9_]*\(' driver --include='*.h' |
  sed -E 's/.* ([A-Za-z_][A-Za-z0-9_]*)\($/\1/' | sort -u)
status=0
while IFS=: read -r file line text; do
  name=$(echo "$text" | sed -E 's/^(static )?EFI_STATUS( EFIAPI)? ([A-Za-z_][A-Za-z0-9_]*)\(.*/\3/')
  if [[ "$file" == *.h ]] || ! grep -qx "$name" <<<"$declared"; then
    echo "$file:$line: $name returns EFI_STATUS without BDS_NODISCARD"
    status=1
  fi
done < <(grep -rnE "$pattern" driver --include='*.h' --include='*.cpp' || true)
[ "$status" -eq 0 ] && echo "every driver routine returning EFI_STATUS is BDS_NODISCARD"
exit "$status"
