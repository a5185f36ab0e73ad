#!/usr/bin/env python3
"""Round trip through the bridge beside the same exchange relayed by socat.

client -> rf-daemon (port P) -> coordinator stand-in on the secondary port, answering at once
-> rf-daemon -> client, against client -> socat -> a raw stand-in answering at once.
The bridge runs twice: with its log discarded, and with its log read live through a pipe by
another process (cat), as journald or a shell pipe would read a service's standard output.
Prints medians, 99th percentiles and their ratio, then transparent-mode throughput against
socat, and with --million the resident memory of the daemon over a million requests.

Usage: bench/bridge_latency.py BUILD/src/rf-daemon [--requests N] [--million]
Targets: median within 1.25 x socat's with the log read through a pipe (1.5 x discarded),
99th percentile under 2 ms, transparent throughput at least socat's, resident memory after a
million requests within 5 MB of that after 10,000.
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from procstats import free_port, rss_kb

REQUEST = bytes.fromhex("FC11223344") + b"\x03\x00\x00\x00\x02"


def frame(kind, body):
    check = kind ^ len(body)
    for b in body:
        check ^= b
    return bytes([0x3C, kind, len(body)]) + body + bytes([check, 0x3E])


def framed_coordinator(port, stop):
    """Connects to the daemon's secondary port and answers each data frame with router data."""
    sock = None
    while not stop.is_set() and sock is None:
        try:
            sock = socket.create_connection(("127.0.0.1", port))
        except OSError:
            time.sleep(0.05)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = b""
    while not stop.is_set():
        data = sock.recv(65536)
        if not data:
            return
        buf += data
        replies = []
        while True:
            start = buf.find(b"\x3c")
            if start < 0 or len(buf) < start + 3:
                break
            end = start + buf[start + 2] + 4
            if len(buf) <= end:
                break
            kind, body = buf[start + 1], buf[start + 3:end - 1]
            buf = buf[end + 1:]
            if kind == 0x81:  # sequence, address field (9), payload
                replies.append(frame(0xC2, bytes([body[0], 0x11]) + body[1:10] + body[10:]))
            elif kind != 0x81 and body == b"":
                pass
        if replies:
            sock.sendall(b"".join(replies))


def raw_echo_server(port, ready, stop):
    """Answers whatever arrives with the same bytes: socat's stand-in, and transparent mode's."""
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen()
    ready.set()
    srv.settimeout(0.2)
    while not stop.is_set():
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            continue
        threading.Thread(target=_echo, args=(conn, stop), daemon=True).start()


def _echo(conn, stop):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while not stop.is_set():
        data = conn.recv(65536)
        if not data:
            return
        conn.sendall(data)


def echo_client(port, ready_stop, stop):
    """For transparent mode: connects to the daemon's secondary port and echoes raw bytes."""
    while not stop.is_set():
        try:
            sock = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.05)
    _echo(sock, stop)


def connect(port):
    for _ in range(100):
        try:
            s = socket.create_connection(("127.0.0.1", port))
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return s
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on {port}")


def round_trips(port, count, expect):
    s = connect(port)
    times = []
    for _ in range(count):
        t0 = time.perf_counter()
        s.sendall(REQUEST)
        got = b""
        while len(got) < expect:
            got += s.recv(65536)
        times.append((time.perf_counter() - t0) * 1000.0)
    s.close()
    return times


def throughput(port, megabytes):
    s = connect(port)
    chunk = os.urandom(16384)
    total = megabytes * 1024 * 1024
    received = 0

    def reader():
        nonlocal received
        while received < total:
            data = s.recv(1 << 20)
            if not data:
                return
            received += len(data)

    t = threading.Thread(target=reader)
    t0 = time.perf_counter()
    t.start()
    sent = 0
    while sent < total:
        s.sendall(chunk)
        sent += len(chunk)
    t.join(120)
    elapsed = time.perf_counter() - t0
    s.close()
    return received / elapsed / 1e6


def start_daemon(binary, settings, port, port2, transparent=False, piped=False):
    """The daemon, its log discarded or read through a pipe by cat; returns it and the reader."""
    args = [binary, "--headless", "--settings-dir", settings, "--link", "tcp", "--tcp-port", str(port),
            "--tcp2-port", str(port2), "--no-net-start", "--modbus-port", "0"]
    if transparent:
        args.append("--transparent")
    if not piped:
        return subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    daemon = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    subprocess.Popen(["cat"], stdin=daemon.stdout, stdout=subprocess.DEVNULL)
    daemon.stdout.close()  # cat holds the pipe's reading end now
    return daemon


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("--requests", type=int, default=5000)
    parser.add_argument("--megabytes", type=int, default=64)
    parser.add_argument("--million", action="store_true")
    args = parser.parse_args()
    if not shutil.which("socat"):
        raise SystemExit("socat is needed: apt-get install socat")
    settings = tempfile.mkdtemp()
    stop = threading.Event()

    # The bridge, framed: the log read through a pipe first, then discarded.
    def bridge_run(piped):
        port, port2 = free_port(), free_port()
        daemon = start_daemon(args.daemon, settings, port, port2, piped=piped)
        run_stop = threading.Event()
        threading.Thread(target=framed_coordinator, args=(port2, run_stop), daemon=True).start()
        times = round_trips(port, args.requests, len(REQUEST))
        return daemon, run_stop, port, times

    daemon, run_stop, _, piped = bridge_run(True)
    run_stop.set()
    daemon.terminate()
    daemon.wait(10)
    daemon, run_stop, port, bridge = bridge_run(False)

    if args.million:
        round_trips(port, 10000, len(REQUEST))
        early = rss_kb(daemon.pid)
        s = connect(port)
        for i in range(1_000_000):
            s.sendall(REQUEST)
            got = 0
            while got < len(REQUEST):
                got += len(s.recv(65536))
        s.close()
        late = rss_kb(daemon.pid)
        print(f"resident memory: {early / 1024:.1f} MB after 10,000 requests, "
              f"{late / 1024:.1f} MB after 1,000,000 ({(late - early) / 1024:+.1f} MB)")
    run_stop.set()
    daemon.terminate()
    daemon.wait(10)

    # socat in front of a raw stand-in.
    echo_port, socat_port = free_port(), free_port()
    ready = threading.Event()
    threading.Thread(target=raw_echo_server, args=(echo_port, ready, stop), daemon=True).start()
    ready.wait(5)
    socat = subprocess.Popen(["socat", f"TCP-LISTEN:{socat_port},reuseaddr,fork,nodelay",
                              f"TCP:127.0.0.1:{echo_port},nodelay"])
    relay = round_trips(socat_port, args.requests, len(REQUEST))
    socat_rate = statistics.median(throughput(socat_port, args.megabytes) for _ in range(3))
    socat.terminate()
    socat.wait(10)

    # Transparent mode: raw both ways, a fresh daemon for each run.
    def transparent_run():
        port, port2 = free_port(), free_port()
        daemon = start_daemon(args.daemon, settings, port, port2, transparent=True)
        run_stop = threading.Event()
        threading.Thread(target=echo_client, args=(port2, None, run_stop), daemon=True).start()
        time.sleep(0.3)
        rate = throughput(port, args.megabytes)
        run_stop.set()
        daemon.terminate()
        daemon.wait(10)
        return rate

    bridge_rate = statistics.median(transparent_run() for _ in range(3))
    stop.set()

    bm, bp = statistics.median(bridge), percentile(bridge, 99)
    pm, pp = statistics.median(piped), percentile(piped, 99)
    sm, sp = statistics.median(relay), percentile(relay, 99)
    print(f"round trip, {args.requests} requests:")
    print(f"  rf-daemon, log piped to cat   median {pm:.3f} ms  p99 {pp:.3f} ms")
    print(f"  rf-daemon, log discarded      median {bm:.3f} ms  p99 {bp:.3f} ms")
    print(f"  socat                         median {sm:.3f} ms  p99 {sp:.3f} ms")
    print(f"  ratio to socat, log piped     median {pm / sm:.2f}  p99 {pp / sp:.2f}")
    print(f"  ratio to socat, log discarded median {bm / sm:.2f}  p99 {bp / sp:.2f}")
    print(f"transparent throughput (median of 3): rf-daemon {bridge_rate:.1f} MB/s, socat {socat_rate:.1f} MB/s")


if __name__ == "__main__":
    sys.exit(main())
