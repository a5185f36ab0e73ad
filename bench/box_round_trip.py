#!/usr/bin/env python3
"""A bridged request through a serial device server (ser2net) beside the same through a local
pseudo-terminal, then the program's memory and descriptors over ser2net restarts.

rf-modem-sim serves the default network on a pseudo-terminal, its meters answering as the
scenario says (--time-scale 1, the default) or at once (--time-scale 0). A client on
the primary port asks meter 1 for holding register 0 again and again: first with rf-daemon on
the pseudo-terminal itself, then through ser2net as tcp:// and as rfc2217://. Then ser2net is
killed and started again --restarts times while the client keeps asking: every reply must fit
its request, and the daemon's resident memory and open descriptors after the last restart are
compared with those after the first. ser2net runs with TCP_NODELAY on its accepter and without
its character delay (which holds the line's bytes back for two characters' time to send them
together), as the README's configuration suggests for a coordinator.

Usage: bench/box_round_trip.py BUILD [--requests N] [--restarts N] [--time-scale F]
Targets: median round trip through ser2net at most 1.2 x the local one (meters answering as the
scenario says; answering at once, the ratio is ser2net's own hop); after the restarts no
wrong reply, no hang, memory and descriptors as after the first.
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from procstats import fd_count, free_port, rss_kb
from modbus import crc16



REQUEST = crc16(bytes([1, 3, 0, 0, 0, 1]))
REPLY = crc16(bytes([1, 3, 2]) + (1001).to_bytes(2, "big"))


def wait_for(check, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if check():
            return True
        time.sleep(0.02)
    return False


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


class Box:
    """ser2net with one connection in front of the line."""

    def __init__(self, tmp, tty, rfc2217):
        self.port = free_port()
        self.config = os.path.join(tmp, "ser2net.yaml")
        accepter = "telnet(rfc2217),tcp(nodelay)" if rfc2217 else "tcp(nodelay)"
        with open(self.config, "w") as f:
            f.write(f"%YAML 1.1\n---\nconnection: &box\n"
                    f"  accepter: {accepter},127.0.0.1,{self.port}\n"
                    f"  connector: serialdev,{tty},9600n81,local\n"
                    f"  options:\n    kickolduser: true\n    chardelay: false\n")
        self.url = f"{'rfc2217' if rfc2217 else 'tcp'}://127.0.0.1:{self.port}"
        self.process = None
        self.start(probe=True)

    def start(self, probe=False):
        self.process = subprocess.Popen(["ser2net", "-n", "-u", "-c", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe:
            wait_for(lambda: listening(self.port))
        else:  # a probe would take the connection; the daemon's retries find it
            time.sleep(0.05)

    def kill(self):
        self.process.kill()
        self.process.wait()


class Client:
    def __init__(self, port):
        assert wait_for(lambda: listening(port))
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def ask(self, timeout=2.0):
        """The reply to one request, or b"" after `timeout` seconds."""
        self.sock.settimeout(timeout)
        self.sock.sendall(REQUEST)
        got = b""
        try:
            while len(got) < len(REPLY):
                part = self.sock.recv(64)
                if not part:
                    break
                got += part
        except socket.timeout:
            pass
        return got

    def round_trips(self, count):
        times = []
        for _ in range(count):
            start = time.perf_counter()
            if self.ask() != REPLY:
                raise RuntimeError("wrong or no reply")
            times.append(time.perf_counter() - start)
        return times


def daemon(build, tmp, com):
    port = free_port()
    p = subprocess.Popen([f"{build}/src/rf-daemon", "--headless", "--settings-dir", tmp,
                          "--table", f"{os.path.dirname(os.path.abspath(__file__))}/../sim/"
                          "scenarios/default-devices.xls", "--link", "com", "--com", com,
                          "--no-net-start", "--tcp-port", str(port), "--modbus-port", "0"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return p, port


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--requests", type=int, default=2000)
    ap.add_argument("--restarts", type=int, default=100)
    ap.add_argument("--time-scale", default="1")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        tty = os.path.join(tmp, "ttySIM")
        sim = subprocess.Popen([f"{a.build}/sim/rf-modem-sim", "--pty", tty, "--time-scale",
                                a.time_scale],
                               stderr=subprocess.DEVNULL)
        assert wait_for(lambda: os.path.islink(tty))
        medians = {}
        try:
            for name in ("local", "tcp", "rfc2217"):
                box = None if name == "local" else Box(tmp, tty, name == "rfc2217")
                d, port = daemon(a.build, tmp, box.url if box else tty)
                client = Client(port)
                client.round_trips(100)  # warm up
                times = client.round_trips(a.requests)
                medians[name] = statistics.median(times)
                print(f"{name:8}: median {medians[name] * 1e3:.3f} ms, 99th percentile "
                      f"{statistics.quantiles(times, n=100)[98] * 1e3:.3f} ms")
                if name != "rfc2217":
                    d.terminate()
                    d.wait()
                    if box:
                        box.kill()
            for name in ("tcp", "rfc2217"):
                print(f"{name} / local: {medians[name] / medians['local']:.2f} (target <= 1.2)")

            wrong = hangs = 0
            first = None
            for restart in range(a.restarts + 1):
                if restart:
                    box.kill()
                    box.start()
                started = time.time()
                while True:
                    reply = client.ask()
                    if reply == REPLY:
                        break
                    if reply:
                        wrong += 1
                    if time.time() - started > 10:
                        hangs += 1
                        break
                if restart == min(1, a.restarts):
                    first = (rss_kb(d.pid), fd_count(d.pid))
            last = (rss_kb(d.pid), fd_count(d.pid))
            print(f"{a.restarts} ser2net restarts: {wrong} wrong replies, {hangs} hangs; "
                  f"resident {first[0]} kB -> {last[0]} kB, descriptors {first[1]} -> {last[1]}")
            d.terminate()
            d.wait()
            box.kill()
        finally:
            sim.terminate()
            sim.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
