#!/usr/bin/env bash
# Checks that code under src/ includes only its own folder and the folders below it:
#   system <- terminal, files <- process;  terminal <- screen;  files <- wad <- catalogue;
#   catalogue, screen, process <- app <- main.cpp
# that the write's test seams (files/write_faults.h) reach only tests and the files library, and
# that curses is included by the curses terminal alone.
# The build enforces the same through each library's include directory; this names the line.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
    [system]="system"
    [terminal]="terminal system"
    [files]="files system"
    [process]="process files system"
    [screen]="screen terminal system"
    [wad]="wad files system"
    [catalogue]="catalogue wad files system"
    [app]="app catalogue wad screen process files terminal system"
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
while IFS= read -r line; do
    echo "test seam outside the files library: $line"
    status=1
done < <(grep -rn '#include *"files/write_faults.h"' src --include='*.h' --include='*.cpp' |
    grep -v '^src/files/')
while IFS= read -r line; do
    echo "curses outside the curses terminal: $line"
    status=1
done < <(grep -rnE '#include *<(n?curses|term)\.h>' src --include='*.h' --include='*.cpp' |
    grep -v '^src/terminal/curses_terminal.cpp:')
[ $status -eq 0 ] && echo "layers: no include points upward"
exit $status
