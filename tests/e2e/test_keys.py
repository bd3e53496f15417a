"""Keys as terminals send them, on a terminal of 24 lines."""

import unittest

from fixture import E2E, catalogue, record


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


if __name__ == "__main__":
    unittest.main()
