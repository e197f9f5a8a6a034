#!/usr/bin/env python3
"""Memory per caller: starts N runs of appform at once, types one answer in
each, and reports the proportional set size (PSS) of each process, median
and largest, from /proc/PID/smaps_rollup.

    bench/memory_per_caller.py [--program build/appform] [--runs 300]
        [--way local|stdio|telnet]

local: each run on its own pseudo-terminal, as on a console or over SSH.
stdio: each run on a socket pair as standard input and output, as under
inetd or systemd with Accept=yes (--stdio --charset=cp437, no probe wait).
telnet: the same with --telnet, as the shipped socket unit runs it.
--floor REPLAY: the same runs of bench/replay_output (built as appform is
built), writing the bytes one appform run sent and then waiting: what any
program costs that paints the same, beside appform's figure.
Not a test: a measurement, for the notes. Needs the open-file and process
limits for 2 x RUNS descriptors and RUNS processes (ulimit -n, -u)."""
import argparse
import os
import pty
import select
import socket
import statistics
import time


def start_local(program, words=None):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir("/tmp")
        os.execve(program, words or [program], {"TERM": "xterm", "LANG": "C.UTF-8"})
    return pid, fd


def start_stdio(program, words=None):
    ours, theirs = socket.socketpair()
    pid = os.fork()
    if pid == 0:
        os.dup2(theirs.fileno(), 0)
        os.dup2(theirs.fileno(), 1)
        os.setsid()
        os.chdir("/tmp")
        os.execve(program, words or [program, "--stdio", "--charset=cp437", "--idle=600"],
                  {"TERM": "xterm"})
    theirs.close()
    return pid, ours.detach()


def drain(fd):
    try:
        while select.select([fd], [], [], 0)[0]:
            if not os.read(fd, 65536):
                return
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/appform")
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--way", choices=["local", "stdio", "telnet"], default="local")
    parser.add_argument("--floor", metavar="REPLAY")
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.program)
    start = start_local if arguments.way == "local" else start_stdio
    if arguments.way == "telnet":
        start = lambda program: start_stdio(
            program, [program, "--stdio", "--telnet", "--charset=cp437", "--idle=600"])
    if arguments.floor:
        replay = os.path.abspath(arguments.floor)
        recorded = f"/tmp/appform-replay-{os.getpid()}"
        pid, fd = start_stdio(program)
        time.sleep(0.5)
        sent = b""
        while select.select([fd], [], [], 0.2)[0]:
            sent += os.read(fd, 65536)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)
        with open(recorded, "wb") as out:
            out.write(sent)
        if arguments.way == "local":
            start = lambda _: start_local(replay, [replay, recorded])
        else:
            start = lambda _: start_stdio(replay, [replay, recorded, "-"])
    runs = [start(program) for _ in range(arguments.runs)]
    time.sleep(1.0)
    for _, fd in runs:
        drain(fd)
        if not arguments.floor:
            os.write(fd, b"abc\r")
    time.sleep(0.5)
    sizes = []
    for pid, _ in runs:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    sizes.append(int(line.split()[1]))
    for pid, fd in runs:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)
    what = "replay" if arguments.floor else "appform"
    print(f"{arguments.runs} {arguments.way} {what} runs: PSS median {statistics.median(sizes)} KiB, "
          f"largest {max(sizes)} KiB")


if __name__ == "__main__":
    main()
