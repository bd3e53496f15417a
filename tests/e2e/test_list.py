"""`mapjumper --list` and `--list --json`: the catalogue as UTF-8 for scripts, read only."""

import json
import os
import struct
import subprocess
import unittest
import zipfile

from fixture import BIN, E2E


def wad(lumps):
    """A PWAD of (name, data) lumps."""
    data = b""
    directory = b""
    offset = 12
    for name, content in lumps:
        directory += struct.pack("<II8s", offset if content else 0, len(content), name.encode())
        data += content
        offset += len(content)
    return b"PWAD" + struct.pack("<II", len(lumps), offset) + data + directory


UMAPINFO = b'''map MAP03 { levelname = "Umap City" }
// the docks
map MAP04
{
    levelname = "Umap Harbour"
    next = "MAP05"
}
'''


class List(E2E):
    def setUp(self):
        super().setUp()
        self.write("umap city.wad", wad([("UMAPINFO", UMAPINFO), ("MAP03", b""), ("MAP04", b"")]))
        self.write("hangar \xfcber.wad".encode(), wad([
            ("DEHACKED", "[STRINGS]\nHUSTR_E1M1 = E1M1: Hangar \xdcber\n".encode()),
            ("E1M1", b"")]))
        # The engines refuse this lump: its map has no name here.
        self.write("BROKEN.WAD", wad([("UMAPINFO", b'map MAP01 { levelname = "Open'),
                                      ("MAP01", b"")]))
        self.write("tab\there.wad", wad([("E2M2", b"")]))

    def write(self, name, data):
        path = os.path.join(os.fsencode(self.dir), os.fsencode(name))
        with open(path, "wb") as f:
            f.write(data)

    def catalogue_by_a_session(self):
        subprocess.run([BIN, "--init"], cwd=self.dir, check=True, capture_output=True)
        pane = self.start()
        pane.press("q")
        pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)
        # Notes as a player typed them, in code page 437 ("è" is 8A).
        path = os.path.join(self.dir, "MAPJMP.DAT")
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")
        for i, line in enumerate(lines):
            if line[:4] == b"MP03":
                notes = b"tr\x8as bien".ljust(20, b"\xfa") + b"docks".ljust(40, b"\xfa")
                lines[i] = line[:12] + notes + line[72:]
        with open(path, "wb") as f:
            f.write(b"\r\n".join(lines))

    def listing(self, *args, cwd=None, prefix=()):
        return subprocess.run(list(prefix) + [BIN, "--list"] + list(args), cwd=cwd or self.dir,
                              capture_output=True)

    def test_lists_every_record_with_real_names_levels_and_map_names(self):
        self.catalogue_by_a_session()
        run = self.listing()
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = [line.split("\t") for line in run.stdout.decode("utf-8").splitlines()]
        self.assertTrue(all(len(row) == 8 for row in rows), rows)
        by_real = {row[3]: row for row in rows}
        self.assertEqual(sorted(by_real), ["BROKEN.WAD", "hangar \xfcber.wad", "tab\\there.wad",
                                           "umap city.wad"])
        # Slot order, which is the list's: DOOM's levels first, by tag.
        self.assertEqual([row[0] for row in rows], ["1", "2", "3", "4"])
        self.assertEqual([row[1] for row in rows], ["E1M1", "E2M2", "MP01", "MP03"])
        umap = by_real["umap city.wad"]
        self.assertEqual(umap[4], "MAP03 Umap City; MAP04 Umap Harbour")
        self.assertEqual(umap[5], "tr\xe8s bien" + " " * 11 + "docks")
        self.assertEqual(by_real["hangar \xfcber.wad"][4], "E1M1 E1M1: Hangar \xdcber")
        self.assertEqual(by_real["BROKEN.WAD"][1:5], ["MP01", "BROKEN", "BROKEN.WAD", "MAP01"])
        self.assertEqual(by_real["BROKEN.WAD"][5], "")

        run = self.listing("--json")
        self.assertEqual(run.returncode, 0, run.stderr)
        records = json.loads(run.stdout.decode("utf-8"))["records"]
        self.assertEqual([r["slot"] for r in records], [1, 2, 3, 4])
        umap = [r for r in records if r["real_name"] == "umap city.wad"][0]
        self.assertEqual(umap["levels"], [{"level": "MAP03", "name": "Umap City"},
                                          {"level": "MAP04", "name": "Umap Harbour"}])
        self.assertEqual(umap["notes"], "tr\xe8s bien" + " " * 11 + "docks")
        self.assertEqual(umap["tag"], "MP03")
        tab = [r for r in records if r["real_name"] == "tab\there.wad"][0]
        self.assertEqual(tab["levels"], [{"level": "E2M2", "name": None}])
        # The two forms say the same of every record.
        for row, record in zip(rows, records):
            self.assertEqual(row[2], record["short_name"])
            self.assertEqual(row[1], record["tag"])

    def test_lists_each_addons_mission_and_title(self):
        side = struct.pack("<hh8s8s8sh", 0, 0, b"-", b"-", b"BTNTMETL", 0)
        self.write("sewers.wad", wad([("MAP01", b""), ("THINGS", b"x"), ("SIDEDEFS", side)]))
        self.write("Sewers.TXT", b"Title    : Down \x1b[2JUnder\r\nGame     : Doom 2\r\n")
        self.write("tower.wad", wad([("MAP05", b"")]))
        self.write("TOWER.txt", "Title: Caf\u00e9 Tower\nGame: Final DOOM (Plutonia)\n".encode())
        self.catalogue_by_a_session()
        run = self.listing()
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = {row[3]: row for row in
                (line.split("\t") for line in run.stdout.decode("utf-8").splitlines())}
        # The text's DOOM II holds over the textures; Plutonia only by the text.
        self.assertEqual(rows["sewers.wad"][6:], ["DOOM II", "Down \\e[2JUnder"])
        self.assertEqual(rows["tower.wad"][6:], ["Plutonia", "Caf\u00e9 Tower"])
        self.assertEqual(rows["umap city.wad"][6:], ["DOOM II", ""])
        self.assertEqual(rows["tab\\there.wad"][6:], ["DOOM", ""])
        records = {r["real_name"]: r for r in
                   json.loads(self.listing("--json").stdout.decode("utf-8"))["records"]}
        self.assertEqual(records["sewers.wad"]["title"], "Down \x1b[2JUnder")
        os.remove(os.path.join(self.dir, "Sewers.TXT"))
        records = {r["real_name"]: r for r in
                   json.loads(self.listing("--json").stdout.decode("utf-8"))["records"]}
        self.assertEqual((records["sewers.wad"]["mission"], records["sewers.wad"]["title"]),
                         ("TNT", None))
        self.assertEqual(records["tower.wad"]["title"], "Caf\u00e9 Tower")
        with open(os.path.join(self.dir, "MAPJMP.DAT"), "rb") as f:
            self.assertNotIn(b"<", f.read())  # --list found them, and wrote nothing

    def test_names_levels_as_the_patches_that_travel_with_the_addons(self):
        # The game loads the patch beside an add-on after its own DEHACKED lump, so the
        # patch's names are the ones played, as the notes box shows them.
        self.write("scythe_remix.wad", wad([
            ("DEHACKED", b"[STRINGS]\nHUSTR_7 = level 7: Lump Name\n"), ("MAP07", b"")]))
        self.write("SCYTHE_REMIX.BEX", b"[STRINGS]\nHUSTR_7 = level 7: Remix Rock\n")
        self.write("plain.wad", wad([("E3M2", b"")]))
        self.write("Plain.deh", b"[STRINGS]\nHUSTR_E3M2 = E3M2: Patched\n")
        self.catalogue_by_a_session()
        run = self.listing()
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = {row[3]: row for row in
                (line.split("\t") for line in run.stdout.decode("utf-8").splitlines())}
        self.assertEqual(rows["scythe_remix.wad"][4], "MAP07 level 7: Remix Rock")
        self.assertEqual(rows["plain.wad"][4], "E3M2 E3M2: Patched")
        # An add-on without a patch keeps the names of its own lumps.
        self.assertEqual(rows["hangar \xfcber.wad"][4], "E1M1 E1M1: Hangar \xdcber")
        records = {r["real_name"]: r for r in
                   json.loads(self.listing("--json").stdout.decode("utf-8"))["records"]}
        self.assertEqual(records["scythe_remix.wad"]["levels"],
                         [{"level": "MAP07", "name": "level 7: Remix Rock"}])

    def test_a_zipped_addon_has_the_mission_and_title_of_its_text_in_the_archive(self):
        with zipfile.ZipFile(os.path.join(self.dir, "plutpack.zip"), "w") as z:
            z.writestr("PLUT.WAD", wad([("MAP03", b"")]))
            z.writestr("plut.txt", b"Title : Plutonian Pak\r\nGame : Plutonia\r\n")
        # A text beside the archive is not the member's.
        self.write("plut.txt", b"Title : Wrong\nGame : TNT\n")
        self.catalogue_by_a_session()
        records = {r["real_name"]: r for r in
                   json.loads(self.listing("--json").stdout.decode("utf-8"))["records"]}
        member = records["plutpack.zip/PLUT.WAD"]
        self.assertEqual((member["mission"], member["title"]), ("Plutonia", "Plutonian Pak"))
        self.assertEqual(member["levels"], [])

    def test_only_reads_and_says_when_there_is_no_catalogue(self):
        run = self.listing()
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, b"")
        self.assertIn(b"mapjumper: File not found: MAPJMP.DAT", run.stderr)
        self.assertEqual(os.listdir(self.dir).count("MAPJMP.DAT"), 0)
        # A link to nothing is no catalogue either.
        os.symlink("gone.dat", os.path.join(self.dir, "MAPJMP.DAT"))
        run = self.listing("--json")
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"MAPJMP.DAT is a symbolic link to 'gone.dat', which does not exist",
                      run.stderr)
        os.remove(os.path.join(self.dir, "MAPJMP.DAT"))

        self.catalogue_by_a_session()
        before = {name: os.stat(os.path.join(self.dir, name)).st_mtime_ns
                  for name in os.listdir(self.dir)}
        # A folder and catalogue nobody may write, listed by a user who may not write them.
        os.chmod(os.path.join(self.dir, "MAPJMP.DAT"), 0o444)
        os.chmod(self.dir, 0o555)
        prefix = ()
        if os.geteuid() == 0:
            prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        try:
            for args in ((), ("--json",)):
                run = self.listing(*args, prefix=prefix)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn(b"umap city.wad", run.stdout)
        finally:
            os.chmod(self.dir, 0o755)
            os.chmod(os.path.join(self.dir, "MAPJMP.DAT"), 0o644)
        # Beside a running session, which holds the folder's lock.
        pane = self.start()
        run = self.listing()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(run.stdout.splitlines()), 4)
        pane.press("q")
        pane.wait_text("Do you really want to quit?")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)
        after = {name: os.stat(os.path.join(self.dir, name)).st_mtime_ns
                 for name in os.listdir(self.dir)}
        self.assertEqual(sorted(after), sorted(before))

    def test_output_that_cannot_be_written_fails(self):
        self.catalogue_by_a_session()
        for args in ((), ("--json",)):
            with open("/dev/full", "w") as full:
                run = subprocess.run([BIN, "--list"] + list(args), stdout=full,
                                     stderr=subprocess.PIPE, cwd=self.dir)
            self.assertEqual(run.returncode, 1, args)
            self.assertIn(b"cannot write to standard output: No space left on device", run.stderr)


if __name__ == "__main__":
    unittest.main()
