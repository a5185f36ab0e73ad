#!/usr/bin/env python3
"""`rf-daemon --headless --run read-config` against the simulator answering at once.

Operation time: from the time stamp of the first request to that of the last line of the run
(both from the daemon's own log), beside what the fixed polling of the waits would take at the
least: one whole period per request (500 ms for the settings, 250 ms for the parameter list and
the process status). Runs several times and prints each run and the median.

Usage: bench/read_config.py BUILD/src/rf-daemon BUILD/sim/rf-modem-sim [--runs N]
Target: under 100 ms of operation time for the 21 requests.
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

STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d):(\d\d\d) ")
# A request line: a stamp, a caption, then the frame " 3C <type> ..." (answers read " from com:").
REQUEST = re.compile(r"^\d\d:\d\d:\d\d:\d\d\d (?!\s*from com:).*? 3C ([0-9A-F]{2}) ")
# Requests the waits poll at 250 ms: the parameter list (08 to 18) and the process status (19).
SHORT_PERIOD = set(range(0x08, 0x1A)) - {0x1A}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ms(line):
    h, m, s, z = map(int, STAMP.match(line).groups())
    return ((h * 60 + m) * 60 + s) * 1000 + z


def one_run(daemon, sim, table):
    with tempfile.TemporaryDirectory() as d:
        tty = os.path.join(d, "tty")
        simp = subprocess.Popen([sim, "--pty", tty, "--time-scale", "0"],
                                stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.islink(tty):
                    break
                time.sleep(0.02)
            out = subprocess.run(
                [daemon, "--headless", "--settings-dir", d, "--link", "com", "--com", tty,
                 "--tcp-port", str(free_port()), "--table", table, "--run", "read-config"],
                capture_output=True, text=True, timeout=120)
        finally:
            simp.terminate()
            simp.wait()
    lines = out.stdout.splitlines()
    requests = [(i, int(m.group(1), 16)) for i, l in enumerate(lines) if (m := REQUEST.match(l))]
    if out.returncode != 0 or not requests:
        sys.exit(f"read-config failed ({out.returncode}):\n{out.stdout}\n{out.stderr}")
    stamped = [l for l in lines[requests[0][0]:] if STAMP.match(l)]
    # The run's last line is the process-status answer, just before the link stops.
    last = [l for l in stamped if "Сервер остановлен" not in l and "Закрыт ком-порт" not in l][-1]
    waited = [t for _, t in requests if t != 0x8B]  # network forming is sent without a wait
    polling = sum(250 if t in SHORT_PERIOD else 500 for t in waited)
    return ms(last) - ms(lines[requests[0][0]]), len(requests), polling


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("sim")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--table", default=os.path.join(os.path.dirname(__file__), "..", "sim",
                                                     "scenarios", "default-devices.xls"))
    a = ap.parse_args()
    times = []
    for run in range(a.runs):
        took, count, polling = one_run(a.daemon, a.sim, a.table)
        times.append(took)
        print(f"run {run + 1}: {count} requests in {took} ms "
              f"(polling at one period per request: at least {polling} ms)")
    median = statistics.median(times)
    print(f"median {median} ms; target under 100 ms: {'met' if median < 100 else 'MISSED'}")


if __name__ == "__main__":
    main()
