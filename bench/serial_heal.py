#!/usr/bin/env python3
"""The serial device pulled and plugged in again, over and over, under a steady stream of requests.

client -> rf-daemon (primary port) -> serial link (pty) -> rf-modem-sim. The simulator makes the
pseudo-terminal and links it at one path; stopping it takes the device away, starting it again
brings a new one to the same path, as a USB adapter that drops and comes back. Meanwhile a client
keeps asking the meters for registers whose values name the meter and the register.

Prints how many times the daemon re-opened the port by itself, the requests answered, lost (no
reply within the wait: those in flight when the device went) and answered wrongly, and the
daemon's resident memory and open file descriptors at the start and at the end.

Usage: bench/serial_heal.py BUILD/src/rf-daemon BUILD/sim/rf-modem-sim [--pulls 100]
Targets: re-opened every time, 0 answered wrongly, memory and descriptors back where they began.
"""
import argparse
import json
import os
import random
import socket
import subprocess
import tempfile
import threading
import time

from bridge_soak import SCENARIOS, connect, exchange, value, wait_until
from procstats import fd_count, free_port, rss_kb

REPLY_WAIT = 2.0


class Client(threading.Thread):
    def __init__(self, port, meters):
        super().__init__(daemon=True)
        self.port, self.meters = port, meters
        self.answered = self.lost = self.wrong = 0
        self.stop = False
        self.random = random.Random(1)

    def run(self):
        sock = connect(self.port)
        while not self.stop:
            meter = self.random.randint(1, self.meters)
            count = self.random.randint(1, 8)
            request, expected = exchange(meter, self.random.randint(0, 200), count)
            sock.sendall(request)
            sock.settimeout(REPLY_WAIT)
            got = b""
            try:
                while len(got) < len(expected):
                    chunk = sock.recv(4096)
                    if not chunk:
                        raise OSError("closed")
                    got += chunk
            except (socket.timeout, OSError):
                # A reply that comes later must not be taken for the next one: a new connection.
                self.lost += 1
                sock.close()
                sock = connect(self.port)
                continue
            if got == expected:
                self.answered += 1
            else:
                self.wrong += 1
        sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("sim")
    parser.add_argument("--pulls", type=int, default=100)
    args = parser.parse_args()

    with open(os.path.join(SCENARIOS, "default.json")) as f:
        scenario = json.load(f)
    scenario["timing"]["meterMs"] = 0
    for router in scenario["routers"]:
        slave = router["meter"]["slave"]
        router["meter"]["holding"] = [value(slave, r) for r in range(256)]
    meters = len(scenario["routers"])

    work = tempfile.mkdtemp(prefix="rf-heal-")
    scenario_path = os.path.join(work, "scenario.json")
    with open(scenario_path, "w") as f:
        json.dump(scenario, f)
    with open(os.path.join(work, "Main.opt"), "w") as f:
        f.write("[General]\nComRetryMs=100\n")
    tty = os.path.join(work, "ttyRF")
    log_path = os.path.join(work, "daemon.log")

    def start_sim():
        sim = subprocess.Popen([args.sim, "--scenario", scenario_path, "--pty", tty],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(tty), "the simulator's pty", procs=[sim])
        return sim

    def reopened():
        with open(log_path, encoding="utf-8") as f:
            return f.read().count(" Открыт ком-порт ")

    sim = start_sim()
    port = free_port()
    with open(log_path, "w") as log:
        daemon = subprocess.Popen([args.daemon, "--headless", "--com", tty, "--tcp-port", str(port),
                                   "--settings-dir", work, "--no-net-start", "--modbus-port", "0",
                                   "--table", os.path.join(SCENARIOS, "default-devices.xls")],
                                  stdin=subprocess.DEVNULL, stdout=log)
    client = None
    try:
        wait_until(lambda: reopened() == 1, "the daemon's port", procs=[daemon])
        client = Client(port, meters)
        client.start()
        time.sleep(1.0)
        rss_start, fds_start = rss_kb(daemon.pid), fd_count(daemon.pid)
        started = time.monotonic()
        for pull in range(args.pulls):
            sim.terminate()
            sim.wait()
            time.sleep(0.05)
            sim = start_sim()
            wait_until(lambda: reopened() == pull + 2, f"re-open {pull + 1}", procs=[daemon])
            answered = client.answered
            wait_until(lambda: client.answered > answered, f"a reply after re-open {pull + 1}",
                       procs=[daemon])
        seconds = time.monotonic() - started
        time.sleep(1.0)
        rss_end, fds_end = rss_kb(daemon.pid), fd_count(daemon.pid)
        client.stop = True
        client.join(REPLY_WAIT + 1)
        print(f"{args.pulls} pulls in {seconds:.1f} s: re-opened {reopened() - 1} times by itself")
        print(f"requests: answered {client.answered}, lost {client.lost} (in flight at a pull), "
              f"answered wrongly {client.wrong}")
        print(f"resident memory {rss_start / 1024:.1f} MB -> {rss_end / 1024:.1f} MB, "
              f"file descriptors {fds_start} -> {fds_end}")
        ok = reopened() - 1 == args.pulls and client.wrong == 0 and fds_end <= fds_start
        print("PASS" if ok else "FAIL")
        return 0 if ok else 1
    finally:
        if client:
            client.stop = True
        daemon.terminate()
        daemon.wait()
        sim.terminate()
        sim.wait()


if __name__ == "__main__":
    raise SystemExit(main())
