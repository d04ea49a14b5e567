#!/usr/bin/env bash
# The driver's folders are layers: a file may include its own folder and the
# folders below it, never one above. The order is the "Layer order:" line of
# docs/design.md; this script only reads it. Names every offending file and
# include, and fails on a driver folder the order does not place.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
order_line=$(grep -m1 '^Layer order: ' "$root/docs/design.md" || true)
[ -n "$order_line" ] || { echo "docs/design.md has no 'Layer order:' line"; exit 1; }
read -r -a layers <<<"$(echo "${order_line#Layer order: }" | tr -d '`' | tr '<' ' ')"

declare -A rank=()
for index in "${!layers[@]}"; do rank[${layers[$index]}]=$index; done

status=0
for folder in "$root"/driver/*/; do
  name="$(basename "$folder")"
  if [ -z "${rank[$name]+set}" ]; then
    echo "driver/$name/ is not in the layer order of docs/design.md"
    status=1
  fi
done

while IFS= read -r -d '' file; do
  relative="${file#"$root"/}"
  own="$(echo "$relative" | cut -d/ -f2)"
  [ -n "${rank[$own]+set}" ] || continue
  while IFS=: read -r line include; do
    target="$(echo "$include" | sed -E 's/.*[<"](driver|host|tests)\/([^/">]+)\/.*/\1 \2/')"
    read -r world folder <<<"$target"
    if [ "$world" != driver ]; then
      echo "$relative:$line: $include (the driver never includes $world/)"
      status=1
    elif [ -z "${rank[$folder]+set}" ]; then
      echo "$relative:$line: $include (driver/$folder/ is not in the layer order)"
      status=1
    elif [ "${rank[$folder]}" -gt "${rank[$own]}" ]; then
      echo "$relative:$line: $include (driver/$folder/ is above driver/$own/)"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](driver|host|tests)/' "$file" | sed -E 's/^([0-9]+):[[:space:]]*/\1:/' || true)
done < <(find "$root/driver" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$status" -eq 0 ]; then
  echo "driver layers, bottom first: ${layers[*]}"
fi
exit "$status"
