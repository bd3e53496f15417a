"""Start-up: the main screen as drawn, the catalogue read or refused, the boxes that start-up
opens, and the command line."""

import os
import subprocess
import unittest

from fixture import BIN, E2E, FREE, catalogue, record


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
        # New add-ons take the free slots in the order of their names: BETA before the C files.
        names = ["C%02d.WAD" % i for i in range(90)]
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
        self.assertTrue(lines[3].startswith("      C"), "the list is drawn under the box")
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
                                   (["--help", "-h"], 2, try_help),
                                   (["--list", "--bogus"], 2, "unknown argument '--bogus'"),
                                   (["--list", "--json", "x"], 2, "extra argument 'x'"),
                                   (["--json"], 2, "unknown argument '--json'")):
            run = subprocess.run([BIN] + args, capture_output=True, text=True, cwd=self.dir)
            self.assertEqual(run.returncode, status)
            self.assertIn(text, run.stdout + run.stderr)
        # The help fits a terminal of 80 columns.
        run = subprocess.run([BIN, "--help"], capture_output=True, text=True)
        for line in run.stdout.splitlines():
            self.assertLessEqual(len(line), 80, line)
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


if __name__ == "__main__":
    unittest.main()
