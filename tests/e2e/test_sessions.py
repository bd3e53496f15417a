"""One session per game folder, and a catalogue changed behind the session's back: the second
session is refused, a hand edit is overwritten only on Y, the endings that cannot ask leave
this session's catalogue in the side file, and no lock outlives a killed session."""

import fcntl
import os
import pty
import pwd
import select
import shutil
import signal
import struct
import subprocess
import termios
import time
import unittest

from terminal import CURSES_SETTINGS, written
from fixture import BIN, E2E, catalogue, record

CHANGED = "MAPJMP.DAT was changed by another program since start-up"


def busy_line(pid):
    user = pwd.getpwuid(os.geteuid()).pw_name
    return "mapjumper: MAPJMP.DAT is in use by another Mapjumper (process %d of user %s)\n" % (
        pid,
        user,
    )


class Sessions(E2E):
    def setUp(self):
        super().setUp()
        self.wad("ALPHA.WAD", "E1M1")
        self.write("MAPJMP.DAT", catalogue(record("E1M1", "ALPHA")))

    def type_note(self, pane, text):
        pane.press("Enter")
        pane.wait_text("press ESC to exit")
        pane.press(*text)
        pane.wait_text(text)
        pane.press("Escape")
        pane.wait_for(lambda l: "press ESC" not in "".join(l), what="the notes box to close")

    def edit_behind_its_back(self, note="edited by hand"):
        edited = catalogue(record("E1M1", "ALPHA", note))
        self.write("MAPJMP.DAT", edited)
        return edited

    def test_a_second_session_or_init_is_refused_and_the_first_keeps_its_notes(self):
        first = self.start()
        pid = first.program_pid(BIN)
        self.type_note(first, "typed")
        for args in ((), ("--init",)):
            with self.subTest(args=args):
                second = self.start(args=args, wait_for_list=False)
                self.assertEqual(second.exit_status(), 1)
                self.assertEqual(second.stderr(), busy_line(pid))
        first.press("Escape")
        first.wait_text("really want to quit")
        first.press("y")
        self.assertEqual(first.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT")[:72], record("E1M1", "ALPHA", "typed"))
        # The lock went with the first session.
        self.start().press("Escape", "y")

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run another user")
    def test_a_lock_of_a_user_who_may_not_write_is_passed_by_and_named(self):
        # Anyone who may open the folder may flock it; nobody may not write in root's folder.
        os.chmod(self.dir, 0o755)
        holder = subprocess.Popen(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "python3", "-c",
             "import fcntl, os, sys, time\n"
             "fd = os.open('.', os.O_RDONLY)\n"
             "fcntl.flock(fd, fcntl.LOCK_EX)\n"
             "print(flush=True)\n"
             "time.sleep(600)\n"],
            cwd=self.dir, stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        holder.stdout.readline()  # the lock is held
        state = {"XDG_STATE_HOME": self.log}
        pane = self.start(env=state, wait_for_list=False)
        lines = pane.wait_text("lock is passed by")
        self.assertIn("process %d (python3) of user nobody," % holder.pid, "".join(lines))
        pane.press("Enter")
        pane.wait_text("ALPHA")
        # A second session of this user still keeps out while the first runs.
        second = self.start(args=("--init",), env=state, wait_for_list=False)
        self.assertEqual(second.exit_status(), 1)
        self.assertEqual(second.stderr(), busy_line(pane.program_pid(BIN)))
        pane.press("Escape", "y")
        self.assertEqual(pane.exit_status(), 0)

    def hold_lock_as_nobody(self, then=""):
        # Another user, nobody, locks the folder as any program can, after doing `then`.
        holder = subprocess.Popen(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "python3", "-c",
             "import fcntl, os, sys, time\n" + then +
             "fd = os.open('.', os.O_RDONLY)\n"
             "fcntl.flock(fd, fcntl.LOCK_EX)\n"
             "print(flush=True)\n"
             "time.sleep(600)\n"],
            cwd=self.dir, stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        holder.stdout.readline()  # the lock is held
        return holder

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run another user")
    def test_another_users_catalogue_of_another_spelling_is_neither_obeyed_nor_read(self):
        # In a sticky folder the user's catalogue is mapjmp.dat; another user makes MAPJMP.DAT
        # and locks the folder. The session obeys neither: it reads and saves its own, and says
        # which it reads.
        os.chmod(self.dir, 0o1777)
        os.rename(os.path.join(self.dir, "MAPJMP.DAT"), os.path.join(self.dir, "mapjmp.dat"))
        theirs = catalogue(record("E1M1", "ALPHA", "theirs"))
        self.hold_lock_as_nobody("open('MAPJMP.DAT', 'wb').write(%r)\n" % theirs)
        pane = self.start(env={"XDG_STATE_HOME": self.log}, wait_for_list=False)
        pane.wait_text("lock is passed by")
        pane.press("Enter")
        pane.wait_text("catalogue read and saved is mapjmp.dat")
        self.assertIn("MAPJMP.DAT, of the same name, is left as it is", "".join(pane.lines()))
        pane.press("Enter")
        pane.wait_text("ALPHA")
        self.type_note(pane, "mine")
        pane.press("Escape", "y")
        self.assertEqual(pane.exit_status(), 0, pane.stderr())
        self.assertEqual(self.read("mapjmp.dat")[:72], record("E1M1", "ALPHA", "mine"))
        self.assertEqual(self.read("MAPJMP.DAT"), theirs)
        # With none of the user's own, --init neither takes the other user's nor writes over it.
        os.remove(os.path.join(self.dir, "mapjmp.dat"))
        init = self.start(args=("--init",), env={"XDG_STATE_HOME": self.log},
                          wait_for_list=False)
        self.assertEqual(init.exit_status(), 1)
        self.assertIn("mapjumper: MAPJMP.DAT is nobody (uid 65534)'s, made in a sticky folder "
                      "where anyone may make files; no catalogue was made\n", init.stderr())
        self.assertEqual(self.read("MAPJMP.DAT"), theirs)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run another user")
    def test_the_lock_among_own_sessions_is_never_dropped_when_a_lock_is_passed_by(self):
        # XDG_STATE_HOME names a folder where another user made mapjumper/: the state folder
        # in the home folder keeps this user's sessions to one all the same.
        os.chmod(self.dir, 0o755)
        self.hold_lock_as_nobody()
        xdg = os.path.join(self.log, "xdg")
        home = os.path.join(self.log, "home")
        os.makedirs(os.path.join(xdg, "mapjumper"))
        os.chown(os.path.join(xdg, "mapjumper"), 65534, 65534)
        os.makedirs(home)
        env = {"XDG_STATE_HOME": xdg, "HOME": home}
        pane = self.start(env=env, wait_for_list=False)
        pane.wait_text("lock is passed by")
        pane.press("Enter")
        pane.wait_text("ALPHA")
        self.assertTrue(os.path.isdir(os.path.join(home, ".local", "state", "mapjumper")))
        second = self.start(args=("--init",), env=env, wait_for_list=False)
        self.assertEqual(second.exit_status(), 1)
        self.assertEqual(second.stderr(), busy_line(pane.program_pid(BIN)))
        pane.press("Escape", "y")
        self.assertEqual(pane.exit_status(), 0)
        # Where no state folder of the user's own can be had, the lock is not passed by.
        shutil.rmtree(os.path.join(home, ".local", "state", "mapjumper"))
        os.makedirs(os.path.join(home, ".local", "state", "mapjumper"))
        os.chown(os.path.join(home, ".local", "state", "mapjumper"), 65534, 65534)
        third = self.start(env=env, wait_for_list=False)
        self.assertEqual(third.exit_status(), 1)
        self.assertIn("of user nobody, who may not write in it; the lock is not passed by, as no "
                      "state folder of yours", third.stderr())

    def test_a_killed_session_leaves_no_lock_and_its_game_holds_none(self):
        # Killed on the main screen, and killed while its game runs on: the game was started
        # without the lock, so a new session starts either way.
        self._fake("DOOM", 'echo $$ > "$DOOM_LOG.pid"; exec sleep 30')
        pid_file = os.path.join(self.log, "doom.pid")
        for during_game in (False, True):
            with self.subTest(during_game=during_game):
                pane = self.start()
                if during_game:
                    pane.press("r", "1")
                    deadline = time.time() + 5
                    while time.time() < deadline and not os.path.exists(pid_file):
                        time.sleep(0.05)
                    with open(pid_file) as f:
                        game = int(f.read())
                    self.addCleanup(self.kill_if_running, game)
                os.kill(pane.program_pid(BIN), signal.SIGKILL)
                self.assertEqual(pane.exit_status(), 128 + signal.SIGKILL)
                after = self.start()
                self.assertIn("ALPHA", after.lines()[3])
                after.press("Escape", "y")
                self.assertEqual(after.exit_status(), 0)
                self.assertEqual(self.read("MAPJMP.DAT")[:72], record("E1M1", "ALPHA"))

    def test_a_hand_edit_is_overwritten_only_on_y(self):
        for key, status, kept in (("n", 1, "edited"), ("Escape", 1, "edited"), ("y", 0, "mine")):
            with self.subTest(key=key):
                self.write("MAPJMP.DAT", catalogue(record("E1M1", "ALPHA")))
                pane = self.start()
                self.type_note(pane, "mine")
                edited = self.edit_behind_its_back("edited")
                pane.press("Escape")
                pane.wait_text("really want to quit")
                pane.press("y")
                pane.wait_text(CHANGED)
                self.assertIn("Y overwrites it with this session's catalogue,",
                              "".join(pane.lines()))
                pane.press(key)
                self.assertEqual(pane.exit_status(), status)
                if kept == "edited":
                    self.assertEqual(self.read("MAPJMP.DAT"), edited)
                else:
                    self.assertEqual(self.read("MAPJMP.DAT")[:72],
                                     record("E1M1", "ALPHA", "mine"))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "MAPJMP.NEW")))

    def test_the_random_run_plays_without_saving_over_a_hand_edit(self):
        pane = self.start()
        self.type_note(pane, "mine")
        edited = self.edit_behind_its_back()
        pane.press("r", "1")
        pane.wait_text(CHANGED)
        self.assertIn("any other key plays without saving.", "".join(pane.lines()))
        pane.press("n")
        # The game ran, and the restart read the catalogue as the other program left it.
        pane.wait_for(lambda l: self.doom_calls() and "A·About" in "".join(l),
                      what="the game and the restart")
        self.assertEqual(self.read("MAPJMP.DAT"), edited)
        # The restarted session still holds the folder.
        second = self.start(wait_for_list=False)
        self.assertEqual(second.exit_status(), 1)
        self.assertEqual(second.stderr(), busy_line(pane.program_pid(BIN)))
        pane.press("Escape")
        pane.wait_text("really want to quit")
        pane.press("y")
        self.assertEqual(pane.exit_status(), 0)
        self.assertEqual(self.read("MAPJMP.DAT")[:72],
                         record("E1M1", "ALPHA", "edited by hand"))

    def test_endings_that_cannot_ask_leave_the_side_file_the_next_start_names(self):
        # A hang-up, SIGTERM, a terminal that goes away under a session of its own (which gets
        # no SIGHUP: only reading the terminal tells it), and Q on the request to enlarge the
        # terminal (a quit that did not save: status 1).
        status = os.path.join(self.log, "vanished")
        setsid = ("setsid", "sh", "-c", '"$@"; echo $? >%s' % status, "sh")
        for ending, prefix, code in (("SIGTERM", (), 128 + signal.SIGTERM),
                                     ("SIGHUP", (), 128 + signal.SIGHUP),
                                     ("vanished", setsid, 128 + signal.SIGHUP),
                                     ("too small, Q", (), 1)):
            with self.subTest(ending=ending):
                self.write("MAPJMP.DAT", catalogue(record("E1M1", "ALPHA")))
                pane = self.start(prefix=prefix)
                self.type_note(pane, "mine")
                edited = self.edit_behind_its_back()
                if prefix:
                    pid = pane.program_pid(BIN)
                    self.addCleanup(self.kill_if_running, pid)
                    pane.vanish()
                    self.assertEqual(int(written(status) or "-1"), code)
                elif ending.startswith("SIG"):
                    pane.signal(getattr(signal, ending))
                    self.assertEqual(pane.exit_status(), code)
                else:
                    pane.resize(80, 23)
                    pane.wait_text("Please enlarge the terminal to 80x25.")
                    pane.press("q")
                    self.assertEqual(pane.exit_status(), code)
                self.assertEqual(pane.stderr(), "mapjumper: %s and is left as it is; this "
                                 "session's catalogue is in MAPJMP.NEW\n" % CHANGED)
                self.assertEqual(self.read("MAPJMP.DAT"), edited)
                self.assertEqual(self.read("MAPJMP.NEW")[:72],
                                 record("E1M1", "ALPHA", "mine"))
                after = self.start(wait_for_list=False)
                after.wait_text("Side catalogue found: MAPJMP.NEW")
                after.press("x")
                after.wait_for(lambda l: "Side catalogue" not in "".join(l),
                               what="the box to close")
                after.press("Escape", "y")
                self.assertEqual(after.exit_status(), 0)
                # Kept for the user, never applied.
                self.assertEqual(self.read("MAPJMP.DAT")[:72],
                                 record("E1M1", "ALPHA", "edited by hand"))
                self.assertTrue(os.path.exists(os.path.join(self.dir, "MAPJMP.NEW")))
                os.remove(os.path.join(self.dir, "MAPJMP.NEW"))

    def test_a_failed_ending_save_names_the_file_and_keeps_the_catalogue(self):
        # A write-protected MAPJMP.DAT (DOS's read-only attribute) on SIGTERM: one line says
        # so, and the typed note is in the side file. A second such ending takes the next name.
        path = os.path.join(self.dir, "MAPJMP.DAT")
        os.chmod(path, 0o444)
        for note, side in (("one", "MAPJMP.NEW"), ("two", "MAPJMP.N01")):
            with self.subTest(side=side):
                pane = self.start(wait_for_list=False)
                if side != "MAPJMP.NEW":
                    pane.wait_text("Side catalogue found: MAPJMP.NEW")
                    pane.press("x")
                pane.wait_text("A·About")
                self.type_note(pane, note)
                pane.signal(signal.SIGTERM)
                self.assertEqual(pane.exit_status(), 128 + signal.SIGTERM)
                self.assertEqual(pane.stderr(),
                                 "mapjumper: MAPJMP.DAT was not saved (Permission denied); it "
                                 "holds the catalogue as it was; this session's catalogue is "
                                 "in %s\n" % side)
                self.assertEqual(self.read(side)[:72], record("E1M1", "ALPHA", note))
                self.assertEqual(self.read("MAPJMP.DAT"),
                                 catalogue(record("E1M1", "ALPHA")))

    def test_two_sessions_started_at_once_one_runs(self):
        # 100 rounds of two starts released by one barrier: each time exactly one reaches the
        # main screen and the other is refused, naming it.
        for round_number in range(100):
            what = "round %d" % round_number
            gate_read, gate_write = os.pipe()
            runs = [self._start_on_pty(gate_read) for _ in range(2)]
            os.close(gate_read)
            os.close(gate_write)  # both starts go on at once
            try:
                refused = self._wait_for_one_refusal(runs, what)
                winner = runs[1 - refused]
                self.assertEqual(runs[refused]["process"].stderr.read().decode(),
                                 busy_line(winner["process"].pid), what)
                self._wait_for_screen(winner, what)
                winner["process"].send_signal(signal.SIGTERM)
                self.assertEqual(winner["process"].wait(timeout=10), 128 + signal.SIGTERM)
            finally:
                for run in runs:
                    if run["process"].poll() is None:
                        run["process"].kill()
                        run["process"].wait()
                    run["process"].stderr.close()
                    os.close(run["master"])

    def _start_on_pty(self, gate):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = {k: v for k, v in os.environ.items() if k not in CURSES_SETTINGS}
        env.update(TERM="xterm-256color", PATH=self.bin + ":/usr/bin:/bin",
                   DOOM_LOG=os.path.join(self.log, "doom"))

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        # The shell waits at the gate (end of file once the test closes its end), then becomes
        # the program, keeping its process id.
        process = subprocess.Popen(["sh", "-c", 'read _ <&%d; exec "$0"' % gate, BIN],
                                   cwd=self.dir, stdin=slave, stdout=slave,
                                   stderr=subprocess.PIPE, env=env, pass_fds=(gate,),
                                   preexec_fn=own_terminal)
        os.close(slave)
        return {"process": process, "master": master, "seen": b""}

    def _wait_for_one_refusal(self, runs, what):
        deadline = time.time() + 10
        while time.time() < deadline:
            for index, run in enumerate(runs):
                run["seen"] += self._drain(run["master"])
                if run["process"].poll() is not None:
                    self.assertEqual(run["process"].returncode, 1, what)
                    return index
            time.sleep(0.005)
        raise AssertionError(what + ": neither start was refused")

    def _wait_for_screen(self, run, what):
        deadline = time.time() + 10
        while b"About" not in run["seen"]:
            self.assertIsNone(run["process"].poll(), what + ": the session that ran ended")
            self.assertLess(time.time(), deadline, what + ": no main screen")
            run["seen"] += self._drain(run["master"], 0.05)

    @staticmethod
    def _drain(master, wait=0.0):
        got = b""
        while select.select([master], [], [], wait)[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
            wait = 0.0
        return got

    @staticmethod
    def kill_if_running(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    unittest.main()
