"""Every way the session ends leaves the terminal sane: signals, a stop and continue, a terminal
too small to use, a terminal that goes away; and the lone-ESC wait follows ESCDELAY."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from terminal import _alive, written
from fixture import BIN, E2E, catalogue, record


def started_game(pid_file, timeout=15.0):
    """The process id the fake game (or print job) wrote to `pid_file` once it started."""
    text = written(pid_file, timeout)
    if text is None:
        raise AssertionError("the fake program did not start")
    return int(text)


class Endings(E2E):
    def start_alpha(self, **kwargs):
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue())
        return self.start(**kwargs)

    def type_note(self, pane, text):
        pane.press("Enter")
        pane.wait_text("press ESC to exit")
        pane.type(text, 15, 37)
        pane.press("Escape")
        pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box to close")

    def test_signals_end_with_their_status_and_a_sane_terminal(self):
        # HUP and TERM end the session (status 128+signal); the others put the terminal back
        # and kill the process with the same signal, which the shell reports as 128+signal.
        for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT,
                       signal.SIGUSR1, signal.SIGUSR2, signal.SIGPIPE, signal.SIGALRM,
                       signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGSEGV,
                       signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT):
            with self.subTest(signal=signal.Signals(number).name):
                self.fresh_directory()
                pane = self.start_alpha()
                pane.signal(number)
                self.assertEqual(pane.exit_status(), 128 + number)
                self.assertTrue(pane.terminal_restored())

    def test_hang_up_and_termination_save_the_session(self):
        for number in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=signal.Signals(number).name):
                self.fresh_directory()
                pane = self.start_alpha()
                self.type_note(pane, "kept")
                pane.signal(number)
                self.assertEqual(pane.exit_status(), 128 + number)
                self.assertEqual(self.read("MAPJMP.DAT")[:72], record("E1M1", "ALPHA", "kept"))

    def test_no_game_outlives_the_program(self):
        # HUP and TERM are passed on to the game; any other signal that ends the program ends
        # the game too, so it never runs on orphaned.
        self._fake("DOOM", 'echo $$ > "$DOOM_LOG.pid"; exec sleep 30')
        pid_file = os.path.join(self.log, "doom.pid")
        for number in (signal.SIGTERM, signal.SIGUSR1, signal.SIGPIPE):
            with self.subTest(signal=signal.Signals(number).name):
                self.fresh_directory()
                if os.path.exists(pid_file):
                    os.remove(pid_file)
                pane = self.start_alpha()
                pane.press("r")
                pane.wait_text("PWAD file list")
                pane.press("3")
                game = started_game(pid_file)
                pane.signal(number)
                self.assertEqual(pane.exit_status(), 128 + number)
                deadline = time.time() + 5
                while os.path.exists("/proc/%d" % game) and time.time() < deadline:
                    time.sleep(0.05)
                self.assertFalse(os.path.exists("/proc/%d" % game), "the game runs on")

    def test_ctrl_c_that_ends_the_game_brings_the_main_screen_back_at_once(self):
        pid_file = os.path.join(self.log, "doom.pid")
        cases = [
            # (the game, how it is ended, what shows after it)
            ('echo $$ > "$DOOM_LOG.pid"; exec sleep 30', "C-c", "A·About"),
            # A port that catches Ctrl-C and exits with a status of its own.
            ('echo $$ > "$DOOM_LOG.pid"; trap "exit 255" INT; sleep 30 & wait', "C-c",
             "A·About"),
            # The same signal from elsewhere, to the game alone, is a failure to be read.
            ('echo $$ > "$DOOM_LOG.pid"; exec sleep 30', signal.SIGINT,
             "DOOM ended by signal 2 (Interrupt). Press any key."),
        ]
        for game, ending, shown in cases:
            with self.subTest(game=game, ending=ending):
                self.fresh_directory()
                self._fake("DOOM", game)
                if os.path.exists(pid_file):
                    os.remove(pid_file)
                pane = self.start_alpha(job_control=True)
                pane.press("r")
                pane.wait_text("PWAD file list")
                pane.press("3")
                game_pid = started_game(pid_file)
                if ending == "C-c":
                    pane.press("C-c")
                else:
                    os.kill(game_pid, ending)
                pane.wait_text(shown)
                if "Press any key" in shown:
                    pane.press("x")
                    pane.wait_text("A·About")
                pane.wait_text("ALPHA")
                pane.press("q", "y")
                self.assertEqual(pane.exit_status(), 0)

    def test_an_ending_signal_does_not_wait_for_a_hanging_print_job(self):
        # The print job writes its process id, then hangs as that process.
        self._fake("lp", 'echo $$ > "$LP_LOG"; trap "" TERM HUP; exec sleep 47')
        pane = self.start_alpha()
        self.type_note(pane, "kept")
        pane.press("p")
        pane.wait_text("Do you want to print")
        pane.press("1")
        job = started_game(os.path.join(self.log, "lp"))
        began = time.time()
        pane.signal(signal.SIGTERM)
        self.assertEqual(pane.exit_status(timeout=10), 128 + signal.SIGTERM)
        self.assertLess(time.time() - began, 5)
        self.assertEqual(self.read("MAPJMP.DAT")[:72], record("E1M1", "ALPHA", "kept"))
        deadline = time.time() + 5
        while _alive(job) and time.time() < deadline:
            time.sleep(0.02)
        self.assertFalse(_alive(job), "the print job outlived the program")

    def test_stop_and_continue_take_the_terminal_back(self):
        for number in (signal.SIGSTOP, signal.SIGTSTP):
            with self.subTest(signal=signal.Signals(number).name):
                self.fresh_directory()
                pane = self.start_alpha()
                pane.signal(number)
                time.sleep(0.3)
                # Meanwhile the shell puts the terminal back to its normal modes and the
                # screen is scribbled over.
                tty = pane.tty()
                subprocess.run(["stty", "-F", tty, "sane"], check=True)
                with open(tty, "w") as f:
                    f.write("\x1b[2J\x1b[Hscribble\r\n")
                pane.wait_text("scribble")
                pane.signal(signal.SIGCONT)
                pane.wait_text("A·About")
                pane.wait_for(lambda l: not any("scribble" in line for line in l),
                              what="the whole screen redrawn")
                # One key, no Enter: only a raw terminal passes it on.
                pane.press("a")
                pane.wait_text("A front end for DOOM add-on levels")
                pane.press("Escape")
                pane.wait_for(lambda l: "A front end" not in "".join(l), what="the box to close")
                pane.press("q")
                pane.wait_text("Do you really want to quit?")
                pane.press("y")
                self.assertEqual(pane.exit_status(), 0)
                self.assertTrue(pane.terminal_restored())

    # A game that leaves the terminal raw, on the alternate screen, with mouse reporting,
    # bracketed paste, the keypad's application mode and a hidden cursor; it waits or ends.
    RUDE_GAME = ('stty raw -echo; printf "\\033[?1049h\\033[?1000h\\033[?1006h\\033[?2004h'
                 '\\033[?1h\\033=\\033[?25lgame on"; echo $$ > "$DOOM_LOG.pid"; '
                 '[ -z "$GAME_WAITS" ] || exec sleep 30; exit "$GAME_STATUS"')
    NORMAL_FLAGS = {"alternate_on": "0", "cursor_flag": "1", "keypad_flag": "0",
                    "keypad_cursor_flag": "0", "mouse_any_flag": "0", "mouse_sgr_flag": "0"}

    def test_the_terminal_is_whole_after_every_ending_of_a_rude_game(self):
        self._fake("DOOM", self.RUDE_GAME)
        pid_file = os.path.join(self.log, "doom.pid")

        def game_runs(pane):
            deadline = time.time() + 5
            while time.time() < deadline and not (os.path.exists(pid_file) and
                                                  pane.flags()["mouse_any_flag"] == "1"):
                time.sleep(0.05)

        def status_line(pane):
            pane.wait_text("DOOM ended with status 1.")

        def back_and_quit(pane):
            pane.press("x")
            pane.wait_text("A·About")
            self.assertEqual(pane.flags(), dict(self.NORMAL_FLAGS, alternate_on="1",
                                                cursor_flag="0"))
            pane.press("q", "y")

        def restarted_and_quit(pane):
            pane.wait_text("A·About")
            pane.wait_for(lambda l: "Loading" not in l[10] and "Updating" not in l[10],
                          what="the list")
            self.assertEqual(pane.flags()["mouse_any_flag"], "0")
            pane.press("q", "y")

        cases = [
            ("a key after the status line", "1", "", status_line, back_and_quit, 0),
            ("SIGTERM at the status line", "1", "", status_line,
             lambda pane: pane.signal(signal.SIGTERM), 128 + signal.SIGTERM),
            ("SIGUSR1 at the status line", "1", "", status_line,
             lambda pane: pane.signal(signal.SIGUSR1), 128 + signal.SIGUSR1),
            ("SIGUSR1 while the game runs", "0", "1", game_runs,
             lambda pane: pane.signal(signal.SIGUSR1), 128 + signal.SIGUSR1),
            ("SIGTERM while the game runs", "0", "1", game_runs,
             lambda pane: pane.signal(signal.SIGTERM), 128 + signal.SIGTERM),
            ("a game that ends well", "0", "", lambda pane: None, restarted_and_quit, 0),
        ]
        for name, status, waits, reached, ending, expected in cases:
            with self.subTest(name):
                self.fresh_directory()
                if os.path.exists(pid_file):
                    os.remove(pid_file)
                pane = self.start_alpha(env={"GAME_STATUS": status, "GAME_WAITS": waits})
                pane.press("r")
                pane.wait_text("PWAD file list")
                pane.press("3")
                reached(pane)
                ending(pane)
                self.assertEqual(pane.exit_status(), expected)
                before, after = pane.modes_before_and_after()
                self.assertEqual(after, before)
                self.assertEqual(pane.flags(), self.NORMAL_FLAGS)

    def test_terminal_reads_and_writes_from_the_background_stop_with_the_terminal_back(self):
        for number in (signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=signal.Signals(number).name):
                self.fresh_directory()
                # A shell with job control, as the user's: the program runs as a job of its
                # own (a stop is not discarded), with these two signals at their defaults
                # (tmux leaves them ignored). A stopped job is taken on with Enter.
                shell = ('"$@"; status=$?; while [ -n "$(jobs -s)" ]; do '
                         'echo "job stopped"; read -r line; fg >/dev/null; status=$?; done; '
                         'exit $status')
                prefix = ("env", "--default-signal=SIGTTIN,SIGTTOU", "bash", "--norc",
                          "--noprofile", "-i", "-c", shell, "bash")
                pane = self.start_alpha(prefix=prefix)
                before = pane.modes_before()
                os.kill(pane.program_pid(BIN), number)
                pane.wait_text("job stopped")
                self.assertEqual(pane.flags(), self.NORMAL_FLAGS)
                self.assertEqual(pane.modes_now(), before)
                pane.press("Enter")
                pane.wait_text("A·About")
                self.assertEqual(pane.flags()["alternate_on"], "1")
                pane.press("q", "y")
                self.assertEqual(pane.exit_status(), 0)
                self.assertEqual(pane.modes_before_and_after()[1], before)

    # A sanitizer build's leak check cannot run under strace.
    UNDER_PTRACE = {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                          "detect_leaks=0"]))}

    def test_an_ending_signal_does_not_wait_for_the_start_up_search(self):
        # Each read of the add-on held up for 0.2 s: its search would take some 25 s.
        strace = shutil.which("strace")
        if strace is None or subprocess.run([strace, "-qq", "-o", "/dev/null", "true"]).returncode:
            self.skipTest("strace cannot trace here")
        prefix = (strace, "-qq", "-o", "/dev/null", "-e", "trace=pread64,preadv2",
                  "-e", "inject=pread64,preadv2:delay_enter=200000")
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(number).name):
                self.fresh_directory()
                self.write("BIG.WAD", b"x" * (16 << 20))
                self.write("MAPJMP.DAT", catalogue())
                original = self.read("MAPJMP.DAT")
                pane = self.start(prefix=prefix, env=self.UNDER_PTRACE, wait_for_list=False)
                pane.wait_text("Updating WAD Database")
                os.kill(pane.program_pid(BIN), number)
                self.assertEqual(pane.exit_status(timeout=5), 128 + number)
                self.assertTrue(pane.terminal_restored())
                self.assertEqual(self.read("MAPJMP.DAT"), original)

    # The system calls of a change of level, in order: the WAD's write and flush, then the
    # catalogue's temporary file written and flushed, renamed, and the folder flushed. Each is
    # named with the number of that call it is, counted from the start.
    SYSCALLS = {"x86_64": {"pwrite64": 18, "fsync": 74, "renameat": 264},
                "aarch64": {"pwrite64": 68, "fsync": 82, "renameat": 38}}

    def test_a_kill_at_any_point_of_a_level_change_leaves_a_record_that_matches_its_wad(self):
        strace = shutil.which("strace")
        numbers = self.SYSCALLS.get(os.uname().machine)
        if strace is None or numbers is None or subprocess.run(
                [strace, "-qq", "-o", "/dev/null", "true"]).returncode:
            self.skipTest("strace cannot trace here")
        points = [("before the WAD's write", "pwrite64", 1, "E1M1"),
                  ("at the WAD's flush", "fsync", 1, "E2M1"),
                  ("at the catalogue's write", "pwrite64", 2, "E2M1"),
                  ("at the catalogue's flush", "fsync", 2, "E2M1"),
                  ("at the catalogue's rename", "renameat", 1, "E2M1"),
                  ("at the folder's flush", "fsync", 3, "E2M1")]
        for name, call, nth, level in points:
            with self.subTest(name):
                self.fresh_directory()
                self.wad("ALPHA.WAD", "E1M1")
                self.write("MAPJMP.DAT", catalogue(record("E1M1", "ALPHA", "kept")))
                # That call is held for 100 s, the program killed while it is held.
                prefix = (strace, "-qq", "-o", "/dev/null", "-e", "trace=%s" % call, "-e",
                          "inject=%s:delay_enter=100000000:when=%d" % (call, nth))
                pane = self.start(prefix=prefix, env=self.UNDER_PTRACE)
                pid = pane.program_pid(BIN)
                pane.press("c")
                pane.wait_text("Change Episode/Mission")
                pane.press("Up", "Enter")
                pane.wait_text("YOU ARE ABOUT TO WRITE TO")
                pane.press("Enter")
                deadline = time.time() + 5
                held = ""
                while time.time() < deadline and held != str(numbers[call]):
                    with open("/proc/%d/syscall" % pid) as f:
                        held = f.read().split()[0]
                    time.sleep(0.02)
                self.assertEqual(held, str(numbers[call]), "the call was not held")
                with open("/proc/%d/stat" % pid) as f:
                    tracer = int(f.read().rsplit(")", 1)[1].split()[1])
                # The program first: killed, it never makes the held call. Then strace, which
                # would wait for the delay to end before it let the program die.
                os.kill(pid, signal.SIGKILL)
                os.kill(tracer, signal.SIGKILL)
                deadline = time.time() + 5
                while time.time() < deadline and _alive(pid):
                    time.sleep(0.02)
                self.assertFalse(_alive(pid))
                self.assertIn(level.encode(), self.read("ALPHA.WAD"))
                # The next start shows the level the file holds, and keeps it.
                pane = self.start()
                self.assertEqual(pane.lines()[3][15:19], level)
                pane.press("q", "y")
                self.assertEqual(pane.exit_status(), 0)
                self.assertEqual(self.read("MAPJMP.DAT")[:72], record(level, "ALPHA", "kept"))
                self.assertEqual(sorted(os.listdir(self.dir)), ["ALPHA.WAD", "MAPJMP.DAT"])

    def test_a_too_small_terminal_names_its_way_out(self):
        cases = [("80x23, Q", 80, 23, "q"), ("80x23, Ctrl-C", 80, 23, "C-c"),
                 ("79x25, Q", 79, 25, "q"), ("40x10, capital Q", 40, 10, "Q"),
                 ("shrunk while running, Ctrl-C", 80, 25, "C-c")]
        for name, width, height, key in cases:
            with self.subTest(name):
                self.fresh_directory()
                running = width >= 80 and height >= 25
                pane = self.start_alpha(width=width, height=height, wait_for_list=running)
                if running:
                    pane.resize(80, 23)
                pane.wait_text("Please enlarge the terminal to 80x25.")
                if width >= 40:
                    pane.wait_text("Or press Q or Ctrl-C to save and quit.")
                pane.press("x", "Escape", "Enter", "y")  # other keys do not leave
                time.sleep(0.3)
                pane.wait_text("Please enlarge the terminal to 80x25.")
                pane.press(key)
                self.assertEqual(pane.exit_status(), 0)
                self.assertTrue(pane.terminal_restored())

    def test_quitting_the_too_small_request_saves(self):
        pane = self.start_alpha()
        self.type_note(pane, "kept")
        pane.resize(80, 23)
        pane.wait_text("Please enlarge the terminal to 80x25.")
        pane.press("q")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT")[:72], record("E1M1", "ALPHA", "kept"))

    def test_a_vanished_terminal_ends_the_program_promptly(self):
        # In a session of its own, the program gets no SIGHUP when the terminal goes away:
        # only reading the terminal tells it.
        status = os.path.join(self.log, "vanished")
        prefix = ("setsid", "sh", "-c", '"$@"; echo $? >%s' % status, "sh")
        pane = self.start_alpha(prefix=prefix)
        pid = pane.program_pid(BIN)
        self.addCleanup(self.kill_if_running, pid)
        pane.vanish()
        written(status)
        self.assertFalse(os.path.exists("/proc/%d" % pid) and
                         open("/proc/%d/stat" % pid).read().split()[2] != "Z",
                         "the program still runs after its terminal went away")
        with open(status) as f:
            self.assertEqual(int(f.read()), 128 + signal.SIGHUP)

    def test_the_lone_escape_wait_follows_escdelay(self):
        for escdelay, shortest, longest in ((None, 0, 1.0), ("1500", 1.0, 4.0)):
            with self.subTest(ESCDELAY=escdelay):
                self.fresh_directory()
                env = {"ESCDELAY": escdelay}  # None: unset
                pane = self.start_alpha(env=env)
                began = time.time()
                pane.press("Escape", pause=0)
                pane.wait_text("really want to quit", timeout=longest + 2)
                taken = time.time() - began
                self.assertGreaterEqual(taken, shortest)
                self.assertLess(taken, longest)
                pane.press("y")
                self.assertEqual(pane.exit_status(), 0)

    @staticmethod
    def kill_if_running(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def fresh_directory(self):
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))


if __name__ == "__main__":
    unittest.main()
