#!/usr/bin/env python3
"""WebSocket lines to the bridge from outside, for the container test,
over plain TCP on loopback with the handshake written out (RFC 6455).

    websocket_lines.py handshake PORT ORIGIN   prints the answer's status line
    websocket_lines.py past-limit PORT         one line holds its form; prints
                                               what a second line gets
"""
import base64
import os
import socket
import sys
import time


def opened(port, origin=None):
    line = socket.create_connection(("127.0.0.1", port), timeout=5)
    key = base64.b64encode(os.urandom(16)).decode()
    request = (f"GET /websockify HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
               f"Sec-WebSocket-Protocol: binary\r\n")
    if origin:
        request += f"Origin: {origin}\r\n"
    line.sendall((request + "\r\n").encode())
    return line


def received(line, seconds):
    """Everything the line brings within the time, and whether it closed."""
    got = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        line.settimeout(max(0.01, end - time.monotonic()))
        try:
            data = line.recv(65536)
        except socket.timeout:
            break
        except ConnectionResetError:
            return got, True
        if not data:
            return got, True
        got += data
    return got, False


def main():
    if sys.argv[1] == "handshake":
        got, _ = received(opened(int(sys.argv[2]), sys.argv[3]), 2)
        print(got.split(b"\r\n")[0].decode(errors="replace"))
    elif sys.argv[1] == "past-limit":
        port = int(sys.argv[2])
        first = opened(port)
        got, closed = received(first, 3)
        if b"CouRieR" not in got or closed:
            print("the first line got no form")
            return
        started = time.monotonic()
        got, closed = received(opened(port), 5)
        took = time.monotonic() - started
        answer = got.split(b"\r\n")[0].decode(errors="replace")
        form = "with" if b"CouRieR" in got else "without"
        print(f"{'closed' if closed else 'still open'} after {took:.1f} s, {form} a form ({answer})")
        first.close()


if __name__ == "__main__":
    main()
