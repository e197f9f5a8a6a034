#!/usr/bin/env python3
"""What one caller who floods the line costs the machine: a run of appform
on a socket is sent MEGABYTES of one endless line (no Enter) as fast as it
takes them, with nothing read back but what keeps its output flowing.
Prints the bytes the run took before it ended (or the flood did), its CPU
time (user and system, from wait4), the wall time, and the CPU per
megabyte taken.

    bench/flood_cost.py build/appform [MEGABYTES] [--telnet]
"""
import os
import select
import socket
import sys
import tempfile
import time


def flood(program, megabytes, telnet):
    spool = tempfile.mkdtemp(prefix="appform-flood-")
    caller, served = socket.socketpair()
    pid = os.fork()
    if pid == 0:
        os.dup2(served.fileno(), 0)
        os.dup2(served.fileno(), 1)
        null = os.open("/dev/null", os.O_WRONLY)
        os.dup2(null, 2)
        os.execv(program, [program, "--telnet" if telnet else "--stdio", "--charset=utf8",
                           "--spool=" + spool])
    served.close()
    caller.setblocking(False)
    chunk = b"a" * 65536
    total = megabytes * 1024 * 1024
    sent = 0
    started = time.perf_counter()
    while sent < total:
        readable, writable, _ = select.select([caller], [caller], [], 5)
        if readable:
            try:
                if not caller.recv(65536):
                    break
            except (BlockingIOError, ConnectionResetError):
                pass
        if writable:
            try:
                sent += caller.send(chunk[: min(len(chunk), total - sent)])
            except BlockingIOError:
                pass
            except (BrokenPipeError, ConnectionResetError):
                break
        if not readable and not writable:
            break
    caller.close()
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - started
    os.system(f"rm -rf {spool}")
    return sent, usage.ru_utime + usage.ru_stime, wall, status


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    telnet = "--telnet" in sys.argv
    program = args[0] if args else "build/appform"
    megabytes = int(args[1]) if len(args) > 1 else 100
    sent, cpu, wall, status = flood(program, megabytes, telnet)
    taken = sent / (1024 * 1024)
    print(f"{'telnet' if telnet else 'stdio'} flood of {megabytes} MB: {taken:.1f} MB taken, "
          f"CPU {cpu:.3f} s, wall {wall:.3f} s, {cpu / max(taken, 1e-9) * 1000:.1f} ms CPU a MB, "
          f"exit status {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main()
