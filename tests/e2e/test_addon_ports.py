"""An add-on played as its author meant, on each Debian source port: its .deh or .bex patch and
its own DEHACKED lump applied (a patch's starting health decides whether the first map ends at
once), and its saves kept in a folder of its own that the next play of it finds again. The
ports run headless, pinned by path; each is skipped, saying why, only when its Debian package is
not installed."""

import os
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from doom2_wad import doom2_addon, map_lumps, write_pwad
from test_engines import (CONTRIB, FREEDOOM, FREEDOOM2, TAIL_COM, DOSBOX_CONF, DOSBOX,
                          on_terminal, process_name, random_run_engine, skip_unless)
from fixture import BIN, MAKER, catalogue
from terminal import FolderFiles, Pane, headless

# The ports, by their program and the Debian package that installs it.
PORTS = [("chocolate-doom", "chocolate-doom"), ("crispy-doom", "crispy-doom"),
         ("dsda-doom", "prboom-plus"), ("woof", "woof-doom")]

# A patch that starts the player with 7% health.
LOW_HEALTH = b"Patch File for DeHackEd v3.0\nDoom version = 21\nPatch format = 6\n\n" \
             b"Misc 0\nInitial Health = 7\n"


def installed_ports(test):
    """PORTS that are installed, by path; those that are not are named."""
    found = []
    for port, package in PORTS:
        path = os.path.join("/usr/games", port)
        if os.path.exists(path):
            found.append((port, path))
        else:
            print("skipped: %s is not installed (apt-get install %s)" % (port, package))
    if not found:
        test.skipTest("no source port installed")
    return found


def exit_addon(path, extra=()):
    """A DOOM II add-on of MAP01 (Freedoom: Phase 2's MAP02, whose walls name no texture only
    TNT has, unlike its MAP01) whose every sector is of special 11, the one that ends the level
    as soon as the player's health is 10% or less (and hurts 20% a second): on 7% the map ends
    on its first tic, on 100% only some 4 seconds later. `extra` lumps (name, bytes) go after
    the map."""
    lumps = []
    for name, body in map_lumps(FREEDOOM2, "MAP02"):
        if name == "MAP02":
            name = "MAP01"
        if name == "SECTORS":
            sectors = bytearray(body)
            for at in range(0, len(sectors), 26):
                struct.pack_into("<h", sectors, at + 22, 11)
            body = bytes(sectors)
        lumps.append((name, body))
    write_pwad(path, lumps + list(extra))


def still_demo(path, tics, map_number=1, save_at=None):
    """A DOOM 1.9 demo of one player standing still on `map_number` for `tics` tics (a second
    is 35), on skill 3; with `save_at`, the player saves the game into slot 0 at that tic, as a
    network game's save button does."""
    demo = bytes([109, 2, 1, map_number, 0, 0, 0, 0, 0, 1, 0, 0, 0])
    for tic in range(tics):
        # Buttons: BT_SPECIAL (0x80) with BTS_SAVEGAME (0x02), slot 0.
        demo += bytes([0, 0, 0, 0x82 if tic == save_at else 0])
    with open(path, "wb") as f:
        f.write(demo + b"\x80")


def levels_finished(port, game):
    """The maps the port says were finished, from its level statistics: chocolate-doom,
    crispy-doom and woof write them on -statdump, dsda-doom on -levelstat."""
    if port == "dsda-doom":
        path = os.path.join(game, "levelstat.txt")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.split()[0] for line in f if line.strip()]
    path = os.path.join(game, "stats.txt")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.split(" / ")[-1].strip() for line in f if " / MAP" in line]


def stats_words(port):
    return ["-levelstat"] if port == "dsda-doom" else ["-statdump", "stats.txt"]


@skip_unless(os.path.exists(FREEDOOM2), "freedoom")
class PatchesOnEveryPort(unittest.TestCase):
    """The game command started as DOOM II with a patch or an add-on holding a DEHACKED lump:
    each port starts the player on the patch's health. A demo of a player standing still for
    a second plays the map; its level statistics say whether the map ended at once."""

    def setUp(self):
        self.game = tempfile.mkdtemp(prefix="mj-patch-game-")
        self.home = tempfile.mkdtemp(prefix="mj-patch-home-")
        self.addCleanup(shutil.rmtree, self.game)
        self.addCleanup(shutil.rmtree, self.home)
        exit_addon(os.path.join(self.game, "nightmare_halls.wad"))
        exit_addon(os.path.join(self.game, "LUMPHALL.WAD"), [("DEHACKED", LOW_HEALTH)])
        for name in ("nightmare_halls.deh", "Boom_Halls.BEX"):
            with open(os.path.join(self.game, name), "wb") as f:
                f.write(LOW_HEALTH)
        still_demo(os.path.join(self.game, "still.lmp"), 35)
        folder = os.path.join(self.home, "bin")
        os.mkdir(folder)
        self.doom2 = os.path.join(folder, "DOOM2")
        os.symlink(os.path.join(CONTRIB, "DOOM"), self.doom2)
        self.env = headless({"PATH": "/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8"})

    def test_each_port_starts_on_the_health_of_the_patch_or_of_the_addons_own_lump(self):
        cases = [
            # (the launch words, whether the map ends at once)
            (["-FILE", "nightmare_halls.wad"], False),  # 100%: the map goes on
            (["-FILE", "nightmare_halls.wad", "-DEH", "nightmare_halls.deh"], True),
            # -BEX, which dsda-doom would end on, reaches every port as -deh.
            (["-FILE", "nightmare_halls.wad", "-BEX", "Boom_Halls.BEX"], True),
            (["-FILE", "LUMPHALL.WAD"], True),  # chocolate-doom only on -dehlump
        ]
        for port, path in installed_ports(self):
            for words, ends in cases:
                for name in ("stats.txt", "levelstat.txt"):
                    if os.path.exists(os.path.join(self.game, name)):
                        os.remove(os.path.join(self.game, name))
                # The demo plays the map and then ends the port.
                run = subprocess.run(["sh", self.doom2] + words + ["-nosound", "-timedemo",
                                                                    "still"] + stats_words(port),
                                     cwd=self.game, env=dict(self.env, MAPJUMPER_PORT=path),
                                     stdin=subprocess.DEVNULL, capture_output=True,
                                     timeout=120)
                output = (run.stdout + run.stderr).decode("latin-1")
                self.assertRegex(output, "(?i)timed 35 gametics", (port, words, output[-2000:]))
                self.assertEqual(levels_finished(port, self.game),
                                 ["MAP01"] if ends else [], (port, words, output[-2000:]))

    def test_play_of_what_execute_wrote_starts_each_port_on_the_patchs_health(self):
        # The folder's one add-on, its patch beside it under a long name of another case.
        folder = os.path.join(self.game, "played")
        os.mkdir(folder)
        exit_addon(os.path.join(folder, "nightmare_halls.wad"))
        with open(os.path.join(folder, "Nightmare_Halls.DEH"), "wb") as f:
            f.write(LOW_HEALTH)
        still_demo(os.path.join(folder, "still.lmp"), 35)
        line = execute(folder, [1])
        self.assertEqual(line, b"DOOM2 -FILE NIGHTM~1.WAD -DEH NIGHTM~1.DEH ")
        for port, path in installed_ports(self):
            for name in ("stats.txt", "levelstat.txt"):
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))
            pinned = wrapped_port(os.path.join(self.home, "ports"), path, "-nosound",
                                  "-timedemo", "still", *stats_words(port))
            env = dict(self.env, PATH=os.path.dirname(self.doom2) + ":/usr/bin:/bin",
                       MAPJUMPER_PORT=pinned)
            run = on_terminal([BIN, "--play"], folder, env)
            try:
                self.assertTrue(run.wait_output("imed 35 gametics", 60),
                                (port, run.output()[-2000:]))
                run.exit_status()
            finally:
                run.close()
                run.remove_records()
            self.assertEqual(levels_finished(port, folder), ["MAP01"], port)


CHOCOLATE = "/usr/games/chocolate-doom"


@skip_unless(os.path.exists(CHOCOLATE) and os.path.exists(FREEDOOM2), "chocolate-doom freedoom")
class SavesOfEachAddon(unittest.TestCase):
    """mapjumper --play of a W.BAT, through the game command as DOOM II, on Chocolate Doom: a
    save made in the game lands in a folder of the add-on's own, made for the user alone, and
    the next play of the same add-on loads it from there; another add-on's play does not see
    it. Chocolate Doom is the port that takes a save button from a demo, so the test's own
    words (a demo that saves, or -loadgame) are added by a wrapper under its name."""

    def setUp(self):
        self.game = tempfile.mkdtemp(prefix="mj-saves-game-")
        self.home = tempfile.mkdtemp(prefix="mj-saves-home-")
        self.addCleanup(shutil.rmtree, self.game)
        self.addCleanup(shutil.rmtree, self.home)
        for name in ("dead_simple.wad", "OTHER.WAD"):
            doom2_addon(os.path.join(self.game, name), FREEDOOM2)
        still_demo(os.path.join(self.game, "save.lmp"), 20, map_number=7, save_at=10)
        self.commands = os.path.join(self.home, "bin")
        os.mkdir(self.commands)
        os.symlink(os.path.join(CONTRIB, "DOOM"), os.path.join(self.commands, "DOOM2"))
        self.ports = os.path.join(self.home, "ports")
        os.mkdir(self.ports)
        self.saves = os.path.join(self.home, ".local", "share", "mapjumper", "saves")

    def play(self, addon, *added):
        """--play of W.BAT for `addon` at MAP07, the port given `added` words besides."""
        with open(os.path.join(self.game, "W.BAT"), "wb") as f:
            f.write(b"@ECHO OFF\r\nDOOM2 -WARP 7 -FILE %s\r\n" % addon.encode())
        port = os.path.join(self.ports, "chocolate-doom")
        with open(port, "w") as f:
            f.write('#!/bin/sh\nexec %s "$@" %s\n' % (CHOCOLATE, " ".join(added)))
        os.chmod(port, 0o755)
        env = headless({"PATH": self.commands + ":/usr/bin:/bin", "HOME": self.home,
                        "LANG": "C.UTF-8", "MAPJUMPER_PORT": port})
        # As a shell runs it in the foreground: Ctrl-C reaches the program and the port.
        return on_terminal([BIN, "--play"], self.game, env, job_control=True)

    def test_a_save_lands_in_the_addons_folder_and_its_next_play_loads_it(self):
        # A long name, as W.BAT may hold it; the folder is named after it.
        run = self.play("dead_simple.wad", "-nosound", "-timedemo", "save.lmp")
        try:
            self.assertTrue(run.wait_output("timed 20 gametics", 60), run.output()[-2000:])
            run.exit_status()
        finally:
            run.close()
            run.remove_records()
        folder = os.path.join(self.saves, "dead_simple.wad")
        self.assertTrue(os.path.exists(os.path.join(folder, "doomsav0.dsg")),
                        os.listdir(self.home))
        # The folders made for it are the user's alone.
        for made in (folder, self.saves, os.path.dirname(self.saves)):
            self.assertEqual(stat.S_IMODE(os.stat(made).st_mode), 0o700, made)
        # The next play of the add-on loads the save; that of another add-on has none.
        run = self.play("dead_simple.wad", "-nosound", "-loadgame", "0")
        try:
            self.assertTrue(run.wait_output("Save directory changed to %s/" % folder),
                            run.output()[-2000:])
            self.assertTrue(run.wait_output("P_Init: Init Playloop state"))
            time.sleep(3)  # a save it could not load would have ended it by now
            self.assertFalse(run.ended(), run.output()[-2000:])
            self.assertNotIn("Could not load savegame", run.output())
            run.press("C-c")
            run.exit_status()
        finally:
            run.close()
            run.remove_records()
        run = self.play("OTHER.WAD", "-nosound", "-loadgame", "0")
        try:
            self.assertTrue(run.wait_output(
                "Could not load savegame %s" % os.path.join(self.saves, "OTHER.WAD",
                                                            "doomsav0.dsg")),
                run.output()[-2000:])
            run.exit_status()
        finally:
            run.close()
            run.remove_records()


def execute(directory, marks):
    """Runs the program in `directory` (its catalogue made new), marks the add-ons in slots
    `marks` (1 is the first), leaves the warp as it is (off), writes W.BAT with E and quits;
    W.BAT's second line."""
    with open(os.path.join(directory, "MAPJMP.DAT"), "wb") as f:
        f.write(catalogue())
    pane = Pane(BIN, directory, (), {"PATH": "/usr/bin:/bin"})
    try:
        pane.wait_text("A·About")
        pane.wait_for(lambda l: "Loading" not in "".join(l), what="the list")
        for slot in range(1, max(marks) + 1):
            if slot in marks:
                pane.press("M")
            pane.press("Down")
        pane.press("E")
        pane.wait_text("ABOUT TO WRITE A BATCHFILE!")
        pane.press("Enter")
        pane.wait_for(lambda l: os.path.exists(os.path.join(directory, "W.BAT")), what="W.BAT")
        pane.press("q", "y")
        assert pane.exit_status() == 0
    finally:
        pane.close()
        pane.remove_records()
    with open(os.path.join(directory, "W.BAT"), "rb") as f:
        return f.read().split(b"\r\n")[1]


def wrapped_port(folder, port, *added):
    """A program under the port's own name in `folder` that starts the port at `port` with the
    words it is given and `added`: the test's own words (a demo to record or play, level
    statistics), which --play and the random run do not pass."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, os.path.basename(port))
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec %s "$@" %s\n' % (port, " ".join(added)))
    os.chmod(path, 0o755)
    return path


# What each port writes once it is on a level, or None where only a recorded demo tells it
# (dsda-doom): chocolate-doom's start line, the others' P_SetupLevel line.
def on_level_line(port, level, addon):
    episode_map = (int(level[1]), int(level[3])) if level.startswith("E") else (1, int(level[3:]))
    return {"chocolate-doom": "startmap: %d  startepisode: %d" % (episode_map[1], episode_map[0]),
            "crispy-doom": "P_SetupLevel: %s (%s)" % (level, addon),
            "woof": "P_SetupLevel: %s (%s)" % (level, addon)}.get(port)


class PlaysFromItsFirstLevel(unittest.TestCase):
    """What E and R start, on each port, through the game command: a one-map DOOM II add-on
    of MAP07 with the warp off, played by --play of W.BAT at MAP07 (not Freedoom's MAP01); a
    nine-level episode 5, which the search tags E5M9, started by R then 3 at E5M1."""

    def setUp(self):
        self.game = tempfile.mkdtemp(prefix="mj-first-game-")
        self.home = tempfile.mkdtemp(prefix="mj-first-home-")
        self.addCleanup(shutil.rmtree, self.game)
        self.addCleanup(shutil.rmtree, self.home)
        self.commands = os.path.join(self.home, "bin")
        os.mkdir(self.commands)
        for name in ("DOOM", "DOOM2"):
            os.symlink(os.path.join(CONTRIB, "DOOM"), os.path.join(self.commands, name))
        self.demo = os.path.join(self.home, "start")

    def env(self, port):
        return headless({"PATH": self.commands + ":/usr/bin:/bin", "HOME": self.home,
                         "LANG": "C.UTF-8", "MAPJUMPER_PORT": port})

    def pinned(self, port, path):
        """The port by its path; dsda-doom through a wrapper that records a demo, whose
        header (episode, map) says where it began."""
        if port != "dsda-doom":
            return wrapped_port(os.path.join(self.home, "ports"), path, "-nosound")
        return wrapped_port(os.path.join(self.home, "ports"), path, "-nosound", "-complevel",
                            "2", "-record", self.demo)

    def assert_began_on(self, run, port, level, addon, end):
        """That the port `run` shows began on `level` of `addon`: by its line, or, for
        dsda-doom, by the demo it writes once `end` (given the run) ends it."""
        line = on_level_line(port, level, addon)
        if line:
            self.assertTrue(run.wait_output(line, 30), (port, line, run.output()[-2000:]))
            return
        self.assertTrue(run.wait_output(" adding " + addon, 30), (port, run.output()[-2000:]))
        time.sleep(3)  # on the level: the demo holds some tics
        end(run)
        deadline = time.time() + 15
        while not os.path.exists(self.demo + ".lmp") and time.time() < deadline:
            time.sleep(0.1)
        with open(self.demo + ".lmp", "rb") as f:
            header = f.read(4)  # version, skill, episode, map
        os.remove(self.demo + ".lmp")
        episode, mission = (int(level[1]), int(level[3])) if level.startswith("E") else \
            (1, int(level[3:]))
        self.assertEqual((header[2], header[3]), (episode, mission), port)

    @skip_unless(os.path.exists(FREEDOOM2), "freedoom")
    def test_a_map07_addon_with_the_warp_off_is_played_at_map07(self):
        doom2_addon(os.path.join(self.game, "dead_simple.wad"), FREEDOOM2)
        line = execute(self.game, [1])
        self.assertEqual(line, b"DOOM2 -WARP 7 -FILE DEAD_S~1.WAD ")
        for port, path in installed_ports(self):
            # As a shell runs it in the foreground: Ctrl-C reaches the program and the port.
            run = on_terminal([BIN, "--play"], self.game, self.env(self.pinned(port, path)),
                              job_control=True)
            try:
                self.assert_began_on(run, port, "MAP07", "dead_simple.wad",
                                     lambda run: run.press("C-c"))
            finally:
                run.close()
                run.remove_records()

    @skip_unless(os.path.exists(FREEDOOM), "freedoom")
    def test_the_random_run_starts_a_nine_level_episode_at_its_first_mission(self):
        episode = os.path.join(self.game, "episode5.wad")
        subprocess.run([MAKER, "--wad", episode] + ["E5M%d" % m for m in range(1, 10)],
                       check=True)
        with open(os.path.join(self.game, "MAPJMP.DAT"), "wb") as f:
            f.write(catalogue())
        for port, path in installed_ports(self):
            pane = on_terminal([BIN], self.game, self.env(self.pinned(port, path)))
            try:
                pane.wait_text("EPISODE5 E5M9")  # the search's tag, its last mission
                pane.press("r")
                pane.wait_text("Run A Random Episode/Mission From:")
                pane.press("3")
                engine = random_run_engine(pane, port)
                # SIGINT ends dsda-doom with its demo written.
                self.assert_began_on(pane, port, "E5M1", "episode5.wad",
                                     lambda _: os.kill(engine, signal.SIGINT))
                if process_name(engine) == port:
                    os.kill(engine, signal.SIGTERM)
                lines = pane.wait_for(lambda l: any("A·About" in x or "Press any key" in x
                                                    for x in l), timeout=20, what="the list")
                if any("Press any key" in x for x in lines):
                    pane.press("x")
                pane.wait_text("EPISODE5 E5M9")
                pane.press("q", "y")
                self.assertEqual(pane.exit_status(), 0)
            finally:
                pane.close()
                pane.remove_records()


@skip_unless(DOSBOX, "dosbox")
class DosBoxRunsThePatches(FolderFiles, unittest.TestCase):
    """W.BAT with the patches that travel with its add-ons, run by DOSBox's shell with the
    stand-in DOOM that records its command tail: the words arrive whole, and DOSBox opens a
    patch by the DOS name W.BAT gives it. (DOSBox numbers its own short names across
    suffixes, NIGHTM~1.WAD beside NIGHTM~2.DEH, so a long-named add-on is renamed for DOS.)"""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mj-dosbox-patch-game-")
        self.home = tempfile.mkdtemp(prefix="mj-dosbox-patch-home-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.addCleanup(shutil.rmtree, self.home)

    def test_a_batch_file_with_patches_reaches_doom_whole(self):
        for name, level in (("ALPHA.WAD", "E1M1"), ("nightmare_halls.wad", "E1M2")):
            subprocess.run([MAKER, "--wad", os.path.join(self.dir, name), level], check=True)
        self.write("alpha.deh", LOW_HEALTH)
        self.write("nightmare_halls.deh", LOW_HEALTH)
        line = execute(self.dir, [1, 2])
        self.assertEqual(line, b"DOOM -FILE ALPHA.WAD NIGHTM~1.WAD -DEH ALPHA.DEH NIGHTM~1.DEH ")
        self.write("DOOM.COM", TAIL_COM)
        conf = os.path.join(self.home, "dosbox.conf")
        with open(conf, "wb") as f:
            f.write(DOSBOX_CONF)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "SDL_VIDEODRIVER": "dummy",
               "SDL_AUDIODRIVER": "dummy"}
        run = subprocess.run([DOSBOX, "-conf", conf, "-c", "mount c %s" % self.dir, "-c", "c:",
                              "-c", "call W.BAT", "-c", "copy ALPHA.DEH SEEN.TXT", "-c",
                              "exit"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=30)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        tail = self.read("TAIL.TXT")
        self.assertEqual(tail[0], len(tail) - 1)
        # DOS hands over everything after DOOM; DOSBox's shell drops the blank at the end.
        self.assertEqual(tail[1:], line[len(b"DOOM"):].rstrip(b" "))
        seen = [n for n in os.listdir(self.dir) if n.upper() == "SEEN.TXT"]
        self.assertEqual(len(seen), 1, os.listdir(self.dir))
        self.assertEqual(self.read(seen[0]), LOW_HEALTH)
