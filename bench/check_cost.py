#!/usr/bin/env python3
"""What one balancer connect check costs a machine: each check's connection
starts a whole run of appform (the kernel completes the handshake before any
engine accepts), which ends at once as a probe. Measured here for the three
ways a check closes: before any byte (FIN), after a PROXY v2 LOCAL header
(FIN), and after it with a reset (RST), as HAProxy's checks do with
send-proxy-v2 on default-server. Prints the median and 90th percentile of the
run's wall time (connect to exit) and CPU time (user and system, from
wait4), over N runs each.

    bench/check_cost.py build/appform [N]
"""
import os
import socket
import statistics
import struct
import sys
import tempfile
import time

LOCAL_V2 = b"\r\n\r\n\x00\r\nQUIT\n\x20\x00\x00\x00"


def one_run(program, spool, listener, how):
    client = socket.create_connection(listener.getsockname())
    started = time.perf_counter()
    served, _ = listener.accept()
    pid = os.fork()
    if pid == 0:
        os.dup2(served.fileno(), 0)
        os.dup2(served.fileno(), 1)
        null = os.open("/dev/null", os.O_WRONLY)
        os.dup2(null, 2)
        os.execv(program, [program, "--telnet", "--proxy-protocol=127.0.0.1",
                           "--spool=" + spool])
    served.close()
    if how != "fin-before-header":
        client.sendall(LOCAL_V2)
    if how == "rst-after-local":
        client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    client.close()
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - started
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def main():
    program = os.path.realpath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with tempfile.TemporaryDirectory() as spool:
        for how in ("fin-before-header", "fin-after-local", "rst-after-local"):
            walls, cpus, statuses = [], [], set()
            for _ in range(runs):
                wall, cpu, status = one_run(program, spool, listener, how)
                walls.append(wall * 1000)
                cpus.append(cpu * 1000)
                statuses.add(status)
            assert not os.listdir(spool), "a check left a file"

            def spread(values):
                ordered = sorted(values)
                return (f"median {statistics.median(ordered):.2f} ms, "
                        f"p90 {ordered[int(len(ordered) * 0.9)]:.2f} ms")

            print(f"{how}: {runs} runs, exit {sorted(statuses)}; wall {spread(walls)}; "
                  f"CPU {spread(cpus)}")


main()
