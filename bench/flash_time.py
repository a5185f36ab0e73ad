#!/usr/bin/env python3
"""Firmware update time beside the serial line's floor.

rf-daemon --headless --run flash --enter-bootloader loads a random image into the simulator's
boot loader on a pseudo-terminal, with every byte charged its time on a 115200 bit/s line
(rf-modem-sim --baud). Timed from the PING to the RESET's ACK (the trace's PING line and the
log's final line); the floor is every byte of that exchange, both ways, at 10 bits a byte.

Usage: bench/flash_time.py BUILD/src/rf-daemon BUILD/sim/rf-modem-sim [--kib N] [--baud N]
Target: at most 1.1 x the floor (256 KiB: floor about 38.7 s), and the written image equals
the file.
"""
import argparse
import datetime
import os
import socket
import subprocess
import sys
import tempfile
import time

BLOCK = 20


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("sim")
    ap.add_argument("--kib", type=int, default=256)
    ap.add_argument("--baud", type=int, default=115200)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        image = os.urandom(args.kib * 1024)
        fw = os.path.join(tmp, "firmware.bin")
        out = os.path.join(tmp, "written.bin")
        tty = os.path.join(tmp, "ttySIM")
        with open(fw, "wb") as f:
            f.write(image)
        sim = subprocess.Popen([args.sim, "--pty", tty, "--baud", str(args.baud),
                                "--firmware-out", out], stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.islink(tty):
                    break
                time.sleep(0.05)
            run = subprocess.run(
                [args.daemon, "--headless", "--settings-dir", tmp, "--link", "com", "--com", tty,
                 "--no-net-start", "--tcp-port", str(free_port()), "--run", "flash",
                 "--firmware", fw, "--enter-bootloader"],
                stdout=subprocess.PIPE, text=True, timeout=600)
        finally:
            sim.terminate()
            sim.wait()
        lines = run.stdout.splitlines()
        with open(os.path.join(tmp, "BootloaderLog.txt"), encoding="utf-8") as f:
            trace = f.read().splitlines()
        ping = next(l for l in trace if l.endswith(" Запрос : 03 20 20"))
        done = [l for l in lines if l.endswith(" Процесс обновления ПО модема закончен.")]
        with open(out, "rb") as f:
            same = f.read() == image
        if run.returncode != 0 or not done:
            print("update failed, exit code", run.returncode)
            print("\n".join(lines[-10:]))
            return 1
        took = (stamp(done[-1]) - stamp(ping)).total_seconds()
        if args.baud == 0:
            print(f"image {args.kib} KiB, no line pacing: {took:.2f} s from PING to RESET ACK")
            return 0 if same else 1
        floor = floor_bytes(len(image)) * 10 / args.baud
        print(f"image {args.kib} KiB at {args.baud} bit/s: {took:.2f} s from PING to RESET ACK, "
              f"line floor {floor:.2f} s, ratio {took / floor:.3f} (target <= 1.1); "
              f"written image {'equals' if same else 'DIFFERS FROM'} the file")
        return 0 if same and took <= 1.1 * floor else 1


if __name__ == "__main__":
    sys.exit(main())
