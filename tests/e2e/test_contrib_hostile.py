"""The example DOOM command (installed as mapjumper-doom) against a hostile environment: ports
planted where other users may write, relative PATH entries, and IWAD folders and file names
that look like options or hold newlines and backslashes. A stand-in port records how it was
started."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from fixture import tools_path

HERE = os.path.dirname(os.path.abspath(__file__))
CONTRIB_DOOM = os.path.join(HERE, "..", "..", "contrib", "DOOM")
OTHER = 65534  # a user and group other than the one running the test
PORT = ('#!/bin/sh\nprintf "%s" "$0" > "$PORT_LOG"\n'
        'for a in "$@"; do printf "[%s]" "$a"; done >> "$PORT_LOG"\n')


class HostileEnvironment(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="mj-contrib-hostile-")
        self.game = self.folder("game")
        self.log = os.path.join(self.top, "log")
        # Only the tools the script calls, so that no port installed on the machine is found.
        self.tools = tools_path(os.path.join(self.top, "tools"))

    def tearDown(self):
        shutil.rmtree(self.top)

    def folder(self, *parts, mode=0o755):
        path = os.path.join(self.top, *parts)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    def port(self, folder, name="chocolate-doom"):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(PORT)
        os.chmod(path, 0o755)
        return path

    def run_doom(self, env, *args, script=CONTRIB_DOOM):
        variables = {"PATH": self.tools, "PORT_LOG": self.log, "DISPLAY": ":0",
                     "MAPJUMPER_GAMES": "", "MAPJUMPER_IWAD_FOLDERS": ""}
        variables.update(env)
        if os.path.exists(self.log):
            os.remove(self.log)
        run = subprocess.run(["sh", script] + list(args), cwd=self.game, env=variables,
                             capture_output=True)
        started = None
        if os.path.exists(self.log):
            with open(self.log, "rb") as f:
                started = f.read().decode("latin-1")
        return run, started

    def test_a_port_that_others_could_plant_or_change_is_passed_over(self):
        # A good port, crispy-doom, comes after the planted chocolate-doom (the first port
        # looked for) on PATH or in the games folders.
        good = self.folder("good")
        crispy = self.port(good, "crispy-doom")
        open(os.path.join(self.game, "DOOM.WAD"), "w").close()

        # Each makes a folder whose chocolate-doom another user could have put there.
        def world(folder):
            path = self.folder(folder, mode=0o777)
            self.port(path)
            return path

        def sticky(folder):
            path = self.folder(folder, mode=0o1777)
            self.port(path)
            return path

        def other_group(folder):
            path = self.folder(folder, mode=0o775)
            os.chown(path, -1, OTHER)
            self.port(path)
            return path

        def under_open_parent(folder):
            self.folder(folder, mode=0o777)
            path = self.folder(folder, "bin")
            self.port(path)
            return path

        def other_owned_port(folder):
            path = self.folder(folder)
            os.chown(self.port(path), OTHER, -1)
            return path

        def writable_port(folder):
            path = self.folder(folder)
            os.chmod(self.port(path), 0o757)
            return path

        def link_into_open_folder(folder):
            path = self.folder(folder)
            os.symlink(os.path.join(world(folder + "-target"), "chocolate-doom"),
                       os.path.join(path, "chocolate-doom"))
            return path

        cases = [
            # (how the folder is made, whether it is on PATH or a games folder, takes root)
            (world, "PATH", False),
            (sticky, "PATH", False),
            (under_open_parent, "PATH", False),
            (writable_port, "PATH", False),
            (link_into_open_folder, "PATH", False),
            (world, "MAPJUMPER_GAMES", False),
            (other_group, "PATH", True),
            (other_owned_port, "MAPJUMPER_GAMES", True),
        ]
        for number, (make, where, needs_root) in enumerate(cases):
            with self.subTest(make=make.__name__, where=where):
                if needs_root and os.geteuid() != 0:
                    self.skipTest("giving a file to another user takes root")
                planted = make("planted%d" % number)
                if where == "PATH":
                    env = {"PATH": planted + ":" + good + ":" + self.tools}
                else:
                    env = {"PATH": self.tools, "MAPJUMPER_GAMES": planted + ":" + good}
                run, started = self.run_doom(env, "-FILE", "A.WAD")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(started, crispy + "[-iwad][DOOM.WAD][-FILE][A.WAD]")
                self.assertIn(b"passed over " + os.path.join(planted, "chocolate-doom").encode(),
                              run.stderr)
        # A folder that only root's group may write is root's: its port runs.
        if os.geteuid() == 0:
            own = self.folder("own", mode=0o775)
            os.chown(own, -1, 0)
            port = self.port(own)
            run, started = self.run_doom({"PATH": own + ":" + good + ":" + self.tools})
            self.assertEqual((run.returncode, started), (0, port + "[-iwad][DOOM.WAD]"),
                             run.stderr)
        # A port named by its path is refused there too.
        planted = os.path.join(world("named"), "chocolate-doom")
        run, started = self.run_doom({"MAPJUMPER_PORT": planted})
        self.assertEqual(run.returncode, 1)
        self.assertIsNone(started)
        self.assertIn(b"(MAPJUMPER_PORT) was not found", run.stderr)

    def test_relative_path_entries_are_skipped_and_the_search_goes_on(self):
        # A port in the game folder, which other players may share, is never run from PATH's
        # ".", empty or relative entries; the absolute entries after them are still searched.
        good = self.folder("good")
        port = self.port(good)
        self.port(self.game)
        self.port(self.folder("game", "bin"))
        open(os.path.join(self.game, "DOOM.WAD"), "w").close()
        for path in (".:" + good, ":" + good, "bin:" + good):
            with self.subTest(path=path):
                run, started = self.run_doom({"PATH": path + ":" + self.tools})
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(started, port + "[-iwad][DOOM.WAD]")

    def test_iwad_folders_and_names_that_look_like_options_or_hold_odd_bytes(self):
        self.port(self.folder("bin"))
        bin_path = os.path.join(self.top, "bin")

        def iwad(*parts):
            path = os.path.join(self.game, *parts)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
            return path

        backslash = os.path.dirname(iwad("a\\cb", "freedoom1.wad"))
        iwad("nl", "doom.wad\n")
        iwad("nl", "DOOM1.WAD")
        iwad("my * games", "Doom.Wad")
        cases = [
            # (DOOMWADDIR, DOOMWADPATH, the IWAD the port is given)
            ("-w", None, "./-w/DOOM.WAD"),
            ("@w", None, "./@w/DOOM.WAD"),
            (None, "@p/doom1.wad", "./@p/doom1.wad"),
            (None, "+p", "./+p/FREEDOOM1.WAD"),
            (backslash, None, os.path.join(backslash, "freedoom1.wad")),
            # "doom.wad" and a newline is no IWAD name: DOOM1.WAD is the IWAD there.
            (os.path.join(self.game, "nl"), None, os.path.join(self.game, "nl", "DOOM1.WAD")),
            (os.path.join(self.game, "my * games"), None,
             os.path.join(self.game, "my * games", "Doom.Wad")),
        ]
        iwad("-w", "DOOM.WAD")
        iwad("@w", "DOOM.WAD")
        iwad("@p", "doom1.wad")
        iwad("+p", "FREEDOOM1.WAD")
        for waddir, wadpath, expected in cases:
            with self.subTest(waddir=waddir, wadpath=wadpath):
                env = {"PATH": bin_path + ":" + self.tools}
                env.update({k: v for k, v in (("DOOMWADDIR", waddir),
                                              ("DOOMWADPATH", wadpath)) if v})
                run, started = self.run_doom(env, "-FILE", "A.WAD")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(started, os.path.join(bin_path, "chocolate-doom") +
                                 "[-iwad][%s][-FILE][A.WAD][-dehlump]" % expected)
        # In the game folder itself, too.
        iwad("doom.wad\n")
        iwad("doom1.WAD")
        run, started = self.run_doom({"PATH": bin_path + ":" + self.tools})
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(started.endswith("[-iwad][doom1.WAD]"), started)

    def test_an_iwad_that_others_could_plant_or_change_is_passed_over(self):
        # The game folder is sticky and world-writable, as /tmp is; a good IWAD of a lower rank
        # (FREEDOOM1.WAD for DOOM, FREEDOOM2.WAD for DOOM II) is there, the user's own.
        if os.geteuid() != 0:
            self.skipTest("files and links of another user take root")
        self.port(self.folder("bin"))
        bin_path = os.path.join(self.top, "bin")
        os.chmod(self.game, 0o1777)
        secret = os.path.join(self.folder("etc"), "shadow")
        with open(secret, "w") as f:
            f.write("root's secret")
        for good in ("FREEDOOM1.WAD", "FREEDOOM2.WAD"):
            open(os.path.join(self.game, good), "w").close()
        world = self.folder("world", mode=0o777)
        open(os.path.join(world, "DOOM.WAD"), "w").close()
        open(os.path.join(world, "DOOM2.WAD"), "w").close()

        def others_link(name, target):
            path = os.path.join(self.game, name)
            os.symlink(target, path)
            os.lchown(path, OTHER, OTHER)

        def others_file(name, mode=0o644):
            path = os.path.join(self.game, name)
            open(path, "w").close()
            os.chmod(path, mode)
            os.chown(path, OTHER, OTHER)

        def own_writable(name):
            path = os.path.join(self.game, name)
            open(path, "w").close()
            os.chmod(path, 0o666)

        def own_link_into_open_folder(name):
            os.symlink(os.path.join(world, name.upper()), os.path.join(self.game, name))

        def own_link_to_others_link(name):
            others_link(".hop-" + name, secret)
            os.symlink(".hop-" + name, os.path.join(self.game, name))

        cases = [
            (lambda name: others_link(name, secret), "another user's link to root's file"),
            (others_file, "another user's file"),
            (own_writable, "a file of root's that others may write"),
            (own_link_into_open_folder, "a link into a folder others may write"),
            (own_link_to_others_link, "root's link to another user's link"),
        ]
        for make, what in cases:
            for program, name, good in (("DOOM", "doom.wad", "FREEDOOM1.WAD"),
                                        ("DOOM2", "doom2.wad", "FREEDOOM2.WAD")):
                with self.subTest(what=what, program=program):
                    make(name)
                    # Started as DOOM2, the game command plays DOOM II.
                    doom = os.path.join(self.top, program)
                    shutil.copy(CONTRIB_DOOM, doom)
                    run, started = self.run_doom({"PATH": bin_path + ":" + self.tools},
                                                 "-FILE", "A.WAD", script=doom)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(started, os.path.join(bin_path, "chocolate-doom") +
                                     "[-iwad][%s][-FILE][A.WAD][-dehlump]" % good)
                    self.assertIn(b"passed over the IWAD " + name.encode(), run.stderr)
                    for leftover in (name, ".hop-" + name):
                        path = os.path.join(self.game, leftover)
                        if os.path.lexists(path):
                            os.remove(path)
        # The same from DOOMWADDIR and DOOMWADPATH, and nothing left to fall back on.
        for env in ({"DOOMWADDIR": world}, {"DOOMWADPATH": os.path.join(world, "DOOM.WAD")}):
            with self.subTest(env=env):
                os.chmod(self.game, 0o755)
                for good in ("FREEDOOM1.WAD", "FREEDOOM2.WAD"):
                    path = os.path.join(self.game, good)
                    if os.path.exists(path):
                        os.remove(path)
                env = dict(env, PATH=bin_path + ":" + self.tools)
                run, started = self.run_doom(env)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIsNone(started)
                self.assertIn(b"passed over the IWAD " + os.path.join(world, "DOOM.WAD").encode(),
                              run.stderr)

    def test_messages_show_no_control_bytes_from_the_environment(self):
        run, started = self.run_doom({"MAPJUMPER_PORT": "x\x1b]0;OWNED\x07"})
        self.assertEqual(run.returncode, 1)
        self.assertIn(b"the source port x?]0;OWNED? (MAPJUMPER_PORT) was not found", run.stderr)
        self.assertNotIn(b"\x1b", run.stderr)
        run, started = self.run_doom({"PATH": self.tools, "MAPJUMPER_PORT": "sh",
                                      "MAPJUMPER_IWAD_FOLDERS": "/nowhere\\033]0;OWNED\\007"})
        self.assertEqual(run.returncode, 1)
        self.assertNotIn(b"\x1b", run.stderr)
        self.assertIn(b"/nowhere\\033]0;OWNED\\007 (apt-get install freedoom)", run.stderr)


if __name__ == "__main__":
    unittest.main()
