"""Add-ons inside a zip archive against the real things: pack.zip holding map01.wad (a DOOM II
add-on of MAP07, Freedoom: Phase 2's MAP01), e2m4.wad (a DOOM add-on of E2M4) and e2m4.deh.
Both are listed with their levels and keep their notes across runs; each Debian port that is
installed plays each at its level, the patch applied, through mapjumper --play of what Execute
wrote and through the random run's choice 3, from copies in the user's cache; once the archive
is removed, the cache holds nothing of it. dsda-doom says nothing of the level it starts on, so
it records a demo, whose header names it. Skipped, saying why, when a package is missing."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

from doom2_wad import doom2_addon
from fixture import BIN, E2E, MAKER, catalogue
from terminal import Pane, descendants, headless
from test_engines import process_name

HERE = os.path.dirname(os.path.abspath(__file__))
CONTRIB = os.path.abspath(os.path.join(HERE, "..", "..", "contrib"))
FREEDOOM = "/usr/share/games/doom/freedoom1.wad"
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
PATCH = b"Patch File for DeHackEd v3.0\nDoom version = 19\nPatch format = 6\n\nMisc 0\n" \
        b"Initial Health = 150\n"

# Each port, with what it writes once it is on the add-on's level: for e2m4.wad, then for
# map01.wad. None: the demo's header tells (dsda-doom).
PORTS = [("chocolate-doom", "chocolate-doom", "startmap: 4  startepisode: 2",
          "startmap: 7  startepisode: 1"),
         ("crispy-doom", "crispy-doom", "P_SetupLevel: E2M4 (e2m4.wad)",
          "P_SetupLevel: MAP07 (map01.wad)"),
         ("dsda-doom", "prboom-plus", None, None),
         ("woof", "woof-doom", "P_SetupLevel: E2M4 (e2m4.wad)",
          "P_SetupLevel: MAP07 (map01.wad)")]
# The demo header's episode and map of each add-on's level.
DEMO_LEVEL = {"e2m4.wad": bytes([2, 4]), "map01.wad": bytes([1, 7])}


@unittest.skipUnless(os.path.exists(FREEDOOM) and os.path.exists(FREEDOOM2),
                     "needs the Debian package freedoom")
class ZippedAddonsOnEveryPort(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mj-zip-game-")
        self.home = tempfile.mkdtemp(prefix="mj-zip-home-")
        os.symlink(FREEDOOM, os.path.join(self.dir, "DOOM.WAD"))
        demo = tempfile.mkdtemp(prefix="mj-zip-demo-")
        subprocess.run([MAKER, demo], check=True)  # CAVERN.WAD holds E2M4
        doom2_addon(os.path.join(demo, "MAP07ADD.WAD"), FREEDOOM2)
        with zipfile.ZipFile(os.path.join(self.dir, "pack.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.write(os.path.join(demo, "MAP07ADD.WAD"), "map01.wad")
            z.write(os.path.join(demo, "CAVERN.WAD"), "e2m4.wad")
            z.writestr("e2m4.deh", PATCH)
            z.writestr("readme.txt", "two levels")
        shutil.rmtree(demo)
        with open(os.path.join(self.dir, "MAPJMP.DAT"), "wb") as f:
            f.write(catalogue())
        # The game commands DOOM and DOOM2 on PATH; the cache in the test's home.
        self.bin = os.path.join(self.home, "bin")
        os.makedirs(self.bin)
        for name in ("DOOM", "DOOM2"):
            os.symlink(os.path.join(CONTRIB, "DOOM"), os.path.join(self.bin, name))
        self.env = headless({"PATH": self.bin + ":/usr/bin:/bin", "HOME": self.home,
                             "LANG": "C.UTF-8"})
        self.cache = os.path.join(self.home, ".cache", "mapjumper", "zip")
        self.demo = os.path.join(self.home, "demo")

    def tearDown(self):
        shutil.rmtree(self.dir)
        shutil.rmtree(self.home)

    def pane(self, args=(), port=None, **kwargs):
        env = dict(self.env)
        if port:
            env["MAPJUMPER_PORT"] = port
        return Pane(BIN, self.dir, args, env, whole_env=True, record=True, **kwargs)

    def ports(self):
        found = []
        for port, package, doom, doom2 in PORTS:
            if os.path.exists(os.path.join("/usr/games", port)):
                found.append((port, {"e2m4.wad": doom, "map01.wad": doom2}))
            else:
                print("skipped: %s is not installed (apt-get install %s)" % (port, package))
        if not found:
            self.skipTest("no source port installed")
        return found

    def pinned(self, port):
        """The port by its path; dsda-doom under its own name in a folder of the test's,
        recording a demo, as --play passes W.BAT's words alone."""
        if port != "dsda-doom":
            return os.path.join("/usr/games", port)
        folder = os.path.join(self.home, "recording")
        os.makedirs(folder, exist_ok=True)
        wrapper = os.path.join(folder, port)
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec /usr/games/dsda-doom "$@" -complevel 2 -record %s\n'
                    % self.demo)
        os.chmod(wrapper, 0o755)
        return wrapper

    def assert_played(self, output, port, member, on_level):
        """The copy of `member` from the cache was added, e2m4.wad's patch loaded, and the
        port said it is on the level (or its demo begins there)."""
        copy = [l for l in output.splitlines() if "adding " in l or "merging " in l]
        self.assertTrue(any(self.cache in l and l.rstrip(" !\r").endswith("/" + member)
                            for l in copy), (port, member, output[-3000:]))
        patched = any(self.cache in l and "oading " in l and l.rstrip().endswith("/e2m4.deh")
                      for l in output.splitlines())
        self.assertEqual(patched, member == "e2m4.wad", (port, member, output[-3000:]))
        if on_level:
            self.assertIn(on_level, output, (port, member))
        else:
            with open(self.demo + ".lmp", "rb") as f:
                self.assertEqual(f.read()[2:4], DEMO_LEVEL[member], (port, member))
            os.remove(self.demo + ".lmp")

    def execute(self, member):
        """W.BAT for one add-on, as the user writes it: selected, warped to its level,
        Execute, the notice that DOS cannot open the zip passed, quit."""
        pane = self.pane()
        try:
            pane.wait_text("MAP01~1  MP07")
            if member == "map01.wad":
                pane.press("Down")
                pane.press("w")
                pane.wait_text("Map: MAP01")
                pane.press(*(["Right"] * 6 + ["Enter"]))
                pane.wait_text("Warp is  MAP07")
            else:
                pane.press("w")
                pane.wait_text("Warp to Episode & Mission")
                pane.press("Up", "Right", "Right", "Right", "Enter")
                pane.wait_text("Warp is  2 - 4")
            pane.press("E")
            pane.wait_text("ABOUT TO WRITE A BATCHFILE!")
            pane.press("Enter")
            pane.wait_text("W.BAT names a zipped add-on")
            pane.press("x")
            pane.press("q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()

    def play(self, port, member, on_level):
        run = self.pane(("--play",), self.pinned(port), job_control=True)
        try:
            wanted = on_level or "adding "
            self.assertTrue(run.wait_output(wanted), (port, member, run.output()[-3000:]))
            time.sleep(2)  # on the level, and playing it
            self.assertFalse(run.ended(), (port, member, run.output()[-3000:]))
            run.press("C-c")
            run.exit_status()
            self.assert_played(run.output(), port, member, on_level)
        finally:
            run.close()
            run.remove_records()

    def random_runs(self, port, levels):
        """Choice 3 of the random run, again until it has drawn each add-on once."""
        pane = self.pane((), self.pinned(port))
        try:
            pane.wait_text("MAP01~1  MP07")
            left = set(levels)
            for _ in range(20):
                if not left:
                    break
                before = len(pane.output())
                pane.press("r")
                pane.wait_text("Run A Random Episode/Mission From:")
                pane.press("3")
                engine = self.engine(pane, port)
                self.assertTrue(pane.wait_output("adding "), pane.output()[-3000:])
                time.sleep(2)
                self.assertEqual(process_name(engine), port, pane.output()[-3000:])
                os.kill(engine, signal.SIGINT)  # dsda-doom writes its demo then
                lines = pane.wait_for(lambda l: any("A·About" in x or "Press any key" in x
                                                    for x in l), timeout=20, what="the list")
                if any("Press any key" in x for x in lines):
                    pane.press("x")
                pane.wait_text("MAP01~1  MP07")
                output = pane.output()[before:]
                member = "map01.wad" if "/map01.wad" in output else "e2m4.wad"
                self.assert_played(output, port, member, levels[member])
                left.discard(member)
            self.assertFalse(left, (port, "never drawn"))
            pane.press("q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()

    def engine(self, pane, port):
        deadline = time.time() + 20
        while time.time() < deadline:
            for pid in descendants(pane.shell_pid()):
                if process_name(pid) == port:
                    return pid
            time.sleep(0.1)
        raise AssertionError("the engine did not start:\n" + pane.output()[-2000:])

    def test_listed_with_their_levels_and_notes_kept_across_runs(self):
        pane = self.pane()
        try:
            pane.wait_text("E2M4~1   E2M4")
            pane.wait_text("MAP01~1  MP07")
            pane.press("Down", "n")
            pane.wait_text("press ESC to exit")
            pane.send_bytes(b"zipped map")
            pane.press("Escape")
            pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box")
            pane.press("q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()
        with open(os.path.join(self.dir, "MAPJMP.DAT"), "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(lines[1][:22], b"MP07MAP01~1 zipped\xfamap")  # blanks as filler
        self.assertTrue(lines[1].endswith(b'"pack.zip/map01.wad"'), lines[1])
        self.assertTrue(lines[0].endswith(b'"pack.zip/e2m4.wad"'), lines[0])
        # The next run: the note is where it was, the archive the same.
        pane = self.pane()
        try:
            pane.wait_text("MAP01~1  MP07")
            pane.press("Down", "n")
            pane.wait_text("zipped map")
            pane.press("Escape")
            pane.press("q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()

    def test_each_port_plays_each_at_its_level_and_the_cache_empties_with_the_archive(self):
        ports = self.ports()
        for member in ("e2m4.wad", "map01.wad"):
            self.execute(member)
            for port, levels in ports:
                self.play(port, member, levels[member])
        for port, levels in ports:
            self.random_runs(port, levels)
        self.assertTrue(os.listdir(self.cache))
        # The archive removed: the next start-up sweeps what the cache held of it.
        os.remove(os.path.join(self.dir, "pack.zip"))
        pane = self.pane()
        try:
            pane.wait_text("A·About")
            pane.press("q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()
        self.assertEqual(os.listdir(self.cache), [])


if __name__ == "__main__":
    unittest.main()


def loaded_libzip():
    """The file the system's loader opens for libzip.so.4, or None."""
    listed = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    for line in listed.splitlines():
        if line.strip().startswith("libzip.so.4 ") and "=>" in line:
            return os.path.realpath(line.split("=>")[1].strip())
    return None


def may_hide_files():
    """Whether this process may make a mount namespace of its own and mount in it (root, and
    not in a container that forbids it)."""
    return os.geteuid() == 0 and shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "-m", "sh", "-c", "mount --bind /dev/null /dev/null"],
        capture_output=True).returncode == 0


@unittest.skipUnless(may_hide_files() and loaded_libzip(),
                     "needs root, a mount namespace and libzip.so.4, to hide libzip")
class ArchivesWithoutLibzip(E2E):
    """libzip is loaded when the first archive is opened: where it cannot be (here it is made
    an empty file in a mount namespace of the program's own), each archive is refused with the
    loader's reason and the folder's own add-ons are listed as ever."""

    def test_each_archive_refused_with_the_reason_and_the_rest_listed(self):
        self.wad("ALPHA.WAD", "E1M3")
        self.wad("inner.wad", "E2M2")
        with zipfile.ZipFile(os.path.join(self.dir, "pack.zip"), "w") as z:
            z.write(os.path.join(self.dir, "inner.wad"), "inner.wad")
        os.remove(os.path.join(self.dir, "inner.wad"))
        self.write("MAPJMP.DAT", catalogue())
        hide = ("unshare", "-m", "sh", "-c", 'mount --bind /dev/null "$0" && exec "$@"',
                loaded_libzip())
        pane = self.start(prefix=hide, wait_for_list=False)
        pane.wait_text("Zip refused:")
        pane.wait_text("libzip cannot be loaded:")
        pane.press("x")
        pane.wait_text("ALPHA    E1M3")
        self.assertNotIn("INNER", "".join(pane.lines()))
        pane.press("q", "y")
        self.assertEqual(pane.exit_status(), 0)
