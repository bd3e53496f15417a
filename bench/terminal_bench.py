"""Measures the program in a pseudo-terminal: processor time while idle on the main screen,
and the bytes sent to the terminal for one arrow key.

    terminal_bench.py MAPJUMPER MAKE_DEMO_WADS"""

import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time


def drain(fd, quiet=0.3, limit=5.0):
    """Reads until nothing has come for `quiet` seconds; returns the bytes."""
    data = b""
    deadline = time.time() + limit
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def main():
    binary, maker = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    game = tempfile.mkdtemp(prefix="mj-bench-")
    subprocess.run([maker, game], check=True)
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(game)
        os.environ.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        os.execv(binary, [binary])
    first = drain(fd, quiet=0.5)
    sizes = []
    for key in [b"\x1b[B"] * 10 + [b"\x1b[A"] * 10:
        os.write(fd, key)
        sizes.append(len(drain(fd, quiet=0.15)))
    before = cpu_ns(pid)
    time.sleep(10)
    idle_ms = (cpu_ns(pid) - before) / 1e6
    os.write(fd, b"q")
    drain(fd, quiet=0.2)
    os.write(fd, b"y")
    drain(fd, quiet=0.3)
    os.waitpid(pid, 0)
    print("first screen: %d bytes" % len(first))
    print("arrow key: %d bytes at most, %.1f on average (goal: under 200)" %
          (max(sizes), sum(sizes) / len(sizes)))
    print("idle on the main screen for 10 s: %.2f ms of processor time (goal: under 10 ms)" %
          idle_ms)


if __name__ == "__main__":
    main()
