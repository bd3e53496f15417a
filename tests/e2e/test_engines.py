"""Against the real things: Chocolate Doom running headless through contrib/DOOM (alone, started
by Mapjumper's random run, and by mapjumper --play, also as installed with no DOOM on PATH),
every Debian source port on contrib/DOOM's launch words, for DOOM and for a DOOM II add-on,
also as mapjumper --play runs the W.BAT that Execute wrote for it, Chocolate Doom in a window
of a virtual display started by the random run on a DOOM II add-on, and W.BAT run by DOSBox's
shell with a tiny DOS program as DOOM or DOOM2 that records its command tail. Each is skipped,
saying why, only when its Debian package is not installed (tools/install-deps.sh tests
installs them)."""

import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from doom2_wad import doom2_addon
from fixture import BIN, MAKER, catalogue, tools_path
from terminal import FolderFiles, Pane, descendants, headless

HERE = os.path.dirname(os.path.abspath(__file__))
CONTRIB = os.path.abspath(os.path.join(HERE, "..", "..", "contrib"))
BUILD = os.path.dirname(BIN)
FREEDOOM = "/usr/share/games/doom/freedoom1.wad"
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
CHOCOLATE = "/usr/games/chocolate-doom"
DOSBOX = shutil.which("dosbox")


def skip_unless(present, package):
    if present:
        return lambda cls: cls
    print("skipped: %s is not installed (apt-get install %s)" % (package, package))
    return unittest.skip("needs the Debian package %s" % package)


def on_terminal(argv, directory, env, **kwargs):
    """A program (argv[0] found on env's PATH) run with `env` alone on a terminal of its own,
    so that a port does not hold its lines back, and everything it writes recorded."""
    return Pane(argv[0], directory, argv[1:], env, whole_env=True, record=True, **kwargs)


def warp_execute_and_quit(pane, directory, warp):
    """On the main screen: sets the warp (episode and mission up from 1-1, or for DOOM II a
    map number up from MAP01), writes W.BAT with E, quits; the program's exit status."""
    pane.press("w")
    if isinstance(warp, int):
        pane.wait_text("Map: MAP01")
        pane.press(*(["Right"] * (warp - 1) + ["Enter"]))
        pane.wait_text("Warp is  MAP%02d" % warp)
    else:
        pane.wait_text("Warp to Episode & Mission")
        pane.press(*(["Up"] * (warp[0] - 1) + ["Right"] * (warp[1] - 1) + ["Enter"]))
        pane.wait_text("Warp is  %d - %d" % warp)
    pane.press("E")
    pane.wait_text("ABOUT TO WRITE A BATCHFILE!")
    pane.press("Enter")
    pane.wait_for(lambda l: os.path.exists(os.path.join(directory, "W.BAT")), what="W.BAT")
    pane.press("q", "y")
    return pane.exit_status()


def doom2_batch(directory, name="MAP07ADD"):
    """W.BAT as the program writes it for the folder's one add-on, a DOOM II add-on of MAP07:
    marked, warped to MAP07, Execute, quit."""
    with open(os.path.join(directory, "MAPJMP.DAT"), "wb") as f:
        f.write(catalogue())
    pane = Pane(BIN, directory, (), {"PATH": "/usr/bin:/bin"})
    try:
        pane.wait_text("%-8s MP07" % name)
        pane.press("M")
        pane.wait_for(lambda l: l[3][4] == "*", what="the star")
        status = warp_execute_and_quit(pane, directory, 7)
        assert status == 0, status
    finally:
        pane.close()
        pane.remove_records()
    with open(os.path.join(directory, "W.BAT"), "rb") as f:
        batch = f.read()
    assert batch == b"@ECHO OFF\r\nDOOM2 -WARP 7 -FILE %s.WAD \r\n" % name.encode(), batch
    return batch


NINE_LONG_NAMES = ["map pack %02d.wad" % i for i in range(1, 10)]


def nine_long_named_batch(directory, warp=(2, 4)):
    """Nine playable add-ons with long names in `directory`, all marked, the warp set and W.BAT
    written by the program: W.BAT's lines, and the real name of each short name the
    catalogue gave them (from mapjumper --list --json)."""
    for name in NINE_LONG_NAMES:
        subprocess.run([MAKER, "--wad", os.path.join(directory, name), "E1M1"], check=True)
    with open(os.path.join(directory, "MAPJMP.DAT"), "wb") as f:
        f.write(catalogue())
    pane = Pane(BIN, directory, (), {"PATH": "/usr/bin:/bin"})
    try:
        pane.wait_text("MAPPAC~9")
        for _ in NINE_LONG_NAMES:
            pane.press("M", "Down")
        status = warp_execute_and_quit(pane, directory, warp)
    finally:
        pane.close()
        pane.remove_records()
    assert status == 0, status
    listing = subprocess.run([BIN, "--list", "--json"], cwd=directory, capture_output=True,
                             check=True)
    records = json.loads(listing.stdout)["records"]
    with open(os.path.join(directory, "W.BAT"), "rb") as f:
        lines = f.read().split(b"\r\n")
    return lines, {r["short_name"] + ".WAD": r["real_name"] for r in records}


def doom_words(tail, response_file):
    """The words DOS DOOM starts with from a command tail with "@NAME" in it: the response
    file's words (runs of bytes '!' to 'z'), then the words that follow "@NAME" on the line;
    those before it are dropped."""
    words = tail.split()
    at = next(i for i, word in enumerate(words) if word.startswith(b"@"))
    inside = [w for w in re.split(rb"[^!-z]+", response_file) if w]
    return inside + words[at + 1:]


def install_doom2_commands(home):
    """The two ways the program finds DOOM II's game command, made under `home`: the program
    installed with mapjumper-doom2 beside it, and a folder to put on PATH that holds contrib/DOOM
    as DOOM2. The installed program, and that folder."""
    prefix = os.path.join(home, "prefix")
    install = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                             capture_output=True, text=True)
    assert install.returncode == 0, install.stdout + install.stderr
    folder = os.path.join(home, "bin")
    os.makedirs(folder)
    os.symlink(os.path.join(CONTRIB, "DOOM"), os.path.join(folder, "DOOM2"))
    return os.path.join(prefix, "games", "mapjumper"), folder


def random_run_engine(pane, port):
    """After choice 3 of the random run: the process id of the port (by its program name) once
    it runs below the program."""
    shell = pane.shell_pid()
    deadline = time.time() + 20
    while time.time() < deadline:
        engine = next((p for p in descendants(shell) if process_name(p) == port), None)
        if engine is not None:
            return engine
        time.sleep(0.1)
    raise AssertionError("the engine did not start:\n" + pane.output()[-2000:])


def end_engine_and_see_the_list(pane, engine, shown):
    """Ends the port; the program starts over (a pause that shows how the game ended is passed
    by a key) and shows its list with `shown`."""
    back = lambda l: any("A·About" in x or "Press any key" in x for x in l)
    os.kill(engine, signal.SIGTERM)
    try:
        lines = pane.wait_for(back, timeout=20, what="the program")
    except AssertionError:
        # A port still loading (on a loaded machine) may not have its quit handling yet.
        try:
            os.kill(engine, signal.SIGKILL)
        except ProcessLookupError:
            pass
        lines = pane.wait_for(back, timeout=60, what="the program")
    if any("Press any key" in x for x in lines):
        pane.press("x")
    pane.wait_text("A·About")
    pane.wait_text(shown)


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


@skip_unless(os.path.exists(CHOCOLATE) and os.path.exists(FREEDOOM), "chocolate-doom freedoom")
class ChocolateDoomHeadless(unittest.TestCase):
    """The engine with no display and no sound device: SDL's dummy drivers."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mj-engine-game-")
        self.home = tempfile.mkdtemp(prefix="mj-engine-home-")  # the engine's settings go here
        os.symlink(FREEDOOM, os.path.join(self.dir, "DOOM.WAD"))
        # CAVERN.WAD of the demo add-ons holds E2M4.
        demo = tempfile.mkdtemp(prefix="mj-engine-demo-")
        subprocess.run([MAKER, demo], check=True)
        shutil.copy(os.path.join(demo, "CAVERN.WAD"), self.dir)
        shutil.rmtree(demo)
        # The port by its own path, whatever Debian's doom alternative names on this machine.
        self.env = headless({"PATH": "/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8",
                             "MAPJUMPER_PORT": CHOCOLATE})

    def tearDown(self):
        shutil.rmtree(self.dir)
        shutil.rmtree(self.home)

    def assert_added_and_warped(self, output):
        self.assertIn(" adding CAVERN.WAD", output)
        self.assertIn("startmap: 4  startepisode: 2", output)

    def test_contrib_doom_follows_the_doom_alternative_to_the_engine_and_warps(self):
        # A games folder of this test's own, whose doom alternative leads to the engine; the
        # PATH holds only the tools contrib/DOOM calls, so nothing else is found.
        games = os.path.join(self.home, "games")
        os.mkdir(games)
        os.symlink(CHOCOLATE, os.path.join(games, "doom"))
        env = dict(self.env, MAPJUMPER_GAMES=games,
                   PATH=tools_path(os.path.join(self.home, "tools")))
        del env["MAPJUMPER_PORT"]
        # On a terminal, as from Mapjumper.
        engine = on_terminal(["sh", os.path.join(CONTRIB, "DOOM"), "-DEVPARM", "-WARP", "2",
                              "4", "-FILE", "CAVERN.WAD", "-SKILL", "3", "-nosound"],
                             self.dir, env)
        try:
            self.assertTrue(engine.wait_output("startepisode", 20), engine.output())
            # The level is loaded and played: the engine is still running a while later.
            time.sleep(2)
            self.assertFalse(engine.ended(), engine.output())
            self.assert_added_and_warped(engine.output())
        finally:
            engine.close()
            engine.remove_records()

    def test_random_run_from_the_addon_list_plays_it_and_the_main_screen_returns(self):
        with open(os.path.join(self.dir, "MAPJMP.DAT"), "wb") as f:
            f.write(catalogue())
        pane = on_terminal([BIN], self.dir, dict(self.env, PATH=CONTRIB + ":/usr/bin:/bin"))
        try:
            pane.wait_text("A·About")
            pane.wait_text("CAVERN")
            pane.press("r")
            pane.wait_text("Run A Random Episode/Mission From:")
            pane.press("3")
            engine = random_run_engine(pane, "chocolate-doom")
            self.assertTrue(pane.wait_output("startepisode", 20), pane.output())
            time.sleep(2)
            self.assertEqual(process_name(engine), "chocolate-doom", "the engine ended early")
            end_engine_and_see_the_list(pane, engine, "CAVERN")
            self.assert_added_and_warped(pane.output())
            pane.press("q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()


    def play(self, prefix_bin=BIN, path=CONTRIB + ":/usr/bin:/bin"):
        """Runs mapjumper --play until the engine is on the level, then ends it with Ctrl-C:
        the exit status, and all that was written."""
        # As a shell runs it in the foreground: Ctrl-C reaches the program and the engine.
        run = on_terminal([prefix_bin, "--play"], self.dir, dict(self.env, PATH=path),
                          job_control=True)
        try:
            self.assertTrue(run.wait_output("startepisode"), run.output())
            self.assertFalse(run.ended(), run.output())
            run.press("C-c")
            return run.exit_status(), run.output()
        finally:
            run.close()
            run.remove_records()

    def test_play_runs_what_execute_wrote_and_ctrl_c_ends_it(self):
        # The add-ons are found by their names on disk, whatever their case.
        os.rename(os.path.join(self.dir, "CAVERN.WAD"), os.path.join(self.dir, "cavern.wad"))
        demo = tempfile.mkdtemp(prefix="mj-engine-demo-")
        subprocess.run([MAKER, demo], check=True)
        shutil.copy(os.path.join(demo, "HANGAR.WAD"), os.path.join(self.dir, "Hangar.wad"))
        shutil.rmtree(demo)
        with open(os.path.join(self.dir, "MAPJMP.DAT"), "wb") as f:
            f.write(catalogue())
        pane = Pane(BIN, self.dir, (), {"PATH": "/usr/bin:/bin"})
        try:
            pane.wait_text("HANGAR")
            pane.press("M", "Down", "M")  # HANGAR (E1M1) sorts first, then CAVERN (E2M4)
            self.assertEqual(warp_execute_and_quit(pane, self.dir, (2, 4)), 0)
        finally:
            pane.close()
            pane.remove_records()
        with open(os.path.join(self.dir, "W.BAT"), "rb") as f:
            self.assertEqual(f.read().split(b"\r\n")[1],
                             b"DOOM -DEVPARM -WARP 2 4 -FILE HANGAR.WAD CAVERN.WAD ")
        responses = [
            None,  # W.BAT as E wrote it
            b"-DEVPARM -WARP 2 4\r\n-FILE CAVERN.WAD HANGAR.WAD\r\n",  # through W.RSP
        ]
        for response in responses:
            if response:
                with open(os.path.join(self.dir, "W.BAT"), "wb") as f:
                    f.write(b"@ECHO OFF\r\nDOOM @W.RSP\r\n")
                with open(os.path.join(self.dir, "W.RSP"), "wb") as f:
                    f.write(response)
            status, output = self.play()
            self.assertIn(" adding cavern.wad", output, response)
            self.assertIn(" adding Hangar.wad", output, response)
            self.assertIn("startmap: 4  startepisode: 2", output, response)
            # Ctrl-C ended the game, which is the user's ending, not a failure to report.
            self.assertEqual(status, 128 + signal.SIGINT, output)
            self.assertNotIn("mapjumper:", output)

    def test_play_starts_the_port_with_nine_long_named_addons_and_the_warp(self):
        os.remove(os.path.join(self.dir, "CAVERN.WAD"))
        lines, real_names = nine_long_named_batch(self.dir)
        self.assertTrue(lines[1].startswith(b"DOOM @W.RSP MAPPAC~1.WAD "), lines)
        status, output = self.play()
        for name in NINE_LONG_NAMES:
            self.assertIn(" adding %s" % name, output)
        self.assertEqual(sorted(real_names.values()), NINE_LONG_NAMES)
        self.assertIn("startmap: 4  startepisode: 2", output)
        self.assertEqual(status, 128 + signal.SIGINT, output)

    def test_installed_it_plays_with_no_doom_on_path(self):
        prefix = tempfile.mkdtemp(prefix="mj-engine-prefix-")
        try:
            install = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                                     capture_output=True, text=True)
            self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
            program = os.path.join(prefix, "games", "mapjumper")
            self.assertTrue(os.access(os.path.join(prefix, "games", "mapjumper-doom"), os.X_OK))
            # No DOOM.WAD here: the game command finds Freedoom where Debian puts it.
            os.remove(os.path.join(self.dir, "DOOM.WAD"))
            with open(os.path.join(self.dir, "W.BAT"), "wb") as f:
                f.write(b"@ECHO OFF\r\nDOOM -DEVPARM -WARP 2 4 -FILE CAVERN.WAD\r\n")
            status, output = self.play(program, "/usr/bin:/bin")
            self.assertIn(" adding CAVERN.WAD", output)
            self.assertIn("startmap: 4  startepisode: 2", output)
            self.assertEqual(status, 128 + signal.SIGINT, output)
        finally:
            shutil.rmtree(prefix)


# The source ports of Debian 12 (the packages that provide doom-engine), each with what it writes
# once it is on the add-on's level. prboom-plus installs dsda-doom. Doomsday is left out: it
# needs OpenGL, and on a machine without a display it ends with signal 11 as soon as any level
# starts, with or without these words.
PORTS = [("chocolate-doom", "chocolate-doom", "startmap: 4  startepisode: 2"),
         ("crispy-doom", "crispy-doom", "P_SetupLevel: E2M4 (CAVERN.WAD)"),
         ("dsda-doom", "prboom-plus", "P_LoadNodes: trivial map"),  # CAVERN's E2M4
         ("woof", "woof-doom", "P_SetupLevel: E2M4 (CAVERN.WAD)")]


@skip_unless(os.path.exists(FREEDOOM), "freedoom")
class EveryDebianPort(unittest.TestCase):
    """contrib/DOOM's launch words against each port that is installed: each starts headless
    on the add-on at its warp, and none crashes (dsda-doom ends with signal 11 on -devparm,
    before it loads the level)."""

    def test_each_port_plays_the_addon_at_the_warp(self):
        game = tempfile.mkdtemp(prefix="mj-ports-game-")
        home = tempfile.mkdtemp(prefix="mj-ports-home-")
        try:
            subprocess.run([MAKER, game], check=True)  # CAVERN.WAD holds E2M4
            env = headless({"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"})
            tried = 0
            for port, package, on_level in PORTS:
                if not os.path.exists(os.path.join("/usr/games", port)):
                    print("skipped: %s is not installed (apt-get install %s)" % (port, package))
                    continue
                tried += 1
                run = on_terminal(["sh", os.path.join(CONTRIB, "DOOM"), "-DEVPARM", "-WARP",
                                   "2", "4", "-SKILL", "3", "-FILE", "CAVERN.WAD"], game,
                                  dict(env, MAPJUMPER_PORT=os.path.join("/usr/games", port)))
                try:
                    self.assertTrue(run.wait_output(on_level), (port, run.output()[-2000:]))
                    self.assertFalse(run.ended(), (port, run.output()[-2000:]))
                finally:
                    run.close()  # how a port takes Ctrl-C is its own affair
                    run.remove_records()
            if not tried:
                self.skipTest("no source port installed")
        finally:
            shutil.rmtree(game)
            shutil.rmtree(home)


# DOOM II's ports, each with what it writes once it has the add-on and is on its MAP07.
# dsda-doom says nothing of the map: it records a demo, whose header names the map it began on.
DOOM2_PORTS = [("chocolate-doom", "chocolate-doom", (" adding MAP07ADD.WAD",
                                                     "startmap: 7  startepisode: 1")),
               ("crispy-doom", "crispy-doom", ("P_SetupLevel: MAP07 (MAP07ADD.WAD)",)),
               ("dsda-doom", "prboom-plus", (" adding MAP07ADD.WAD",)),
               ("woof", "woof-doom", ("P_SetupLevel: MAP07 (MAP07ADD.WAD)",))]


@skip_unless(os.path.exists(FREEDOOM2), "freedoom")
class EveryDebianPortOnDoom2(unittest.TestCase):
    """A DOOM II add-on (Freedoom: Phase 2's MAP01 as MAP07) played at its map by each port that
    is installed, through the game command started as DOOM II's: installed as mapjumper-doom2,
    and put on PATH as DOOM2. Each starts on freedoom2.wad, found where Debian puts it beside
    freedoom1.wad, and warps with one number."""

    def setUp(self):
        self.game = tempfile.mkdtemp(prefix="mj-doom2-game-")
        self.home = tempfile.mkdtemp(prefix="mj-doom2-home-")
        doom2_addon(os.path.join(self.game, "MAP07ADD.WAD"), FREEDOOM2)
        self.installed, self.folder = install_doom2_commands(self.home)
        self.commands = [os.path.join(os.path.dirname(self.installed), "mapjumper-doom2"),
                         os.path.join(self.folder, "DOOM2")]
        self.env = headless({"PATH": "/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8"})
        self.demo = os.path.join(self.home, "map07")

    def tearDown(self):
        shutil.rmtree(self.game)
        shutil.rmtree(self.home)

    def installed_ports(self):
        """DOOM2_PORTS that are installed; those that are not are named."""
        found = []
        for port, package, on_level in DOOM2_PORTS:
            if os.path.exists(os.path.join("/usr/games", port)):
                found.append((port, on_level))
            else:
                print("skipped: %s is not installed (apt-get install %s)" % (port, package))
        if not found:
            self.skipTest("no source port installed")
        return found

    def assert_on_map07(self, run, what, on_level, records, interrupt):
        """The port on freedoom2.wad, on the add-on's MAP07, and playing it; a recorded demo
        (written when `interrupt` ends the port) begins on MAP07."""
        try:
            for line in (" adding " + FREEDOOM2,) + on_level:
                self.assertTrue(run.wait_output(line), (what, line, run.output()[-2000:]))
            # On the level, and playing it: the port is still running a while later.
            time.sleep(3)
            self.assertFalse(run.ended(), (what, run.output()[-2000:]))
            if records:
                # Ended by Ctrl-C, the port writes the demo: the DOOM 1.9 header (version,
                # skill, episode, map), then the tics played.
                interrupt(run)
                run.exit_status()
                with open(self.demo + ".lmp", "rb") as f:
                    recorded = f.read()
                self.assertEqual(recorded[2:4], bytes([1, 7]), what)
                self.assertGreater(len(recorded), 13 + 4 + 1, what)
                os.remove(self.demo + ".lmp")
        finally:
            run.close()  # how a port takes Ctrl-C is its own affair
            run.remove_records()

    def test_each_port_plays_the_addon_at_its_map_on_freedoom2(self):
        for tried, (port, on_level) in enumerate(self.installed_ports()):
            command = self.commands[tried % 2]
            words = ["-WARP", "7", "-SKILL", "3", "-FILE", "MAP07ADD.WAD", "-nosound"]
            records = port == "dsda-doom"
            if records:
                words += ["-complevel", "2", "-record", self.demo]
            run = on_terminal(["sh", command] + words, self.game,
                              dict(self.env, MAPJUMPER_PORT=os.path.join("/usr/games", port)))
            self.assert_on_map07(run, (port, command), on_level, records,
                                 lambda run: run.signal(signal.SIGINT))

    def recording_dsda_doom(self):
        """dsda-doom, under its own name in a folder of this test's, adding the words that
        make it record a demo: --play passes W.BAT's words alone, and only the demo shows the
        map dsda-doom began on."""
        folder = os.path.join(self.home, "recording")
        os.makedirs(folder, exist_ok=True)
        port = os.path.join(folder, "dsda-doom")
        with open(port, "w") as f:
            f.write('#!/bin/sh\nexec /usr/games/dsda-doom "$@" -complevel 2 -record %s\n'
                    % shlex.quote(self.demo))
        os.chmod(port, 0o755)
        return port

    def test_play_of_what_execute_wrote_starts_each_port_at_its_map(self):
        doom2_batch(self.game)
        # The installed program finds mapjumper-doom2 beside it; the built one, DOOM2 on PATH.
        ways = [(self.installed, "/usr/bin:/bin"), (BIN, self.folder + ":/usr/bin:/bin")]
        for tried, (port, on_level) in enumerate(self.installed_ports()):
            program, path = ways[tried % 2]
            records = port == "dsda-doom"
            pinned = self.recording_dsda_doom() if records else os.path.join("/usr/games", port)
            # As a shell runs it in the foreground: Ctrl-C reaches the program and the port.
            run = on_terminal([program, "--play"], self.game,
                              dict(self.env, PATH=path, MAPJUMPER_PORT=pinned),
                              job_control=True)
            self.assert_on_map07(run, (port, program), on_level, records,
                                 lambda run: run.press("C-c"))


XVFB = shutil.which("Xvfb", path="/usr/bin:/bin")


@skip_unless(os.path.exists(CHOCOLATE) and os.path.exists(FREEDOOM) and
             os.path.exists(FREEDOOM2), "chocolate-doom freedoom")
@skip_unless(XVFB, "xvfb")
class BothGamesUnderADisplay(unittest.TestCase):
    """A folder as a Debian player has it: Freedoom's two IWADs, a DOOM add-on and a DOOM II
    add-on. The random run's add-on choice starts Chocolate Doom in a window of a display of
    the test's own (Xvfb) on freedoom2.wad at the add-on's MAP07."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mj-display-game-")
        self.home = tempfile.mkdtemp(prefix="mj-display-home-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.addCleanup(shutil.rmtree, self.home)
        for iwad in (FREEDOOM, FREEDOOM2):
            os.symlink(iwad, os.path.join(self.dir, os.path.basename(iwad)))
        subprocess.run([MAKER, "--wad", os.path.join(self.dir, "CAVERN.WAD"), "E2M4"],
                       check=True)
        doom2_addon(os.path.join(self.dir, "MAP07ADD.WAD"), FREEDOOM2)
        with open(os.path.join(self.dir, "MAPJMP.DAT"), "wb") as f:
            f.write(catalogue())
        # Xvfb takes a free display number and writes it once it takes connections.
        ready, told = os.pipe()
        self.xvfb = subprocess.Popen([XVFB, "-displayfd", str(told), "-screen", "0",
                                      "640x480x24", "-nolisten", "tcp"], pass_fds=(told,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.terminate)
        os.close(told)
        with os.fdopen(ready) as f:
            number = f.readline().strip()
        if not number:
            self.fail("Xvfb ended before it took connections")
        self.display = ":" + number

    def test_both_are_listed_and_the_random_run_starts_the_doom2_one_at_its_map(self):
        pane = Pane(BIN, self.dir, (), {"PATH": "/usr/bin:/bin"})
        try:
            lines = pane.wait_text("MAP07ADD MP07")
            pane.wait_text("CAVERN   E2M4")
            self.assertNotIn("FREEDOOM", "".join(pane.lines()), lines)
            pane.press("q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()
        # The draw is the program's own: with the DOOM add-on gone, the DOOM II one is drawn.
        os.remove(os.path.join(self.dir, "CAVERN.WAD"))
        _, folder = install_doom2_commands(self.home)
        env = {"PATH": folder + ":/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8",
               "DISPLAY": self.display, "SDL_AUDIODRIVER": "dummy",
               "MAPJUMPER_PORT": CHOCOLATE}
        pane = on_terminal([BIN], self.dir, env)
        try:
            pane.wait_text("MAP07ADD MP07")
            pane.wait_for(lambda l: "CAVERN" not in "".join(l), what="CAVERN gone")
            pane.press("r")
            pane.wait_text("Run A Random Episode/Mission From:")
            pane.press("3")
            engine = random_run_engine(pane, "chocolate-doom")
            for line in (" adding freedoom2.wad", " adding MAP07ADD.WAD",
                         "startmap: 7  startepisode: 1"):
                self.assertTrue(pane.wait_output(line, 20), (line, pane.output()[-2000:]))
            time.sleep(2)
            self.assertEqual(process_name(engine), "chocolate-doom", pane.output()[-2000:])
            end_engine_and_see_the_list(pane, engine, "MAP07ADD MP07")
            pane.press("q", "y")
            self.assertEqual(pane.exit_status(), 0)
        finally:
            pane.close()
            pane.remove_records()


# A stand-in for DOS DOOM (DOOM.COM) or DOOM II (DOOM2.COM): writes its command tail (the
# length byte at offset 80h of its PSP, then the tail) to TAIL.TXT and exits. Hand-assembled 8086 code; a .COM file is loaded at offset 100h.
TAIL_COM = bytes([
    0xB4, 0x3C,              # 100 mov ah,3Ch        ; create file
    0x31, 0xC9,              # 102 xor cx,cx         ;   no attributes
    0xBA, 0x24, 0x01,        # 104 mov dx,124h       ;   the name below
    0xCD, 0x21,              # 107 int 21h
    0x72, 0x14,              # 109 jc 11Fh           ; failed: just exit
    0x89, 0xC3,              # 10B mov bx,ax         ; the handle
    0xB4, 0x40,              # 10D mov ah,40h        ; write
    0x31, 0xC9,              # 10F xor cx,cx
    0x8A, 0x0E, 0x80, 0x00,  # 111 mov cl,[80h]      ;   the tail's length
    0x41,                    # 115 inc cx            ;   and the length byte itself
    0xBA, 0x80, 0x00,        # 116 mov dx,80h        ;   from offset 80h
    0xCD, 0x21,              # 119 int 21h
    0xB4, 0x3E,              # 11B mov ah,3Eh        ; close
    0xCD, 0x21,              # 11D int 21h
    0xB8, 0x00, 0x4C,        # 11F mov ax,4C00h      ; exit with status 0
    0xCD, 0x21,              # 122 int 21h
]) + b"TAIL.TXT\0"           # 124
assert TAIL_COM.index(b"TAIL.TXT") == 0x24

DOSBOX_CONF = b"""[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
[midi]
mpu401=none
mididevice=none
"""


@skip_unless(DOSBOX, "dosbox")
class DosBoxHeadless(FolderFiles, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mj-dosbox-game-")
        self.home = tempfile.mkdtemp(prefix="mj-dosbox-home-")
        self.panes = []

    def tearDown(self):
        for pane in self.panes:
            pane.close()
            pane.remove_records()
        shutil.rmtree(self.dir)
        shutil.rmtree(self.home)

    def run_batch(self, program="DOOM"):
        """Runs W.BAT in DOSBox with the stand-in as `program` (DOOM, or DOOM2 for DOOM II),
        alone in the folder; the command tail it was given."""
        self.write(program + ".COM", TAIL_COM)
        conf = os.path.join(self.home, "dosbox.conf")
        with open(conf, "wb") as f:
            f.write(DOSBOX_CONF)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "SDL_VIDEODRIVER": "dummy",
               "SDL_AUDIODRIVER": "dummy"}
        run = subprocess.run([DOSBOX, "-conf", conf, "-c", "mount c %s" % self.dir, "-c", "c:",
                              "-c", "call W.BAT", "-c", "exit"], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        tail = self.read("TAIL.TXT")
        self.assertEqual(tail[0], len(tail) - 1)
        return tail[1:]

    def batch_from_mapjumper(self, names, warp):
        """Marks every add-on, sets the warp (episode and mission up from 1-1), Execute."""
        for name in names:
            subprocess.run([MAKER, "--wad", os.path.join(self.dir, name), "E1M1"], check=True)
        with open(os.path.join(self.dir, "MAPJMP.DAT"), "wb") as f:
            f.write(catalogue())
        pane = Pane(BIN, self.dir, (), {"PATH": "/usr/bin:/bin"})
        self.panes.append(pane)
        pane.wait_text("A·About")
        pane.wait_text(names[-1][:-4])
        for i in range(len(names)):
            pane.press("M", "Down")
        self.assertEqual(warp_execute_and_quit(pane, self.dir, warp), 0)
        return self.read("W.BAT").split(b"\r\n")

    def test_a_short_line_of_w_bat_reaches_doom_whole(self):
        names = ["@RESP.WAD", "ALPHA.WAD", "-X.WAD"]
        lines = self.batch_from_mapjumper(names, (2, 4))
        self.assertEqual(lines[1], b"DOOM -DEVPARM -WARP 2 4 -FILE .\\-X.WAD .\\@RESP.WAD "
                                   b"ALPHA.WAD ")
        # DOS hands over everything after DOOM; DOSBox's shell drops the blank at the end.
        self.assertEqual(self.run_batch(), lines[1][len(b"DOOM"):].rstrip(b" "))

    def test_the_doom2_line_execute_wrote_reaches_doom2_whole(self):
        # A DOOM II add-on warped to MAP07: DOS finds DOOM2.COM, which gets the one-number warp.
        subprocess.run([MAKER, "--wad", os.path.join(self.dir, "MAP07ADD.WAD"), "MAP07"],
                       check=True)
        line = doom2_batch(self.dir).split(b"\r\n")[1]
        self.assertEqual(self.run_batch("DOOM2"), line[len(b"DOOM2"):].rstrip(b" "))

    def test_dos_cuts_a_command_tail_at_126_bytes(self):
        # What W.RSP is for: line 2 with the warp and 9 eight-character names is 147 bytes.
        line = b"DOOM -DEVPARM -WARP 2 4 -FILE " + b"".join(b"LONGNAM%d.WAD " % i
                                                         for i in range(1, 10))
        self.assertEqual(len(line), 147)
        self.write("W.BAT", b"@ECHO OFF\r\n" + line + b"\r\n")
        tail = self.run_batch()
        self.assertEqual(tail, line[4:4 + 126])
        self.assertTrue(tail.endswith(b"LONGNAM8."))

    def test_nine_long_named_addons_and_the_warp_reach_doom_whole(self):
        # Their short names hold "~", which ends a word in DOOM's reading of W.RSP: W.RSP holds
        # the words before them, and line 2 carries them after @W.RSP, within DOS's tail.
        lines, real_names = nine_long_named_batch(self.dir)
        shorts = [b"MAPPAC~%d.WAD" % i for i in range(1, 10)]
        self.assertEqual(lines[1], b"DOOM @W.RSP " + b" ".join(shorts))
        self.assertLessEqual(len(lines[1]) - len(b"DOOM"), 126)
        tail = self.run_batch()
        self.assertEqual(tail, lines[1][len(b"DOOM"):])
        words = doom_words(tail, self.read("W.RSP"))
        self.assertEqual(words, [b"-DEVPARM", b"-WARP", b"2", b"4", b"-FILE"] + shorts)
        # Each short name is the add-on of that name, in the order of the real names.
        self.assertEqual([real_names[w.decode()] for w in shorts], NINE_LONG_NAMES)

    def test_a_long_line_goes_to_w_rsp_and_arrives_whole(self):
        names = ["LONGNAM%d.WAD" % i for i in range(1, 10)]
        lines = self.batch_from_mapjumper(names, (2, 4))
        self.assertEqual(lines[1], b"DOOM @W.RSP")
        self.assertEqual(self.run_batch(), b" @W.RSP")
        words = self.read("W.RSP").split()
        self.assertEqual(words, [b"-DEVPARM", b"-WARP", b"2", b"4", b"-FILE"] +
                         [n.encode() for n in names])


if __name__ == "__main__":
    unittest.main()
