#!/usr/bin/python3
"""The shipped dashboards and alert rules against a real Prometheus: prometheus scrapes
rf-daemon (polling, publishing to mosquitto) on the simulator's "faults" network over a pty,
every second, on loopback.

Checked: the dashboards' JSON has what Grafana needs (unique panel ids, the data source variable
in every query); every metric the dashboards and the rules name is one /metrics exports; every
panel's and variable's query returns data through Prometheus's HTTP API; the alert for the
silent router fires, and the one for many meters failing does not.

Usage: monitoring_e2e.py RF_DAEMON RF_MODEM_SIM MONITORING_DIR
"""
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "bridge"), os.path.join(HERE, "..", "..", "bench")]
from modbus import crc16  # noqa: E402
from modbus_e2e import (LOCALHOST, Check, Children, accepts, free_port,  # noqa: E402
                        wait_until)

SITE = "test"
SILENT_SN, SILENT_ADDRESS = "300000001", 2
HEALTHY_SN, HEALTHY_ADDRESS = "200000001", 1
DATASOURCE = "${datasource}"
# Series Prometheus makes itself.
OWN_SERIES = {"up", "ALERTS"}


def panels_of(dashboard):
    for p in dashboard.get("panels", []):
        yield p
        yield from p.get("panels", [])  # inside a collapsed row


def dashboard_structure(path, check):
    with open(path, encoding="utf-8") as f:
        d = json.load(f)
    name = os.path.basename(path)
    ids = [p.get("id") for p in panels_of(d)]
    check(f"{name}: panel ids unique integers",
          all(isinstance(i, int) for i in ids) and len(set(ids)) == len(ids), str(ids))
    variables = {v["name"]: v for v in d["templating"]["list"]}
    source = variables.get("datasource", {})
    check(f"{name}: a Prometheus data source variable",
          source.get("type") == "datasource" and source.get("query") == "prometheus")
    check(f"{name}: site and instance variables", {"site", "instance"} <= set(variables))
    off = [p["title"] for p in panels_of(d)
           if p.get("datasource", {}).get("uid") != DATASOURCE
           or any(t.get("datasource", {}).get("uid") != DATASOURCE for t in p.get("targets", []))]
    off += [v["name"] for v in variables.values()
            if v["type"] == "query" and v["datasource"]["uid"] != DATASOURCE]
    check(f"{name}: every query on the data source variable", not off, ", ".join(off))
    check(f"{name}: a current schema", d.get("schemaVersion", 0) >= 36)
    check(f"{name}: panels placed", all("gridPos" in p for p in panels_of(d)))
    return d


def queries_of(dashboard):
    """(what, PromQL) for every panel target and query variable."""
    for p in panels_of(dashboard):
        for t in p.get("targets", []):
            yield f"panel '{p['title']}' {t['refId']}", t["expr"]
    for v in dashboard["templating"]["list"]:
        if v["type"] == "query":
            yield f"variable '{v['name']}'", v["definition"]


def rule_queries(path):
    text = open(path, encoding="utf-8").read()
    # The rules' expressions: a folded block or a line after "expr:".
    for m in re.finditer(r"expr: \|\n((?:\s{10,}.*\n)+)|expr: (.*)", text):
        yield (m.group(1) or m.group(2)).strip()


def metric_names(expr):
    expr = re.sub(r"#.*", "", expr)
    expr = re.sub(r"^label_values\((.*),\s*\w+\)$", r"\1", expr.strip())
    expr = re.sub(r"\{[^}]*\}", "", expr)  # label matchers name no metric
    expr = re.sub(r"\b(by|without|on|ignoring|group_left|group_right)\s*\([^)]*\)", "", expr)
    words = set(re.findall(r"(?<![:\w$])([a-zA-Z_][a-zA-Z0-9_]*)(?![\w:]|\s*\()", expr))
    keywords = {"and", "or", "unless", "bool", "offset"}
    return {w for w in words if w not in keywords}


def exported(metrics_body):
    return {line.split("{")[0].split(" ")[0] for line in metrics_body.splitlines()
            if line and not line.startswith("#")}


def substitute(expr, values):
    for name, value in values.items():
        expr = expr.replace("${" + name + "}", value).replace("$" + name, value)
    return expr


def get_json(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return json.load(answer)


def prom_query(base, expr):
    return get_json(f"{base}/api/v1/query?" + urllib.parse.urlencode({"query": expr}))


def variable_values(base, definition):
    m = re.fullmatch(r"label_values\((.*),\s*(\w+)\)", definition.strip())
    url = f"{base}/api/v1/label/{m.group(2)}/values?" + urllib.parse.urlencode(
        {"match[]": m.group(1)})
    return get_json(url)["data"]


def firing(base, alertname):
    return [a["labels"] for a in get_json(f"{base}/api/v1/alerts")["data"]["alerts"]
            if a["labels"]["alertname"] == alertname and a["state"] == "firing"]


def ask(client, address):
    client.sendall(crc16(bytes([address, 0x03, 0, 0, 0, 1])))


def metrics_value(body, line_start):
    for line in body.splitlines():
        if line.startswith(line_start):
            return float(line.rsplit(" ", 1)[1])
    return 0.0


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    daemon_bin, sim_bin, kit = sys.argv[1:4]
    for tool in ("prometheus", "mosquitto"):
        if not shutil.which(tool) and not os.path.exists(f"/usr/sbin/{tool}"):
            print(f"{tool} is not installed", file=sys.stderr)
            return 1
    check = Check()
    dashboards = [dashboard_structure(p, check)
                  for p in sorted(glob.glob(os.path.join(kit, "grafana", "*.json")))]
    rules = os.path.join(kit, "prometheus", "rf-daemon-rules.yml")
    check("two dashboards", len(dashboards) == 2)

    env = dict(os.environ)
    env.pop("DISPLAY", None)
    workdir = tempfile.mkdtemp(prefix="rf-monitoring-e2e-")
    children = Children(workdir, env)
    spawn, procs = children.spawn, children.procs
    try:
        table = os.path.join(workdir, "devices.csv")
        subprocess.run([sim_bin, "--scenario", "faults", "--write-table", table], check=True,
                       env=env, timeout=30, stdin=subprocess.DEVNULL, capture_output=True)
        with open(os.path.join(workdir, "Main.opt"), "w") as f:
            f.write("[General]\neReplyTimeout=1\n")
        broker = free_port()
        with open(os.path.join(workdir, "mosquitto.conf"), "w") as f:
            f.write(f"listener {broker} {LOCALHOST}\nallow_anonymous true\n")
        spawn("mosquitto", [shutil.which("mosquitto") or "/usr/sbin/mosquitto", "-c",
                            os.path.join(workdir, "mosquitto.conf")])
        wait_until("the broker", lambda: accepts(broker), procs)
        tty = os.path.join(workdir, "ttyRF")
        spawn("rf-modem-sim", [sim_bin, "--scenario", "faults", "--pty", tty])
        wait_until("the simulator's pty", lambda: os.path.exists(tty), procs)
        web, client_port = free_port(), free_port()
        spawn("rf-daemon", [daemon_bin, "--headless", "--settings-dir", workdir, "--link", "com",
                            "--com", tty, "--table", table, "--bind", LOCALHOST, "--tcp-port",
                            str(client_port), "--tcp2-port", str(free_port()), "--modbus-port",
                            "0", "--web-port", str(web), "--web-open-reads", "--poll", "--mqtt",
                            f"mqtt://{LOCALHOST}:{broker}"])
        wait_until("the web port", lambda: accepts(web), procs, timeout=60)
        wait_until("the client port", lambda: accepts(client_port), procs, timeout=30)

        # The rules as shipped but with every "for" a few seconds, so that alerts fire in a test.
        with open(rules, encoding="utf-8") as f:
            quick = re.sub(r"(\n\s+for: )\S+", r"\g<1>3s", f.read())
        with open(os.path.join(workdir, "rules.yml"), "w", encoding="utf-8") as f:
            f.write(quick)
        prom = free_port()
        with open(os.path.join(workdir, "prometheus.yml"), "w") as f:
            f.write(f"""global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: [rules.yml]
scrape_configs:
  - job_name: rf-daemon
    static_configs:
      - targets: ['{LOCALHOST}:{web}']
        labels: {{site: {SITE}}}
""")
        spawn("prometheus", ["prometheus", "--config.file", os.path.join(workdir, "prometheus.yml"),
                             "--storage.tsdb.path", os.path.join(workdir, "tsdb"),
                             "--web.listen-address", f"{LOCALHOST}:{prom}"], cwd=workdir)
        base = f"http://{LOCALHOST}:{prom}"
        wait_until("prometheus", lambda: accepts(prom), procs, timeout=60)

        metrics_url = f"http://{LOCALHOST}:{web}/metrics"

        def scrape():
            return urllib.request.urlopen(metrics_url, timeout=10).read().decode()

        # The silent router asked until it is "не отвечает"; the healthy one keeps answering.
        client = socket.create_connection((LOCALHOST, client_port), timeout=5)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            body = scrape()
            if metrics_value(body, f'rfdaemon_modem_not_answering{{sn="{SILENT_SN}"') == 1:
                break
            ask(client, SILENT_ADDRESS)
            time.sleep(1)
            ask(client, HEALTHY_ADDRESS)
            time.sleep(1)
        wait_until("the silent router's alert",
                   lambda: any(a.get("sn") == SILENT_SN
                               for a in firing(base, "RfDaemonMeterNotAnswering")),
                   procs, timeout=60)
        check("the alert for the silent router fires", True)
        check("many meters failing does not fire for one silent router",
              not firing(base, "RfDaemonManyMetersFailing"))
        ask(client, HEALTHY_ADDRESS)
        # After a whole poll cycle every figure /metrics gives is in it.
        wait_until("a whole poll cycle", lambda: "\nrfdaemon_poll_cycle_seconds{" in scrape(),
                   procs, timeout=60)
        body = scrape()
        names = exported(body) | OWN_SERIES
        for d in dashboards:
            unknown = set().union(*(metric_names(q) for _, q in queries_of(d))) - names
            check(f"'{d['title']}' names only exported metrics", not unknown, str(unknown))
        unknown = set().union(*(metric_names(q) for q in rule_queries(rules))) - names
        check("the rules name only exported metrics", not unknown, str(unknown))

        values = {"site": SITE, "instance": f"{LOCALHOST}:{web}", "meter": HEALTHY_SN,
                  "__rate_interval": "20s", "__range": "5m", "__interval": "5s"}
        for d in dashboards:
            for what, query in queries_of(d):
                if query.startswith("label_values"):
                    got = variable_values(base, substitute(query, values))
                else:
                    answer = prom_query(base, substitute(query, values))
                    got = answer["data"]["result"] if answer["status"] == "success" else []
                check(f"'{d['title']}' {what} returns data", bool(got), query)
        client.close()
    except Exception as e:  # noqa: BLE001 - reported with the children's logs below
        check(f"{type(e).__name__}: {e}", False)
    finally:
        children.stop_all(bool(check.failures))
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
