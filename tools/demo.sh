#!/usr/bin/env bash
# Sets up what is missing, builds, writes a demo folder of playable sample add-ons and opens
# Mapjumper on it. The demo folder is build/demo; delete it to start afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target mapjumper make_demo_wads
demo=build/demo
if [ ! -e "$demo/MAPJMP.DAT" ]; then
    mkdir -p "$demo"
    build/make_demo_wads "$demo"
fi
cd "$demo"
exec ../mapjumper
