#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: unit tests and the end-to-end tests
# that drive the real binary in tmux.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
