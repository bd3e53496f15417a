"""Hostile input and a hostile terminal: each case ends within a bound, without a crash, with
the behaviour the program promises, touching no file it should not and running nothing."""

import hashlib
import os
import random
import signal
import subprocess

from fixture import BIN, E2E, FREE, catalogue, record


def snapshot(directory):
    """Every entry of the directory: kind, and a digest of the contents of regular files."""
    state = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            state[name] = ("link", os.readlink(path))
        elif os.path.isfile(path):
            info = os.stat(path)
            if info.st_size > 8 << 20:  # a large file: its size and time of change
                state[name] = ("file", info.st_size, info.st_mtime_ns)
            else:
                with open(path, "rb") as f:
                    state[name] = ("file", hashlib.sha256(f.read()).hexdigest())
        else:
            state[name] = ("other", None)
    return state


class HostileInput(E2E):
    MARKER = "MARKER"

    def expect_start_and_quit(self, pane, listed=None, hidden=(), box=None):
        if box:  # a box over the list after the start-up, closed by any key
            pane.wait_text(box)
            pane.press("Enter")
            pane.wait_for(lambda l: box not in "".join(l), what="the box to close")
        lines = pane.lines()
        screen = "\n".join(lines)
        for name in listed or []:
            self.assertIn(name, screen)
        for name in hidden:
            self.assertNotIn(name, screen)
        pane.press("q", "y")
        self.assertEqual(pane.exit_status(timeout=10), 0)

    def run_case(self, setup, outcome, listed=(), hidden=(), message=None, prefix=(),
                 catalogue_changes=True, box=None):
        setup()
        before = snapshot(self.dir)
        pane = self.start(wait_for_list=outcome == "starts", prefix=prefix)
        if outcome == "starts":
            self.expect_start_and_quit(pane, listed, hidden, box)
        else:
            self.assertEqual(pane.exit_status(timeout=15), 1)
            self.assertIn(message, pane.stderr())
        after = snapshot(self.dir)
        if catalogue_changes and outcome == "starts":
            before.pop("MAPJMP.DAT", None)
            after.pop("MAPJMP.DAT", None)
        self.assertEqual(before, after, "files changed that should not have")
        self.assertFalse(os.path.exists(os.path.join(self.dir, self.MARKER)))
        self.assertTrue(pane.terminal_restored())

    def fresh(self):
        for name in os.listdir(self.dir):
            path = os.path.join(self.dir, name)
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            else:
                os.remove(path)

    def test_hostile_catalogues(self):
        def with_catalogue(data=None, sparse_after=None):
            def setup():
                self.wad("ALPHA.WAD", "E1M1")
                path = os.path.join(self.dir, "MAPJMP.DAT")
                with open(path, "wb") as f:
                    if data is not None:
                        f.write(data)
                    if sparse_after:
                        f.truncate(sparse_after)
            return setup
        rng = random.Random(5)
        noise = bytes(rng.randrange(256) for _ in range(200000))
        cases = [
            ("empty", with_catalogue(b""), "fails", "Input past end of file"),
            ("short", with_catalogue(catalogue()[:74 * 10]), "fails", "Input past end of file"),
            ("1 GiB of valid lines and holes", with_catalogue(catalogue(), 1 << 30), "starts", None),
            ("1 GiB without a line end", with_catalogue(b"", 1 << 30), "fails",
             "Input past end of file"),
            ("binary noise", with_catalogue(noise), "starts", None),
            ("NUL bytes", with_catalogue((b"\0" * 72 + b"\r\n") * 80), "starts", None),
            ("CR-only line ends", with_catalogue(record("E1M1", "ALPHA") + b"\r" +
                                                 (FREE + b"\r") * 79), "starts", None),
            ("a line end inside a tag", with_catalogue(b"E1\nM1ALPHA   " + FREE[:60] + b"\r\n" +
                                                       catalogue()), "starts", None),
        ]
        for name, setup, outcome, message in cases:
            with self.subTest(name):
                self.fresh()
                self.run_case(setup, outcome, listed=["ALPHA"], message=message)

    def test_hostile_addons(self):
        def files(*entries):
            def setup():
                self.write("MAPJMP.DAT", catalogue())
                self.wad("ALPHA.WAD", "E1M1")
                for kind, name, data in entries:
                    path = os.path.join(self.dir, name)
                    if kind == "file":
                        self.write(name, data)
                    elif kind == "dir":
                        os.mkdir(path)
                    elif kind == "fifo":
                        os.mkfifo(path)
                    elif kind == "link":
                        os.symlink(data, path)
                    elif kind == "sparse":  # a lump directory of 2^31 - 1 entries, all hole
                        with open(path, "wb") as f:
                            f.write(b"IWAD\xff\xff\xff\x7f\x0c\0\0\0")
                            f.truncate(12 + 16 * 0x7FFFFFFF)
            return setup
        shell_names = ["A B.WAD", "Q'T.WAD", 'D"Q.WAD', "S;S.WAD", "$(touch MARKER).WAD",
                       "`touch MARKER`.WAD", "A&B.WAD", "P|P.WAD", "P%C.WAD",
                       "$(touch${IFS}MARKER).wad", "LONGNAME9.WAD"]
        cases = [
            ("empty add-on", files(("file", "EMPTY.WAD", b"")), ["EMPTY    ????"], []),
            ("1 to 4 bytes", files(("file", "ONE.WAD", b"E"), ("file", "FOUR.WAD", b"E1M1")),
             ["ONE      ????", "FOUR     ????"], []),
            ("a directory", files(("dir", "DIR.WAD", None)), [], ["DIR"]),
            ("a game of 32 GiB, nearly all hole", files(("sparse", "DOOM.WAD", None)), [],
             ["DOOM"]),
            ("a FIFO", files(("fifo", "FIFO.WAD", None)), [], ["FIFO"]),
            ("links", files(("link", "DANGLE.WAD", "nowhere"), ("link", "LOOP.WAD", "LOOP.WAD"),
                            ("link", "GOOD.WAD", "ALPHA.WAD")), ["GOOD     E1M1"],
             ["DANGLE", "LOOP"]),
            ("shell characters and long names",
             files(*[("file", n, b"E2M2x") for n in shell_names]), [], ["touch", "LONGNAME"]),
            ("names differing only in case", files(("file", "twin.wad", b"E3M3x"),
                                                   ("file", "TWIN.WAD", b"E3M3x")), ["TWIN"], []),
            ("a regular x.wad beside a FIFO and a directory of its name in capitals",
             files(("fifo", "X.WAD", None), ("file", "x.wad", b"E4M4x"), ("dir", "Y.WAD", None),
                   ("file", "y.wad", b"E2M7x")), ["X        E4M4", "Y        E2M7"], []),
        ]
        for name, setup, listed, hidden in cases:
            with self.subTest(name):
                self.fresh()
                self.run_case(setup, "starts", listed=["ALPHA"] + listed, hidden=hidden)

    def test_unreadable_addon_as_an_unprivileged_user(self):
        # The start-up goes on with a box that names the add-on, which gets no record.
        def setup():
            self.write("MAPJMP.DAT", catalogue())
            self.wad("ALPHA.WAD", "E1M1")
            self.write("LOCKED.WAD", b"E1M1x")
            os.chmod(os.path.join(self.dir, "LOCKED.WAD"), 0)
            os.chmod(self.dir, 0o755)
            if os.geteuid() == 0:
                for name in ("ALPHA.WAD", "MAPJMP.DAT", "."):
                    os.chown(os.path.join(self.dir, name), 65534, 65534)
        prefix = ()
        if os.geteuid() == 0:
            prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        self.run_case(setup, "starts", listed=["ALPHA"], hidden=["LOCKED"], prefix=prefix,
                      box="LOCKED.WAD")
        self.assertEqual(self.read("MAPJMP.DAT"), catalogue(record("E1M1", "ALPHA")))

    def test_many_addons(self):
        for count in (81, 500):
            with self.subTest(count=count):
                self.fresh()
                def setup():
                    self.write("MAPJMP.DAT", catalogue())
                    for i in range(count):
                        self.write("W%d.WAD" % i, b"E1M%dx" % (i % 9 + 1))
                self.run_case(setup, "starts", box="Catalogue full: %d add-on" % (count - 80))
                with open(os.path.join(self.dir, "MAPJMP.DAT"), "rb") as f:
                    lines = f.read().split(b"\r\n")
                self.assertEqual(len(lines), 81)
                self.assertNotIn(FREE, lines[:80])

    def test_dos_names_with_shell_characters_reach_the_game_as_one_argument(self):
        names = ["(A)", "{B}", "!C", "~D#", "@E-F_G"]
        self.write("MAPJMP.DAT", catalogue())
        for name in names:
            self.write(name + ".WAD", b"E1M2x")
        pane = self.start()
        seen = set()
        for run in range(1, 61):
            pane.press("r", "3", pause=0.02)
            pane.wait_for(lambda l: len(self.doom_calls()) >= run, what="the game")
            pane.wait_text("A·About")
            calls = self.doom_calls()
            seen.add(calls[-1].split("][")[1])
            if len(seen) == len(names):
                break
        # A name that would read as a response file or an option is given as a path.
        self.assertEqual(seen, {("./" if n[0] in "@-" else "") + n + ".WAD" for n in names})
        pane.press("E", "Enter")
        pane.wait_for(lambda l: os.path.exists(os.path.join(self.dir, "W.BAT")), what="W.BAT")
        self.assertFalse(os.path.exists(os.path.join(self.dir, self.MARKER)))


class HostileTerminal(E2E):
    DIALOGS = [("main screen", [], None), ("about", ["a"], "Mapjumper"),
               ("notes", ["n"], "press ESC to exit"), ("change", ["c"], "Change Episode"),
               ("warp", ["w"], "Warp to Episode"), ("execute", ["e"], "ABOUT TO WRITE"),
               ("random", ["r"], "Run A Random"), ("print", ["p"], "print the WAD info"),
               ("quit", ["q"], "really want to quit")]

    def test_signals_in_every_dialog_restore_the_terminal_and_keep_the_catalogue(self):
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue(record("E1M1", "ALPHA", "keep")))
        original = self.read("MAPJMP.DAT")
        for number in (signal.SIGTERM, signal.SIGHUP):
            for name, keys, text in self.DIALOGS:
                with self.subTest(signal=number, dialog=name):
                    pane = self.start()
                    pane.press(*keys)
                    if text:
                        pane.wait_text(text)
                    pane.signal(number)
                    self.assertEqual(pane.exit_status(), 128 + number)
                    self.assertTrue(pane.terminal_restored())
                    self.assertEqual(self.read("MAPJMP.DAT"), original)

    def test_resize_inside_a_dialog(self):
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        pane.press("w")
        pane.wait_text("Warp to Episode")
        pane.resize(60, 20)
        pane.wait_text("Please enlarge the terminal to 80x25.")
        pane.resize(80, 25)
        pane.wait_text("Warp to Episode")
        pane.press("Up", "Enter")
        pane.wait_text("Warp is  2 - 1")
        pane.press("q", "y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertTrue(pane.terminal_restored())

    def test_plain_locale_draws_ascii(self):
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start(env={"LANG": "C", "LC_ALL": "C"}, wait_for_list=False)
        pane.wait_text("A.About")
        lines = pane.lines()
        self.assertEqual(lines[0], "-" * 80)
        self.assertEqual(lines[4][6:19], "........ ....")
        pane.press("w")
        pane.wait_text("+-----------------------------+")
        pane.press("Escape")
        pane.wait_for(lambda l: "+----" not in "".join(l), what="the warp box to close")
        pane.press("q")
        pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)

    def test_play_never_echoes_control_bytes_of_a_name(self):
        # A file name from the command line and one from W.BAT's line, each of which would
        # retitle the user's terminal if echoed raw.
        self.write("W.BAT", b"@ECHO OFF\r\nDOOM @X\x1b]0;OWNED\x07\r\n")
        for args, shown in ((["x\x1b]0;OWNED\x07"], "x\\e]0;OWNED\\a"),
                            ([], "W.BAT")):
            with self.subTest(args=args):
                run = subprocess.run([BIN, "--play"] + args, cwd=self.dir,
                                     capture_output=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertIn(shown, run.stderr.decode("latin-1"))
                self.assertNotIn(b"\x1b", run.stderr)

    def test_unknown_missing_and_dumb_terminals_are_refused_clearly(self):
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue())
        original = self.read("MAPJMP.DAT")
        for term, message in (("nosuchterm", "unknown terminal type 'nosuchterm'"),
                              (None, "TERM is not set"),
                              ("dumb", "cannot move the cursor"),
                              # would retitle the user's terminal if echoed raw
                              ("x\x1b]0;OWNED\x07", "unknown terminal type 'x\\e]0;OWNED\\a'")):
            with self.subTest(term=term):
                pane = self.start(env={"TERM": term}, wait_for_list=False)
                self.assertEqual(pane.exit_status(), 1)
                self.assertIn("mapjumper: cannot use the terminal: ", pane.stderr())
                self.assertIn(message, pane.stderr())
                self.assertNotIn("\x1b", pane.stderr())
                self.assertTrue(pane.terminal_restored())
                self.assertEqual(self.read("MAPJMP.DAT"), original)
