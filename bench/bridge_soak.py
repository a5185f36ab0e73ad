#!/usr/bin/env python3
"""Soak of the bridge with many clients on one simulated network.

clients -> rf-daemon (primary port) -> serial link (pty) -> rf-modem-sim, whose meters answer at
once, in several small fragments. Each client polls the meters with requests for its own holding
registers; register i of meter m holds m << 8 | i, so a reply that went to the wrong client (or
came from the wrong meter) differs from the one expected.

Run 1: CLIENTS connections, REQUESTS requests in all. Prints requests per second, lost replies
(none within the wait), misrouted replies (not the one asked for) and the daemon's resident
memory after the first 10,000 requests and at the end.
Run 2: the same traffic while IDLE more connections stay open and silent (200 in all by default),
then every connection closes; prints the daemon's open file descriptors before, during and after.

With --drop PERCENT and --late-share PERCENT:MS the simulator's routers lose that share of the
meters' replies and deliver that share late (seeded, so runs repeat); the daemon's reply timeout
becomes --reply-timeout seconds and a client gives up after --reply-wait. Lost replies are then
expected: the target is 0 misrouted (answered with another request's data).

Usage: bench/bridge_soak.py BUILD/src/rf-daemon BUILD/sim/rf-modem-sim
           [--requests 100000] [--clients 8] [--fragment-size 8] [--idle 192]
           [--requests2 20000] [--several-per-modem]
           [--drop 1 --late-share 1:1500 --reply-timeout 1 --reply-wait 2.5]
Targets: 0 lost, 0 misrouted, resident memory within 5 MB between the first 10,000 requests and
the end; with 200 connections open the bridge keeps serving, and its file descriptors return
to where they started once the connections close.
"""
import argparse
import json
import os
import random
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from procstats import fd_count, free_port, rss_kb
from modbus import crc16

HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = os.path.join(HERE, "..", "sim", "scenarios")
LOCALHOST = "127.0.0.1"
REPLY_WAIT = 5.0  # seconds before a reply counts as lost (--reply-wait)
EARLY = 10_000  # resident memory is first sampled after this many requests



def value(meter, register):
    return (meter << 8 | register) & 0xFFFF


def exchange(meter, start, count):
    request = crc16(bytes([meter, 0x03, start >> 8, start & 0xFF, 0, count]))
    body = b"".join(value(meter, r).to_bytes(2, "big") for r in range(start, start + count))
    return request, crc16(bytes([meter, 0x03, 2 * count]) + body)


def wait_until(check, what, timeout=20.0, procs=()):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        for p in procs:
            if p.poll() is not None:
                raise SystemExit(f"{p.args[0]} exited with {p.returncode} while waiting for {what}")
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {what}")


def connect(port):
    s = socket.create_connection((LOCALHOST, port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


class Client:
    """One connection asking the meters for its own registers, one request at a time."""

    def __init__(self, number, port, meters):
        self.number, self.port, self.meters = number, port, meters
        self.random = random.Random(number)
        self.sock = None
        self.expected = b""
        self.buffer = b""
        self.sent_at = 0.0

    def open(self, selector):
        self.sock = connect(self.port)
        self.sock.setblocking(False)
        selector.register(self.sock, selectors.EVENT_READ, self)

    def reopen(self, selector):
        selector.unregister(self.sock)
        self.sock.close()
        self.open(selector)

    def send_next(self):
        # 30 registers of every meter belong to this client; a request reads 1 to 8 of them.
        meter = self.random.randint(1, self.meters)
        count = self.random.randint(1, 8)
        start = self.number * 30 + self.random.randint(0, 30 - count)
        request, self.expected = exchange(meter, start, count)
        self.buffer = b""
        self.sent_at = time.monotonic()
        self.sock.sendall(request)


def soak(port, clients, requests, meters, on_done=None, reply_wait=REPLY_WAIT):
    """Runs `requests` requests over the clients; returns (answered, lost, misrouted, seconds)."""
    selector = selectors.DefaultSelector()
    for c in clients:
        c.open(selector)
    time.sleep(0.3)  # every connection accepted before the traffic starts
    issued = answered = lost = misrouted = 0
    busy = []
    t0 = time.perf_counter()
    for c in clients:
        if issued < requests:
            c.send_next()
            issued += 1
            busy.append(c)
    while busy:
        for key, _ in selector.select(timeout=0.2):
            c = key.data
            try:
                data = c.sock.recv(65536)
            except BlockingIOError:
                continue
            if not data:
                raise SystemExit(f"the daemon closed client {c.number}")
            c.buffer += data
            if len(c.buffer) < len(c.expected):
                continue
            if c.buffer == c.expected:
                answered += 1
            else:
                misrouted += 1
            if on_done:
                on_done(answered + lost + misrouted)
            if issued < requests:
                c.send_next()
                issued += 1
            else:
                busy.remove(c)
        now = time.monotonic()
        for c in list(busy):
            if now - c.sent_at > reply_wait:
                lost += 1
                c.reopen(selector)  # a late reply must not pass for the next one
                if issued < requests:
                    c.send_next()
                    issued += 1
                else:
                    busy.remove(c)
    seconds = time.perf_counter() - t0
    for c in clients:
        selector.unregister(c.sock)
        c.sock.close()
    selector.close()
    return answered, lost, misrouted, seconds


def soak_scenario():
    """The default network, its meters answering at once and holding m << 8 | i."""
    with open(os.path.join(SCENARIOS, "default.json")) as f:
        scenario = json.load(f)
    scenario["timing"]["meterMs"] = 0
    for router in scenario["routers"]:
        slave = router["meter"]["slave"]
        router["meter"]["holding"] = [value(slave, r) for r in range(256)]
    return scenario


def start_network(daemon_bin, sim_bin, fragment_size, work, procs, extra_args=(), sim_args=()):
    """The simulator on a pty and the daemon on it; returns (primary port, daemon process)."""
    scenario_path = os.path.join(work, "scenario.json")
    with open(scenario_path, "w") as f:
        json.dump(soak_scenario(), f)
    tty = os.path.join(work, "ttyRF")
    sim = subprocess.Popen([sim_bin, "--scenario", scenario_path, "--pty", tty,
                            "--fragment-size", str(fragment_size), *sim_args],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    procs.append(sim)
    wait_until(lambda: os.path.exists(tty), "the simulator's pty", procs=procs)
    port = free_port()
    daemon_args = [daemon_bin, "--headless", "--link", "com", "--com", tty,
                   "--tcp-port", str(port), "--tcp2-port", str(free_port()),
                   "--settings-dir", work, "--no-net-start", "--max-clients", "1000", "--modbus-port", "0",
                   "--table", os.path.join(SCENARIOS, "default-devices.xls"), *extra_args]
    daemon = subprocess.Popen(daemon_args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    procs.append(daemon)
    wait_until(lambda: accepts(port), "the daemon's port", procs=procs)
    time.sleep(0.3)
    return port, daemon


def stop_all(procs):
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def accepts(port):
    try:
        connect(port).close()
        return True
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("sim")
    parser.add_argument("--requests", type=int, default=100_000)
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--fragment-size", type=int, default=8)
    parser.add_argument("--idle", type=int, default=192)
    parser.add_argument("--requests2", type=int, default=20_000)
    parser.add_argument("--several-per-modem", action="store_true")
    parser.add_argument("--drop", type=int, default=0)
    parser.add_argument("--late-share", default="")
    parser.add_argument("--reply-timeout", type=int, default=0)
    parser.add_argument("--reply-wait", type=float, default=REPLY_WAIT)
    args = parser.parse_args()
    faulty = args.drop > 0 or bool(args.late_share)

    meters = len(soak_scenario()["routers"])
    if args.clients * 30 > 256:
        raise SystemExit("at most 8 clients: each owns 30 of the 256 registers")

    work = tempfile.mkdtemp(prefix="rf-soak-")
    procs = []
    try:
        extra = ["--several-per-modem"] if args.several_per_modem else []
        sim_args = []
        if args.drop:
            sim_args += ["--fault", f"routers:drop={args.drop}"]
        if args.late_share:
            sim_args += ["--fault", f"routers:late-share={args.late_share}"]
        if args.reply_timeout:
            with open(os.path.join(work, "Main.opt"), "w") as f:
                f.write(f"[General]\neReplyTimeout={args.reply_timeout}\n")
        port, daemon = start_network(args.daemon, args.sim, args.fragment_size, work, procs, extra,
                                     sim_args)

        # Run 1.
        early = []

        def sample(done):
            if done == EARLY:
                early.append(rss_kb(daemon.pid))

        clients = [Client(n, port, meters) for n in range(args.clients)]
        answered, lost, misrouted, seconds = soak(port, clients, args.requests, meters, sample,
                                                  args.reply_wait)
        late = rss_kb(daemon.pid)
        print(f"run 1: {args.clients} clients, {args.requests} requests, "
              f"fragments of {args.fragment_size} bytes"
              f"{', several per modem' if args.several_per_modem else ''}"
              f"{f', replies dropped {args.drop} %' if args.drop else ''}"
              f"{f', late {args.late_share} (% : ms)' if args.late_share else ''}")
        print(f"  answered {answered}, lost {lost}, misrouted {misrouted}")
        print(f"  {answered / seconds:.0f} requests per second ({seconds:.1f} s)")
        if early:
            print(f"  resident memory: {early[0] / 1024:.1f} MB after {EARLY} requests, "
                  f"{late / 1024:.1f} MB at the end ({(late - early[0]) / 1024:+.1f} MB)")
        ok = (faulty or lost == 0) and misrouted == 0 and (not early or late - early[0] <= 5 * 1024)
        if faulty:
            alive = daemon.poll() is None
            print("targets met" if ok and alive else "TARGETS MISSED")
            return 0 if ok and alive else 1

        # Run 2: most connections idle.
        time.sleep(0.5)
        fds_before = fd_count(daemon.pid)
        idle = [connect(port) for _ in range(args.idle)]
        time.sleep(0.5)
        fds_open = fd_count(daemon.pid)
        clients = [Client(n, port, meters) for n in range(args.clients)]
        answered2, lost2, misrouted2, seconds2 = soak(port, clients, args.requests2, meters)
        for s in idle:
            s.close()
        deadline = time.monotonic() + 10
        while fd_count(daemon.pid) > fds_before and time.monotonic() < deadline:
            time.sleep(0.1)
        fds_after = fd_count(daemon.pid)
        print(f"run 2: {args.idle + args.clients} connections open ({args.idle} idle), "
              f"{args.requests2} requests")
        print(f"  answered {answered2}, lost {lost2}, misrouted {misrouted2}, "
              f"{answered2 / seconds2:.0f} requests per second")
        print(f"  file descriptors: {fds_before} before, {fds_open} with the idle connections "
              f"open, {fds_after} after all closed")
        ok = ok and lost2 == 0 and misrouted2 == 0 and fds_after == fds_before
        alive = daemon.poll() is None
        ok = ok and alive
        print("targets met" if ok else "TARGETS MISSED" + ("" if alive else " (daemon died)"))
        return 0 if ok else 1
    finally:
        stop_all(procs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
