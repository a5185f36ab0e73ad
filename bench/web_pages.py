#!/usr/bin/env python3
"""The web pages and the API at 4,000 routers, measured in headless Chromium.

rf-modem-sim generates the network; a survey of it is stored in the settings folder first
(store_survey), and rf-daemon polls every meter, so the map and the meters page have 4,000
nodes and rows. Measured:
- the map page drawn, from navigation to the first frame with every node: target 2 s;
- a search by serial number, from Enter to the frame that centres the node: target 100 ms;
- panning and zooming, wheel and drag events one a frame: target 30 frames a second or better;
- the meters page sorted by a column: target 200 ms;
- API reads (state, meters, one meter, surveys, a stored survey with its map): target p99 50 ms;
- a client's median round trip through the bridge with a browser following the live updates
  (the log page), against the same without the browser: target at most 1.05 x.

Usage: bench/web_pages.py BUILD [--routers N] [--shots DIR]
(Debian's chromium, chromium-driver and python3-selenium; run with /usr/bin/python3.)
"""
import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import time

from poll_cycle import Site

NAVIGATION_TO_MAP = """
const done = arguments[arguments.length - 1];
const wanted = arguments[0];
(function wait() {
  const v = RF.mapView;
  if (v && v.data && v.data.nodes.length >= wanted && RF.mapStats && RF.mapStats.shown > 0)
    return done(performance.now());
  requestAnimationFrame(wait);
})();
"""

SEARCH = """
const done = arguments[arguments.length - 1];
const box = document.getElementById('mapSearch');
const before = RF.mapStats.frames;
const started = performance.now();
box.value = arguments[0];
box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
(function wait() {
  if (RF.mapStats.frames > before) return done([performance.now() - started, RF.lastSearchMs]);
  requestAnimationFrame(wait);
})();
"""

# One wheel or drag step a frame for `frames` frames; the frames the map drew in that time.
PAN_AND_ZOOM = """
const done = arguments[arguments.length - 1];
const frames = arguments[0];
const canvas = document.getElementById('mapCanvas');
const rect = canvas.getBoundingClientRect();
const x = rect.left + rect.width / 2, y = rect.top + rect.height / 2;
const before = RF.mapStats.frames;
const drawMs = [];
let step = 0;
const started = performance.now();
canvas.dispatchEvent(new PointerEvent('pointerdown', { clientX: x, clientY: y, pointerId: 1 }));
(function next() {
  if (RF.mapStats.frames > before + drawMs.length) drawMs.push(RF.mapStats.frameMs);
  if (step === frames) {
    canvas.dispatchEvent(new PointerEvent('pointerup', { clientX: x, clientY: y, pointerId: 1 }));
    const seconds = (performance.now() - started) / 1000;
    return done([(RF.mapStats.frames - before) / seconds, drawMs]);
  }
  if (step % 2 === 0)
    canvas.dispatchEvent(new WheelEvent('wheel', { clientX: x, clientY: y,
      deltaY: step < frames / 2 ? -40 : 40, cancelable: true }));
  else
    canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: x + step, clientY: y,
      pointerId: 1 }));
  step++;
  requestAnimationFrame(next);
})();
"""

SORT = """
const done = arguments[arguments.length - 1];
const th = [...document.querySelectorAll('#meterTable th')].find((t) => t.dataset.key === arguments[0]);
th.click();
done(RF.lastSortMs);
"""


def get(conn, path):
    conn.request("GET", path)
    answer = conn.getresponse()
    body = answer.read()
    if answer.status != 200:
        raise RuntimeError(f"{path}: {answer.status} {body[:200]!r}")
    return body


def api_reads(port, survey, count):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    print("API reads (ms)        p50     p99     max   bytes")
    worst = 0.0
    for path in ("/api/state", "/api/meters", "/api/meters/200002000", "/api/surveys",
                 f"/api/surveys/{survey}", "/api/devices"):
        times = []
        size = 0
        for _ in range(count):
            started = time.perf_counter()
            size = len(get(conn, path))
            times.append((time.perf_counter() - started) * 1000)
        times.sort()
        p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
        worst = max(worst, p99)
        print(f"  {path:<22} {times[len(times) // 2]:6.1f}  {p99:6.1f}  {times[-1]:6.1f}  {size}")
    print(f"  worst p99 {worst:.1f} ms (target under 50)")


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    options = Options()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1366,768"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_window_size(1366, 768)
    driver.set_script_timeout(60)
    return driver


def shot(driver, shots, name):
    if shots:
        driver.save_screenshot(os.path.join(shots, f"web-{name}.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--routers", type=int, default=4000)
    parser.add_argument("--shots", help="folder for screenshots of the pages")
    a = parser.parse_args()
    stored = {}

    def store(folder):
        out = subprocess.run([f"{a.build}/bench/store_survey", "--routers", str(a.routers), folder],
                             check=True, capture_output=True, text=True)
        stored["id"] = out.stdout.strip()

    site = Site(a.build, a.routers, fps=1000, hop_ms=0, in_flight=16, dead=False, poll=True,
                extra=["--web-open-reads"], prepare=store)
    driver = None
    try:
        port = site.metrics
        base = f"http://127.0.0.1:{port}/"
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        deadline = time.time() + 600
        while len(json.loads(get(conn, "/api/meters"))) < a.routers and time.time() < deadline:
            time.sleep(1)
        meters = len(json.loads(get(conn, "/api/meters")))
        print(f"{a.routers} routers, {meters} meters polled, stored survey {stored['id']}")
        api_reads(port, stored["id"], 200)

        without = statistics.median(site.round_trips(300)) * 1000
        driver = browser()
        driver.get(base + "#/log")
        time.sleep(1)
        following = statistics.median(site.round_trips(300)) * 1000
        print(f"bridge median round trip: {without:.2f} ms without a browser, {following:.2f} ms "
              f"with one following the log ({following / without:.3f} x, target 1.05)")

        driver.get("about:blank")  # a new document, so its clock starts at this navigation
        driver.get(base + f"#/map/survey/{stored['id']}")
        drawn = driver.execute_async_script(NAVIGATION_TO_MAP, a.routers)
        print(f"map page: {drawn:.0f} ms from navigation to the drawn map (target 2000)")
        shot(driver, a.shots, "map-4000")
        found, lookup = driver.execute_async_script(SEARCH, f"2{a.routers // 2:08d}")
        print(f"search: centred and drawn {found:.1f} ms after Enter (lookup {lookup:.1f} ms; "
              f"target 100)")
        shot(driver, a.shots, "map-4000-found")
        driver.execute_script("RF.mapView.fit();")
        fps, draws = driver.execute_async_script(PAN_AND_ZOOM, 240)
        draws.sort()
        print(f"pan and zoom: {fps:.0f} frames a second (target 30); a frame drawn in "
              f"{statistics.median(draws):.1f} ms median, {draws[-1]:.1f} ms at worst")
        driver.get("about:blank")
        driver.get(base + "#/meters")
        driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; const rows = String(arguments[0]);"
            "(function wait() { const c = document.getElementById('meterCount');"
            " if (c && c.textContent.includes(rows)) return done(); "
            " setTimeout(wait, 50); })();", meters)
        for key in ("stateText", "sn", "replies"):
            sort_ms = driver.execute_async_script(SORT, key)
            print(f"meters page: {meters} rows sorted by {key} in {sort_ms:.1f} ms (target 200)")
        shot(driver, a.shots, "meters-4000")
    finally:
        if driver is not None:
            driver.quit()
        site.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
