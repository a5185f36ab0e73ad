#!/usr/bin/env python3
"""The poller on a generated network of 4,000 routers with the simulator's radio model.

rf-modem-sim generates the network and its device table (every meter typed for the shipped
map) and limits its radio to --radio-fps frames a second through the coordinator, with --hop-ms
per hop each way. rf-daemon polls one group of one request per meter; /metrics gives each
cycle's length. The floor of a cycle is what the radio allows: two frames (request and reply)
per meter at the radio's frame rate. Then a client on the primary port asks meter 1 again and
again, with polling off and with polling at full speed, and the median round trips compare.

Usage: bench/poll_cycle.py BUILD [--routers N] [--fps F] [--hop-ms H] [--in-flight N ...]
Targets: a cycle at most 1.3 x the floor; with 10 % of the meters dead, the live meters' cycle
at most 1.1 x the all-alive one; the client's median round trip while polling at most 1.2 x
that with polling off.
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from procstats import free_port
from modbus import crc16

SCALE = 0.25  # the simulator's delays, so a 4,000-meter cycle takes seconds, not minutes
MAP = """meter_type: ОРНИК-совместимый
groups:
  instant: {interval}
registers:
  - {{name: voltage, function: 4, address: 100, type: float32, unit: V, group: instant}}
  - {{name: current, function: 4, address: 102, type: float32, unit: A, group: instant}}
  - {{name: power, function: 4, address: 104, type: float32, unit: kW, group: instant}}
  - {{name: frequency, function: 4, address: 108, type: u16, scale: 0.01, unit: Hz, group: instant}}
"""



def metric(port, name):
    body = urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=10).read().decode()
    m = re.search(rf"^{name}(?:{{[^}}]*}})? (\S+)$", body, re.M)
    return float(m.group(1)) if m else None


class Site:
    def __init__(self, build, routers, fps, hop_ms, in_flight, dead, poll, busy=False, extra=(),
                 prepare=None):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        pty = os.path.join(d, "tty")
        table = os.path.join(d, "table.csv")
        faults = []
        for n in range(1, routers + 1):
            if dead and n % 10 == 0:  # every tenth meter
                faults += ["--fault", f"2{n:08d}:silent"]
        self.sim = subprocess.Popen(
            [f"{build}/sim/rf-modem-sim", "--routers", str(routers), "--pty", pty,
             "--time-scale", str(SCALE), "--radio-fps", str(fps), "--hop-ms", str(hop_ms),
             "--write-table", table] + faults,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not (os.path.exists(pty) and os.path.exists(table)):
            time.sleep(0.1)
        os.makedirs(os.path.join(d, "maps"))
        # Twice the floor: cycles follow each other without running into the next; busy, each
        # cycle runs into the next, polling at full speed.
        floor = routers * 2 / fps * SCALE
        with open(os.path.join(d, "maps", "bench.yaml"), "w") as f:
            f.write(MAP.format(interval=1 if busy else max(5, int(floor * 2 + 1))))
        with open(os.path.join(d, "Main.opt"), "w") as f:
            f.write(f"[General]\nPollInFlight={in_flight}\neReplyTimeout=3\n")
        self.metrics = free_port()
        self.client_port = free_port()
        args = [f"{build}/src/rf-daemon", "--headless", "--settings-dir", d, "--link", "com",
                "--com", pty, "--table", table, "--no-net-start", "--modbus-port", "0",
                "--tcp-port", str(self.client_port), "--metrics-port", str(self.metrics)]
        if poll:
            args.append("--poll")
        args += list(extra)
        if prepare:
            prepare(d)
        self.daemon = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                metric(self.metrics, "rfdaemon_link_frames_sent_total")
                return
            except OSError:
                time.sleep(0.2)
        raise RuntimeError("rf-daemon did not start")

    def cycles(self, count):
        """The lengths of the next `count` whole cycles, in seconds, after the first."""
        seen = []
        last = None
        while len(seen) < count + 1:
            value = metric(self.metrics, "rfdaemon_poll_cycle_seconds")
            if value is not None and value != last:
                seen.append(value)
                last = value
            time.sleep(0.5)
        return seen[1:]

    def round_trips(self, count):
        request = crc16(bytes([1, 3, 0, 0, 0, 1]))
        times = []
        with socket.create_connection(("127.0.0.1", self.client_port)) as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            s.settimeout(20)
            for _ in range(count):
                start = time.perf_counter()
                s.sendall(request)
                got = b""
                while len(got) < 7:
                    got += s.recv(64)
                times.append(time.perf_counter() - start)
        return times

    def close(self):
        for p in (self.daemon, self.sim):
            p.terminate()
            p.wait(10)
        self.dir.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--routers", type=int, default=4000)
    parser.add_argument("--fps", type=int, default=100)
    parser.add_argument("--hop-ms", type=int, default=20)
    parser.add_argument("--in-flight", type=int, nargs="+", default=[4, 16])
    a = parser.parse_args()
    # Two frames a meter (request, reply) at the radio's rate, in real seconds.
    floor = a.routers * 2 / a.fps * SCALE
    print(f"{a.routers} routers, radio {a.fps} frames/s, {a.hop_ms} ms a hop, time scale {SCALE}:"
          f" floor of a cycle {floor:.1f} s")
    for in_flight in a.in_flight:
        site = Site(a.build, a.routers, a.fps, a.hop_ms, in_flight, dead=False, poll=True)
        alive = statistics.median(site.cycles(2))
        window = metric(site.metrics, "rfdaemon_poll_window")
        site.close()
        site = Site(a.build, a.routers, a.fps, a.hop_ms, in_flight, dead=False, poll=True,
                    busy=True)
        site.cycles(0)
        polled_rtt = statistics.median(site.round_trips(50))
        busy_window = metric(site.metrics, "rfdaemon_poll_window")
        site.close()
        site = Site(a.build, a.routers, a.fps, a.hop_ms, in_flight, dead=True, poll=True)
        dead = statistics.median(site.cycles(2))
        site.close()
        print(f"PollInFlight {in_flight}: cycle {alive:.1f} s = {alive / floor:.2f} x floor;"
              f" 10 % dead: {dead:.1f} s = {dead / alive:.2f} x alive;"
              f" client median round trip while polling at full speed {polled_rtt * 1000:.0f} ms;"
              f" window {window:.0f} alone, {busy_window:.0f} beside the client")
    site = Site(a.build, a.routers, a.fps, a.hop_ms, 4, dead=False, poll=False)
    idle_rtt = statistics.median(site.round_trips(50))
    site.close()
    print(f"client median round trip, polling off: {idle_rtt * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
