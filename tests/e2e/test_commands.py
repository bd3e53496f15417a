"""The commands of the main screen, from the keys to the files they write and the programs
they run."""

import os
import struct
import unittest

from fixture import E2E, catalogue, record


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

    def test_doom2_addon_warps_to_a_map_is_written_for_doom2_and_played(self):
        # A fake DOOM2 beside the fake DOOM, recording its arguments after its name.
        self._fake("DOOM2", 'printf "[DOOM2]" >> "$DOOM_LOG"; '
                            'for a in "$@"; do printf "[%s]" "$a"; done >> "$DOOM_LOG"; '
                            'echo >> "$DOOM_LOG"')
        self.wad("ALPHA.WAD", "E1M1")
        self.wad("SCYTHE.WAD", "MAP07")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        pane.wait_text("SCYTHE   MP07")
        pane.press("Down", "M")
        pane.wait_for(lambda l: l[4][4] == "*", what="the star")
        pane.press("w")
        pane.wait_text("Warp to Map")
        pane.wait_text("Map: MAP01")
        pane.press("Right", "Right", "Right", "Right", "Right", "Right")
        pane.wait_text("Map: MAP07")
        pane.press("Enter")
        pane.wait_text("Warp is  MAP07")
        pane.press("E")
        pane.wait_text("ABOUT TO WRITE A BATCHFILE!")
        pane.press("Enter")
        pane.wait_for(lambda l: "BATCHFILE" not in "".join(l), what="the box to close")
        self.assertEqual(self.read("W.BAT"), b"@ECHO OFF\r\nDOOM2 -WARP 7 -FILE SCYTHE.WAD \r\n")
        pane.press("Q")
        pane.wait_text("Do you really want to quit?")
        pane.press("Y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT"),
                         catalogue(record("E1M1", "ALPHA"), record("MP07", "SCYTHE")))

        play = self.start(["--play"], wait_for_list=False)
        self.assertEqual(play.exit_status(), 0)
        self.assertEqual(self.doom_calls(), ["[DOOM2][-WARP][7][-FILE][SCYTHE.WAD]"])

    def close_notes_and_quit(self, pane):
        """Escape closes the notes box; Q, Y quit and save."""
        pane.press("Escape")
        pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box to close")
        pane.press("q")
        pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)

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
        self.close_notes_and_quit(pane)
        self.assertEqual(self.read("MAPJMP.DAT")[:72],
                         record("E1M1", "ALPHA", "Great map, 100%" + " " * 5 + " " * 15 + "hard"))

    def test_notes_keep_code_page_437_letters(self):
        # é, Ü and ï arrive as UTF-8 and are stored as code page 437; € has no form there.
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        pane.press("n")
        pane.wait_text("press ESC to exit")
        pane.type("é Ü", 15, 37)
        pane.press("€")
        pane.type("ï", 15, 40)
        self.close_notes_and_quit(pane)
        self.assertEqual(self.read("MAPJMP.DAT")[12:17], b"\x82\xfa\x9a\x8b\xfa")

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

    def test_warp_offers_the_fourth_episode_of_a_shared_iwad(self):
        # freedoom1.wad only in a shared folder, as Debian's freedoom package puts it.
        shared = os.path.join(self.log, "games", "doom")
        os.makedirs(shared)
        names = [b"E1M1", b"E4M1"]
        directory = b"".join(struct.pack("<ii8s", 12, 0, name) for name in names)
        with open(os.path.join(shared, "freedoom1.wad"), "wb") as f:
            f.write(b"IWAD" + struct.pack("<ii", len(names), 12) + directory)
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start(env={"MAPJUMPER_IWAD_FOLDERS": "/nonexistent:" + shared})
        pane.press("w")
        pane.wait_text("Warp to Episode & Mission")
        pane.press("Down")
        pane.wait_for(lambda l: l[11][41:44] == " 4 ", what="episode 4 in the warp box")
        pane.press("Up")
        pane.wait_for(lambda l: l[11][41:44] == " 1 ", what="episode 4 wrapping to 1")
        pane.press("Down", "Enter")
        pane.wait_text("Warp is  4 - 1")

    def test_change_refuses_an_addon_of_nine_levels(self):
        self.wad("SIGIL.WAD", *("E5M%d" % m for m in range(1, 10)))
        before = self.read("SIGIL.WAD")
        self.write("MAPJMP.DAT", catalogue())
        pane = self.start()
        pane.press("c")
        lines = pane.wait_text("SIGIL.WAD holds 9 levels;")
        self.assertEqual(lines[11][29:62], " │ moving one would split them │ ")
        self.assertNotIn("Change Episode/Mission", "".join(lines))
        pane.press("Enter")
        pane.wait_for(lambda l: "holds 9 levels" not in "".join(l), what="the box to close")
        self.assertEqual(self.read("SIGIL.WAD"), before)
        pane.press("q", "y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT")[:12], b"E5M9SIGIL   ")
        self.assertEqual(self.read("SIGIL.WAD"), before)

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
