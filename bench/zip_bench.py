"""Times the start-up with add-ons inside zip archives against the same start-up with the WADs
unpacked: 80 archives of one 20 MiB add-on each (lump data that packs to about half), and a
folder of the same 80 WADs. Prints, for each, wall and processor time until the main screen
(median of RUNS, warm page cache):

- the first start-up, which catalogues them: a fresh cache (XDG_CACHE_HOME) and an empty
  catalogue, with the bytes the program read (/proc/PID/io rchar) against the archives' size:
  one decompression of each member reads each archive about once;
- the start-up of the catalogued folder, the cache holding what the first one kept: an
  unchanged archive is known by its central directory, not unpacked again (goal: at most 2 x
  the unpacked folder's time).

    zip_bench.py MAPJUMPER [RUNS]      folders are made once under $MAPJUMPER_BENCH_DIR
                                       (default /tmp/mapjumper-bench) and kept there"""

import os
import random
import shutil
import sys
import tempfile
import zipfile

from startup_bench import BENCH, MIB, empty_catalogue, folder, level, median, start_up, wad

COUNT = 80
SIZE = 20 * MIB


def body():
    """20 MiB of lump data of 16 byte values: deflate packs it to about half, as it does
    typical maps, textures and sounds."""
    rng = random.Random(20)
    return rng.randbytes(SIZE - 64 * 1024).translate(bytes(b % 16 for b in range(256)))


def addon(i, data):
    return wad(level("MAP%02d" % (1 + i % 32)) + [("DATA", data), ("TAG%05d" % i, b"%d" % i)])


def unpacked(path):
    data = body()
    for i in range(COUNT):
        with open(os.path.join(path, "ADDON%02d.WAD" % i), "wb") as f:
            f.write(addon(i, data))


def zipped(path):
    data = body()
    for i in range(COUNT):
        with zipfile.ZipFile(os.path.join(path, "addon%02d.zip" % i), "w",
                             zipfile.ZIP_DEFLATED) as z:
            z.writestr("addon%02d.wad" % i, addon(i, data))
            z.writestr("readme.txt", "add-on %d\n" % i)


def read_bytes(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def timed(binary, path, catalogue, runs, before=None):
    """Median wall and processor milliseconds of `runs` start-ups, and the median bytes
    read; `before` runs ahead of each."""
    times, reads = [], []
    for _ in range(runs):
        if before:
            before()
        seen = []
        times.append(start_up(binary, path, catalogue, on_screen=lambda p: seen.append(
            read_bytes(p))))
        reads.append(seen[0] if seen else 0)
    return median([w for w, _ in times]), median([c for _, c in times]), median(reads)


def catalogued(binary, path, catalogue):
    """The catalogue the first start-up of `path` saves."""
    start_up(binary, path, catalogue, keep=True)
    with open(os.path.join(path, "MAPJMP.DAT"), "rb") as f:
        return f.read()


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    os.makedirs(BENCH, exist_ok=True)
    empty = empty_catalogue(binary)
    plain = folder("unpacked80x20MiB", unpacked)
    packed = folder("zipped80x20MiB", zipped)
    archives = sum(os.path.getsize(os.path.join(packed, n)) for n in os.listdir(packed)
                   if n.endswith(".zip"))
    cache = tempfile.mkdtemp(prefix="mj-zip-bench-cache-")
    os.environ["XDG_CACHE_HOME"] = cache
    try:
        def fresh_cache():
            shutil.rmtree(cache)
            os.makedirs(cache)

        print("add-ons in zip archives: %d archives of one %d MiB WAD each (%.0f MiB packed), "
              "start-up until the main screen, median of %d runs, warm page cache:"
              % (COUNT, SIZE // MIB, archives / MIB, runs))
        timed(binary, plain, empty, 1)  # once untimed, so that the page cache holds both
        timed(binary, packed, empty, 1, fresh_cache)
        uw, uc, _ = timed(binary, plain, empty, runs)
        zw, zc, zr = timed(binary, packed, empty, runs, fresh_cache)
        print("  first start-up, cataloguing:  unpacked wall %7.1f ms cpu %7.1f ms | zipped "
              "wall %7.1f ms cpu %7.1f ms, read %.0f MiB = %.2f x the archives (goal: at most "
              "one decompression of each member: %s)"
              % (uw, uc, zw, zc, zr / MIB, zr / archives,
                 "meets" if zr <= 1.05 * archives + 4 * MIB else "MISSES"))
        plain_catalogue = catalogued(binary, plain, empty)
        fresh_cache()
        packed_catalogue = catalogued(binary, packed, empty)
        uw, uc, ur = timed(binary, plain, plain_catalogue, runs)
        zw, zc, zr = timed(binary, packed, packed_catalogue, runs)
        print("  catalogued, cache kept:       unpacked wall %7.1f ms cpu %7.1f ms | zipped "
              "wall %7.1f ms cpu %7.1f ms, read %.1f MiB | ratio wall %.2f (goal: at most 2: "
              "%s)" % (uw, uc, zw, zc, zr / MIB, zw / uw, "meets" if zw <= 2 * uw else "MISSES"))
    finally:
        shutil.rmtree(cache, ignore_errors=True)
        for path, catalogue in ((plain, empty), (packed, empty)):
            with open(os.path.join(path, "MAPJMP.DAT"), "wb") as f:
                f.write(catalogue)


if __name__ == "__main__":
    main()
