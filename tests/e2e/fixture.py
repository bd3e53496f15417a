"""What the end-to-end tests share: the built programs, catalogue records, the game-folder
fixture, and environments pinned so that no run depends on the machine it runs on."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from terminal import FolderFiles, Pane

# The programs under test start with every signal's default handling, whatever this run
# inherited (nohup ignores SIGHUP, a shell's background job SIGINT and SIGQUIT): no test may
# depend on it. Python keeps its own handler of SIGINT, which its children do not inherit.
for _number in (signal.SIGHUP, signal.SIGQUIT, signal.SIGTERM, signal.SIGTSTP, signal.SIGTTIN,
                signal.SIGTTOU, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGCHLD):
    signal.signal(_number, signal.SIG_DFL)
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)
signal.pthread_sigmask(signal.SIG_SETMASK, [])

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
        # The game's IWAD is looked for beyond the folder too: none installed on this machine
        # may be found unless a test puts one in a place it names.
        variables = {"PATH": self.bin + ":/usr/bin:/bin",
                     "DOOM_LOG": os.path.join(self.log, "doom"),
                     "LP_LOG": os.path.join(self.log, "lp"),
                     "MAPJUMPER_IWAD_FOLDERS": "", "DOOMWADDIR": None, "DOOMWADPATH": None,
                     "MAPJUMPER_IWAD": None}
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

# The programs contrib/DOOM calls by name, and sh to run it.
DOOM_TOOLS = ("sh", "readlink", "tr", "sed", "md5sum", "cut", "id", "stat", "mkdir", "ln", "mv",
              "rm")


def tools_path(folder, tools=DOOM_TOOLS):
    """A PATH entry: `folder`, made to hold links to these tools alone, so that nothing else
    installed on the machine (a port, Debian's doom alternative) is found on the PATH."""
    os.makedirs(folder, exist_ok=True)
    for tool in tools:
        found = shutil.which(tool, path="/usr/bin:/bin")
        if found is None:
            raise AssertionError("%s is needed and not in /usr/bin or /bin" % tool)
        os.symlink(found, os.path.join(folder, tool))
    return folder
