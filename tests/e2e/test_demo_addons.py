"""The demo add-ons the generator writes: parsed as WAD files, and each level played in a real
engine."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from fixture import MAKER
from terminal import headless

MAP_LUMPS = ["THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES",
             "SECTORS", "REJECT", "BLOCKMAP"]
RECORD_SIZES = {"THINGS": 10, "LINEDEFS": 14, "SIDEDEFS": 30, "VERTEXES": 4, "SEGS": 12,
                "SSECTORS": 4, "SECTORS": 26}


def read_wad(path):
    with open(path, "rb") as f:
        data = f.read()
    kind, count, offset = struct.unpack_from("<4sii", data)
    assert kind == b"PWAD", kind
    assert 12 <= offset and offset + 16 * count == len(data), (offset, count, len(data))
    lumps = []
    for i in range(count):
        start, size, name = struct.unpack_from("<ii8s", data, offset + 16 * i)
        assert start + size <= offset or size == 0, name
        lumps.append((name.rstrip(b"\0").decode(), data[start:start + size]))
    return lumps


class DemoAddons(unittest.TestCase):
    def test_every_level_has_the_map_lumps_in_order_and_whole_records(self):
        demo = tempfile.mkdtemp(prefix="mj-demo-")
        try:
            subprocess.run([MAKER, demo], check=True)
            levels = {}
            for name in sorted(os.listdir(demo)):
                if not name.endswith(".WAD"):
                    continue
                lumps = read_wad(os.path.join(demo, name))
                names = [n for n, _ in lumps]
                markers = [i for i, n in enumerate(names)
                           if len(n) == 4 and n[0] == "E" and n[2] == "M"]
                levels[name] = [names[i] for i in markers]
                for i in markers:
                    self.assertEqual(names[i + 1:i + 11], MAP_LUMPS, name)
                    self.assertEqual(lumps[i][1], b"", name)
                    for lump, data in lumps[i + 1:i + 11]:
                        if lump in RECORD_SIZES:
                            self.assertTrue(data and len(data) % RECORD_SIZES[lump] == 0,
                                            (name, lump))
                    things = lumps[i + 1][1]
                    self.assertEqual(struct.unpack_from("<h", things, 6)[0], 1)  # player start
            self.assertEqual(levels["TWINS.WAD"], ["E1M5", "E1M6"])
            self.assertEqual(levels["SOUNDS.WAD"], [])
            self.assertGreaterEqual(len({l[0][1] for l in levels.values() if l}), 3)  # episodes
            with open(os.path.join(demo, "MAPJMP.DAT"), "rb") as f:
                catalogue = f.read().split(b"\r\n")
            self.assertEqual(len(catalogue), 81)
            self.assertIn(b"Big", catalogue[0])
        finally:
            shutil.rmtree(demo)


ENGINE = "/usr/games/chocolate-doom"
FREEDOOM = "/usr/share/games/doom/freedoom1.wad"


def demo_lump(episode, mission, tics=105):
    """A vanilla 1.9 demo of a player walking forward and turning on one level."""
    head = bytes([109, 2, episode, mission, 0, 0, 0, 0, 0, 1, 0, 0, 0])
    body = b"".join(struct.pack("bbbB", 25, 0, 2 if i % 2 else 0, 0) for i in range(tics))
    return head + body + b"\x80"


@unittest.skipUnless(os.path.exists(ENGINE) and os.path.exists(FREEDOOM),
                     "needs chocolate-doom and freedoom (apt-get install chocolate-doom freedoom)")
class DemoAddonsPlay(unittest.TestCase):
    def test_each_level_plays_in_a_real_engine(self):
        demo = tempfile.mkdtemp(prefix="mj-play-")
        home = tempfile.mkdtemp(prefix="mj-play-home-")  # the engine's settings go here
        try:
            subprocess.run([MAKER, demo], check=True)
            env = headless({"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"})
            for name in sorted(os.listdir(demo)):
                if not name.endswith(".WAD"):
                    continue
                levels = [n for n, _ in read_wad(os.path.join(demo, name))
                          if len(n) == 4 and n[0] == "E" and n[2] == "M"]
                for level in levels:
                    lump = os.path.join(demo, "walk.lmp")
                    with open(lump, "wb") as f:
                        f.write(demo_lump(int(level[1]), int(level[3])))
                    run = subprocess.run([ENGINE, "-iwad", FREEDOOM, "-file", name, "-timedemo",
                                          lump, "-nosound", "-nomusic"], cwd=demo, env=env,
                                         capture_output=True, text=True, timeout=60)
                    self.assertIn("timed 105 gametics", run.stdout + run.stderr,
                                  "%s %s:\n%s" % (name, level, run.stdout[-500:]))
        finally:
            shutil.rmtree(demo)
            shutil.rmtree(home)


if __name__ == "__main__":
    unittest.main()
