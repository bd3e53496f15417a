#!/usr/bin/env bash
# Sets up what is missing (with a source port and the Freedoom IWAD from the distribution's
# packages), builds, writes a demo folder of playable sample add-ons and opens Mapjumper on it,
# with contrib/DOOM as the game. The demo folder is build/demo; delete it to start afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target mapjumper make_demo_wads
demo=build/demo
if [ ! -e "$demo/MAPJMP.DAT" ]; then
    mkdir -p "$demo"
    build/make_demo_wads "$demo"
fi
# The game's IWAD, where contrib/DOOM looks first: Freedoom as DOOM.WAD (Debian's freedoom
# package puts it in /usr/share/games/doom). A DOOM.WAD of your own is kept.
freedoom=/usr/share/games/doom/freedoom1.wad
if [ ! -e "$demo/DOOM.WAD" ] && [ -f "$freedoom" ]; then
    ln -s "$freedoom" "$demo/DOOM.WAD"
fi
# contrib/DOOM is the DOOM that Mapjumper starts; the ports live in /usr/games.
PATH="$PWD/contrib:$PATH:/usr/games"
export PATH
cd "$demo"
exec ../mapjumper
