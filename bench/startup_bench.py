"""Times the program's start-up, from its start until the main screen is shown, in folders of
many tiny add-ons, of 80 typical add-ons and of one sparse 4 TiB add-on, each against a plain
look at the same data in the same run: `ls -f | wc -l` for the listings, a plain read of the
add-ons' data for the others. Prints wall and processor time for each, warm and (where the page
cache may be dropped) cold, and the system calls of the start-up in the folders of tiny add-ons.

    startup_bench.py MAPJUMPER [RUNS]      folders are made once under $MAPJUMPER_BENCH_DIR
                                           (default /tmp/mapjumper-bench) and kept there

The main screen counts as shown when the screen that follows "Updating WAD Database" starts
to be drawn: the program then waits for a key. The program is then ended with SIGTERM, and the
catalogue it saves is put back as it was, so that every run starts alike."""

import fcntl
import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

BENCH = os.environ.get("MAPJUMPER_BENCH_DIR", "/tmp/mapjumper-bench")
MIB = 1024 * 1024


def wad(lumps):
    """A PWAD of (name, bytes) lumps, its directory at the end."""
    body, entries, offset = b"", b"", 12
    for name, data in lumps:
        entries += struct.pack("<ii8s", offset, len(data), name.encode())
        body += data
        offset += len(data)
    return b"PWAD" + struct.pack("<ii", len(lumps), offset) + body + entries


def level(tag, data=b""):
    names = ["THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES",
             "SECTORS", "REJECT", "BLOCKMAP"]
    return [(tag, b"")] + [(name, data if name == "LINEDEFS" else b"\0" * 16) for name in names]


def empty_catalogue(binary):
    """The bytes of the catalogue that `mapjumper --init` creates."""
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([binary, "--init"], cwd=scratch, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(scratch, "MAPJMP.DAT"), "rb") as f:
            return f.read()


def folder(name, make):
    """The folder `name` under the bench directory, made by `make(path)` unless it is complete
    already."""
    path = os.path.join(BENCH, name)
    done = path + ".done"
    if not os.path.exists(done):
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        make(path)
        open(done, "w").close()
    return path


def tiny(count):
    def make(path):
        one = wad(level("E1M1"))
        for i in range(count):
            with open(os.path.join(path, "T%07d.WAD" % i), "wb") as f:
                f.write(one)
    return make


def typical(path):
    """80 add-ons of 1 to 4 MiB: lumps of random bytes and a level or a few, directory last."""
    rng = random.Random(80)
    for i in range(80):
        lumps = []
        for m in range(1 + i % 4):
            lumps += level("MAP%02d" % (1 + (i + m) % 32), rng.randbytes((1 + (i % 4)) * MIB // 2))
        lumps.append(("TEXTURE1", rng.randbytes(MIB // 2)))
        with open(os.path.join(path, "ADDON%02d.WAD" % i), "wb") as f:
            f.write(wad(lumps))


def sparse(path):
    name = os.path.join(path, "HUGE.WAD")
    with open(name, "wb") as f:
        f.write(wad(level("E1M8")))
    os.truncate(name, 4 << 40)


def cpu_ms_of(pid):
    """Processor time of every thread of `pid` so far."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e6


def drop_caches():
    """Drops the page cache, dentries and inodes; whether that was allowed."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3")
        return True
    except OSError:
        return False


def children_cpu_ms():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (usage.ru_utime + usage.ru_stime) * 1e3


def start_up(binary, path, catalogue, prefix=(), on_screen=None, keep=False):
    """Starts the program in `path` under a pseudo-terminal of 80x25 (through `prefix`, a
    command that runs it); returns wall and processor milliseconds until the main screen.
    `on_screen` is called with the program's process id once the main screen is shown; with
    `keep`, the catalogue the program saves at its end is left in the folder."""
    with open(os.path.join(path, "MAPJMP.DAT"), "wb") as f:
        f.write(catalogue)
    command = list(prefix) + [binary]
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(path)
        os.environ.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        os.execvp(command[0], command)
    seen = b""
    wall = None
    deadline = start + 120
    while time.perf_counter() < deadline:
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            continue
        try:
            seen += os.read(fd, 1 << 20)
        except OSError:
            break
        updating = seen.find(b"Updating WAD Database")
        if updating >= 0 and seen.find(b"\x1b[11", updating) >= 0:
            wall = (time.perf_counter() - start) * 1e3
            break
    cpu = 0.0 if prefix else cpu_ms_of(pid)
    if on_screen is not None and wall is not None:
        on_screen(pid)
    # Under a tracer the program is the tracer's child; the tracer writes its counts once the
    # program has ended, after its ending save.
    program = int(open("/proc/%d/task/%d/children" % (pid, pid)).read().split()[0]) \
        if prefix else pid
    os.kill(program, signal.SIGTERM)
    while os.waitpid(pid, os.WNOHANG)[0] == 0:  # read on, so that no write of it waits
        if select.select([fd], [], [], 0.05)[0]:
            try:
                os.read(fd, 1 << 20)
            except OSError:
                pass
    os.close(fd)
    if not keep:
        with open(os.path.join(path, "MAPJMP.DAT"), "wb") as f:
            f.write(catalogue)
    if wall is None:
        raise SystemExit("startup_bench: no main screen in %s" % path)
    return wall, cpu


def plain(command):
    """Wall and processor milliseconds of a shell command (its children's time)."""
    before = children_cpu_ms()
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1e3, children_cpu_ms() - before


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def compare(label, binary, path, catalogue, baseline_name, baseline, runs, cold=False,
            goal=None):
    """Runs the start-up and the baseline in turns; prints the medians and their ratios."""
    ours, theirs = [], []
    if not cold:  # once untimed, so that the cache holds what both read
        plain(baseline)
        start_up(binary, path, catalogue)
    for _ in range(runs):
        if cold:
            drop_caches()
        theirs.append(plain(baseline))
        if cold:
            drop_caches()
        ours.append(start_up(binary, path, catalogue))
    wall, cpu = median([w for w, _ in ours]), median([c for _, c in ours])
    bwall, bcpu = median([w for w, _ in theirs]), median([c for _, c in theirs])
    ratio_wall, ratio_cpu = wall / bwall, cpu / max(bcpu, 0.01)
    verdict = ""
    if goal is not None:
        verdict = " (goal: wall and cpu at most %.1f: %s)" % (
            goal, "meets" if max(ratio_wall, ratio_cpu) <= goal else "MISSES")
    print("  %-44s start-up wall %7.1f ms cpu %7.1f ms | %s wall %7.1f ms cpu %7.1f ms | "
          "ratio wall %.2f cpu %.2f%s" % (label, wall, cpu, baseline_name, bwall, bcpu,
                                          ratio_wall, ratio_cpu, verdict))


def syscalls(binary, path, catalogue):
    """System calls of one start-up (strace -c -f), by name, and their total."""
    out = tempfile.mktemp(prefix="mj-strace-")
    start_up(binary, path, catalogue, prefix=("strace", "-f", "-c", "-o", out))
    counts = {}
    for line in open(out):
        fields = line.split()
        if len(fields) >= 5 and re.fullmatch(r"[0-9.]+", fields[0]) and fields[-1] != "total":
            counts[fields[-1]] = int(fields[3])
    os.remove(out)
    return counts


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    os.makedirs(BENCH, exist_ok=True)
    cold_allowed = drop_caches()
    catalogue = empty_catalogue(binary)
    many = {n: (folder("tiny%d" % n, tiny(n)), catalogue) for n in (10000, 100000)}
    eighty = folder("typical80", typical), catalogue
    huge = folder("sparse4TiB", sparse), catalogue
    print("start-up until the main screen (median of %d runs, each in turn with its baseline):"
          % runs)
    path, catalogue = many[100000]
    listing = "ls -f %s | wc -l" % path
    compare("100,000 tiny add-ons, warm", binary, path, catalogue, "ls -f | wc -l", listing,
            runs, goal=1.2)
    if cold_allowed:
        compare("100,000 tiny add-ons, cold (caches dropped)", binary, path, catalogue,
                "ls -f | wc -l", listing, runs, cold=True, goal=1.2)
    else:
        print("  100,000 tiny add-ons, cold: NOT MEASURED, the page cache may not be dropped "
              "here (/proc/sys/vm/drop_caches not writable)")
    path, catalogue = eighty
    compare("80 typical add-ons (1-4 MiB), warm", binary, path, catalogue,
            "cat of all", "cat %s/*.WAD" % path, runs)
    path, catalogue = huge
    # The file's only data is its first page; a plain read of that data is what it holds.
    compare("one sparse add-on of 4 TiB, warm", binary, path, catalogue,
            "read of its data", "dd if=%s/HUGE.WAD bs=4096 count=1 status=none" % path, runs)
    print("system calls of one session (strace -c -f) ended by SIGTERM on the main screen, "
          "its ending save included:")
    for n, (path, catalogue) in sorted(many.items()):
        counts = syscalls(binary, path, catalogue)
        top = sorted(counts.items(), key=lambda kv: -kv[1])[:6]
        print("  %7d tiny add-ons: %8d calls, %.1f a file; most: %s" % (
            n, sum(counts.values()), sum(counts.values()) / n,
            ", ".join("%s %d" % kv for kv in top)))


if __name__ == "__main__":
    main()
