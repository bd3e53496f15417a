"""End-to-end tests: the built binary in a real terminal (tmux, 80x25), files checked after.

Run with MAPJUMPER_BIN and MAKE_DEMO_WADS pointing at the built programs."""

import os
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

from terminal import FolderFiles, Pane

BIN = os.path.abspath(os.environ.get("MAPJUMPER_BIN", "build/mapjumper"))
MAKER = os.path.abspath(os.environ.get("MAKE_DEMO_WADS", "build/make_demo_wads"))
FILLER = b"\xfa"
FREE = FILLER * 72


def record(tag, name, notes=""):
    text = notes.ljust(60).replace(" ", "\xfa")
    return tag.encode() + name.ljust(8).encode() + text.encode("latin-1")


def catalogue(*records):
    lines = list(records) + [FREE] * (80 - len(records))
    return b"".join(r + b"\r\n" for r in lines)


class E2E(FolderFiles, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mj-e2e-game-")
        self.bin = tempfile.mkdtemp(prefix="mj-e2e-bin-")
        self.log = tempfile.mkdtemp(prefix="mj-e2e-log-")
        self.panes = []
        self._fake("DOOM", 'for a in "$@"; do printf "[%s]" "$a"; done >> "$DOOM_LOG"; '
                           'echo >> "$DOOM_LOG"')
        self._fake("lp", 'cat > "$LP_LOG"')

    def tearDown(self):
        for pane in self.panes:
            pane.close()
            report = pane.stderr_if_any()
            # A sanitizer build reports memory and undefined-behaviour faults on stderr.
            self.assertNotIn("Sanitizer", report)
            self.assertNotIn("runtime error:", report)
            pane.remove_records()
        for d in (self.dir, self.bin, self.log):
            shutil.rmtree(d, ignore_errors=True)

    def _fake(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)

    def wad(self, name, *levels):
        subprocess.run([MAKER, "--wad", os.path.join(self.dir, name)] + list(levels), check=True)

    def start(self, args=(), env=None, wait_for_list=True, **kwargs):
        variables = {"PATH": self.bin + ":/usr/bin:/bin",
                     "DOOM_LOG": os.path.join(self.log, "doom"),
                     "LP_LOG": os.path.join(self.log, "lp")}
        variables.update(env or {})
        if "TERM" in variables:
            kwargs["term"] = variables.pop("TERM")
        pane = Pane(BIN, self.dir, args, variables, **kwargs)
        self.panes.append(pane)
        if wait_for_list:
            pane.wait_text("A·About")
            pane.wait_for(lambda lines: "Loading" not in lines[10] and "Updating" not in lines[10],
                          what="the list")
        return pane

    def doom_calls(self):
        path = os.path.join(self.log, "doom")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.strip() for line in f if line.strip()]


class StartUp(E2E):
    def test_main_screen_characters_and_colours(self):
        self.wad("ALPHA.WAD", "E2M4")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        lines = pane.lines()
        self.assertEqual(lines[0], "▀" * 80)
        self.assertEqual(lines[1].rstrip(), "   Mapjumper" + " " * 47 + "Warp is OFF")
        self.assertEqual(lines[3][:19], "      ALPHA    E2M4")
        self.assertEqual(lines[4][6:19], "········ ····")
        self.assertEqual(lines[24].rstrip(),
                         "   A·About C·Change E·Execute M·Mark N·Notes P·Print R·Random U-Unmark W·Warp")
        self.assertEqual(pane.cell(1, 1)[1:], (0, 1))
        self.assertEqual(pane.cell(2, 4)[1:], (15, 1))
        self.assertEqual(pane.cell(4, 7), ("A", 7, 0))      # the highlight
        self.assertEqual(pane.cell(4, 16), ("E", 0, 7))     # the list
        self.assertEqual(pane.cell(5, 7), ("·", 0, 7))      # a free slot
        self.assertEqual(pane.cell(4, 2)[1:], (15, 7))      # the panel
        self.assertEqual(pane.cell(25, 4), ("A", 14, 1))    # the menu line

    def test_arrows_move_the_highlight_and_quit_saves(self):
        self.wad("ALPHA.WAD", "E2M4")
        self.wad("BETA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue(record("E3M3", "GONE", "old notes")))
        pane = self.start()
        pane.press("Down")
        pane.wait_for(lambda l: pane.cell(5, 7)[2] == 0, what="the highlight on slot 2")
        self.assertEqual(pane.cell(4, 7)[1:], (0, 7))
        pane.press("Right", "Up")
        pane.wait_for(lambda l: pane.cell(4, 26)[2] == 0, what="the highlight on slot 21")
        pane.press("Escape")
        pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT"),
                         catalogue(record("E1M1", "BETA"), record("E2M4", "ALPHA")))
        self.assertTrue(all(line.strip() == "" for line in pane.lines()))

    def test_missing_catalogue(self):
        self.wad("ALPHA.WAD", "E1M1")
        pane = self.start(wait_for_list=False)
        self.assertEqual(pane.exit_status(), 1)
        self.assertIn("mapjumper: File not found: MAPJMP.DAT", pane.stderr())
        self.assertIn("mapjumper --init", pane.stderr())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "MAPJMP.DAT")))

    def test_catalogue_that_links_to_nothing(self):
        self.wad("ALPHA.WAD", "E1M1")
        os.symlink("gone.dat", os.path.join(self.dir, "MAPJMP.DAT"))
        said = "mapjumper: File not found: MAPJMP.DAT is a symbolic link to 'gone.dat'"
        pane = self.start(wait_for_list=False)
        self.assertEqual(pane.exit_status(), 1)
        self.assertIn(said, pane.stderr())
        run = subprocess.run([BIN, "--init"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn(said, run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "gone.dat")))

    def test_short_catalogue(self):
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue()[:74 * 10])
        pane = self.start(wait_for_list=False)
        self.assertEqual(pane.exit_status(), 1)
        self.assertIn("mapjumper: Input past end of file: MAPJMP.DAT", pane.stderr())
        self.assertEqual(self.read("MAPJMP.DAT"), catalogue()[:74 * 10])

    def test_no_wad_files(self):
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start(wait_for_list=False)
        self.assertEqual(pane.exit_status(), 0)
        lines = pane.lines()
        self.assertEqual(lines[1].rstrip(), "   No WAD files found!")
        self.assertEqual(lines[0].strip(), "")
        self.assertEqual(self.read("MAPJMP.DAT"), catalogue())

    def test_an_unreadable_addon_and_more_than_80_start_with_a_box_each(self):
        names = ["A%02d.WAD" % i for i in range(90)]
        for name in names:
            self.write(name, b"..E1M1..")
        self.write("BETA.WAD", b"..E2M2..")
        self.write("MAPJMP.DAT", catalogue())
        os.chmod(os.path.join(self.dir, "BETA.WAD"), 0)
        prefix = ()
        if os.geteuid() == 0:  # root reads every file: run as nobody, who cannot read BETA.WAD
            prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
            os.chmod(self.dir, 0o755)
            for name in names + ["MAPJMP.DAT"]:
                os.chown(os.path.join(self.dir, name), 65534, 65534)
            os.chown(self.dir, 65534, 65534)
        pane = self.start(prefix=prefix, wait_for_list=False)
        lines = pane.wait_text("Permission denied")
        self.assertIn(" │ BETA.WAD ", lines[11])
        self.assertTrue(lines[3].startswith("      A"), "the list is drawn under the box")
        pane.press("Enter")
        lines = pane.wait_text("Catalogue full: 10 add-ons")
        first = lines[11].split("left out, first ")[1].split()[0]
        self.assertIn(first, names)
        pane.press("Enter")
        pane.wait_for(lambda l: "Catalogue full" not in "".join(l), what="the box to close")
        pane.press("q")
        pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)
        saved = self.read("MAPJMP.DAT")
        self.assertNotIn(FREE, saved)
        self.assertNotIn(b"BETA", saved)
        self.assertNotIn(first[:-4].ljust(8).encode(), saved)
        # Readable now, with slots free: the next start-up takes it in without a word.
        os.chmod(os.path.join(self.dir, "BETA.WAD"), 0o644)
        for name in names[:20]:
            os.remove(os.path.join(self.dir, name))
        pane = self.start(prefix=prefix)
        self.assertIn("E2M2", "".join(pane.lines()))
        pane.press("q")
        pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertIn(record("E2M2", "BETA"), self.read("MAPJMP.DAT"))

    def test_command_line(self):
        try_help = "\nTry 'mapjumper --help' for more information.\n"
        for args, status, text in ((["--version"], 0, "mapjumper 1."),
                                   (["--version"], 0, "\nCopyright (C) 2026 Mapjumper developers."),
                                   (["--version"], 0, "\nLicence: Expat (MIT)."),
                                   (["--help"], 0, "Usage: mapjumper"),
                                   (["-h"], 0, "Usage: mapjumper"),
                                   (["--bogus"], 2, "unknown argument '--bogus'"),
                                   (["--bogus"], 2, try_help),
                                   (["--init", "extra"], 2, "extra argument 'extra'"),
                                   (["--help", "-h"], 2, "extra argument '-h'"),
                                   (["--help", "-h"], 2, try_help)):
            run = subprocess.run([BIN] + args, capture_output=True, text=True, cwd=self.dir)
            self.assertEqual(run.returncode, status)
            self.assertIn(text, run.stdout + run.stderr)
        # Output that cannot be written is a failure, with the reason on standard error.
        for args in (["--help"], ["-h"], ["--version"]):
            with open("/dev/full", "w") as full:
                run = subprocess.run([BIN] + args, stdout=full, stderr=subprocess.PIPE, text=True)
            self.assertEqual(run.returncode, 1, args)
            self.assertIn("mapjumper: cannot write to standard output: No space left on device",
                          run.stderr)
        run = subprocess.run([BIN, "--init"], cwd=self.dir)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(self.read("MAPJMP.DAT"), catalogue())
        self.write("MAPJMP.DAT", b"mine")
        run = subprocess.run([BIN, "--init"], cwd=self.dir, capture_output=True)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(self.read("MAPJMP.DAT"), b"mine")


class Keys(E2E):
    MENU = "   A·About C·Change E·Execute M·Mark N·Notes P·Print R·Random U-Unmark W·Warp"

    def test_24_lines_leave_out_the_top_border_and_keys_arrive_as_terminals_send_them(self):
        self.wad("ALPHA.WAD", "E2M4")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start(height=24)
        lines = pane.lines()
        self.assertEqual(len(lines), 24)
        self.assertEqual(lines[0].rstrip(), "   Mapjumper" + " " * 47 + "Warp is OFF")
        self.assertEqual(lines[2][:19], "      ALPHA    E2M4")
        self.assertEqual(lines[23].rstrip(), self.MENU)
        self.assertEqual(pane.cell(3, 7), ("A", 7, 0))  # the highlight, one line up
        # tmux sends keypad Enter as a line feed: the notes editor opens, one line up too.
        pane.press("KPEnter")
        pane.wait_text("press ESC to exit")
        self.assertEqual(pane.cell(14, 37)[1:], (15, 0))  # the cursor on the first cell
        pane.type("okay", 14, 37)
        pane.press("BSpace", "BSpace", "Home", "DC")
        pane.wait_for(lambda l: l[13][36:57] == " k".ljust(20) + "│",
                      what="backspace, home and delete")
        pane.press("Escape")
        pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box to close")
        # Ctrl-J is Enter, and so is ESC O M (keypad Enter in keypad-transmit mode), in the
        # Execute box too.
        pane.press("C-j")
        pane.wait_text("press ESC to exit")
        pane.press("Escape")
        pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box to close")
        pane.press("M")
        pane.wait_for(lambda l: l[2][4] == "*", what="the star")
        pane.press("E")
        pane.wait_text("ABOUT TO WRITE A BATCHFILE!")
        pane.send_bytes(b"\x1bOM")
        pane.wait_for(lambda l: "BATCHFILE" not in "".join(l), what="the box to close")
        self.assertEqual(self.read("W.BAT"), b"@ECHO OFF\r\nDOOM -FILE ALPHA.WAD \r\n")
        # Alt-Y is one key that does nothing: no quit box, nothing confirmed.
        pane.send_bytes(b"\x1by")
        pane.press("w")
        pane.wait_text("Warp to Episode & Mission")
        self.assertNotIn("really want to quit", "".join(pane.lines()))
        pane.press("Escape")
        pane.wait_for(lambda l: "Warp to" not in "".join(l), what="the warp box to close")
        # Ctrl-C opens the quit box, drawn one line up like every box.
        pane.press("C-c")
        lines = pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT")[:72], record("E2M4", "ALPHA", " k"))


class Commands(E2E):
    def test_road_of_one_addon(self):
        self.wad("ALPHA.WAD", "E2M4")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        pane.press("M")
        pane.wait_for(lambda l: l[3][4] == "*", what="the star")
        self.assertEqual(pane.cell(4, 5), ("*", 15, 7))
        pane.press("w")
        pane.wait_text("Warp to Episode & Mission")
        pane.press("Up", "Right", "Right", "Right", "Enter")
        pane.wait_text("Warp is  2 - 4")
        self.assertEqual(pane.cell(4, 5)[0], "*")  # the star survived the dialog
        pane.press("E")
        pane.wait_text("ABOUT TO WRITE A BATCHFILE!")
        pane.press("Enter")
        pane.wait_for(lambda l: "BATCHFILE" not in "".join(l), what="the box to close")
        self.assertEqual(self.read("W.BAT"),
                         b"@ECHO OFF\r\nDOOM -DEVPARM -WARP 2 4 -FILE ALPHA.WAD \r\n")
        pane.press("Q")
        pane.wait_text("Do you really want to quit?")
        pane.press("Y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT"), catalogue(record("E2M4", "ALPHA")))

    def test_notes_are_typed_and_saved(self):
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        pane.press("Enter")
        pane.wait_text("press ESC to exit")
        self.assertEqual(pane.cell(15, 37)[1:], (15, 0))
        pane.type("Great map, 100%", 15, 37)
        pane.press("Down")
        pane.type("hard", 16, 52)
        pane.press("Escape")
        pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box to close")
        pane.press("q")
        pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT")[:72],
                         record("E1M1", "ALPHA", "Great map, 100%" + " " * 5 + " " * 15 + "hard"))

    def test_change_level_rewrites_the_wad(self):
        self.wad("ALPHA.WAD", "E1M1")
        before = self.read("ALPHA.WAD")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        pane.press("c")
        pane.wait_text("Change Episode/Mission")
        pane.press("Up", "Right", "Right", "Enter")
        pane.wait_text("YOU ARE ABOUT TO WRITE TO")
        pane.press("Enter")
        pane.wait_for(lambda l: l[3][15:19] == "E2M3", what="the new tag in the list")
        after = self.read("ALPHA.WAD")
        at = before.rfind(b"E1M1")
        self.assertEqual(after, before[:at] + b"E2M3" + before[at + 4:])
        pane.press("q", "y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT")[:12], b"E2M3ALPHA   ")

    def test_random_runs_start_the_game_and_come_back(self):
        self.wad("ALPHA.WAD", "E3M5")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        for choice in ("1", "2", "3"):
            pane.press("m", "r")
            pane.wait_text("Run A Random Episode/Mission From:")
            pane.press(choice)
            pane.wait_for(lambda l: len(self.doom_calls()) == int(choice), what="the game")
            pane.wait_text("A·About")
            pane.wait_for(lambda l: l[3][4] == " " and "Random Episode" not in "".join(l),
                          what="a fresh main screen")
        calls = self.doom_calls()
        self.assertRegex(calls[0], r"^\[-DEVPARM\]\[-WARP\]\[1\]\[[1-9]\]\[-SKILL\]\[[1-5]\]$")
        self.assertRegex(calls[1],
                         r"^\[-DEVPARM\]\[-WARP\]\[[1-3]\]\[[1-9]\]\[-SKILL\]\[[1-5]\]$")
        self.assertRegex(calls[2], r"^\[-FILE\]\[ALPHA.WAD\]\[-DEVPARM\]\[-WARP\]\[3\]\[5\]"
                                   r"\[-SKILL\]\[[1-5]\]$")

    def test_missing_game_says_so(self):
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue())
        os.remove(os.path.join(self.bin, "DOOM"))
        pane = self.start()
        pane.press("r", "1")
        pane.wait_text("DOOM was not found on PATH")
        pane.press("x")
        pane.wait_text("A·About")

    def test_print_to_file_and_printer(self):
        self.wad("AB.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue(record("E1M1", "AB", "notes here")))
        pane = self.start()
        expected = b"AB       E1M1 notes here" + b" " * 50 + b"\r\n"
        pane.press("p")
        pane.wait_text("Do you want to print the WAD info to:")
        pane.press("2")
        pane.wait_for(lambda l: os.path.exists(os.path.join(self.dir, "WADINFO.TXT")),
                      what="WADINFO.TXT")
        self.assertEqual(self.read("WADINFO.TXT"), expected)
        pane.press("p", "1")
        pane.wait_for(lambda l: os.path.exists(os.path.join(self.log, "lp")), what="the printer")
        pane.wait_for(lambda l: "print the WAD" not in "".join(l), what="the box to close")
        with open(os.path.join(self.log, "lp"), "rb") as f:
            self.assertEqual(f.read(), expected)


if __name__ == "__main__":
    unittest.main()
