#!/usr/bin/env python3
"""Idle connections against every listener: does a new client still get served?

The daemon on the simulated network with its default connection limits; for each listener in
turn (the primary port, the Modbus TCP gateway, the HTTP listener of /metrics) the benchmark
opens CONNECTIONS connections that never send a byte, waits past the time after which a quiet
connection gives way (5 s), then a new client asks once: a meter's registers on the two client
ports, /metrics on the HTTP one. Prints how many connections the kernel took, the daemon's open
descriptors, its processor time while the flood sat idle, and how long the new client waited.

Usage: bench/idle_flood.py BUILD/src/rf-daemon BUILD/sim/rf-modem-sim [--connections 10000]
Target: every new client served within a second, and the daemon idle while the flood is.
"""
import argparse
import os
import resource
import socket
import sys
import tempfile
import time

from bridge_soak import connect, crc16, exchange, start_network, stop_all, wait_until
from procstats import fd_count, free_port, rss_kb

QUIET_GIVES_WAY = 5.0  # seconds a connection stays silent before a new one may take its place


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def flood(port, count):
    """Connections that say nothing; those the kernel completed."""
    socks = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            continue
        socks.append(s)
    return socks


def ask_meter(port):
    request, reply = exchange(1, 0, 2)
    with connect(port) as s:
        s.settimeout(10)
        s.sendall(request)
        got = b""
        while len(got) < len(reply):
            data = s.recv(4096)
            if not data:
                return False
            got += data
        return got == reply


def ask_gateway(port):
    request, reply = exchange(1, 0, 2)
    pdu, answer = request[1:-2], reply[:-2]
    with connect(port) as s:
        s.settimeout(10)
        s.sendall(bytes([0, 7, 0, 0, 0, len(pdu) + 1]) + bytes([1]) + pdu)
        got = b""
        while len(got) < 6 + len(answer):
            data = s.recv(4096)
            if not data:
                return False
            got += data
        return got[7:] == answer[1:]


def ask_metrics(port):
    try:
        s = connect(port)
    except OSError:
        return False
    with s:
        s.settimeout(10)
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        got = b""
        while True:
            data = s.recv(65536)
            if not data:
                break
            got += data
        return got.startswith(b"HTTP/1.1 200") and b"rfdaemon_" in got


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("sim")
    parser.add_argument("--connections", type=int, default=10_000)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if hard < args.connections + 100:
        raise SystemExit(f"the descriptor limit {hard} is below {args.connections + 100}")

    procs = []
    work = tempfile.mkdtemp(prefix="idle-flood-")
    gateway, metrics = free_port(), free_port()
    try:
        primary, daemon = start_network(
            os.path.abspath(args.daemon), os.path.abspath(args.sim), 8, work, procs,
            extra_args=["--max-clients", "64", "--modbus-port", str(gateway),
                        "--metrics-port", str(metrics)])
        wait_until(lambda: ask_metrics(metrics), "the HTTP listener", procs=procs)
        print(f"{args.connections} idle connections per listener, default limits; "
              f"daemon: {rss_kb(daemon.pid) / 1024:.1f} MB, {fd_count(daemon.pid)} descriptors")
        for name, port, ask in (("primary", primary, ask_meter), ("gateway", gateway, ask_gateway),
                                ("http", metrics, ask_metrics)):
            socks = flood(port, args.connections)
            time.sleep(1.0)
            cpu0 = cpu_seconds(daemon.pid)
            time.sleep(QUIET_GIVES_WAY)
            idle_cpu = (cpu_seconds(daemon.pid) - cpu0) / QUIET_GIVES_WAY * 100
            fds = fd_count(daemon.pid)
            t0 = time.perf_counter()
            served = ask(port)
            waited = (time.perf_counter() - t0) * 1000
            print(f"{name:8} connections taken {len(socks):5}  daemon descriptors {fds:5}  "
                  f"processor while idle {idle_cpu:4.1f} %  new client "
                  f"{'served' if served else 'NOT SERVED'} in {waited:6.1f} ms  "
                  f"resident {rss_kb(daemon.pid) / 1024:.1f} MB")
            for s in socks:
                s.close()
            time.sleep(1.0)
            if not served:
                sys.exit(1)
    finally:
        stop_all(procs)


if __name__ == "__main__":
    main()
