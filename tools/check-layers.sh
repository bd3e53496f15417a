#!/usr/bin/env bash
# Checks that code under src/ includes only its own folder and the folders below it:
#   platform <- screen, wad <- catalogue <- app <- main.cpp
# The build enforces the same through each library's include directory; this names the line.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
    [platform]="platform"
    [screen]="screen platform"
    [wad]="wad platform"
    [catalogue]="catalogue wad platform"
    [app]="app catalogue wad screen platform"
)
status=0
while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/.*#include *"([^/"]+)\/.*/\1/' <<<"${line#*:}")
    folder=$(cut -d/ -f2 <<<"$file")
    [ "$folder" = main.cpp ] && continue
    if ! grep -qw -- "$included" <<<"${allowed[$folder]:-}"; then
        echo "upward include: $line"
        status=1
    fi
done < <(grep -rnE '^#include *"[^"/]+/' src --include='*.h' --include='*.cpp' | cut -d: -f1,3-)
[ $status -eq 0 ] && echo "layers: no include points upward"
exit $status
