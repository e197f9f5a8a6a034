#!/usr/bin/env python3
"""What "appform --read" costs on a large spool: COUNT generated
applications (spool names a second apart, in an order the directory does
not keep) in a directory of their own, listed and as JSON, each beside the
time cat takes to read the same files in the same run, with the reader's
peak resident memory; and one file read under "ulimit -s 256".

    bench/reader_cost.py build/appform [COUNT]
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from load_callers import expected_file  # noqa: E402


def make_spool(count):
    spool = tempfile.mkdtemp(prefix="appform-reader-")
    for n in range(count):
        answers = [f"a{n}"] * 25
        answers[0] = f"caller{n}"
        # Names out of creation order, so the sort is the reader's own.
        second = (n * 7919) % count
        name = (f"APPLI-2027{1 + second // 2592000 % 12:02d}{1 + second // 86400 % 28:02d}"
                f"T{second // 3600 % 24:02d}{second // 60 % 60:02d}{second % 60:02d}Z-{n % 97}"
                f".board.TXT")
        with open(os.path.join(spool, name), "wb") as file:
            file.write(expected_file(answers))
    return spool


def timed(command):
    """Wall seconds, and the command's peak RSS in KiB. The peak comes from
    GNU time, a small process between: a child forked from this Python
    would count the interpreter's pages as its own."""
    report = tempfile.NamedTemporaryFile(prefix="appform-reader-rss-")
    started = time.monotonic()
    ran = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + command,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - started
    if ran.returncode != 0:
        sys.exit(f"{' '.join(command[:3])} ...: status {ran.returncode}: {ran.stderr.decode()}")
    return elapsed, int(open(report.name).read().split()[-1])


def main():
    program = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    spool = make_spool(count)
    try:
        listing = subprocess.run([program, "--read", spool], capture_output=True, check=True).stdout
        lines = listing.splitlines()
        assert len(lines) == count, f"{len(lines)} listing lines for {count} applications"
        assert lines == sorted(lines), "the listing is not in time order"
        cat = ["find", spool, "-name", "APPLI-*", "-exec", "cat", "{}", "+"]
        for shape, command in (("listing", [program, "--read", spool]),
                               ("JSON", [program, "--read", "--json", spool])):
            # Warm, then the better of three runs each, cat's beside the reader's.
            timed(cat)
            cat_time = min(timed(cat)[0] for _ in range(3))
            runs = [timed(command) for _ in range(3)]
            reader_time = min(run[0] for run in runs)
            peak = max(run[1] for run in runs)
            print(f"{count} applications, {shape}: {reader_time:.2f} s, cat {cat_time:.2f} s "
                  f"({reader_time / cat_time:.2f}x), peak RSS {peak} KiB")
        one = os.path.join(spool, sorted(os.listdir(spool))[0])
        small = subprocess.run(["sh", "-c", 'ulimit -s 256 && exec "$0" --read "$1"', program, one],
                               capture_output=True)
        assert small.returncode == 0, f"under ulimit -s 256: status {small.returncode}"
        print("one file under ulimit -s 256: read whole, status 0")
    finally:
        shutil.rmtree(spool)


if __name__ == "__main__":
    main()
