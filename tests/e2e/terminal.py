"""Drives the real mapjumper binary in a tmux pane of 80x25 and reads the screen back."""

import atexit
import os
import shlex
import shutil
import subprocess
import tempfile
import time

VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
       (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
       (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def _xterm_rgb(index):
    if index >= 232:
        level = 8 + 10 * (index - 232)
        return (level, level, level)
    levels = [0, 95, 135, 175, 215, 255]
    n = index - 16
    return (levels[n // 36], levels[(n // 6) % 6], levels[n % 6])


def _nearest(pc):
    return min(range(16, 256),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(_xterm_rgb(i), VGA[pc])))


# The 256-colour palette entry the program uses for each PC colour, and back.
PALETTE = {_nearest(pc): pc for pc in range(16)}

_counter = 0

# The settings of the shell the tests run in that change how curses reads keys (a developer's
# ESCDELAY makes Escape and the next key one Alt key) or sizes the screen (LINES and COLUMNS
# over the terminal's own): no program under test gets them unless its test sets them.
CURSES_SETTINGS = ("ESCDELAY", "LINES", "COLUMNS")

# The program keeps its sessions' lock, and a catalogue that no side-file name could take, in
# the user's state folder: every program under test gets a private one, so that no run writes
# to the tester's home or sees what an earlier run left there.
STATE_HOME = tempfile.mkdtemp(prefix="mj-e2e-state-")
os.environ["XDG_STATE_HOME"] = STATE_HOME
atexit.register(shutil.rmtree, STATE_HOME, True)

# What a source port run without a display gets: SDL's dummy drivers, and no display to open a
# window or a message box on (a desktop session's DISPLAY and WAYLAND_DISPLAY are hidden), and
# none of the user's folders for settings and IWADs. A value None unsets the variable, in a
# Pane's environment as in headless().
HEADLESS = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy", "DISPLAY": None,
            "WAYLAND_DISPLAY": None, "XDG_DATA_HOME": None, "XDG_CONFIG_HOME": None,
            "DOOMWADDIR": None, "DOOMWADPATH": None}


def headless(env):
    """A whole environment for subprocess: `env` with the HEADLESS settings."""
    merged = dict(env)
    merged.update(HEADLESS)
    return {k: v for k, v in merged.items() if v is not None}


def written(path, timeout=15.0):
    """The text of the file at `path` once something has written to it; None when nothing has
    by the timeout."""
    deadline = time.time() + timeout
    while not (os.path.exists(path) and os.path.getsize(path)):
        if time.time() >= deadline:
            return None
        time.sleep(0.05)
    with open(path) as f:
        return f.read()


def children(pid):
    """The process ids whose parent is `pid`."""
    return [int(p) for p in subprocess.run(["pgrep", "-P", str(pid)], capture_output=True,
                                           text=True).stdout.split()]


def descendants(pid):
    """The process ids below `pid` at any depth, each parent before its children."""
    found, todo = [], children(pid)
    while todo:
        child = todo.pop(0)
        found.append(child)
        todo += children(child)
    return found


def _alive(pid):
    """Whether the process runs still (a zombie, waiting for its parent to see it, does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class FolderFiles:
    """For a test case with a folder `self.dir`: whole files in and out of it."""

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()


class Pane:
    """One run of the program in its own tmux server."""

    def __init__(self, binary, directory, args=(), env=None, width=80, height=25,
                 term="tmux-256color", prefix=(), job_control=False, whole_env=False,
                 record=False):
        """job_control: the program runs as a job of its own in the foreground, as an
        interactive shell runs it, so that Ctrl-C on the terminal reaches it and its children
        but not the shell that records how it ended.
        whole_env: `env` (with the terminal's TERM and locale) is all the program gets, nothing
        of the environment the tests run in.
        record: everything written to the terminal is kept, also what scrolls away; output()
        reads it."""
        global _counter
        _counter += 1
        self.socket = "mj-e2e-%d-%d" % (os.getpid(), _counter)
        self.directory = directory
        self.meta = tempfile.mkdtemp(prefix="mj-e2e-meta-")
        variables = {"TERM": term, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                     "XDG_STATE_HOME": STATE_HOME}
        variables.update((name, None) for name in CURSES_SETTINGS)
        if term is None:
            variables["TERM"] = None
        variables.update(env or {})
        assignments = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in variables.items()
                               if v is not None)
        unset = " ".join("-u %s" % k for k, v in variables.items() if v is None)
        # After the program: its exit status, and the terminal's modes as it left them.
        # Before it, the terminal's modes, to compare with those it leaves.
        command = ("%sstty -a >%s 2>&1; cd %s && %s env %s %s %s %s %s 2>%s; echo $? >%s; "
                   "stty -a >%s 2>&1; sleep 600") % (
            "set -m; " if job_control else "",
            shlex.quote(os.path.join(self.meta, "stty-before")),
            shlex.quote(directory), " ".join(shlex.quote(p) for p in prefix),
            "-i" if whole_env else "", unset, assignments,
            shlex.quote(binary),
            " ".join(shlex.quote(a) for a in args),
            shlex.quote(os.path.join(self.meta, "stderr")),
            shlex.quote(os.path.join(self.meta, "status")),
            shlex.quote(os.path.join(self.meta, "stty")))
        session = ["new-session", "-d", "-s", "main", "-x", str(width), "-y", str(height),
                   "sh -c %s" % shlex.quote(command)]
        if record:
            # In the same tmux command as the session, so that not even the first line is missed.
            session += [";", "pipe-pane", "-t", "main",
                        "cat >> %s" % shlex.quote(os.path.join(self.meta, "output"))]
        self._tmux(*session)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              check=check, capture_output=True, text=True).stdout

    def close(self):
        """Ends the terminal, then waits (5 s at most) for what ran in it to end: a program
        that saves on hang-up must be done before its folder is removed. What is left after
        that is killed: nothing a test started outlives it."""
        running = self._descendants()
        self._tmux("kill-server", check=False)
        deadline = time.time() + 5
        while time.time() < deadline and any(_alive(p) for p in running):
            time.sleep(0.02)
        for pid in running:
            if _alive(pid):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass

    def _descendants(self):
        root = self._tmux("display-message", "-p", "-t", "main", "#{pane_pid}", check=False)
        return [int(p) for p in root.split()] + [p for r in root.split()
                                                  for p in descendants(r)]

    def remove_records(self):
        """Removes the files that recorded the run (status, stderr, terminal modes)."""
        shutil.rmtree(self.meta, ignore_errors=True)

    def press(self, *keys, pause=0.08):
        """Sends tmux key names (Down, Escape, Enter) or single characters, one at a time.
        Escape goes last: a key that reaches the program together with it is Alt and that key,
        so wait for what Escape does before the next key."""
        for key in keys:
            if len(key) == 1:
                self._tmux("send-keys", "-t", "main", "-l", key)
            else:
                self._tmux("send-keys", "-t", "main", key)
            time.sleep(pause)

    def send_bytes(self, data):
        """Sends bytes as one burst, as a terminal sends the bytes of one key."""
        self._tmux("send-keys", "-t", "main", "-H", *("%02x" % b for b in data))

    def type(self, text, row, column, timeout=10.0):
        """Types the text into a field that echoes it from (row, column), both from 1: each
        character is sent once the one before it shows, so no wait depends on the load."""
        for i, ch in enumerate(text):
            self._tmux("send-keys", "-t", "main", "-l", ch)
            self.wait_for(lambda lines, i=i, ch=ch: lines[row - 1][column - 1 + i] == ch,
                          timeout, "%r typed at row %d, column %d" % (ch, row, column + i))

    def resize(self, width, height):
        self._tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))

    def shell_pid(self):
        """The process id of the shell the pane runs, which runs the program as its child."""
        return int(self._tmux("display-message", "-p", "-t", "main", "#{pane_pid}").strip())

    def signal(self, number):
        for child in children(self.shell_pid()):
            os.kill(child, number)

    def tty(self):
        """The pane's terminal device, as the program sees it."""
        return self._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()

    def program_pid(self, binary, timeout=5.0):
        """The process id of the program (any depth below the pane's shell)."""
        root = self.shell_pid()
        deadline = time.time() + timeout
        while time.time() < deadline:
            for pid in [root] + descendants(root):
                try:
                    if os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(binary):
                        return pid
                except OSError:
                    pass
            time.sleep(0.05)
        raise AssertionError("the program is not running")

    def vanish(self):
        """Ends the terminal emulator, closing the terminal under the program."""
        self._tmux("kill-server", check=False)

    def alternate_screen(self):
        return self._tmux("display-message", "-p", "-t", "main", "#{alternate_on}").strip() == "1"

    def lines(self):
        out = self._tmux("capture-pane", "-p", "-N", "-t", "main")
        rows = out[:-1].split("\n") if out.endswith("\n") else out.split("\n")
        return [r.ljust(80) for r in rows[:25]]

    def cells(self):
        """Each row as a list of (character, foreground, background) in PC colours."""
        out = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "main")
        grid = []
        fg, bg = None, None
        for line in out.split("\n")[:25]:
            row = []
            i = 0
            while i < len(line):
                if line[i] == "\x1b" and i + 1 < len(line) and line[i + 1] == "[":
                    end = i + 2
                    while end < len(line) and not line[end].isalpha():
                        end += 1
                    params = [int(p) if p else 0 for p in line[i + 2:end].split(";")]
                    fg, bg = _apply_sgr(params, fg, bg)
                    i = end + 1
                    continue
                row.append((line[i], fg, bg))
                i += 1
            grid.append(row)
        return grid

    def cell(self, row, column):
        """Row and column from 1, as on the program's screen."""
        return self.cells()[row - 1][column - 1]

    def wait_for(self, predicate, timeout=15.0, what="the screen"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            lines = self.lines()
            if predicate(lines):
                return lines
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; screen:\n%s" %
                             (what, "\n".join(self.lines())))

    def wait_text(self, text, timeout=15.0):
        return self.wait_for(lambda lines: any(text in line for line in lines), timeout,
                             repr(text))

    def ended(self):
        """Whether the program has ended."""
        path = os.path.join(self.meta, "status")
        return os.path.exists(path) and os.path.getsize(path) > 0

    def output(self):
        """All that a Pane made with record=True was written: the terminal's bytes, then the
        program's standard error (which goes to a file of its own), as text."""
        text = ""
        for name in ("output", "stderr"):
            try:
                with open(os.path.join(self.meta, name), "rb") as f:
                    text += f.read().decode(errors="replace")
            except OSError:
                pass
        return text

    def wait_output(self, text, timeout=30.0):
        """Whether `text` is written (see output()) before the program ends or the timeout."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            ended = self.ended()
            if text in self.output():
                return True
            if ended:
                return False
            time.sleep(0.05)
        return False

    def exit_status(self, timeout=15.0):
        path = os.path.join(self.meta, "status")
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            time.sleep(0.05)
        raise AssertionError("the program did not end; screen:\n" + "\n".join(self.lines()))

    def terminal_restored(self):
        """Whether the program left the terminal in its normal modes and screen."""
        modes = (written(os.path.join(self.meta, "stty")) or "").split()
        alternate = self._tmux("display-message", "-p", "-t", "main", "#{alternate_on}").strip()
        return "icanon" in modes and "echo" in modes and "isig" in modes and alternate == "0"

    def _recorded(self, name):
        text = written(os.path.join(self.meta, name))
        if text is None:
            raise AssertionError("nothing was recorded in " + name)
        return text

    def modes_before(self):
        """`stty -a` before the program started."""
        return self._recorded("stty-before")

    def modes_before_and_after(self):
        """`stty -a` before the program started and after it ended."""
        return self._recorded("stty-before"), self._recorded("stty")

    def modes_now(self):
        """`stty -a` of the pane's terminal, read from outside while the program runs."""
        return subprocess.run(["stty", "-F", self.tty(), "-a"], capture_output=True,
                              text=True).stdout

    def flags(self):
        """The terminal's screen, cursor, keypad and mouse modes as tmux holds them."""
        names = ("alternate_on", "cursor_flag", "keypad_flag", "keypad_cursor_flag",
                 "mouse_any_flag", "mouse_sgr_flag")
        values = self._tmux("display-message", "-p", "-t", "main",
                            " ".join("#{%s}" % n for n in names)).split()
        return dict(zip(names, values))

    def stderr_if_any(self):
        path = os.path.join(self.meta, "stderr")
        return self.stderr() if os.path.exists(path) else ""

    def stderr(self):
        with open(os.path.join(self.meta, "stderr"), encoding="utf-8", errors="replace") as f:
            return f.read()


def _apply_sgr(params, fg, bg):
    i = 0
    while i < len(params):
        p = params[i]
        if p == 0:
            fg, bg = None, None
        elif p == 38 and i + 2 < len(params) and params[i + 1] == 5:
            fg = PALETTE.get(params[i + 2], ("xterm", params[i + 2]))
            i += 2
        elif p == 48 and i + 2 < len(params) and params[i + 1] == 5:
            bg = PALETTE.get(params[i + 2], ("xterm", params[i + 2]))
            i += 2
        elif p == 39:
            fg = None
        elif p == 49:
            bg = None
        i += 1
    return fg, bg
