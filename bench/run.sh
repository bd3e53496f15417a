#!/usr/bin/env bash
# Prints the speed figures against their goals: the level-name search on three kinds of data
# against a plain read of the same file, the search on a cold page cache against a plain cold
# read (as cat reads), a sparse 15 TiB add-on, the listing of 10,000 and 100,000 add-ons, the
# start-up scan of 80 add-ons, the reads of one search, idle processor time and the bytes an
# arrow key sends. Builds what it needs in build/ first. The cold figures need root (to drop
# the page cache); otherwise they are measured with the file's own pages dropped and marked so.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DMAPJUMPER_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)" --target scan_bench mapjumper make_demo_wads >/dev/null
json=$(mktemp)
build/bench/scan_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$json"
python3 - "$json" <<'PY'
import json, sys
benchmarks = json.load(open(sys.argv[1]))["benchmarks"]
runs = {b["run_name"].split("/min_time")[0].split("/iterations")[0]: b for b in benchmarks
        if b.get("aggregate_name") == "median"}
def ms(name):
    b = runs[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
    return b["real_time"] * scale
def verdict(ratio, goal, beyond=1.1):
    if ratio <= beyond:
        return "meets the goal and the one beyond (%.2f)" % beyond
    return "meets the goal" if ratio <= goal else "MISSES the goal"
kinds = [("random bytes without any 'M'", 1.25),
         ("random bytes with 'M' at 1 in 256, no window", 1.5),
         ("\"EMEM...\" (only 'E' and 'M', no window)", 1.5)]
print("level-name search on 512 MiB without a level name, against a plain read() of the same "
      "file in turns (warm cache, median of 5):")
for kind, (name, goal) in enumerate(kinds):
    warm = runs["BM_Warm512MiB/%d" % kind]
    find, read = warm["search_ms"], warm["read_ms"]
    print("  %-46s search %6.1f ms, read %6.1f ms, ratio %.2f (goal: at most %.2f; %s)"
          % (name, find, read, find / read, goal, verdict(find / read, goal)))
coldRuns = runs["BM_Cold512MiB"]
cold, cat = coldRuns["search_ms"], coldRuns["read_ms"]
dropped = coldRuns.get("caches_dropped", 0) >= 1
how = ("page cache dropped" if dropped else
       "not root: page cache drop SKIPPED, only the file's pages dropped (POSIX_FADV_DONTNEED)")
print("cold cache, 512 MiB without 'M', median of 5 runs of 2 turns (%s): search %.0f ms, plain read %.0f ms, ratio %.2f "
      "(goal: at most 1.1; %s)" % (how, cold, cat, cold / cat,
                                   "meets the goal" if cold / cat <= 1.1 else "MISSES the goal"))
print("sparse add-on of 15 TiB, a level in its only data at the start: %.3f ms (goal: "
      "milliseconds)" % ms("BM_FindLevelNameSparse15TiB"))
for count in (10000, 100000):
    t = ms("BM_ListAddons/%d" % count)
    print("listing and catalogue update of %d add-ons: %.0f ms%s" % (
        count, t, " (goal: under 1000 ms to the first key)" if count == 100000 else ""))
scan, ends = ms("BM_StartUpScanEightyAddons"), ms("BM_ReadLast64KiBOfEightyAddons")
print("start-up scan of 80 add-ons of 20 MiB: %.2f ms; reading their last 64 KiB: %.2f ms; "
      "ratio %.2f (goal: at most 2)" % (scan, ends, scan / ends))
one = runs["BM_DetectLevelTag20MiBWad"]
print("level tag of a 20 MiB add-on: %.0f reads, %.0f bytes in all (goal: a first read of "
      "4 to 64 KiB that finds it)" % (one["reads_per_search"], one["bytes_per_search"]))
PY
rm -f "$json"
python3 bench/terminal_bench.py build/mapjumper build/make_demo_wads
