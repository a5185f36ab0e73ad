#!/usr/bin/env python3
"""What the per-modem figures cost a bridged request, against the request's own cost.

Runs the soak traffic of bridge_soak.py (8 clients, the default network) through the daemon and
reads the processor time the daemon spent (user and system, from /proc) per answered request:
the request's own cost through the bridge. In the same run, bench_monitor measures the reply
correlation with and without the figures; the difference is what the figures add.

Usage: bench/monitor_cost.py BUILD/src/rf-daemon BUILD/sim/rf-modem-sim BUILD/bench/bench_monitor
           [--requests 20000]
Target: the figures add under 1 % of the request's own cost.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge_soak import Client, soak, soak_scenario, start_network, stop_all  # noqa: E402


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def figures_cost_ns(bench_bin):
    """The median extra processor time per request the figures add, in ns."""
    out = subprocess.run([bench_bin, "--benchmark_filter=BM_RequestReply/./1000",
                          "--benchmark_repetitions=5", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    medians = {b["run_name"]: b["cpu_time"] for b in json.loads(out)["benchmarks"]
               if b.get("aggregate_name") == "median"}
    return medians["BM_RequestReply/1/1000"] - medians["BM_RequestReply/0/1000"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("sim")
    parser.add_argument("bench")
    parser.add_argument("--requests", type=int, default=20_000)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="rf-cost-")
    procs = []
    try:
        port, daemon = start_network(args.daemon, args.sim, 64, work, procs)
        meters = len(soak_scenario()["routers"])
        clients = [Client(n, port, meters) for n in range(8)]
        before = cpu_seconds(daemon.pid)
        answered, lost, misrouted, seconds = soak(port, clients, args.requests, meters)
        per_request_ns = (cpu_seconds(daemon.pid) - before) / max(answered, 1) * 1e9
    finally:
        stop_all(procs)
        shutil.rmtree(work, ignore_errors=True)
    added_ns = figures_cost_ns(args.bench)
    share = added_ns / per_request_ns * 100
    print(f"bridged requests: {answered} answered, {lost} lost, {misrouted} misrouted "
          f"in {seconds:.1f} s")
    print(f"the daemon's processor time per request: {per_request_ns:.0f} ns")
    print(f"the figures add: {added_ns:.0f} ns per request ({share:.2f} %)")
    print("target met" if share < 1 else "TARGET MISSED")
    return 0 if share < 1 else 1


if __name__ == "__main__":
    sys.exit(main())
