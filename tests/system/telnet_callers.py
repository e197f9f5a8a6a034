#!/usr/bin/env python3
"""Telnet callers at once against a listening appform, each with a part to
play; prints one JSON record a caller when all have ended.

    telnet_callers.py PORT PLAN [--limit SECONDS] [--first NUMBER]

PLAN is a comma-separated list of PART[=K]:COUNT, a part being
  finish     types all 25 answers and reads until the line is closed
  hangup=K   types K answers, then hangs up (odd callers by a reset)
  idle=K     types K answers, then says nothing until the line is closed
  hold       waits for the form, then types a letter a second until the
             line is closed from the other side (for stopping the service)
Every caller answers the charset question as a UTF-8 terminal would and
waits for each answer's echo before the next. Bounded: a caller not ended
after --limit seconds is reported as such. Only loopback is used."""
import argparse
import json
import os
import selectors
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
from load_callers import expected_file  # noqa: E402  the one home of the file's layout

PAINTED = b"CouRieR SeRViCeS"


class Caller:
    def __init__(self, number, part, typed, port):
        self.number = number
        self.part = part
        self.typed = typed  # answers to type before the part's ending
        self.answers = [f"c{number}f{entry}" + "x" * ((number + entry) % 7) for entry in range(25)]
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.seen = b""
        self.painted = False
        self.probe_answered = False
        self.next_answer = 0
        self.waiting_for = None  # the echo of the answer last sent
        self.closed_by_server = False
        self.hung_up = False
        self.next_hold_key = 0.0

    def send(self, data):
        self.sock.sendall(data)

    def on_data(self, data):
        if not data:
            self.closed_by_server = True
            return
        # Looked at whole, then kept short: the form comes in one piece,
        # its blank last rows after the text looked for.
        self.seen += data
        if not self.probe_answered and b"\x1b[6n" in self.seen:
            self.send(b"\x1b[1;2R")  # the box-drawing character took one column
            self.probe_answered = True
        if not self.painted and PAINTED in self.seen:
            self.painted = True
            self.seen = b""
        if self.waiting_for is not None and self.waiting_for in self.seen:
            self.waiting_for = None
            self.seen = b""
        self.seen = self.seen[-256:]

    def step(self, now):
        """Sends what comes next, or marks the caller as hanging up."""
        if not self.painted or self.closed_by_server or self.hung_up:
            return
        if self.part == "hold":
            if now >= self.next_hold_key:
                self.send(b"h")
                self.next_hold_key = now + 1.0
            return
        if self.waiting_for is not None:
            return
        if self.next_answer < self.typed:
            answer = self.answers[self.next_answer].encode()
            self.send(answer + b"\r\x00")
            self.next_answer += 1
            self.waiting_for = answer
            return
        if self.part == "hangup":
            if self.number % 2:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.hung_up = True

    def ended(self):
        return self.closed_by_server or self.hung_up

    def record(self):
        entry = {"caller": self.number, "part": self.part, "typed": self.typed,
                 "painted": self.painted, "closed_by_server": self.closed_by_server,
                 "handle": self.answers[0]}
        if self.part == "finish":
            entry["file"] = expected_file(self.answers).hex()
        return entry


def parse_plan(plan):
    parts = []
    for item in plan.split(","):
        part, count = item.rsplit(":", 1) if item.count(":") else (item, "1")
        name, _, typed = part.partition("=")
        parts += [(name, int(typed) if typed else 25)] * int(count)
    return parts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("plan", help="e.g. finish:40,hangup=3:5,idle=7:5,hold:5")
    parser.add_argument("--limit", type=float, default=60.0)
    parser.add_argument("--first", type=int, default=1,
                        help="the first caller's number: each number types its own answers")
    args = parser.parse_args()
    selector = selectors.DefaultSelector()
    callers = []
    for number, (part, typed) in enumerate(parse_plan(args.plan), start=args.first):
        caller = Caller(number, part, typed, args.port)
        callers.append(caller)
        selector.register(caller.sock, selectors.EVENT_READ, caller)
    deadline = time.monotonic() + args.limit
    while time.monotonic() < deadline and not all(c.ended() for c in callers):
        for key, _ in selector.select(timeout=0.05):
            caller = key.data
            try:
                data = caller.sock.recv(65536)
            except BlockingIOError:
                continue
            except ConnectionResetError:
                data = b""
            caller.on_data(data)
            if caller.closed_by_server:
                selector.unregister(caller.sock)
                caller.sock.close()
        now = time.monotonic()
        for caller in callers:
            if caller.ended():
                continue
            caller.step(now)
            if caller.hung_up:
                selector.unregister(caller.sock)
                caller.sock.close()
    for caller in callers:
        print(json.dumps(caller.record()))


if __name__ == "__main__":
    main()
