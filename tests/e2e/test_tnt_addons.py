"""A TNT add-on on every Debian port, headless and pinned by path: Freedoom: Phase 2's MAP01 as
MAP02, its walls in a texture only TNT has, with no text file beside it. The random run's add-on
choice and mapjumper --play of the W.BAT that Execute wrote each start the port in TNT's
mission at its map, as the port says it: chocolate-doom and crispy-doom emulate the Final DOOM executable
(on -pack tnt), dsda-doom and woof name TNT: Evilution (on an IWAD link named tnt.wad). The
machine has no TNT.WAD, so each plays on Freedoom's freedoom2.wad, which has TNT's textures.
Each port is skipped, saying why, only when its Debian package is not installed."""

import os
import shutil
import tempfile
import time
import unittest

from doom2_wad import tnt_addon
from fixture import BIN, catalogue
from terminal import headless
from test_addon_ports import installed_ports
from test_engines import (FREEDOOM2, end_engine_and_see_the_list, install_doom2_commands,
                          on_terminal, random_run_engine, skip_unless)

FINAL_DOOM = "Emulating the behavior of the 'Final Doom' executable."
# What each port writes once it plays the add-on in TNT's mission.
TNT_LINES = {"chocolate-doom": (FINAL_DOOM, " adding TNTADD.WAD", "startmap: 2  startepisode: 1"),
             "crispy-doom": (FINAL_DOOM, "P_SetupLevel: MAP02 (TNTADD.WAD)"),
             "dsda-doom": ("Playing: Final DOOM - TNT: Evilution", " adding TNTADD.WAD"),
             "woof": ("Final DOOM: TNT - Evilution version", "P_SetupLevel: MAP02 (TNTADD.WAD)")}


def arguments_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().decode("latin-1").split("\0")[:-1]
    except OSError:
        return []


@skip_unless(os.path.exists(FREEDOOM2), "freedoom")
class TntAddonOnEveryPort(unittest.TestCase):
    def setUp(self):
        self.game = tempfile.mkdtemp(prefix="mj-tnt-game-")
        self.home = tempfile.mkdtemp(prefix="mj-tnt-home-")
        self.addCleanup(shutil.rmtree, self.game)
        self.addCleanup(shutil.rmtree, self.home)
        tnt_addon(os.path.join(self.game, "TNTADD.WAD"), FREEDOOM2, marker="MAP02")
        with open(os.path.join(self.game, "MAPJMP.DAT"), "wb") as f:
            f.write(catalogue())
        _, self.folder = install_doom2_commands(self.home)
        # DOOM2 on PATH is the game command; no TNT.WAD anywhere it looks.
        self.env = headless({"PATH": self.folder + ":/usr/bin:/bin", "HOME": self.home,
                             "LANG": "C.UTF-8"})

    def ports(self):
        """The installed ports (installed_ports names those that are not), each with what it
        writes in TNT's mission."""
        return [(port, TNT_LINES[port]) for port, _ in installed_ports(self)]

    def assert_in_tnt(self, run, port, lines, engine=None):
        for line in lines:
            self.assertTrue(run.wait_output(line, 20), (port, line, run.output()[-2000:]))
        time.sleep(2)  # on the level, and playing it
        self.assertFalse(run.ended(), (port, run.output()[-2000:]))
        if engine is not None and port in ("chocolate-doom", "crispy-doom"):
            # Final DOOM is TNT or Plutonia: the word the port was given says which.
            words = arguments_of(engine)
            self.assertIn("-pack", words, (port, words))
            self.assertEqual(words[words.index("-pack") + 1], "tnt", (port, words))

    def test_the_random_run_starts_each_port_in_tnt(self):
        for port, lines in self.ports():
            pane = on_terminal([BIN], self.game,
                               dict(self.env, MAPJUMPER_PORT=os.path.join("/usr/games", port)))
            try:
                pane.wait_text("TNTADD   MP02")
                pane.press("r")
                pane.wait_text("Run A Random Episode/Mission From:")
                pane.press("3")
                engine = random_run_engine(pane, port)
                self.assert_in_tnt(pane, port, lines, engine)
                end_engine_and_see_the_list(pane, engine, "TNTADD   MP02")
                pane.press("q", "y")
                self.assertEqual(pane.exit_status(), 0)
            finally:
                pane.close()
                pane.remove_records()
            # The mission found is kept in the add-on's record, after column 72.
            with open(os.path.join(self.game, "MAPJMP.DAT"), "rb") as f:
                self.assertTrue(f.read().split(b"\r\n")[0].endswith(b"<TNT>"), port)

    def test_play_of_what_execute_wrote_starts_each_port_in_tnt(self):
        pane = on_terminal([BIN], self.game, self.env)
        try:
            pane.wait_text("TNTADD   MP02")
            pane.press("M", "w")
            pane.wait_text("Map: MAP01")
            pane.press("Right", "Enter")
            pane.wait_text("Warp is  MAP02")
            pane.press("E")
            pane.wait_text("ABOUT TO WRITE A BATCHFILE!")
            pane.press("Enter")
            pane.wait_text("W.BAT starts DOOM2, as")  # DOS's Final DOOM has no TNT command
            pane.press("x", "q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()
        with open(os.path.join(self.game, "W.BAT"), "rb") as f:
            self.assertEqual(f.read(), b"@ECHO OFF\r\nDOOM2 -WARP 2 -FILE TNTADD.WAD \r\n")
        for port, lines in self.ports():
            # As a shell runs it in the foreground: Ctrl-C reaches the program and the port.
            run = on_terminal([BIN, "--play"], self.game,
                              dict(self.env, MAPJUMPER_PORT=os.path.join("/usr/games", port)),
                              job_control=True)
            try:
                self.assert_in_tnt(run, port, lines)
                run.press("C-c")
            finally:
                run.close()
                run.remove_records()


if __name__ == "__main__":
    unittest.main()
