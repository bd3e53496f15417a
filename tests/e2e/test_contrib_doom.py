"""contrib/DOOM, the game command, with stand-in ports: which port it starts, on which IWAD,
with which of the launch words."""

import os
import shutil
import subprocess
import tempfile
import unittest

from fixture import tools_path

HERE = os.path.dirname(os.path.abspath(__file__))
CONTRIB_DOOM = os.path.join(HERE, "..", "..", "contrib", "DOOM")


class ContribDoom(unittest.TestCase):
    def setUp(self):
        self.game = tempfile.mkdtemp(prefix="mj-contrib-game-")
        self.bin = tempfile.mkdtemp(prefix="mj-contrib-bin-")
        self.log = os.path.join(self.bin, "log")
        port = os.path.join(self.bin, "chocolate-doom")
        with open(port, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "[%s]" "$a"; done > "$PORT_LOG"\n')
        os.chmod(port, 0o755)
        # Only the stand-in ports and the tools the script calls are on the PATH: no port or
        # doom alternative of this machine's is found there.
        self.path = self.bin + ":" + tools_path(os.path.join(self.bin, "tools"))
        # Where the save folders of the add-ons go.
        self.data = os.path.join(self.bin, "data")

    def tearDown(self):
        shutil.rmtree(self.game)
        shutil.rmtree(self.bin)

    def run_doom(self, *args, env=None, name=None):
        """contrib/DOOM run with `args`; by a link called `name` when one is given."""
        script = CONTRIB_DOOM
        if name:
            script = os.path.join(self.bin, "names", name)
            os.makedirs(os.path.dirname(script), exist_ok=True)
            if not os.path.lexists(script):
                os.symlink(os.path.abspath(CONTRIB_DOOM), script)
        variables = {"PATH": self.path, "PORT_LOG": self.log,
                     "MAPJUMPER_GAMES": os.path.join(self.bin, "no-games"), "DISPLAY": ":0",
                     "MAPJUMPER_IWAD_FOLDERS": os.path.join(self.bin, "no-iwads"),
                     "XDG_DATA_HOME": self.data}
        variables.update(env or {})
        variables = {k: v for k, v in variables.items() if v is not None}
        return subprocess.run(["sh", script] + list(args), cwd=self.game, env=variables,
                              capture_output=True, text=True)

    def stand_in_ports(self, *names):
        """A games folder of stand-in ports by these names, each writing its own name and its
        arguments to the log; the PATH's stand-in is taken away. The folder."""
        os.remove(os.path.join(self.bin, "chocolate-doom"))
        games = os.path.join(self.bin, "games")
        os.mkdir(games)
        fake = ('#!/bin/sh\nprintf "%s" "${0##*/}" > "$PORT_LOG"\n'
                'for a in "$@"; do printf "[%s]" "$a"; done >> "$PORT_LOG"\n')
        for name in names:
            with open(os.path.join(games, name), "w") as f:
                f.write(fake)
            os.chmod(os.path.join(games, name), 0o755)
        return games

    def saves(self, name):
        return os.path.join(self.data, "mapjumper", "saves", name)

    def iwad_arguments(self):
        with open(self.log) as f:
            return f.read().split("]")[1][1:]

    def test_starts_the_port_on_the_iwad_with_the_launch_words(self):
        open(os.path.join(self.game, "DOOM.WAD"), "w").close()
        run = self.run_doom("-DEVPARM", "-WARP", "2", "4", "-FILE", "A(B).WAD")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.log) as f:
            self.assertEqual(f.read(), "[-iwad][DOOM.WAD][-DEVPARM][-WARP][2][4][-FILE][A(B).WAD]"
                                       "[-dehlump][-savedir][%s]" % self.saves("A(B).WAD"))

    def test_says_what_is_missing(self):
        run = self.run_doom("-FILE", "X.WAD")
        self.assertEqual(run.returncode, 1)
        self.assertIn("no DOOM.WAD, DOOM1.WAD or FREEDOOM1.WAD", run.stderr)
        open(os.path.join(self.game, "DOOM.WAD"), "w").close()
        run = self.run_doom(env={"DISPLAY": None})
        self.assertEqual(run.returncode, 1)
        self.assertIn("no display to show the game on", run.stderr)
        self.assertFalse(os.path.exists(self.log))  # the port was not started
        os.remove(os.path.join(self.bin, "chocolate-doom"))
        run = self.run_doom()
        self.assertEqual(run.returncode, 1)
        self.assertIn("no source port found", run.stderr)
        run = self.run_doom(env={"MAPJUMPER_PORT": "prboom-plus"})
        self.assertEqual(run.returncode, 1)
        self.assertIn("prboom-plus (MAPJUMPER_PORT) was not found: looked for prboom-plus or "
                      "dsda-doom (the program of the package prboom-plus) on PATH and in ",
                      run.stderr)

    def test_the_name_it_is_started_by_picks_the_game_and_its_iwad(self):
        for name in ("DOOM.WAD", "freedoom2.wad", "Doom2.Wad", "tnt.wad"):
            open(os.path.join(self.game, name), "w").close()
        cases = [
            # (the name it is started by, MAPJUMPER_IWAD, the IWAD taken or what it says)
            ("DOOM2", None, "Doom2.Wad"),
            ("doom2", None, "Doom2.Wad"),
            ("mapjumper-doom2", None, "Doom2.Wad"),
            ("Mapjumper-Doom2", None, "Doom2.Wad"),
            ("DOOM", None, "DOOM.WAD"),
            ("mapjumper-doom", None, "DOOM.WAD"),
            ("DOOM22", None, "DOOM.WAD"),
            ("DOOM2", "TNT.WAD", "tnt.wad"),  # named, in any case
            ("DOOM2", "freedoom2.wad", "freedoom2.wad"),
            ("DOOM2", "doom.wad", "Doom2.Wad"),  # DOOM's IWAD is left to DOOM
            ("DOOM", "tnt.wad", "DOOM.WAD"),  # and DOOM II's to DOOM II
            ("DOOM2", "plutonia.wad", "no PLUTONIA.WAD (MAPJUMPER_IWAD) in "),
            # Freedoom is offered only for what it holds.
            ("DOOM2", "plutonia.wad", "(Freedoom has no PLUTONIA.WAD: put your copy of it in "),
            ("DOOM", "heretic.wad", "MAPJUMPER_IWAD names heretic.wad, which is none of "),
        ]
        for name, named, expected in cases:
            run = self.run_doom("-WARP", "7", env={"MAPJUMPER_IWAD": named}, name=name)
            if expected.lower().endswith(".wad"):
                self.assertEqual(run.returncode, 0, (name, named, run.stderr))
                with open(self.log) as f:
                    self.assertEqual(f.read(), "[-iwad][%s][-WARP][7]" % expected, (name, named))
            else:
                self.assertEqual(run.returncode, 1, (name, named))
                self.assertIn(expected, run.stderr, (name, named))
        # With no IWAD of its game, each names its own; DOOM's says what DOOM II add-ons need.
        for name in ("Doom2.Wad", "freedoom2.wad"):
            os.remove(os.path.join(self.game, name))
        run = self.run_doom(name="DOOM2")
        self.assertEqual(run.returncode, 1)
        self.assertIn("DOOM2: no DOOM2.WAD or FREEDOOM2.WAD, which DOOM II add-ons need, in ",
                      run.stderr)
        os.remove(os.path.join(self.game, "DOOM.WAD"))
        run = self.run_doom()
        self.assertIn("no DOOM.WAD, DOOM1.WAD or FREEDOOM1.WAD in ", run.stderr)
        self.assertIn("(DOOM II add-ons are played on DOOM2.WAD or FREEDOOM2.WAD)", run.stderr)

    def test_finds_the_port_in_the_games_folder(self):
        games = os.path.join(self.bin, "games")
        os.mkdir(games)
        os.rename(os.path.join(self.bin, "chocolate-doom"), os.path.join(games, "crispy-doom"))
        open(os.path.join(self.game, "doom1.wad"), "w").close()
        run = self.run_doom("-FILE", "A.WAD", env={"MAPJUMPER_GAMES": "relative:" + games})
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.log) as f:
            self.assertEqual(f.read(), "[-iwad][doom1.wad][-FILE][A.WAD][-savedir][%s]"
                             % self.saves("A.WAD"))

    def test_iwad_search_order(self):
        # Folders holding IWADs, then where DOOM must take its IWAD from, as source ports do.
        def place(*parts):
            return os.path.join(self.game, *parts)

        for folder, names in {"waddir": ["FreeDoom1.wad"], "p1": ["other.wad"],
                              "p2": ["Doom.Wad", "doom1.wad"], "p3": ["freedoom1.wad"]}.items():
            os.mkdir(place(folder))
            for name in names:
                open(place(folder, name), "w").close()
        cases = [
            # (files in the current directory, DOOMWADDIR, DOOMWADPATH, the IWAD taken)
            (["dOOm1.Wad", "DOOM.wad"], place("waddir"), place("p2"), "DOOM.wad"),
            (["Doom1.WAD"], place("waddir"), place("p2"), "Doom1.WAD"),
            ([], place("waddir"), place("p2"), place("waddir", "FreeDoom1.wad")),
            ([], place("p1"), ":rel:%s:%s" % (place("p1"), place("p2")), place("p2", "Doom.Wad")),
            ([], None, place("p3", "freedoom1.wad") + ":" + place("p2"),
             place("p3", "freedoom1.wad")),
        ]
        for here, waddir, wadpath, expected in cases:
            for name in here:
                open(place(name), "w").close()
            env = {k: v for k, v in (("DOOMWADDIR", waddir), ("DOOMWADPATH", wadpath)) if v}
            run = self.run_doom("-FILE", "A.WAD", env=env)
            self.assertEqual(run.returncode, 0, (here, run.stderr))
            self.assertEqual(self.iwad_arguments(), expected, here)
            for name in here:
                os.remove(place(name))
        run = self.run_doom(env={"DOOMWADDIR": place("p1"), "DOOMWADPATH": place("p1")})
        self.assertEqual(run.returncode, 1)
        self.assertIn("no DOOM.WAD, DOOM1.WAD or FREEDOOM1.WAD", run.stderr)

    def test_iwads_in_the_shared_folders_where_the_ports_look(self):
        def place(*parts):
            return os.path.join(self.game, *parts)

        for folder, name in (("home", "FREEDOOM1.WAD"), ("local", "doom1.wad"),
                             ("system", "freedoom1.wad"), ("waddir", "other.wad")):
            os.makedirs(place(folder, "games", "doom"))
            open(place(folder, "games", "doom", name), "w").close()
        shared = ":".join(place(f, "games", "doom") for f in ("home", "local", "system"))
        cases = [
            # (files in the current directory, shared folders, the IWAD taken)
            (["freedoom1.wad"], shared, "freedoom1.wad"),
            ([], shared, place("home", "games", "doom", "FREEDOOM1.WAD")),
            ([], ":rel:" + shared.split(":", 1)[1], place("local", "games", "doom", "doom1.wad")),
            ([], place("system", "games", "doom"),
             place("system", "games", "doom", "freedoom1.wad")),
        ]
        for here, folders, expected in cases:
            for name in here:
                open(place(name), "w").close()
            run = self.run_doom("-FILE", "A.WAD", env={"MAPJUMPER_IWAD_FOLDERS": folders,
                                                       "DOOMWADDIR": place("waddir")})
            self.assertEqual(run.returncode, 0, (here, run.stderr))
            self.assertEqual(self.iwad_arguments(), expected, (here, folders))
            for name in here:
                os.remove(place(name))
        # By default the first shared folder is the XDG data home's.
        run = self.run_doom("-FILE", "A.WAD", env={
            "MAPJUMPER_IWAD_FOLDERS": None, "XDG_DATA_HOME": place("home"), "HOME": "/nowhere"})
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.iwad_arguments(), place("home", "games", "doom", "FREEDOOM1.WAD"))
        run = self.run_doom(env={"MAPJUMPER_IWAD_FOLDERS": place("waddir")})
        self.assertEqual(run.returncode, 1)
        self.assertIn("or %s (apt-get install freedoom)" % place("waddir"), run.stderr)

    def test_each_port_gets_the_words_it_takes(self):
        games = self.stand_in_ports("chocolate-doom", "crispy-doom", "dsda-doom", "woof",
                                    "doomsday-2.3.1", "doomsday-compat", "gzdoom")
        os.symlink("doomsday-2.3.1", os.path.join(games, "doomsday"))
        os.symlink("dsda-doom", os.path.join(games, "prboom-plus"))
        open(os.path.join(self.game, "DOOM.WAD"), "w").close()
        words = ["-DEVPARM", "-WARP", "2", "4", "-SKILL", "3", "-FILE", "A.WAD"]
        kept = "[-iwad][DOOM.WAD][-DEVPARM][-WARP][2][4][-SKILL][3][-FILE][A.WAD]"
        # chocolate-doom loads the add-on's DEHACKED lump on -dehlump alone; each port but
        # dsda-doom (which keeps a folder per set of WADs) is given the add-on's save folder.
        saves = self.saves("A.WAD")
        chocolate = kept + "[-dehlump][-savedir][%s]" % saves
        crispy = kept + "[-savedir][%s]" % saves
        woof = kept + "[-save][%s]" % saves
        dropped = "[-iwad][DOOM.WAD][-WARP][2][4][-SKILL][3][-FILE][A.WAD]"
        doomsday = "[-iwad][%s][-game][doom1-ultimate][-WARP][2][4][-SKILL][3][-FILE][A.WAD]" % (
            os.path.realpath(self.game))
        cases = [
            # (MAPJUMPER_PORT, where Debian's doom alternative leads, the program run and words)
            ("chocolate-doom", None, "chocolate-doom" + chocolate),
            ("crispy-doom", None, "crispy-doom" + crispy),
            ("woof", None, "woof" + woof),
            ("gzdoom", None, "gzdoom" + kept),
            ("dsda-doom", None, "dsda-doom" + dropped),
            ("prboom-plus", None, "prboom-plus" + dropped),
            ("doomsday", None, "doomsday" + doomsday),
            (None, "dsda-doom", "dsda-doom" + dropped),
            (None, "doomsday-compat", "doomsday" + doomsday),
            (None, "crispy-doom", "crispy-doom" + crispy),
            (None, None, "chocolate-doom" + chocolate),  # no alternative: the first port
        ]
        for port, alternative, expected in cases:
            doom = os.path.join(games, "doom")
            if os.path.lexists(doom):
                os.remove(doom)
            if alternative:
                os.symlink(alternative, doom)
            run = self.run_doom(*words, env={"MAPJUMPER_PORT": port, "MAPJUMPER_GAMES": games})
            self.assertEqual(run.returncode, 0, (port, alternative, run.stderr))
            with open(self.log) as f:
                self.assertEqual(f.read(), expected, (port, alternative))
        # A Debian package's name starts its program; Doomsday is told the DOOM II game.
        os.remove(os.path.join(games, "prboom-plus"))
        open(os.path.join(self.game, "FREEDOOM2.WAD"), "w").close()
        cases = [
            ("prboom-plus", "DOOM", "dsda-doom" + dropped),
            ("woof-doom", "DOOM", "woof" + woof),
            ("doomsday", "DOOM2", "doomsday" + doomsday.replace("doom1-ultimate",
                                                                 "doom2-freedoom")),
        ]
        for port, name, expected in cases:
            run = self.run_doom(*words, env={"MAPJUMPER_PORT": port, "MAPJUMPER_GAMES": games},
                                name=name)
            self.assertEqual(run.returncode, 0, (port, run.stderr))
            with open(self.log) as f:
                self.assertEqual(f.read(), expected, port)

    def test_a_mission_is_played_on_its_iwad_or_told_to_the_port(self):
        games = self.stand_in_ports("chocolate-doom", "crispy-doom", "dsda-doom", "woof",
                                    "gzdoom")
        home = os.path.join(self.bin, "home")
        links = os.path.join(home, ".local", "state", "mapjumper", "iwads")
        shared = os.path.join(self.bin, "shared")
        os.makedirs(shared)

        def here(name):
            return os.path.join(self.game, name)

        cases = [
            # (IWADs in the folder, in the shared folder, MAPJUMPER_MISSION, the port, the name
            #  started by, MAPJUMPER_IWAD, the port's words or what is said; a link's target)
            (["DOOM2.WAD", "TNT.WAD"], [], "tnt", "chocolate-doom", "DOOM2", None,
             "chocolate-doom[-iwad][TNT.WAD][-pack][tnt][-WARP][1]", None),
            (["DOOM2.WAD", "freedoom2.wad"], [], "tnt", "crispy-doom", "DOOM2", None,
             "crispy-doom[-iwad][freedoom2.wad][-pack][tnt][-WARP][1]", None),
            (["DOOM2.WAD", "freedoom2.wad"], ["TNT.WAD"], "TNT", "chocolate-doom", "DOOM2", None,
             "chocolate-doom[-iwad][%s][-pack][tnt][-WARP][1]" % os.path.join(shared, "TNT.WAD"),
             None),
            (["freedoom2.wad"], [], "plutonia", "woof", "mapjumper-doom2", None,
             "woof[-iwad][%s][-WARP][1]" % os.path.join(links, "plutonia.wad"),
             here("freedoom2.wad")),
            (["TNT.WAD"], [], "tnt", "dsda-doom", "DOOM2", None,
             "dsda-doom[-iwad][%s][-WARP][1]" % os.path.join(links, "tnt.wad"), here("TNT.WAD")),
            (["tnt.wad"], [], "tnt", "woof", "DOOM2", None, "woof[-iwad][tnt.wad][-WARP][1]",
             None),
            (["TNT.WAD"], [], "tnt", "gzdoom", "DOOM2", None, "gzdoom[-iwad][TNT.WAD][-WARP][1]",
             None),
            (["freedoom2.wad"], [], "tnt", "gzdoom", "DOOM2", None,
             "DOOM2: gzdoom cannot be told to play TNT: Evilution on FREEDOOM2.WAD: it needs "
             "TNT.WAD, which is not in ", None),
            (["DOOM2.WAD", "PLUTONIA.WAD"], [], "tnt", "chocolate-doom", "DOOM2", None,
             "DOOM2: no TNT.WAD, which TNT: Evilution add-ons need, nor FREEDOOM2.WAD, which can "
             "stand in for it, in ", None),
            (["DOOM2.WAD", "TNT.WAD"], [], "tnt", "chocolate-doom", "DOOM2", "doom2.wad",
             "chocolate-doom[-iwad][DOOM2.WAD][-pack][tnt][-WARP][1]", None),
            (["DOOM.WAD", "TNT.WAD"], [], "tnt", "chocolate-doom", "DOOM", None,
             "chocolate-doom[-iwad][DOOM.WAD][-WARP][1]", None),
            (["DOOM2.WAD", "TNT.WAD"], [], "", "woof", "DOOM2", None,
             "woof[-iwad][DOOM2.WAD][-WARP][1]", None),
            (["DOOM2.WAD"], [], "evilution", "chocolate-doom", "DOOM2", None,
             "DOOM2: MAPJUMPER_MISSION is evilution, which is neither tnt nor plutonia", None),
        ]
        for folder, elsewhere, mission, port, name, named, expected, target in cases:
            for iwad in folder:
                open(here(iwad), "w").close()
            for iwad in elsewhere:
                open(os.path.join(shared, iwad), "w").close()
            run = self.run_doom("-WARP", "1", name=name, env={
                "MAPJUMPER_PORT": port, "MAPJUMPER_GAMES": games, "MAPJUMPER_MISSION": mission,
                "MAPJUMPER_IWAD": named, "MAPJUMPER_IWAD_FOLDERS": shared, "HOME": home})
            what = (folder, elsewhere, mission, port, name)
            if expected.startswith(port):
                self.assertEqual(run.returncode, 0, (what, run.stderr))
                with open(self.log) as f:
                    self.assertEqual(f.read(), expected, what)
            else:
                self.assertEqual(run.returncode, 1, what)
                self.assertIn(expected, run.stderr, what)
            if target:
                link = os.path.join(links, os.path.basename(expected.split("][")[1]))
                self.assertEqual(os.readlink(link), os.path.realpath(target), what)
                self.assertEqual(os.stat(links).st_mode & 0o777, 0o700, what)
                self.assertEqual(os.listdir(links), [os.path.basename(link)], what)  # no leftover
                shutil.rmtree(links)
            for iwad in folder:
                os.remove(here(iwad))
            for iwad in elsewhere:
                os.remove(os.path.join(shared, iwad))
            if os.path.exists(self.log):
                os.remove(self.log)

    def fake_ports(self):
        """Stand-ins for the four ports in a games folder of their own (nothing else is found
        there), each writing its name and its words; the folder."""
        games = os.path.join(self.bin, "ports")
        os.makedirs(games, exist_ok=True)
        if os.path.exists(os.path.join(self.bin, "chocolate-doom")):
            os.remove(os.path.join(self.bin, "chocolate-doom"))  # the one on the PATH
        fake = ('#!/bin/sh\nprintf "%s" "${0##*/}" > "$PORT_LOG"\n'
                'for a in "$@"; do printf "[%s]" "$a"; done >> "$PORT_LOG"\n')
        for name in ("chocolate-doom", "crispy-doom", "dsda-doom", "woof"):
            with open(os.path.join(games, name), "w") as f:
                f.write(fake)
            os.chmod(os.path.join(games, name), 0o755)
        return games

    def port_run(self, port, *words, env=None):
        """contrib/DOOM run with `words` on the stand-in `port`: the run, and what the port got
        (its name and words), or None when it was not started."""
        if os.path.exists(self.log):
            os.remove(self.log)
        variables = {"MAPJUMPER_PORT": port, "MAPJUMPER_GAMES": self.fake_ports()}
        variables.update(env or {})
        run = self.run_doom(*words, env=variables)
        if not os.path.exists(self.log):
            return run, None
        with open(self.log) as f:
            return run, f.read()

    def test_dos_words_become_one_group_of_each_kind_in_words_every_port_takes(self):
        open(os.path.join(self.game, "DOOM.WAD"), "w").close()
        for name in ("A.DEH", "b.bex", "r1.deh"):
            open(os.path.join(self.game, name), "w").close()
        with open(os.path.join(self.game, "W.RSP"), "wb") as f:
            # DOOM splits a response file at every byte outside '!' to 'z'.
            f.write(b"-DEVPARM\r\n-WARP 2 4 -FILE R1.WAD\tR2.WAD|-DEH r1.deh\r\n")
        saves = "[-savedir][%s]" % self.saves("A.WAD")
        cases = [
            # (the launch words, what each port gets after the IWAD: chocolate-doom's, then
            # crispy-doom's where they differ, dsda-doom's and woof's)
            (["-WARP", "7", "-FILE", "A.WAD", "-SKILL", "4", "-file", "B.WAD", "-NOSOUND"],
             "[-WARP][7][-SKILL][4][-NOSOUND][-FILE][A.WAD][B.WAD]"),
            (["-FILE", "A.WAD", "-DEH", "A.DEH", "-BEX", "b.bex", "-FAST"],
             "[-FAST][-FILE][A.WAD][-deh][A.DEH][b.bex]"),
            (["-deh", "A.DEH", "-WARP", "1", "1"], "[-WARP][1][1][-deh][A.DEH]"),
            (["-FAST", "@W.RSP", "-RESPAWN", "@OTHER"],
             "[-FAST][-DEVPARM][-WARP][2][4][-RESPAWN][@OTHER][-FILE][R1.WAD][R2.WAD]"
             "[-deh][r1.deh]"),
        ]
        for words, expected in cases:
            first = next((words[i + 1] for i, w in enumerate(words) if w.upper() == "-FILE"),
                         "R1.WAD")
            saves = self.saves(first)
            dehlump = "[-dehlump]" if "-FILE" in expected else ""
            folder = lambda option: "[%s][%s]" % (option, saves) if "-FILE" in expected else ""
            devparm_dropped = expected.replace("[-DEVPARM]", "")
            wanted = {
                "chocolate-doom": expected + dehlump + folder("-savedir"),
                "crispy-doom": expected + folder("-savedir"),
                "dsda-doom": devparm_dropped,
                "woof": expected + folder("-save"),
            }
            for port, got in wanted.items():
                run, words_got = self.port_run(port, *words)
                self.assertEqual(run.returncode, 0, (words, port, run.stderr))
                self.assertEqual(words_got, port + "[-iwad][DOOM.WAD]" + got, (words, port))
        # Names are words, never shell text.
        hostile = ["a'b$(touch PWNED).wad", "x\ny `id`.wad", "'"]
        run, got = self.port_run("woof", "-FILE", *hostile)
        self.assertEqual(got, "woof[-iwad][DOOM.WAD][-FILE]" + "".join(
            "[%s]" % name for name in hostile) + "[-save][%s]" % self.saves(hostile[0]))
        self.assertFalse(os.path.exists(os.path.join(self.game, "PWNED")))
        run, got = self.port_run("dsda-doom", "-FILE", "A.WAD", "@NONE.RSP")
        self.assertEqual((run.returncode, got), (1, None))
        self.assertIn("the response file NONE.RSP is missing or cannot be read", run.stderr)

    def test_a_patch_that_is_missing_or_cannot_be_read_is_named_and_nothing_starts(self):
        open(os.path.join(self.game, "DOOM.WAD"), "w").close()
        os.mkdir(os.path.join(self.game, "FOLDER.DEH"))
        secret = os.path.join(self.game, "secret.deh")
        with open(secret, "w") as f:
            f.write("Patch File for DeHackEd v3.0\n")
        os.chmod(secret, 0)
        cases = [
            ("GONE.DEH", "the patch GONE.DEH is missing (no such file)"),
            ("FOLDER.DEH", "the patch FOLDER.DEH is not a file"),
            ("secret.deh", "the patch secret.deh cannot be read (permission denied)"),
        ]
        # Root reads every file: the run is a user's who may not read secret.deh.
        for folder in (self.game, self.bin, os.path.join(self.bin, "tools")):
            os.chmod(folder, 0o755)
        for port in ("chocolate-doom", "woof"):
            for patch, said in cases:
                env = {"MAPJUMPER_PORT": port, "MAPJUMPER_GAMES": self.fake_ports()}
                script = CONTRIB_DOOM
                run = subprocess.run(
                    (["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                     if os.geteuid() == 0 else []) +
                    ["sh", script, "-FILE", "A.WAD", "-DEH", patch],
                    cwd=self.game, capture_output=True, text=True,
                    env={"PATH": self.path, "PORT_LOG": self.log, "DISPLAY": ":0",
                         "MAPJUMPER_IWAD_FOLDERS": "", "XDG_DATA_HOME": "/nonexistent",
                         **env})
                self.assertEqual(run.returncode, 1, (port, patch, run.stderr))
                self.assertIn(said + "; the game was not started", run.stderr, (port, patch))
                self.assertFalse(os.path.exists(self.log), (port, patch))

    def test_each_addon_gets_a_save_folder_of_its_own_made_private(self):
        open(os.path.join(self.game, "DOOM.WAD"), "w").close()
        os.mkdir(os.path.join(self.game, "sub"))
        home = os.path.join(self.bin, "home")
        cases = [
            # (XDG_DATA_HOME, the add-ons, the save folder chocolate-doom is given)
            (self.data, ["sub/Nightmare Halls.wad", "B.WAD"],
             self.saves("Nightmare Halls.wad")),
            (self.data, ["./-it's.wad"], self.saves("-it's.wad")),
            # Members of one name in two archives, each played from its copy in the cache
            # folder of its archive, keep their saves apart.
            (self.data, [os.path.join(home, ".cache/mapjumper/zip/75c6f93f/m0/MAP01.WAD")],
             self.saves("MAP01.WAD-75c6f93f")),
            (self.data, [os.path.join(home, ".cache/mapjumper/zip/b20abaa1/m3/MAP01.WAD")],
             self.saves("MAP01.WAD-b20abaa1")),
            # A relative XDG_DATA_HOME is passed over for HOME's.
            ("relative", ["A.WAD"], os.path.join(home, ".local", "share", "mapjumper", "saves",
                                                 "A.WAD")),
            (None, ["A.WAD"], os.path.join(home, ".local", "share", "mapjumper", "saves",
                                           "A.WAD")),
            (self.data, [], None),  # the IWAD alone keeps the port's own folder
        ]
        for data, addons, folder in cases:
            words = ["-FILE"] + addons if addons else ["-WARP", "1", "1"]
            run, got = self.port_run("chocolate-doom", *words,
                                     env={"XDG_DATA_HOME": data, "HOME": home})
            self.assertEqual(run.returncode, 0, run.stderr)
            if folder is None:
                self.assertNotIn("-savedir", got)
                continue
            self.assertTrue(got.endswith("[-savedir][%s]" % folder), (addons, got))
            # Every folder made on the way is the user's alone.
            made = folder
            while made != os.path.dirname(data if data and data.startswith("/") else
                                          os.path.join(home, ".local", "share")):
                self.assertTrue(os.path.isdir(made), made)
                self.assertEqual(os.stat(made).st_mode & 0o777, 0o700, made)
                made = os.path.dirname(made)
        # A folder already there is taken as it is; one that cannot be made is said, and the
        # port keeps its own.
        self.port_run("woof", "-FILE", "A.WAD")
        os.chmod(self.saves("A.WAD"), 0o750)
        run, got = self.port_run("woof", "-FILE", "A.WAD")
        self.assertTrue(got.endswith("[-save][%s]" % self.saves("A.WAD")), got)
        self.assertEqual(os.stat(self.saves("A.WAD")).st_mode & 0o777, 0o750)
        open(self.saves("C.WAD"), "w").close()
        run, got = self.port_run("crispy-doom", "-FILE", "C.WAD")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(got, "crispy-doom[-iwad][DOOM.WAD][-FILE][C.WAD]")
        self.assertIn("cannot make the save folder %s (" % self.saves("C.WAD"), run.stderr)
        self.assertIn("the game saves in crispy-doom's own folder", run.stderr)
        # dsda-doom keeps a save folder for each set of WADs by itself.
        run, got = self.port_run("dsda-doom", "-FILE", "D.WAD")
        self.assertEqual(got, "dsda-doom[-iwad][DOOM.WAD][-FILE][D.WAD]")
        self.assertFalse(os.path.exists(self.saves("D.WAD")))


if __name__ == "__main__":
    unittest.main()
