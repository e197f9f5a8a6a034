#!/usr/bin/env python3
"""Many web visitors at once through the shipped bridge: lighttpd with
deploy/appform-web-bridge.conf and appform as appform-web-caller@.service
runs it, each under systemd-socket-activate as the units have them, and
COUNT WebSocket clients on loopback, each a visitor's line (the browser's
renderer left out: tests/web and build/bench/web_callers measure that).

Every visitor waits for its form, then all type their 25 answers at once,
a key at a time, each key sent when the last one's echo has come. Prints
the bridge's PSS in all and a visitor, appform's PSS (median), a key's
echo p50 and p99 with all of them typing, and checks each application
byte for byte.

    bench/web_visitors.py build/appform [COUNT]
"""
import base64
import os
import resource
import selectors
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from load_callers import expected_file  # noqa: E402

source = os.path.dirname(here)
PAINTED = b"CouRieR SeRViCeS"


def unit_command(unit):
    text = open(os.path.join(source, "deploy", unit)).read().replace("\\\n", " ")
    line = next(l for l in text.splitlines() if l.startswith("ExecStart="))
    return line[len("ExecStart="):].split()


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            return next(int(l.split()[1]) for l in rollup if l.startswith("Pss:"))
    except (OSError, StopIteration):
        return None


def raise_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (8192, 8192))


class Visitor:
    def __init__(self, number, port):
        self.number = number
        self.answers = [f"v{number}f{entry}" for entry in range(25)]
        self.keys = b"".join(a.encode() + b"\r" for a in self.answers)
        self.sent = 0
        self.sent_at = None
        self.echoes = []
        self.painted = False
        self.buffer = b""
        self.opened = False
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /websockify HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           f"Sec-WebSocket-Protocol: binary\r\n\r\n").encode())
        self.sock.setblocking(False)

    def payloads(self, data):
        """The payloads of the whole frames received so far."""
        self.buffer += data
        if not self.opened:
            if b"\r\n\r\n" not in self.buffer:
                return []
            head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
            assert head.startswith(b"HTTP/1.1 101"), head[:80]
            self.opened = True
        found = []
        while len(self.buffer) >= 2:
            length, at = self.buffer[1] & 127, 2
            if length == 126:
                if len(self.buffer) < 4:
                    break
                length, at = struct.unpack(">H", self.buffer[2:4])[0], 4
            elif length == 127:
                if len(self.buffer) < 10:
                    break
                length, at = struct.unpack(">Q", self.buffer[2:10])[0], 10
            if len(self.buffer) < at + length:
                break
            found.append(self.buffer[at:at + length])
            self.buffer = self.buffer[at + length:]
        return found

    def send_key(self):
        mask = os.urandom(4)
        key = self.keys[self.sent:self.sent + 1]
        frame = bytes([0x82, 0x80 | 1]) + mask + bytes([key[0] ^ mask[0]])
        self.sent += 1
        self.sent_at = time.monotonic()
        self.sock.send(frame)


def main():
    program = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    raise_descriptors()
    work = tempfile.mkdtemp(prefix="appform-visitors-")
    spool = os.path.join(work, "spool")
    os.mkdir(spool)
    caller_socket = os.path.join(work, "caller.sock")
    caller = [program if w == "/usr/bin/appform" else f"--spool={spool}" if w.startswith("--spool=")
              else w for w in unit_command("appform-web-caller@.service")]
    configuration = os.path.join(work, "web-bridge.conf")
    shipped = open(os.path.join(source, "deploy", "appform-web-bridge.conf")).read()
    page = os.path.join(source, "build", "web")
    with open(configuration, "w") as out:
        out.write(shipped.replace('"/usr/share/appform/web"', f'"{page}"')
                  .replace('"/run/appform-web/caller.sock"', f'"{caller_socket}"')
                  .replace('"/etc/appform/web-bridge.d/*.conf"', f'"{work}/none.d/*.conf"'))
    bridge_command = [configuration if w.endswith("/web-bridge.conf") else w
                      for w in unit_command("appform-web.service")]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    listener.close()
    null = subprocess.DEVNULL
    callers = subprocess.Popen(["systemd-socket-activate", "-l", caller_socket, "-a", "--inetd"] + caller,
                               stdout=null, stderr=null)
    bridge = subprocess.Popen(["systemd-socket-activate", "-l", f"127.0.0.1:{port}"] + bridge_command,
                              stdout=null, stderr=null)
    try:
        for _ in range(100):
            if os.path.exists(caller_socket):
                break
            time.sleep(0.05)
        time.sleep(0.5)
        bridge_before = pss_kib(bridge.pid)
        selector = selectors.DefaultSelector()
        visitors = []
        for number in range(count):
            visitor = Visitor(number, port)
            visitors.append(visitor)
            selector.register(visitor.sock, selectors.EVENT_READ, visitor)
        deadline = time.monotonic() + 60 + count / 20
        typing = False
        while time.monotonic() < deadline:
            if not typing and all(v.painted for v in visitors):
                time.sleep(1)  # every run has painted and settled
                runs = [int(p) for p in os.listdir("/proc") if p.isdigit() and
                        _runs_in(int(p), program, spool)]
                appform_pss = statistics.median(filter(None, map(pss_kib, runs)))
                bridge_all = pss_kib(bridge.pid)
                typing = True
                for visitor in visitors:
                    visitor.send_key()
            if typing and all(v.sent == len(v.keys) and v.sent_at is None for v in visitors):
                break
            for key, _ in selector.select(timeout=0.5):
                visitor = key.data
                try:
                    data = visitor.sock.recv(65536)
                except BlockingIOError:
                    continue
                if not data:
                    selector.unregister(visitor.sock)
                    continue
                for payload in visitor.payloads(data):
                    if not visitor.painted and PAINTED in payload:
                        visitor.painted = True
                    if typing and visitor.sent_at is not None:
                        visitor.echoes.append((time.monotonic() - visitor.sent_at) * 1000)
                        visitor.sent_at = None
                        if visitor.sent < len(visitor.keys):
                            visitor.send_key()
        painted = sum(v.painted for v in visitors)
        assert typing, f"{painted} of {count} visitors saw their form"
        time.sleep(2)
        wanted = {expected_file(v.answers) for v in visitors}
        exact = sum(open(os.path.join(spool, n), "rb").read() in wanted for n in os.listdir(spool))
        echoes = sorted(e for v in visitors for e in v.echoes)
        p = lambda q: echoes[min(len(echoes) - 1, int(len(echoes) * q))]  # noqa: E731
        print(f"{count} web visitors at once: {exact} of {count} applications byte-exact")
        print(f"  the bridge (one lighttpd): {bridge_all} KiB PSS in all, "
              f"{(bridge_all - bridge_before) / count:.1f} KiB a visitor; appform {appform_pss:.0f} KiB "
              f"(PSS, median): a visitor {appform_pss + (bridge_all - bridge_before) / count:.0f} KiB")
        print(f"  a key's echo with all typing: p50 {p(0.5):.2f} ms, p99 {p(0.99):.2f} ms "
              f"({len(echoes)} keys)")
        for visitor in visitors:
            visitor.sock.close()
    finally:
        bridge.terminate()
        callers.terminate()
        bridge.wait()
        callers.wait()
        time.sleep(1)
        shutil.rmtree(work, ignore_errors=True)


def _runs_in(pid, program, spool):
    try:
        words = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
    except OSError:
        return False
    return words[0] == program.encode() and f"--spool={spool}".encode() in words


if __name__ == "__main__":
    main()
