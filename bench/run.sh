#!/usr/bin/env bash
# Prints the speed figures against their goals: the level-name search on three kinds of 1 GiB
# data and on 8 MiB against a plain read of the same file (wall and processor time), the search
# on a cold page cache against a plain cold read (as cat reads), a sparse 15 TiB add-on, the
# listing of 10,000 and 100,000 add-ons, the start-up scan of 80 add-ons, the reads of one
# search, the program's start-up until the main screen (bench/startup_bench.py), that of 80
# add-ons of 20 MiB in zip archives against the same WADs unpacked (bench/zip_bench.py), idle
# processor time and the bytes an arrow key sends. The plain read is what a user's own read of
# the file does: open, read() 256 KiB at a time into one buffer until the end, close. Builds
# what it needs in build/ first. The cold figures need root (to drop the page cache); otherwise
# they are measured with the file's own pages dropped and marked so. The cold search is also
# measured on a file system in memory (tmpfs, /dev/shm) where there is room, whose pages are
# always in memory but cannot be asked about. The figures count for as many processors as it
# may run on: `taskset -c 0-3 bench/run.sh` for four. It says what state the machine was in:
# the processors, the load before and after each part, whether the page cache could be
# dropped, and the file systems measured on.
set -euo pipefail
cd "$(dirname "$0")/.."
bench_dir=${MAPJUMPER_BENCH_DIR:-/tmp/mapjumper-bench}
mkdir -p "$bench_dir"
load() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"; }
if (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    drop="the page cache can be dropped"
else
    drop="the page cache CANNOT be dropped (not root): cold figures drop only the file's pages"
fi
echo "machine: $(python3 -c 'import os; print(len(os.sched_getaffinity(0)))') processors for" \
     "this run of $(nproc --all); $drop; benchmark files on $(df -T "$bench_dir" |
     awk 'NR==2 {print $2 " (" $1 ")"}') in $bench_dir"
echo "before the benchmarks: $(load)"
cmake -S . -B build -DMAPJUMPER_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)" --target scan_bench mapjumper make_demo_wads >/dev/null
json=$(mktemp)
build/bench/scan_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$json"
# The cold search on a file system in memory, where one has room for its 1 GiB.
memory_json=$(mktemp)
memory_dir=/dev/shm/mapjumper-bench.$$
if [ "$(df -T /dev/shm 2>/dev/null | awk 'NR==2 {print $2}')" = tmpfs ] &&
   [ "$(df -k --output=avail /dev/shm | tail -1)" -gt $((2 * 1024 * 1024)) ]; then
    mkdir -p "$memory_dir"
    MAPJUMPER_BENCH_DIR=$memory_dir build/bench/scan_bench --benchmark_filter=BM_Cold1GiB \
        --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_format=json >"$memory_json" || true
    rm -rf "$memory_dir"
fi
echo "after the search benchmarks: $(load)"
python3 - "$json" "$memory_json" <<'PY'
import json, os, sys
benchmarks = json.load(open(sys.argv[1]))["benchmarks"]
runs = {b["run_name"].split("/min_time")[0].split("/iterations")[0]: b for b in benchmarks
        if b.get("aggregate_name") == "median"}
def ms(name):
    b = runs[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
    return b["real_time"] * scale
def cpu_line(name, goal_wall, goal_cpu):
    b = runs[name]
    find, read = b["search_ms"], b["read_ms"]
    fcpu, rcpu = b["search_cpu_ms"], b["read_cpu_ms"]
    goals = []
    if goal_wall is not None:
        goals.append("wall at most %.2f: %s" % (goal_wall, "meets" if find / read <= goal_wall
                                                 else "MISSES"))
    goals.append("processor at most %.2f: %s" % (goal_cpu, "meets" if fcpu / rcpu <= goal_cpu
                                                  else "MISSES"))
    return ("search wall %6.1f cpu %6.1f ms, read wall %6.1f cpu %6.1f ms, ratio wall %.2f "
            "cpu %.2f (%s)" % (find, fcpu, read, rcpu, find / read, fcpu / rcpu,
                               "; ".join(goals)))
kinds = ["random bytes without any 'M'", "random bytes with 'M' at 1 in 256, no window",
         "\"EMEM...\" (only 'E' and 'M', no window)"]
print("level-name search without a level name, against a plain read() of the same file "
      "(256 KiB a time into one buffer) in turns (warm cache, median of 5; %d processors):" % len(os.sched_getaffinity(0)))
for kind, name in enumerate(kinds):
    print("  1 GiB, %-46s %s" % (name, cpu_line("BM_Warm1GiB/%d" % kind, 0.6, 1.9)))
print("  8 MiB (one thread), %-34s %s" % (kinds[0], cpu_line("BM_Warm8MiB", None, 1.3)))
coldRuns = runs["BM_Cold1GiB"]
cold, cat = coldRuns["search_ms"], coldRuns["read_ms"]
dropped = coldRuns.get("caches_dropped", 0) >= 1
how = ("page cache dropped" if dropped else
       "not root: page cache drop SKIPPED, only the file's pages dropped (POSIX_FADV_DONTNEED)")
print("cold cache, 1 GiB without 'M', median of 5 runs of 2 turns (%s): search %.0f ms, plain read %.0f ms, ratio %.2f "
      "(goal: at most 1.1; %s)" % (how, cold, cat, cold / cat,
                                   "meets the goal" if cold / cat <= 1.1 else "MISSES the goal"))
try:
    memory = [b for b in json.load(open(sys.argv[2]))["benchmarks"]
              if b.get("aggregate_name") == "median"][0]
    cold, cat = memory["search_ms"], memory["read_ms"]
    print("file system in memory (tmpfs), 1 GiB without 'M', read as on a cold cache (its pages "
          "stay in memory), median of 5: search %.0f ms, plain read %.0f ms, ratio %.2f (goal: "
          "at most 1.1; %s)" % (cold, cat, cold / cat,
                                "meets the goal" if cold / cat <= 1.1 else "MISSES the goal"))
except (ValueError, IndexError, KeyError):
    print("file system in memory: NOT MEASURED (no tmpfs with 2 GiB free at /dev/shm)")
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
rm -f "$json" "$memory_json"
python3 bench/startup_bench.py build/mapjumper
python3 bench/zip_bench.py build/mapjumper
echo "after the start-up benchmarks: $(load)"
python3 bench/terminal_bench.py build/mapjumper build/make_demo_wads
