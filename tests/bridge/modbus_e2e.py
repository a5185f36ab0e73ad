#!/usr/bin/python3
"""End-to-end run of the bridge with real Modbus peers.

mbpoll (RTU master) -> socat pty -> rf-daemon primary port -> serial link (pty) ->
rf-modem-sim (coordinator and routers) -> --meter-forward -> pymodbus server (RTU over TCP).
mbpoll must print the holding registers the server holds.

Usage: modbus_e2e.py RF_DAEMON RF_MODEM_SIM DEVICE_TABLE.xls
       modbus_e2e.py --server   (internal: the pymodbus server, prints "PORT n" when listening)
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

REGISTERS = [1234, 5678]
LOCALHOST = "127.0.0.1"


def run_server():
    """Modbus server speaking RTU frames over TCP, on a port picked by the kernel."""
    import asyncio
    import logging

    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server.async_io import ModbusTcpServer
    from pymodbus.transaction import ModbusRtuFramer

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    async def main():
        # zero_mode: register 0 is data[0], so mbpoll's reference 1 reads REGISTERS[0].
        slave = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, REGISTERS + [0] * 8),
                                   zero_mode=True)
        context = ModbusServerContext(slaves=slave, single=True)  # answers any slave id
        server = ModbusTcpServer(context, framer=ModbusRtuFramer, address=(LOCALHOST, 0),
                                 loop=asyncio.get_running_loop())
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        print("PORT", server.server.sockets[0].getsockname()[1], flush=True)
        await task

    asyncio.run(main())


def free_port():
    with socket.socket() as s:
        s.bind((LOCALHOST, 0))
        return s.getsockname()[1]


def wait_until(what, check, procs, timeout=20.0):
    """Polls check() until true; fails early if a child already died."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        for name, p in procs:
            if p.poll() is not None:
                raise RuntimeError(f"{name} exited with {p.returncode} while waiting for {what}")
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


def accepts(port):
    try:
        with socket.create_connection((LOCALHOST, port), timeout=0.5):
            return True
    except OSError:
        return False


def tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError as e:
        return f"({e})"


class Check:
    """Prints each check as it is made and keeps the failed ones."""

    def __init__(self):
        self.failures = []

    def __call__(self, what, ok, detail=""):
        print(("ok: " if ok else "FAIL: ") + what + (f" ({detail})" if detail else ""))
        if not ok:
            self.failures.append(what)


class Children:
    """Child programs, each with its output in WORKDIR/NAME.log; `procs` in start order."""

    def __init__(self, workdir, env):
        self.workdir, self.env = workdir, env
        self.logs = {}
        self.procs = []  # (name, Popen)

    def spawn(self, name, args, **kw):
        log = open(os.path.join(self.workdir, name + ".log"), "w")
        self.logs[name] = log.name
        p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                             env=self.env, **kw)
        log.close()
        self.procs.append((name, p))
        return p

    def stop_all(self, show_logs):
        """Stops the children, newest first; with show_logs prints the end of each one's log."""
        for _, p in reversed(self.procs):
            stop(p)
        if show_logs:
            for name, path in self.logs.items():
                print(f"----- {name} (last lines) -----\n{tail(path)}", file=sys.stderr)


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--server":
        run_server()
        return 0
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    daemon_bin, sim_bin, table = sys.argv[1:4]
    for tool in ("mbpoll", "socat"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed", file=sys.stderr)
            return 1

    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)

    workdir = tempfile.mkdtemp(prefix="rf-modbus-e2e-")
    children = Children(workdir, env)
    spawn, logs, procs = children.spawn, children.logs, children.procs  # stopped in reverse order

    ok = False
    try:
        # The server prints its port on stdout; its log goes to stderr.
        server_log = open(os.path.join(workdir, "pymodbus.log"), "w")
        logs["pymodbus"] = server_log.name
        server = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "--server"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=server_log, env=env, text=True)
        server_log.close()
        procs.append(("pymodbus", server))
        line = server.stdout.readline()  # ends at EOF if the server dies
        m = re.match(r"PORT (\d+)", line)
        if not m:
            raise RuntimeError(f"pymodbus server did not start: {line!r}")
        mb_port = int(m.group(1))

        tty_rf = os.path.join(workdir, "ttyRF")
        spawn("rf-modem-sim", [sim_bin, "--pty", tty_rf, "--verbose",
                               "--meter-forward", f"{LOCALHOST}:{mb_port}"])
        wait_until("the simulator's pty", lambda: os.path.exists(tty_rf), procs)

        port, port2 = free_port(), free_port()
        spawn("rf-daemon", [daemon_bin, "--headless", "--link", "com", "--com", tty_rf,
                            "--tcp-port", str(port), "--tcp2-port", str(port2),
                            "--settings-dir", workdir, "--table", table, "--no-net-start",
                            "--modbus-port", "0"])
        wait_until("the daemon's port", lambda: accepts(port), procs)

        # socat ends when mbpoll closes the pty, so each attempt gets its own.
        mbpoll_tty = os.path.join(workdir, "mbpoll-tty")
        output = ""
        for attempt in range(1, 6):
            socat = spawn(f"socat-{attempt}",
                          ["socat", f"PTY,link={mbpoll_tty},raw,echo=0",
                           f"TCP:{LOCALHOST}:{port}"])
            try:
                wait_until("socat's pty", lambda: os.path.exists(mbpoll_tty), procs)
                r = subprocess.run(["mbpoll", "-m", "rtu", "-b", "19200", "-P", "none", "-a", "1",
                                    "-t", "4", "-r", "1", "-c", str(len(REGISTERS)), "-o", "2",
                                    "-1", mbpoll_tty],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                   timeout=30)
                output = r.stdout + r.stderr
            finally:
                stop(socat)
                procs.remove((f"socat-{attempt}", socat))
            got = [int(v) for _, v in re.findall(r"^\[(\d+)\]:\s+(-?\d+)", output, re.M)]
            print(f"attempt {attempt}: mbpoll exit {r.returncode}, registers {got}")
            if r.returncode == 0 and got == REGISTERS:
                ok = True
                break
            print(output)
            time.sleep(0.5)
        if ok:
            print("mbpoll read", REGISTERS, "through the bridge")
        else:
            print("FAIL: mbpoll never read", REGISTERS, file=sys.stderr)
    except Exception as e:  # noqa: BLE001 - reported with the children's logs below
        print(f"FAIL: {e}", file=sys.stderr)
    finally:
        for name, p in reversed(procs):
            stop(p)
        if not ok:
            for name in ("rf-daemon", "rf-modem-sim", "pymodbus"):
                if name in logs:
                    print(f"----- {name} (last lines) -----\n{tail(logs[name])}", file=sys.stderr)
        shutil.rmtree(workdir, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
