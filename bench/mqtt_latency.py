#!/usr/bin/env python3
"""The bridge's round trip with MQTT publishing off and on, in one run, both printed.

The same exchange as bridge_latency.py (client -> rf-daemon -> coordinator stand-in answering at
once -> client), first with a daemon that publishes nothing, then with one publishing to a
mosquitto started here on a free loopback port, while a subscriber follows every topic. The runs
alternate (off, on, off, on, ...) so drift of the machine hits both alike.

Usage: bench/mqtt_latency.py BUILD/src/rf-daemon [--requests N] [--rounds R]
Target: the median and 99th percentile with MQTT on within the noise of those with it off.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from bridge_latency import REQUEST, framed_coordinator, percentile, round_trips
from procstats import free_port


def start_broker(folder):
    port = free_port()
    conf = os.path.join(folder, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\n")
    broker = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return broker, port


def run(daemon_path, settings, requests, mqtt_url):
    port, port2 = free_port(), free_port()
    args = [daemon_path, "--headless", "--settings-dir", settings, "--link", "tcp", "--tcp-port",
            str(port), "--tcp2-port", str(port2), "--no-net-start", "--modbus-port", "0"]
    if mqtt_url:
        args += ["--mqtt", mqtt_url]
    daemon = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stop = threading.Event()
    threading.Thread(target=framed_coordinator, args=(port2, stop), daemon=True).start()
    round_trips(port, 200, len(REQUEST))  # warm-up
    times = round_trips(port, requests, len(REQUEST))
    stop.set()
    daemon.terminate()
    daemon.wait(10)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    folder = tempfile.mkdtemp()
    broker, broker_port = start_broker(folder)
    followed = open(os.path.join(folder, "followed.txt"), "w")
    follower = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker_port), "-t",
                                 "rfdaemon/#", "-v"], stdout=followed)
    url = f"mqtt://127.0.0.1:{broker_port}"
    off, on = [], []
    for _ in range(args.rounds):
        off += run(args.daemon, os.path.join(folder, "off"), args.requests, None)
        on += run(args.daemon, os.path.join(folder, "on"), args.requests, url)
    follower.terminate()
    follower.wait(10)
    followed.close()
    broker.terminate()
    broker.wait(10)
    with open(os.path.join(folder, "followed.txt")) as f:
        online = sum('"status":"online"' in line for line in f)
    print(f"round trip, {len(off)} requests each, {args.rounds} alternating rounds:")
    for name, times in (("MQTT off", off), ("MQTT on ", on)):
        print(f"  {name}  median {statistics.median(times):.3f} ms  "
              f"p99 {percentile(times, 99):.3f} ms")
    print(f"  the subscriber saw {online} of {args.rounds} publishing daemons come online")
    print(f"  ratio on/off  median {statistics.median(on) / statistics.median(off):.2f}  "
          f"p99 {percentile(on, 99) / percentile(off, 99):.2f}")


if __name__ == "__main__":
    sys.exit(main())
