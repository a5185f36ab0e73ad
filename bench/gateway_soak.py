#!/usr/bin/env python3
"""The Modbus TCP gateway beside the primary port, on one simulated network and one daemon.

clients -> rf-daemon (gateway port or primary port) -> serial link (pty) -> rf-modem-sim, whose
meters answer at once, in small fragments. Register i of meter m holds m << 8 | i, so a reply
with the wrong transaction id or from the wrong meter differs from the one expected.

Run 1, RTU over TCP: CLIENTS connections on the primary port, one request at a time each.
Run 2, Modbus TCP: CLIENTS connections on the gateway, DEPTH transactions in flight on each,
REQUESTS transactions in all; lost (no reply within the wait), wrong (another transaction id,
meter or registers), resident memory after the first 10,000 and at the end.
Run 3, Modbus TCP one at a time, as run 1 does, so both ports carry the same pattern.
Round trip: one client per port, same meter, taking turns; medians and their ratio.

Usage: bench/gateway_soak.py BUILD/src/rf-daemon BUILD/sim/rf-modem-sim
           [--requests 100000] [--clients 8] [--depth 4] [--fragment-size 8] [--round-trips 2000]
Targets: 0 lost, 0 wrong, resident memory within 5 MB; Modbus TCP transactions per second at
least 0.9 of RTU over TCP's; round-trip median ratio (gateway / primary) at most 1.05.
"""
import argparse
import random
import selectors
import shutil
import socket
import statistics
import struct
import sys
import tempfile
import time

from bridge_soak import (EARLY, REPLY_WAIT, Client, connect, exchange, soak, soak_scenario,
                         start_network, stop_all, value, wait_until)
from procstats import free_port, rss_kb


def mbap(transaction, unit, pdu):
    return struct.pack(">HHHB", transaction, 0, len(pdu) + 1, unit) + pdu


def transaction_pair(transaction, meter, start, count):
    """A read of holding registers as Modbus TCP, and the reply it must get."""
    request = mbap(transaction, meter, bytes([0x03, start >> 8, start & 0xFF, 0, count]))
    body = b"".join(value(meter, r).to_bytes(2, "big") for r in range(start, start + count))
    return request, mbap(transaction, meter, bytes([0x03, 2 * count]) + body)


class MbapClient:
    """One gateway connection keeping up to `depth` transactions of its own registers in flight."""

    def __init__(self, number, port, meters, depth):
        self.number, self.port, self.meters, self.depth = number, port, meters, depth
        self.random = random.Random(number)
        self.transaction = number * 4096
        self.sock = None
        self.buffer = b""
        self.waiting = {}  # transaction id -> (expected reply, sent at)

    def open(self, selector):
        self.sock = connect(self.port)
        self.sock.setblocking(False)
        selector.register(self.sock, selectors.EVENT_READ, self)

    def send_next(self):
        meter = self.random.randint(1, self.meters)
        count = self.random.randint(1, 8)
        start = self.number * 30 + self.random.randint(0, 30 - count)
        self.transaction = (self.transaction + 1) & 0xFFFF
        request, reply = transaction_pair(self.transaction, meter, start, count)
        self.waiting[self.transaction] = (reply, time.monotonic())
        self.sock.sendall(request)

    def replies(self):
        """Whole ADUs received so far."""
        while len(self.buffer) >= 7:
            size = 6 + struct.unpack_from(">H", self.buffer, 4)[0]
            if len(self.buffer) < size:
                return
            adu, self.buffer = self.buffer[:size], self.buffer[size:]
            yield adu


def pipelined(port, clients, requests, on_done=None):
    """Runs `requests` transactions; returns (answered, lost, wrong, seconds)."""
    selector = selectors.DefaultSelector()
    for c in clients:
        c.open(selector)
    time.sleep(0.3)
    issued = answered = lost = wrong = 0
    t0 = time.perf_counter()
    for c in clients:
        while issued < requests and len(c.waiting) < c.depth:
            c.send_next()
            issued += 1
    while any(c.waiting for c in clients):
        for key, _ in selector.select(timeout=0.2):
            c = key.data
            try:
                data = c.sock.recv(65536)
            except BlockingIOError:
                continue
            if not data:
                raise SystemExit(f"the daemon closed gateway client {c.number}")
            c.buffer += data
            for adu in c.replies():
                expected = c.waiting.pop(struct.unpack_from(">H", adu)[0], (None,))[0]
                if adu == expected:
                    answered += 1
                else:
                    wrong += 1
                if on_done:
                    on_done(answered + lost + wrong)
            while issued < requests and len(c.waiting) < c.depth:
                c.send_next()
                issued += 1
        now = time.monotonic()
        for c in clients:
            for transaction, (_, sent_at) in list(c.waiting.items()):
                if now - sent_at > REPLY_WAIT:
                    lost += 1
                    del c.waiting[transaction]
    seconds = time.perf_counter() - t0
    for c in clients:
        selector.unregister(c.sock)
        c.sock.close()
    selector.close()
    return answered, lost, wrong, seconds


def round_trips(port, gateway, meter, count):
    """Medians in microseconds: (gateway, primary), asked in turns, each first every other time."""
    rtu, tcp = connect(port), connect(gateway)
    times = {"gateway": [], "primary": []}
    request_rtu, reply_rtu = exchange(meter, 0, 2)
    try:
        for n in range(count):
            request_tcp, reply_tcp = transaction_pair(n & 0xFFFF, meter, 0, 2)
            turns = [("gateway", tcp, request_tcp, reply_tcp),
                     ("primary", rtu, request_rtu, reply_rtu)]
            for name, sock, request, reply in turns[n % 2:] + turns[:n % 2]:  # each goes first
                t0 = time.perf_counter()
                sock.sendall(request)
                got = b""
                while len(got) < len(reply):
                    got += sock.recv(65536)
                times[name].append((time.perf_counter() - t0) * 1e6)
                if got != reply:
                    raise SystemExit(f"{name}: wrong reply {got.hex()}")
    finally:
        rtu.close()
        tcp.close()
    return statistics.median(times["gateway"]), statistics.median(times["primary"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("sim")
    parser.add_argument("--requests", type=int, default=100_000)
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--depth", type=int, default=4)
    parser.add_argument("--fragment-size", type=int, default=8)
    parser.add_argument("--round-trips", type=int, default=2000)
    args = parser.parse_args()
    meters = len(soak_scenario()["routers"])
    if args.clients * 30 > 256:
        raise SystemExit("at most 8 clients: each owns 30 of the 256 registers")

    work = tempfile.mkdtemp(prefix="rf-gateway-soak-")
    procs = []
    try:
        gateway = free_port()
        port, daemon = start_network(args.daemon, args.sim, args.fragment_size, work, procs,
                                     ["--modbus-port", str(gateway), "--bind", "127.0.0.1"])

        def gateway_accepts():
            try:
                socket.create_connection(("127.0.0.1", gateway)).close()
                return True
            except OSError:
                return False

        wait_until(gateway_accepts, "the gateway's port", procs=procs)
        print(f"{args.clients} clients, {args.requests} transactions a run, "
              f"fragments of {args.fragment_size} bytes")

        clients = [Client(n, port, meters) for n in range(args.clients)]
        answered, lost, misrouted, seconds = soak(port, clients, args.requests, meters)
        rtu_rate = answered / seconds
        print(f"RTU over TCP, one at a time: {rtu_rate:.0f} per second; "
              f"lost {lost}, misrouted {misrouted}")

        early = []

        def sample(done):
            if done == EARLY:
                early.append(rss_kb(daemon.pid))

        clients = [MbapClient(n, gateway, meters, args.depth) for n in range(args.clients)]
        answered2, lost2, wrong2, seconds2 = pipelined(gateway, clients, args.requests, sample)
        late = rss_kb(daemon.pid)
        print(f"Modbus TCP, {args.depth} in flight per client: {answered2 / seconds2:.0f} per "
              f"second ({answered2 / seconds2 / rtu_rate:.2f} of RTU over TCP); "
              f"lost {lost2}, wrong {wrong2}")
        if early:
            print(f"  resident memory: {early[0] / 1024:.1f} MB after {EARLY} transactions, "
                  f"{late / 1024:.1f} MB at the end ({(late - early[0]) / 1024:+.1f} MB)")

        clients = [MbapClient(n, gateway, meters, 1) for n in range(args.clients)]
        answered3, lost3, wrong3, seconds3 = pipelined(gateway, clients, args.requests)
        ratio3 = answered3 / seconds3 / rtu_rate
        print(f"Modbus TCP, one at a time: {answered3 / seconds3:.0f} per second "
              f"({ratio3:.2f} of RTU over TCP); lost {lost3}, wrong {wrong3}")

        tcp_us, rtu_us = round_trips(port, gateway, 1, args.round_trips)
        print(f"round trip to meter 1, median of {args.round_trips}: gateway {tcp_us:.0f} us, "
              f"primary {rtu_us:.0f} us, ratio {tcp_us / rtu_us:.3f}")

        ok = (lost + misrouted + lost2 + wrong2 + lost3 + wrong3 == 0
              and (not early or late - early[0] <= 5 * 1024)
              and answered2 / seconds2 >= 0.9 * rtu_rate and ratio3 >= 0.9
              and tcp_us <= 1.05 * rtu_us and daemon.poll() is None)
        print("targets met" if ok else "TARGETS MISSED")
        return 0 if ok else 1
    finally:
        stop_all(procs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
