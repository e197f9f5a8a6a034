#!/usr/bin/env python3
"""A load run: N telnet callers at once through systemd-socket-activate,
each typing a whole, different application; one appform process each.

    bench/load_callers.py --callers 300 [--pace human|full]
        [--charset cp437|auto-answered|auto-silent] [--program build/appform]

Reports: spool files byte-exact (must equal N), time to the first paint
(median, p99), keystroke echo latency (median, p99), PSS per caller (median,
sampled while all are typing), CPU per caller. The callers are driven from
--workers processes (by default half the CPUs, and one per 25 callers), so that the client's own
loop does not stand in the figures; how busy each worker was is reported
beside them. Raises its own open-file limit to the hard limit; needs one
process per caller (ulimit -u).
Not a test: a measurement, for the notes. Only loopback is used."""
import argparse
import heapq
import multiprocessing
import os
import re
import resource
import selectors
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

LABELS = ["Handle      : ", "Real Name   : ", "Age         : ", "Sex         : ",
          "Modem       : ", "Voice #     : ", "Data  #     : ", "Computer    : ",
          "Group(s)    : ", "Job         : ", "I will do   : ", "Reference 1 : ",
          "Reference 2 : ", "Reference 3 : ", "Board 1     : ", "Board 2     : ",
          "Board 3     : ", "Board 4     : ", "Board 5     : ", "I offer     : "]
MAX_LENGTHS = [31, 28, 3, 1, 12, 25, 25, 24, 24, 29, 17, 25, 25, 25, 25, 20, 25, 20, 25, 20,
               25, 20, 25, 20, 74]


def expected_file(answers):
    kept = [a[:n] for a, n in zip(answers, MAX_LENGTHS)]
    text = "--/\\-> oXM APPLICATION FORM <-/\\-- \r\n" + "=" * 35 + "\r\n"
    for line in range(14):
        text += LABELS[line] + kept[line] + "\r\n"
    for board in range(5):
        text += LABELS[14 + board] + kept[14 + 2 * board] + " - " + kept[15 + 2 * board] + "\r\n"
    text += LABELS[19] + kept[24] + "\r\n"
    return text.encode("latin-1")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))] if ordered else 0


class Caller:
    def __init__(self, number, port, args):
        self.answers = [f"c{number}f{entry}" + "x" * ((number + entry) % 7) for entry in range(25)]
        self.keys = b"".join(a.encode() + b"\r" for a in self.answers)
        self.next_key = 0
        self.args = args
        self.received = b""
        self.started = time.perf_counter()
        self.painted = None
        self.probe_answered = False
        self.waiting_echo_since = None
        self.echo_latencies = []
        self.next_send_at = 0.0
        self.done = False
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # as telnet clients do
        self.sock.setblocking(False)
        self.echo_wanted = b""
        self.since_send = b""

    def on_data(self, data, now):
        if not data:
            self.done = True
            return
        self.received += data
        if self.waiting_echo_since is not None:
            self.since_send += data
            if self.echo_wanted in self.since_send:
                self.echo_latencies.append(now - self.waiting_echo_since)
                self.waiting_echo_since = None
        if (self.args.charset == "auto-answered" and not self.probe_answered
                and b"\x1b[6n" in self.received):
            self.sock.sendall(b"\x1b[1;2R")
            self.probe_answered = True
        if self.painted is None and b"CouRieR SeRViCeS" in self.received:
            self.painted = now - self.started
            self.next_send_at = now
        self.received = self.received[-64:]

    def maybe_send(self, now):
        if self.painted is None or self.done or self.next_key >= len(self.keys):
            return
        if self.waiting_echo_since is not None or now < self.next_send_at:
            return
        if self.args.pace == "full":
            end = self.keys.index(b"\r", self.next_key) + 1
        else:
            end = self.next_key + 1
        chunk = self.keys[self.next_key:end]
        # The echo is timed from the send itself: the loop's own time since
        # now, sending to the callers before this one, is not the server's.
        sent_at = time.perf_counter()
        self.sock.sendall(chunk)
        self.next_key = end
        # The typed characters come back as they are; an Enter moves on.
        self.echo_wanted = chunk.rstrip(b"\r")
        self.since_send = b""
        self.waiting_echo_since = sent_at if self.echo_wanted else None
        self.next_send_at = now + (0.12 if self.args.pace == "human" else 0.005)


def drive_callers(numbers, port, args, painted, results):
    """One worker: its share of the callers, each its own connection, on
    one selector loop; the figures go back to the main process. A caller
    is looked at only when its bytes come or its next key is due (a heap
    of due times), so the loop costs no time per caller that waits."""
    started = time.perf_counter()
    callers = [Caller(n, port, args) for n in numbers]
    selector = selectors.DefaultSelector()
    for index, caller in enumerate(callers):
        selector.register(caller.sock, selectors.EVENT_READ, index)
    due = []  # (time, caller index) of callers whose next key may go
    queued = [False] * len(callers)
    counted = [False] * len(callers)
    open_count = len(callers)

    def queue_if_ready(index):
        caller = callers[index]
        if (not queued[index] and caller.painted is not None and not caller.done
                and caller.next_key < len(caller.keys) and caller.waiting_echo_since is None):
            queued[index] = True
            heapq.heappush(due, (caller.next_send_at, index))

    deadline = time.time() + args.limit
    while open_count > 0 and time.time() < deadline:
        wait = 0.01
        if due:
            wait = max(0.0, min(wait, due[0][0] - time.perf_counter()))
        for key, _ in selector.select(timeout=wait):
            index = key.data
            caller = callers[index]
            try:
                data = caller.sock.recv(65536)
            except (BlockingIOError, InterruptedError):
                continue
            except ConnectionError:
                data = b""
            caller.on_data(data, time.perf_counter())
            if caller.painted is not None and not counted[index]:
                counted[index] = True
                with painted.get_lock():
                    painted.value += 1
            if caller.done:
                selector.unregister(caller.sock)
                caller.sock.close()
                open_count -= 1
            queue_if_ready(index)
        while due and due[0][0] <= time.perf_counter():
            _, index = heapq.heappop(due)
            queued[index] = False
            callers[index].maybe_send(time.perf_counter())
            queue_if_ready(index)
    usage = resource.getrusage(resource.RUSAGE_SELF)
    results.put({
        "callers": [{"answers": c.answers, "painted": c.painted, "echoes": c.echo_latencies,
                     "done": c.done} for c in callers],
        "cpu": usage.ru_utime + usage.ru_stime,
        "wall": time.perf_counter() - started,
    })


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == pid:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def pss_of(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--callers", type=int, default=100)
    parser.add_argument("--pace", choices=["human", "full"], default="full")
    parser.add_argument("--charset", choices=["cp437", "auto-answered", "auto-silent"],
                        default="cp437")
    parser.add_argument("--program", default="build/appform")
    parser.add_argument("--limit", type=int, default=120, help="seconds before giving up")
    parser.add_argument("--workers", type=int, default=0,
                        help="client processes (default: half the CPUs, and one per 25 callers)")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    spool = tempfile.mkdtemp(prefix="appform-load-")
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    log = tempfile.TemporaryFile()
    charset = "--charset=cp437" if args.charset == "cp437" else "--charset=auto"
    listener = subprocess.Popen(
        ["systemd-socket-activate", "-l", f"127.0.0.1:{port}", "-a", "--inetd",
         os.path.abspath(args.program), "--telnet", charset, "--spool=" + spool],
        stderr=log, preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_NOFILE, (hard, hard)))
    # The listener logs every connection: into a file, as a pipe nobody
    # drains would fill and stop it accepting.
    for _ in range(100):
        log.seek(0)
        if b"Listening" in log.read():
            break
        time.sleep(0.05)
    else:
        raise SystemExit("listener did not start")
    start = time.perf_counter()
    workers = args.workers or max((os.cpu_count() or 2) // 2, -(-args.callers // 25))
    workers = max(1, min(workers, args.callers))
    painted = multiprocessing.Value("i", 0)
    results = multiprocessing.Queue()
    processes = [multiprocessing.Process(
        target=drive_callers, args=(range(w, args.callers, workers), port, args, painted, results))
        for w in range(workers)]
    for process in processes:
        process.start()
    pss_sample = None
    reports = []
    deadline = time.time() + args.limit + 5
    while len(reports) < workers and time.time() < deadline:
        if pss_sample is None and painted.value == args.callers:
            sizes = [s for s in (pss_of(p) for p in children_of(listener.pid)) if s]
            pss_sample = (statistics.median(sizes), len(sizes)) if sizes else (0, 0)
        try:
            reports.append(results.get(timeout=0.01))
        except Exception:
            pass
    for process in processes:
        process.join(timeout=5)
    elapsed = time.perf_counter() - start
    time.sleep(0.5)
    with open(f"/proc/{listener.pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    children_cpu = (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")
    listener.terminate()
    listener.wait()
    callers = [c for report in reports for c in report["callers"]]
    expected = {expected_file(c["answers"]) for c in callers}
    exact = 0
    for name in os.listdir(spool):
        with open(os.path.join(spool, name), "rb") as saved:
            if name.startswith("APPLI-") and saved.read() in expected:
                exact += 1
    others = [n for n in os.listdir(spool) if not n.startswith("APPLI-")]
    shutil.rmtree(spool)
    paints = [c["painted"] * 1000 for c in callers if c["painted"] is not None]
    echoes = [l * 1000 for c in callers for l in c["echoes"]]
    print(f"{args.callers} callers, {args.pace} pace, {args.charset}: {elapsed:.1f} s")
    unfinished = [c for c in callers if not c["done"]] + [None] * (args.callers - len(callers))
    if unfinished:
        print(f"  NOT FINISHED: {len(unfinished)}")
    busy = [r["cpu"] / r["wall"] for r in reports if r["wall"] > 0]
    print(f"  client: {workers} worker processes, each busy {min(busy) * 100:.0f}-"
          f"{max(busy) * 100:.0f}% of one CPU (CPU time over its wall time)")
    print(f"  spool files byte-exact: {exact} of {args.callers}; other files: {len(others)}")
    print(f"  first paint: median {statistics.median(paints):.1f} ms, "
          f"p99 {percentile(paints, 0.99):.1f} ms")
    print(f"  echo latency: median {statistics.median(echoes):.2f} ms, "
          f"p99 {percentile(echoes, 0.99):.2f} ms over {len(echoes)} keys")
    if pss_sample:
        print(f"  PSS per caller while all type: median {pss_sample[0]} KiB "
              f"({pss_sample[1]} processes)")
    print(f"  CPU per caller: {children_cpu / args.callers * 1000:.1f} ms")


if __name__ == "__main__":
    main()
