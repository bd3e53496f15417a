"""Add-ons under long and odd names: listed under DOS short names that stay with their files,
and played under their real names."""

import os
import subprocess
import unittest

from fixture import BIN, E2E, catalogue


class LongNames(E2E):
    def test_long_names_are_listed_keep_their_notes_and_are_played(self):
        self.wad("ancient_aliens.wad", "E1M1")
        self.wad("my first level.wad", "E2M2")
        self.wad("SHORT.WAD", "E3M3")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        self.assertEqual([pane.lines()[row][6:19] for row in (3, 4, 5)],
                         ["ANCIEN~1 E1M1", "MYFIRS~1 E2M2", "SHORT    E3M3"])
        pane.press("Enter")
        pane.wait_text("press ESC to exit")
        pane.type("seen", 15, 37)
        pane.press("Escape")
        pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box to close")
        pane.press("q", "y")
        self.assertEqual(pane.exit_status(), 0)

        # Another file that would have the same short name comes; the noted one keeps its own.
        self.wad("ancient_arena.wad", "E1M2")
        pane = self.start()
        self.assertEqual([pane.lines()[row][6:19] for row in (3, 4)],
                         ["ANCIEN~1 E1M1", "ANCIEN~2 E1M2"])
        pane.press("Enter")
        pane.wait_text("press ESC to exit")
        self.assertIn("ancient_aliens.wad", "".join(pane.lines()))
        self.assertEqual(pane.lines()[14][36:40], "seen")
        pane.press("Escape")
        pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box to close")
        pane.press("m", "E")
        pane.wait_text("ABOUT TO WRITE A BATCHFILE!")
        pane.press("Enter")
        pane.wait_for(lambda l: "BATCHFILE" not in "".join(l), what="the box to close")
        pane.press("q", "y")
        self.assertEqual(pane.exit_status(), 0)
        # W.BAT keeps the short name, as DOS needs; --play gives the game the real name.
        self.assertEqual(self.read("W.BAT"), b"@ECHO OFF\r\nDOOM -FILE ANCIEN~1.WAD \r\n")
        saved = self.read("MAPJMP.DAT")
        self.assertIn(b"ancient_aliens.wad", saved)
        self.assertIn(b"ancient_arena.wad", saved)

        env = dict(os.environ, PATH=self.bin + ":/usr/bin:/bin",
                   DOOM_LOG=os.path.join(self.log, "doom"))
        run = subprocess.run([BIN, "--play"], cwd=self.dir, env=env, capture_output=True,
                             timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.doom_calls()[-1], "[-FILE][ancient_aliens.wad]")

    def test_a_pack_of_85_takes_numbers_and_slots_in_the_order_of_its_names(self):
        # Written in an order of their own, which the folder may list them in.
        names = ["map pack %02d.wad" % i for i in range(1, 86)]
        for name in reversed(names):
            self.write(name, b"..E1M1..")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        # Slot 1 to 80: map pack 01 to 80 under MAPPAC~1 to MAPPA~80, in that order.
        self.assertEqual(pane.lines()[3][6:14], "MAPPAC~1")
        self.assertEqual(pane.lines()[22][63:71], "MAPPA~80")
        lines = pane.wait_text("Catalogue full: 5 add-ons")
        self.assertIn("left out, first:", lines[11])
        self.assertIn(" map pack 81.wad ", lines[12])
        pane.press("Enter")
        pane.wait_for(lambda l: "Catalogue full" not in "".join(l), what="the box to close")
        pane.press("q", "y")
        self.assertEqual(pane.exit_status(), 0)
        listing = subprocess.run([BIN, "--list"], cwd=self.dir, capture_output=True, text=True)
        rows = [line.split("\t") for line in listing.stdout.splitlines()]
        self.assertEqual([row[3] for row in rows], names[:80])
        self.assertEqual([row[2] for row in rows],
                         ["MAPPAC~%d" % i for i in range(1, 10)] +
                         ["MAPPA~%d" % i for i in range(10, 81)])

    def test_play_refuses_a_short_name_the_catalogue_does_not_hold(self):
        self.wad("ancient_aliens.wad", "E1M1")
        self.write("W.BAT", b"@ECHO OFF\r\nDOOM -FILE ANCIEN~1.WAD \r\n")
        env = dict(os.environ, PATH=self.bin + ":/usr/bin:/bin",
                   DOOM_LOG=os.path.join(self.log, "doom"))
        for content in (None, catalogue()):
            with self.subTest(catalogue=content is not None):
                if content is not None:
                    self.write("MAPJMP.DAT", content)
                run = subprocess.run([BIN, "--play"], cwd=self.dir, env=env,
                                     capture_output=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertIn("ANCIEN~1.WAD", run.stderr.decode("latin-1"))
                self.assertEqual(self.doom_calls(), [])


if __name__ == "__main__":
    unittest.main()
