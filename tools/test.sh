#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the unit tests and the end-to-end tests
# (the real binary in tmux), then a Release build with g++ and with clang++ (and its unit
# tests), then both again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzzer for a short time. Any failure or sanitizer
# report fails the run. MAPJUMPER_QUICK=1 runs the first build's tests only. In CI (CI=true)
# or with MAPJUMPER_PACKAGE=1 it also builds the Debian package twice and checks it
# (tools/check-package.sh: the same bytes from both builds, lintian, hardening-check, install
# with apt, remove and purge), which installs and removes it system-wide.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
quick=${MAPJUMPER_QUICK:-}
if [ -z "$quick" ]; then export MAPJUMPER_FUZZ=1; fi
if [ "${CI:-}" = true ]; then export MAPJUMPER_PACKAGE=1; fi
tools/install-deps.sh tests screenshots
tools/check-layers.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAPJUMPER_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
[ -n "$quick" ] && exit 0

# Release, as distributions build it, with both compilers: no warning, and the unit tests.
for compiler in g++ clang++; do
    echo "== Release build with $compiler"
    dir=build-release-$compiler
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
          -DMAPJUMPER_WERROR=ON -DMAPJUMPER_BENCH=OFF
    cmake --build "$dir" -j "$jobs" --target unit_tests mapjumper
    "$dir"/tests/unit_tests --gtest_brief=1
done

if [ "${MAPJUMPER_PACKAGE:-}" = 1 ]; then
    echo "== Debian package"
    tools/check-package.sh
fi

echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAPJUMPER_SANITIZE=ON \
      -DMAPJUMPER_WERROR=ON -DMAPJUMPER_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzzing"
tools/fuzz.sh "${MAPJUMPER_FUZZ_SECONDS:-20}"
