#!/usr/bin/python3
"""The web pages in a real browser: headless Chromium (chromedriver, Selenium) ->
rf-daemon's web listener -> serial link (pty) -> rf-modem-sim's default network, router
200000006 silent.

Every page opens and shows the simulator's meters; the silent meter turns "не отвечает" on the
meters page without a reload; the log tail shows a bridged request's lines; a survey started
from the map page runs and its map appears.

Usage: browser_e2e.py RF_DAEMON RF_MODEM_SIM
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "bridge"), os.path.join(HERE, "..", "..", "bench")]
from modbus import crc16  # noqa: E402
from modbus_e2e import (LOCALHOST, Check, Children, accepts, free_port,  # noqa: E402
                        wait_until)

USER, PASSWORD = "engineer", "correct horse battery"
SILENT_SN, SILENT_ADDRESS = "200000006", 6


def read_request(address):
    return crc16(bytes([address, 0x03, 0, 0, 0, 1]))


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    options = Options()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1366,768"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_for(driver, what, script, timeout=15.0):
    """Polls a JavaScript expression in the page until it is truthy; returns it or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = driver.execute_script("try { return " + script + "; } catch (e) { return null; }")
        if value:
            return value
        time.sleep(0.05)
    print(f"  timed out waiting for {what}")
    return None


def text_of(element_id):
    return f"((document.getElementById('{element_id}') || {{}}).textContent || '')"


def open_page(driver, base, page):
    driver.get(f"{base}#/{page}")
    # A mark that a reload would wipe out.
    driver.execute_script("window.rfMark = 1;")


def page_errors(driver):
    return [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]


def pages_show_the_network(driver, base, check):
    expectations = [
        ("", "overviewEvents", ""),
        ("meters", "meterRows", "200000001"),
        ("map", "mapInfo", ""),
        ("surveys", "surveyRows", ""),
        ("log", "logText", "to TCP"),
        ("devices", "deviceRows", "200000001"),
    ]
    for page, element, wanted in expectations:
        open_page(driver, base, page)
        shown = wait_for(driver, f"page '{page}'",
                         f"{text_of(element)}.length > 0 && {text_of(element)}"
                         f".includes({wanted!r})")
        errors = page_errors(driver)
        check(f"page '{page or 'overview'}' shows {wanted or element}", bool(shown) and not errors,
              "; ".join(errors))


def timeouts_of(base, sn):
    try:
        with urllib.request.urlopen(f"{base}api/meters/{sn}", timeout=5) as answer:
            return json.load(answer).get("timeouts", 0)
    except urllib.error.HTTPError:
        return 0  # not asked yet


def silent_meter_turns_red(driver, base, client, check):
    open_page(driver, base, "meters")
    wait_for(driver, "the meters table", f"{text_of('meterRows')}.includes('200000001')")
    driver.execute_script(
        "const s = document.getElementById('meterSearch'); s.value = arguments[0];"
        "s.dispatchEvent(new Event('input'));", SILENT_SN)
    # One request at a time: the bridge takes what one read brings as one request.
    for asked in range(1, 6):
        client.sendall(read_request(SILENT_ADDRESS))
        deadline = time.monotonic() + 20
        while timeouts_of(base, SILENT_SN) < asked and time.monotonic() < deadline:
            time.sleep(0.1)
    turned = wait_for(driver, "the silent meter's state",
                      f"{text_of('meterRows')}.includes('не отвечает')")
    kept = driver.execute_script("return window.rfMark === 1;")
    check("a silent meter turns 'не отвечает' without a reload", bool(turned) and kept)


def log_tail_follows(driver, base, client, check):
    open_page(driver, base, "log")
    wait_for(driver, "the log tail", f"{text_of('logText')}.length > 0")
    before = driver.execute_script(f"return {text_of('logText')}.split('to TCP: 01 03 02').length")
    sent = time.monotonic()
    client.sendall(read_request(1))
    shown = wait_for(driver, "the bridged request's line",
                     f"{text_of('logText')}.split('to TCP: 01 03 02').length > {before}")
    took = time.monotonic() - sent
    kept = driver.execute_script("return window.rfMark === 1;")
    check("the log tail shows a bridged request's lines", bool(shown) and kept,
          f"{took * 1000:.0f} ms after the request")


def survey_from_the_page(driver, base, check):
    open_page(driver, base, "map")
    driver.find_element("id", "loginButton").click()
    driver.find_element("id", "loginUser").send_keys(USER)
    driver.find_element("id", "loginPassword").send_keys(PASSWORD)
    driver.find_element("id", "loginSubmit").click()
    logged_in = wait_for(driver, "the login",
                         "document.getElementById('loginButton').classList.contains('hidden')")
    check("logging in from the page", bool(logged_in))
    wait_for(driver, "the survey button", "!document.getElementById('surveyStart').disabled")
    driver.find_element("id", "surveyStart").click()
    running = wait_for(driver, "the survey's progress", f"{text_of('surveyProgress')}.length > 0")
    # Every node of the default network: the address table was read before the survey.
    drawn = wait_for(driver, "the map", "RF.mapView && RF.mapView.data && "
                     "RF.mapView.data.nodes.length >= 7 && RF.mapStats && RF.mapStats.shown >= 7",
                     timeout=60)
    check("a survey started from the page runs and its map appears", bool(running) and bool(drawn),
          driver.execute_script(f"return {text_of('mapInfo')}"))
    driver.find_element("id", "surveyStop").click()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    daemon_bin, sim_bin = sys.argv[1:3]
    if not os.path.exists("/usr/bin/chromedriver"):
        print("chromium-driver is not installed", file=sys.stderr)
        return 1
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    workdir = tempfile.mkdtemp(prefix="rf-browser-e2e-")
    children = Children(workdir, env)
    spawn, procs = children.spawn, children.procs
    check = Check()

    driver = None
    try:
        table = os.path.join(workdir, "devices.csv")
        subprocess.run([sim_bin, "--write-table", table], check=True, env=env, timeout=30,
                       stdin=subprocess.DEVNULL, capture_output=True)
        with open(os.path.join(workdir, "Main.opt"), "w") as f:
            f.write("[General]\neReplyTimeout=1\n")
        subprocess.run([daemon_bin, "--headless", "--settings-dir", workdir, "--run", "add-web-user",
                        USER],
                       input=PASSWORD + "\n", text=True, check=True, env=env, timeout=60,
                       capture_output=True)
        tty = os.path.join(workdir, "ttyRF")
        spawn("rf-modem-sim", [sim_bin, "--pty", tty, "--fault", f"{SILENT_SN}:silent"])
        wait_until("the simulator's pty", lambda: os.path.exists(tty), procs)
        web, client_port = free_port(), free_port()
        spawn("rf-daemon", [daemon_bin, "--headless", "--settings-dir", workdir, "--link", "com",
                            "--com", tty, "--table", table, "--bind", LOCALHOST, "--tcp-port",
                            str(client_port), "--tcp2-port", str(free_port()), "--modbus-port",
                            "0", "--web-port", str(web), "--web-open-reads", "--no-net-start"])
        wait_until("the web port", lambda: accepts(web), procs, timeout=60)
        wait_until("the client port", lambda: accepts(client_port), procs, timeout=30)
        base = f"http://{LOCALHOST}:{web}/"
        client = socket.create_connection((LOCALHOST, client_port), timeout=5)
        client.sendall(read_request(1))  # one bridged request for the log page to show
        driver = browser()
        driver.set_window_size(1366, 768)
        pages_show_the_network(driver, base, check)
        silent_meter_turns_red(driver, base, client, check)
        log_tail_follows(driver, base, client, check)
        survey_from_the_page(driver, base, check)
        client.close()
    except Exception as e:  # noqa: BLE001 - reported with the children's logs below
        check(f"{type(e).__name__}: {e}", False)
    finally:
        if driver is not None:
            driver.quit()
        children.stop_all(bool(check.failures))
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
