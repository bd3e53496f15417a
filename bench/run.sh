#!/usr/bin/env bash
# Prints the speed figures: the level-name search against a plain read, the start-up scan of
# 80 add-ons against reading their ends, the reads of one search, idle processor time and the
# bytes an arrow key sends. Builds what it needs in build/ first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DMAPJUMPER_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)" --target scan_bench mapjumper make_demo_wads >/dev/null
json=$(mktemp)
build/bench/scan_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$json"
python3 - "$json" <<'PY'
import json, sys
runs = {b["run_name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
def ms(name):
    b = runs[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
    return b["real_time"] * scale
read, find = ms("BM_PlainSequentialRead512MiB"), ms("BM_FindLevelName512MiBNoMatch")
print("level-name search, 512 MiB without a match: %.1f ms; plain read(): %.1f ms; "
      "ratio %.2f (goal: at most 1.25)" % (find, read, find / read))
scan, ends = ms("BM_StartUpScanEightyAddons"), ms("BM_ReadLast64KiBOfEightyAddons")
print("start-up scan of 80 add-ons of 20 MiB: %.2f ms; reading their last 64 KiB: %.2f ms; "
      "ratio %.2f (goal: at most 2)" % (scan, ends, scan / ends))
one = runs["BM_DetectLevelTag20MiBWad"]
print("level tag of a 20 MiB add-on: %.0f reads, %.0f bytes in all (goal: a first read of "
      "4 to 64 KiB that finds it)" % (one["reads_per_search"], one["bytes_per_search"]))
PY
rm -f "$json"
python3 bench/terminal_bench.py build/mapjumper build/make_demo_wads
