#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60) from the seed
# corpus in tests/fuzz/corpus. Anything found is left in build-fuzz/findings and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
MAPJUMPER_FUZZ=1 tools/install-deps.sh
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMAPJUMPER_FUZZ=ON -DMAPJUMPER_WERROR=ON \
      -DMAPJUMPER_TESTS=OFF -DMAPJUMPER_BENCH=OFF >/dev/null
targets=(catalogue_fuzz level_search_fuzz key_decoder_fuzz wad_directory_fuzz zip_entries_fuzz
         play_words_fuzz journal_header_fuzz real_name_fuzz short_name_fuzz
         umapinfo_fuzz addon_text_fuzz)
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}" >/dev/null
mkdir -p build-fuzz/findings
status=0
for target in "${targets[@]}"; do
    work=$(mktemp -d)
    cp tests/fuzz/corpus/"$target"/* "$work"/
    log=build-fuzz/findings/$target.log
    if build-fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/findings/"$target"- "$work" >"$log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
        echo "$target: ${runs:-?} runs, nothing found"
    else
        echo "$target: FOUND A FAULT, see $log"
        tail -20 "$log"
        status=1
    fi
    rm -rf "$work"
done
exit $status
