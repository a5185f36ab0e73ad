#!/usr/bin/env python3
"""Firmware update time beside the serial line's floor.

rf-daemon --headless --run flash --enter-bootloader loads a random image into the simulator's
boot loader on a pseudo-terminal, with every byte charged its time on a 115200 bit/s line
(rf-modem-sim --baud). Timed from the PING to the RESET's ACK (the trace's PING line and the
log's final line); the floor is every byte of that exchange, both ways, at 10 bits a byte.

--one-cpu runs both programs, and the kernel's unbound work (which carries pseudo-terminal
bytes), on processor 0: on a virtual machine every wake-up of an idle processor costs some
50 us in the hypervisor, two of them per exchange, which a real serial port's interrupt does not
cost. It needs root for the work queue mask and puts the mask back afterwards.

The program's output goes to a file, so no reader process competes for the two ends of the
line. Each run is printed; the target is judged on the median of --runs, because a shared
virtual machine moves a single run by several per cent.

--rfc2217 puts ser2net (telnet with RFC 2217) between the two, as a serial device server in
front of the coordinator: the program sets the boot loader's line through it.

Usage: bench/flash_time.py BUILD/src/rf-daemon BUILD/sim/rf-modem-sim [--kib N] [--baud N]
       [--runs N] [--one-cpu] [--rfc2217]
Target: at most 1.1 x the floor (256 KiB: floor about 38.7 s), 1.15 x through ser2net, and the
written image equals the file.
"""
import argparse
import datetime
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BLOCK = 20
WORKQUEUE_MASK = "/sys/devices/virtual/workqueue/cpumask"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def floor_bytes(size):
    """Bytes on the line from the PING to the RESET's ACK, both directions."""
    ack, status = 2, 3
    total = (3 + ack) + (11 + ack) + (3 + ack + status)  # PING, DOWNLOAD, first GET_STATUS
    for offset in range(0, size, BLOCK):
        n = min(BLOCK, size - offset)
        total += (1 + 3 + n) + ack + 3 + ack + status  # CC, SEND_DATA; GET_STATUS
    return total + 4 + ack  # CC 03 25 25


def stamp(line):
    return datetime.datetime.strptime(line[:12], "%H:%M:%S:%f")


def serial_device_server(tmp, tty, pin):
    """ser2net with telnet and RFC 2217 on a free loopback port in front of the line, configured
    as the README suggests (no Nagle, no character delay)."""
    port = free_port()
    config = os.path.join(tmp, "ser2net.yaml")
    with open(config, "w") as f:
        f.write(f"%YAML 1.1\n---\nconnection: &box\n"
                f"  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,{port}\n"
                f"  connector: serialdev,{tty},9600n81,local\n"
                f"  options:\n    chardelay: false\n")
    box = subprocess.Popen(pin + ["ser2net", "-n", "-u", "-c", config],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                break
        except OSError:
            time.sleep(0.05)
    return box, f"rfc2217://127.0.0.1:{port}"


def flash_once(args):
    """One update; returns (seconds from PING to RESET ACK, image equal) or None on failure."""
    with tempfile.TemporaryDirectory() as tmp:
        image = os.urandom(args.kib * 1024)
        fw = os.path.join(tmp, "firmware.bin")
        out = os.path.join(tmp, "written.bin")
        tty = os.path.join(tmp, "ttySIM")
        log = os.path.join(tmp, "stdout.txt")
        with open(fw, "wb") as f:
            f.write(image)
        pin = ["taskset", "-c", "0"] if args.one_cpu else []
        sim = subprocess.Popen(pin + [args.sim, "--pty", tty, "--baud", str(args.baud),
                                "--firmware-out", out], stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.islink(tty):
                    break
                time.sleep(0.05)
            com = tty
            box = None
            if args.rfc2217:
                box, com = serial_device_server(tmp, tty, pin)
            with open(log, "w") as stdout:
                run = subprocess.run(
                    pin + [args.daemon, "--headless", "--settings-dir", tmp, "--link", "com", "--com",
                     com, "--no-net-start", "--tcp-port", str(free_port()), "--run", "flash",
                     "--firmware", fw, "--enter-bootloader"],
                    stdout=stdout, timeout=600)
        finally:
            for p in (box, sim):
                if p:
                    p.terminate()
                    p.wait()
        with open(log, encoding="utf-8") as f:
            lines = f.read().splitlines()
        with open(os.path.join(tmp, "BootloaderLog.txt"), encoding="utf-8") as f:
            trace = f.read().splitlines()
        done = [l for l in lines if l.endswith(" Процесс обновления ПО модема закончен.")]
        if run.returncode != 0 or not done:
            print("update failed, exit code", run.returncode)
            print("\n".join(lines[-10:]))
            return None
        ping = next(l for l in trace if l.endswith(" Запрос : 03 20 20"))
        with open(out, "rb") as f:
            same = f.read() == image
        return (stamp(done[-1]) - stamp(ping)).total_seconds(), same


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("sim")
    ap.add_argument("--kib", type=int, default=256)
    ap.add_argument("--baud", type=int, default=115200)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--one-cpu", action="store_true")
    ap.add_argument("--rfc2217", action="store_true")
    args = ap.parse_args()
    if not args.one_cpu:
        return measure(args)
    saved = None
    try:
        with open(WORKQUEUE_MASK) as f:
            saved = f.read().strip()
        with open(WORKQUEUE_MASK, "w") as f:
            f.write("1")
    except OSError as e:
        print(f"work queue mask not set ({e}); programs pinned only")
    try:
        return measure(args)
    finally:
        if saved is not None:
            with open(WORKQUEUE_MASK, "w") as f:
                f.write(saved)


def measure(args):
    floor = floor_bytes(args.kib * 1024) * 10 / args.baud if args.baud else 0
    took, all_same = [], True
    for i in range(args.runs):
        result = flash_once(args)
        if result is None:
            return 1
        seconds, same = result
        took.append(seconds)
        all_same = all_same and same
        ratio = f", ratio {seconds / floor:.3f}" if floor else ""
        print(f"run {i + 1}: {seconds:.2f} s from PING to RESET ACK{ratio}; written image "
              f"{'equals' if same else 'DIFFERS FROM'} the file")
    median = statistics.median(took)
    if not floor:
        print(f"image {args.kib} KiB, no line pacing: median {median:.2f} s")
        return 0 if all_same else 1
    target = 1.15 if args.rfc2217 else 1.1
    print(f"image {args.kib} KiB at {args.baud} bit/s{' through ser2net' if args.rfc2217 else ''}:"
          f" median {median:.2f} s, line floor {floor:.2f} s, ratio {median / floor:.3f}"
          f" (target <= {target})")
    return 0 if all_same and median <= target * floor else 1


if __name__ == "__main__":
    sys.exit(main())
