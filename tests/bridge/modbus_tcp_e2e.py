#!/usr/bin/python3
"""End-to-end run of the Modbus TCP gateway with real Modbus TCP clients.

mbpoll -m tcp / pymodbus ModbusTcpClient -> rf-daemon gateway port -> serial link (pty) ->
rf-modem-sim (coordinator, routers, the meters of the default network).

Usage: modbus_tcp_e2e.py RF_DAEMON RF_MODEM_SIM DEVICE_TABLE.xls
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modbus_e2e import LOCALHOST, Children, accepts, free_port, stop, tail, wait_until  # noqa: E402

# The default network's meters: unit id = device-table address; holding registers 0 and 1.
HOLDING = {1: [1001, 2], 2: [1002, 20], 3: [1003, 0], 4: [1004, 0], 5: [1005, 500],
           6: [1006, 600]}  # meter 5 sits behind a router two hops away
INPUT_1 = [230, 231, 229, 50]


def check(what, got, expected, failures):
    status = "ok" if got == expected else "FAIL"
    print(f"{status}: {what}: {got}" + ("" if got == expected else f", expected {expected}"))
    if got != expected:
        failures.append(what)


def mbpoll_reads(port, failures):
    for unit, expected in HOLDING.items():
        r = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(port), "-a", str(unit), "-t", "4",
                            "-r", "1", "-c", str(len(expected)), "-o", "5", "-1", LOCALHOST],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        got = [int(v) for _, v in re.findall(r"^\[(\d+)\]:\s+(-?\d+)", r.stdout, re.M)]
        check(f"mbpoll -m tcp -a {unit} (exit {r.returncode})", got, expected, failures)
        if got != expected:
            print(r.stdout + r.stderr)


def pymodbus_round_trips(port, failures):
    from pymodbus.client import ModbusTcpClient

    client = ModbusTcpClient(LOCALHOST, port=port, timeout=5)
    if not client.connect():
        failures.append("pymodbus connect")
        return
    try:
        r = client.read_input_registers(0, len(INPUT_1), slave=1)
        check("input registers of meter 1", getattr(r, "registers", r), INPUT_1, failures)
        r = client.write_register(20, 4321, slave=2)
        check("write one register of meter 2", r.isError(), False, failures)
        r = client.read_holding_registers(20, 1, slave=2)
        check("read it back", getattr(r, "registers", r), [4321], failures)
        # 120 registers: a 247-byte RTU frame, two data frames on the radio.
        values = [0xA000 + i for i in range(120)]
        r = client.write_registers(5, values, slave=4)
        check("write 120 registers of meter 4", r.isError(), False, failures)
        r = client.read_holding_registers(5, 120, slave=4)
        check("read 120 back", getattr(r, "registers", r), values, failures)
    finally:
        client.close()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    daemon_bin, sim_bin, table = sys.argv[1:4]
    if shutil.which("mbpoll") is None:
        print("mbpoll is not installed", file=sys.stderr)
        return 1

    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    workdir = tempfile.mkdtemp(prefix="rf-modbus-tcp-e2e-")
    children = Children(workdir, env)
    spawn, logs, procs = children.spawn, children.logs, children.procs
    failures = []

    try:
        tty_rf = os.path.join(workdir, "ttyRF")
        spawn("rf-modem-sim", [sim_bin, "--pty", tty_rf])
        wait_until("the simulator's pty", lambda: os.path.exists(tty_rf), procs)
        port, port2, gateway = free_port(), free_port(), free_port()
        spawn("rf-daemon", [daemon_bin, "--headless", "--link", "com", "--com", tty_rf,
                            "--tcp-port", str(port), "--tcp2-port", str(port2),
                            "--modbus-port", str(gateway), "--bind", LOCALHOST,
                            "--settings-dir", workdir, "--table", table, "--no-net-start"])
        wait_until("the gateway's port", lambda: accepts(gateway), procs)
        mbpoll_reads(gateway, failures)
        pymodbus_round_trips(gateway, failures)
    except Exception as e:  # noqa: BLE001 - reported with the children's logs below
        failures.append(f"{e}")
        print(f"FAIL: {e}", file=sys.stderr)
    finally:
        for name, p in reversed(procs):
            stop(p)
        if failures:
            for name in ("rf-daemon", "rf-modem-sim"):
                if name in logs:
                    print(f"----- {name} (last lines) -----\n{tail(logs[name])}", file=sys.stderr)
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
